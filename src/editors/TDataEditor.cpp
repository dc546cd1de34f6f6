/*
 * Decodes a data page into its header fields, slot list and records, and, when a window is open,
 * shows them with each box and list line tied to its bytes. While the manager collects pages no
 * window is made, and the editor only decodes into FContent, which callers read or take records
 * from. With a window, FBytes holds the bytes shown; PageViewChanged decodes FContent from it
 * again and Fill redraws the slot list, the header boxes and the selected record. A slot line is a
 * record's offset and length, which ShowRecord parses to read and unpack that record.
 */
#include "editors/TDataEditor.h"

#include "editors/ByteLinks.h"
#include "widgets/hexeditor.h"
#include "platform/Errors.h"
#include "platform/IntConv.h"
#include "records/uRLE.h"
#include "editors/ufmDataEditor.h"
#include "shell/Dialogs.h"
#include "shell/uManager.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <QTabWidget>

namespace morvane::editors {

TDataPageEditor::TDataPageEditor(ui::TManager& manager, TPageFile* page) : TAbstractEditor(manager, page) {
    try {
        TfmDataEditor* form = nullptr;
        // In collecting mode no window is made, and the view setup below is skipped, so only
        // FContent is filled.
        if (!manager.Collecting()) {
            form = new TfmDataEditor(this);
            AttachForm(form);
        }
        // Decoded before the window is filled, so Fill has content to show.
        FContent = LoadDataPage(page->Data(), Version());
        if (form) {
            FBytes = TMemoryStream(page->Data().Bytes());
            LoadPageView(*form->HeaderHexEditor());
            Fill();
        }
    } catch (const std::exception&) {
        // Creation never reports: the editor keeps whatever was loaded.
    }
}

void TDataPageEditor::Fill() {
    TfmDataEditor* form = Window();
    // The selected row is restored by its index after the refill; a row past the new list's end
    // shows the record as unreadable.
    const int current = form->lbOffsets->currentRow();
    {
        // Refilling the list is no choice of a slot by the user.
        const QSignalBlocker quiet(form->lbOffsets);
        form->lbOffsets->clear();
        for (const TSlot& slot : FContent.Slots)
            form->lbOffsets->addItem(QString::fromStdString(slot.Item()));
    }
    form->FillHeaderBox(FContent.Header.Common);
    form->dpg_relation->setText(QString::number(FContent.Header.dpg_relation));
    form->dpg_sequence->setText(QString::number(FContent.Header.dpg_sequence));
    form->dp_rec_count->setText(QString::number(FContent.Header.dp_rec_count));
    // Tab 2 is shown only for a page whose header was read and whose relation number is 0; every
    // other page hides it.
    form->RecordTabs->setTabVisible(2, FContent.HeaderRead && FContent.Header.dpg_relation == 0);
    Link();
    if (current >= 0 && current < form->lbOffsets->count()) {
        // Restoring the selection is kept quiet too, and the record is shown directly below
        // instead.
        const QSignalBlocker quiet(form->lbOffsets);
        form->lbOffsets->setCurrentRow(current);
        const std::string item = form->lbOffsets->item(current)->text().toStdString();
        // A slot whose record can no longer be read empties the record views and says why.
        if (!ShowRecord(item, true)) ShowUnreadable(item);
    } else if (current >= 0) {
        // A selection that fell off a shorter list also empties the record views.
        ShowUnreadable({});
    }
}

// Typed bytes are decoded at once: the slots, the page's fields and the record shown follow
// the hex tab; a record its slot no longer reaches is said to be unreadable.
void TDataPageEditor::PageViewChanged() {
    if (!Window()) return;
    FBytes = CurrentBytes();
    FContent = LoadDataPage(FBytes, Version());
    Fill();
}

void TDataPageEditor::ShowUnreadable(const std::string& item) {
    TfmDataEditor* form = Window();
    form->lblRECORD->setText("Unreadable");
    form->lblRECORD->setToolTip(item.empty()
                                    ? QString("The page lists no such slot any more.")
                                    : QString("The slot %1 does not reach a record that can be read.")
                                          .arg(QString::fromStdString(item)));
    form->ed_rhd_transaction->clear();
    // A null buffer of length 0 empties each hex view.
    form->hxPacked->LoadFromBuffer(nullptr, 0);
    form->heRecord->LoadFromBuffer(nullptr, 0);
    for (QCheckBox* box : form->FlagBoxes)
        box->setChecked(false);
    // -1 gives every record box an empty item, so none is tied to bytes.
    LinkRecord(-1);
}

const TOdsVersion& TDataPageEditor::Version() const {
    // A default version serves when no analyser is loaded, so callers always get a reference.
    static const TOdsVersion kNone;
    return FManager.Analyser() ? FManager.Analyser()->Version() : kNone;
}

TfmDataEditor* TDataPageEditor::Window() const {
    return static_cast<TfmDataEditor*>(Form());
}

bool TDataPageEditor::ShowEditor() {
    // In collecting mode there is no window, and the editor counts as shown.
    if (FManager.Collecting()) return true;
    return ShowForm();
}

void TDataPageEditor::DoCommand(const std::string& command) {
    // A command is taken as a slot item, offset then length, and failure shows a message.
    ShowRecord(command);
}

// The page's fields and slotGrid tied to their bytes; the record's boxes follow the record shown.
void TDataPageEditor::Link() {
    TfmDataEditor* form = Window();
    FView = DescribeDataPage(FBytes.Bytes(), Version());
    const std::pair<QWidget*, const TFieldLayout*> boxes[] = {{form->dpg_relation, &kDpgRelation},
                                                              {form->dpg_sequence, &kDpgSequence},
                                                              {form->dp_rec_count, &kDpgCount}};
    for (const auto& [box, field] : boxes)
        if (const TFieldRow* row = FView.FieldNamed(field->Label))
            form->Links()->AddWidget(box, LinkItem(*row));
    form->Links()->AddList(
        form->lbOffsets,
        [this](int line) {
            const TDecodedGrid* slotGrid = FView.GridNamed("Slots");
            if (!slotGrid || line < 0) return TLinkItem{};
            TLinkItem item = LinkItem(*slotGrid, static_cast<size_t>(line));
            // A record's slot entry lies apart from its bytes.
            const TSpan entry =
                slotGrid->CellSpan(static_cast<size_t>(line), slotGrid->Column(kDpgSlot.Label));
            // When the slot entry starts where the record's span does, one span covers both and no
            // Extra is set.
            if (entry.Offset != item.Span.Offset) item.Extra = entry;
            return item;
        },
        [this](int line) {
            if (QListWidgetItem* item = Window()->lbOffsets->item(line))
                ShowRecord(item->text().toStdString(), true);
        });
    // The record boxes stay untied until a record is shown.
    LinkRecord(-1);
}

void TDataPageEditor::LinkRecord(int slot) {
    TfmDataEditor* form = Window();
    const TDecodedGrid* slotGrid = FView.GridNamed("Slots");
    // Each record box is tied to one column of the slot's row; with no grid or a negative slot
    // each gets an empty item.
    auto cell = [&](const char* column) {
        return slotGrid && slot >= 0
                   ? LinkItem(*slotGrid, static_cast<size_t>(slot), slotGrid->Column(column))
                   : TLinkItem{};
    };
    form->Links()->AddWidget(form->lblOffset, cell(kDpgSlot.Label));
    form->Links()->AddWidget(form->lblRECORD, cell("Record"));
    form->Links()->AddWidget(form->ed_rhd_transaction, cell(kRhdTransaction.Label));
    for (QCheckBox* box : form->FlagBoxes)
        form->Links()->AddWidget(box, cell(kRhdFlags.Label));
    form->Links()->AddWidget(form->hxPacked, cell("Packed"));
    form->Links()->AddWidget(form->heRecord, cell("UnPacked"));
}

bool TDataPageEditor::ShowRecord(const std::string& item, bool quiet) {
    TfmDataEditor* form = Window();
    if (!form) return false;
    try {
        // The item is the offset, a space, then the length: "1024 56" gives offset 1024 and length
        // 56; with no space the length text is empty.
        const auto blank = item.find(' ');
        const int32_t offset = StrToInt(item.substr(0, blank));
        const int32_t length = StrToInt(blank == std::string::npos ? std::string() : item.substr(blank + 1));
        form->lblOffset->setText(QString("Offset=%1 Length=%2").arg(offset).arg(length));
        // A zero offset or length marks an empty slot: only the offset label changes, the record
        // views keep what they showed, and the call counts as shown.
        if (offset == 0 || length == 0) return true;
        // The page as its hex tab holds it, typed bytes included.
        const TRecordImage image = ReadRecordImage(FBytes, offset, length, Version());
        form->lblRECORD->setText(RecordKindLabel(image.Kind));
        form->lblRECORD->setToolTip({});
        form->ed_rhd_transaction->setText(QString::number(image.Transaction()));
        const TRecordBytes bytes = RecordBytes(image, Version());
        form->hxPacked->LoadFromBuffer(bytes.Packed.data(), static_cast<int64_t>(bytes.Packed.size()));
        form->hxPacked->SetSelStart(0);
        form->heRecord->LoadFromBuffer(bytes.Unpacked.data(), static_cast<int64_t>(bytes.Unpacked.size()));
        form->heRecord->SetSelStart(0);
        const TFlagBits flags = DecodeFlagBits(image.Flags());
        for (size_t i = 0; i < flags.size(); ++i)
            form->FlagBoxes[i]->setChecked(flags[i]);
        // The allocation boxes are filled only while their tab is the active one.
        if (form->PagesTabActive()) ShowPageAllocation(image.Data);
        // The boxes now show the first slot of this offset and length.
        for (size_t j = 0; j < FContent.Slots.size(); ++j) {
            if (FContent.Slots[j].Item() != item) continue;
            LinkRecord(static_cast<int>(j));
            break;
        }
    } catch (const std::exception&) {
        // Only a call that is not quiet shows a message; either way false lets Fill mark the slot
        // unreadable.
        if (!quiet) ui::ShowMessage(form, "Selected record cannot be displayed");
        return false;
    }
    return true;
}

void TDataPageEditor::ShowPageAllocation(const std::vector<uint8_t>& data) {
    TfmDataEditor* form = Window();
    try {
        TRLERecord rle;
        // The record's packed bytes are copied into an RLE buffer and unpacked, then read as
        // 32-bit values at 4 and 12 and 16-bit values at 8 and 16.
        rle.AllocPacked(static_cast<int32_t>(data.size()));
        std::copy(data.begin(), data.end(), rle.Packed());
        rle.Unpack();
        const int32_t page = rle.ReadInt32(4);
        const int16_t relation = rle.ReadInt16(8);
        const int32_t sequence = rle.ReadInt32(12);
        const int16_t type = rle.ReadInt16(16);
        form->edPageNum->setText(QString::number(page));
        form->edRelationID->setText(QString::number(relation));
        form->edPageSequence->setText(QString::number(sequence));
        form->edPageType->setText(QString::number(type));
    } catch (const std::exception&) {
        // The boxes keep what they showed.
    }
}

void TDataPageEditor::SavePage() {
    // With a window the hex view holds every edit, so saving goes through it alone.
    if (TfmDataEditor* form = Window()) return SaveThroughHexView(form->HeaderHexEditor());
    {
        // Without the header as loaded there is nothing sound to write back.
        if (!FContent.HeaderRead)
            throw EError("The data page header could not be read; nothing was written.");
        // The first 24 header bytes as loaded are written back, then the sequence, which
        // SetSequence may have changed.
        FPage->Data().Seek(0, TSeekOrigin::soBeginning);
        FPage->Data().WriteBuffer(FContent.Header.Raw.data(), 24);
        WriteDataPageSequence(FPage->Data(), FContent.Header.dpg_sequence);
    }
    // The base save runs only after the header bytes are in the page data.
    TAbstractEditor::SavePage();
}

} // namespace morvane::editors
