/*
 * Shows an index root page. Fill decodes FBytes into the index list and the relation and count
 * boxes, then Link ties those widgets to their byte spans in FView, the page as
 * DescribeIndexRootPage describes it. Picking a list line calls ShowEntry, which reads that entry,
 * its key descriptor and its segments straight from FBytes into the boxes and the segment table.
 * ShowEntry then records the entry in FShown and relinks the detail boxes through LinkEntry.
 * FBytes starts as the page and is replaced by the hex tab's bytes after each change and after a
 * save, each time followed by Fill.
 */
#include "editors/TIndexRoot.h"

#include "editors/ByteLinks.h"
#include "editors/ufmIndexRoot.h"
#include "widgets/hexeditor.h"
#include "platform/Errors.h"
#include "shell/Dialogs.h"
#include "shell/uManager.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>

namespace morvane::editors {

namespace {
// Both the list text of an entry whose top page is 0 and the text OpenLine refuses to open.
const char* const kDeleted = "Deleted";
}

TIndexRootEditor::TIndexRootEditor(ui::TManager& manager, TPageFile* page) : TAbstractEditor(manager, page) {
    try {
        auto* form = new TfrmIndexRoot(this);
        AttachForm(form);
        FBytes = TMemoryStream(page->Data().Bytes());
        Fill();
        try {
            LoadPageView(*form->IndexRootHexEditor());
        } catch (const std::exception&) {
        }
        QObject::connect(form->lstIndex, &QListWidget::itemClicked, form,
                         [this](QListWidgetItem* item) { ShowEntry(Window()->lstIndex->row(item)); });
        QObject::connect(form->lstIndex, &QListWidget::itemDoubleClicked, form,
                         [this](QListWidgetItem* item) { OpenLine(Window()->lstIndex->row(item)); });
        for (QCheckBox* box : form->FlagBoxes)
            QObject::connect(box, &QCheckBox::clicked, form, [this] { FlagClicked(); });
    } catch (const std::exception&) {
        ui::ShowMessage(manager.Main().Window(), "Error to open page!");
    }
}

void TIndexRootEditor::Fill() {
    TfrmIndexRoot* f = Window();
    FDecoded = DecodeIndexRootPage(FBytes);
    // The selection is kept across the clear, so a redecode after typing shows the same entry
    // again.
    const int current = f->lstIndex->currentRow();
    f->lstIndex->clear();
    for (const TIndexEntry& e : FDecoded.Entries)
        f->lstIndex->addItem(e.TopPage == 0 ? QString(kDeleted) : QString::number(static_cast<uint32_t>(e.TopPage)));
    // Only the first 16 bytes of the page image hold the common header.
    f->FillHeaderBox(TPageHeader::Decode(FDecoded.Image.data(), 16));
    f->edtRelation->setText(QString::number(FDecoded.Relation));
    f->edtCount->setText(QString::number(FDecoded.Count));
    Link();
    // The old row is reused only while the new list still has it; the entry is shown quietly,
    // since typed bytes may no longer decode.
    if (current >= 0 && current < f->lstIndex->count()) {
        f->lstIndex->setCurrentRow(current);
        ShowEntry(current, true);
    }
}

// Typed bytes are decoded at once: the list and the entry shown follow the hex tab.
void TIndexRootEditor::PageViewChanged() {
    if (!Window()) return;
    FBytes = CurrentBytes();
    Fill();
}

TfrmIndexRoot* TIndexRootEditor::Window() const {
    return static_cast<TfrmIndexRoot*>(Form());
}

// The boxes and lines tied to their bytes; the details follow the entry shown.
void TIndexRootEditor::Link() {
    TfrmIndexRoot* f = Window();
    // FView is rebuilt from the current bytes on every Fill, and the list and table callbacks read
    // it when asked.
    FView = DescribeIndexRootPage(FBytes.Bytes(), FManager.Analyser()->Version());
    if (const TFieldRow* row = FView.FieldNamed(kIrtRelation.Label))
        f->Links()->AddWidget(f->edtRelation, LinkItem(*row));
    if (const TFieldRow* row = FView.FieldNamed(kIrtCount.Label))
        f->Links()->AddWidget(f->edtCount, LinkItem(*row));
    // No entry yet: the detail boxes get empty links until ShowEntry links the entry shown.
    LinkEntry(-1);
    // The lists read FView as it is when asked: tied once.
    if (FListsLinked) return;
    FListsLinked = true;
    f->Links()->AddList(
        f->lstIndex,
        [this](int line) {
            const TDecodedGrid* indices = FView.GridNamed("Indices");
            TLinkItem item = indices ? LinkItem(*indices, static_cast<size_t>(line)) : TLinkItem{};
            // The entry's key descriptions lie together elsewhere in the page: the caret there
            // picks the entry too, and the segment table then follows it.
            const TDecodedGrid* segments = FView.GridNamed("Key segments");
            // SegmentRows returns nothing when the segments grid is missing, so segments is
            // dereferenced only when it exists. Spans are merged only while each starts where the
            // last ended: spans at 40 (4 bytes) and 44 (4 bytes) give 40 with length 8, and a
            // later one at 60 is left out.
            for (size_t r : SegmentRows(line)) {
                const TSpan s = segments->Spans[r];
                if (item.Extra.Empty())
                    item.Extra = s;
                else if (s.Offset == item.Extra.Offset + item.Extra.Length)
                    item.Extra.Length += s.Length;
            }
            return item;
        },
        [this](int line) { ShowEntry(line, true); });
    f->Links()->AddTable(f->tblSegments, [this](int row) {
        const TDecodedGrid* segments = FView.GridNamed("Key segments");
        // Table row k is the k-th segment row of the entry shown, which ShowEntry sets as FShown.
        const auto rows = SegmentRows(FShown);
        return segments && row >= 0 && row < static_cast<int>(rows.size())
                   ? LinkItem(*segments, rows[static_cast<size_t>(row)])
                   : TLinkItem{};
    });
}

// The rows of the key segments grid that belong to entry i.
std::vector<size_t> TIndexRootEditor::SegmentRows(int entry) const {
    // A segment row belongs to an entry when its first column is the entry's number as text: entry
    // 3 matches rows whose column 0 reads "3".
    std::vector<size_t> rows;
    const TDecodedGrid* segments = FView.GridNamed("Key segments");
    if (!segments || entry < 0) return rows;
    for (size_t r = 0; r < segments->Rows.size(); ++r)
        if (segments->Rows[r][0] == std::to_string(entry)) rows.push_back(r);
    return rows;
}

void TIndexRootEditor::LinkEntry(int entry) {
    TfrmIndexRoot* f = Window();
    const TDecodedGrid* indices = FView.GridNamed("Indices");
    const TDecodedGrid* segments = FView.GridNamed("Key segments");
    // The details link only for an entry that the decoded indices grid has a row for.
    const bool shown = indices && entry >= 0 && static_cast<size_t>(entry) < indices->Rows.size();
    auto cell = [&](int column) {
        return shown ? LinkItem(*indices, static_cast<size_t>(entry), column) : TLinkItem{};
    };
    f->Links()->AddWidget(f->edtPageNum, cell(indices ? indices->Column(kIrtTopPage.Label) : -1));
    f->Links()->AddWidget(f->edtSelectivity, cell(2)); // its caption is the version's
    f->Links()->AddWidget(f->edtKeyOffset, cell(indices ? indices->Column(kIrtKeyOffset.Label) : -1));
    f->Links()->AddWidget(f->edtKeys, cell(indices ? indices->Column(kIrtKeys.Label) : -1));
    // Every flag box links to the same flags cell, since all the boxes are bits of that one value.
    for (QCheckBox* box : f->FlagBoxes)
        f->Links()->AddWidget(box, cell(indices ? indices->Column(kIrtFlags.Label) : -1));
    // The first key segment's field and type.
    const auto rows = SegmentRows(shown ? entry : -1);
    auto first = [&](const char* column) {
        return segments && !rows.empty() ? LinkItem(*segments, rows.front(), segments->Column(column))
                                         : TLinkItem{};
    };
    f->Links()->AddWidget(f->edtField, first(kKeyField.Label));
    f->Links()->AddWidget(f->edtType, first(kKeyType.Label));
}

void TIndexRootEditor::ShowEntry(int index, bool quiet) {
    TfrmIndexRoot* f = Window();
    if (!f || index < 0) return;
    try {
        const TOdsVersion& version = FManager.Analyser()->Version();
        // The entry is read from FBytes, not from FDecoded, so it follows typed bytes.
        const TIndexEntry e = ReadIndexEntry(FBytes, index);
        const TKeyDescriptor key = ReadKeyDescriptor(FBytes, e.KeyOffset);
        f->edtPageNum->setText(QString::number(e.TopPage));
        f->edtSelectivity->setText(QString::fromStdString(IndexWord4Text(e, version)));
        f->edtKeyOffset->setText(QString::number(e.KeyOffset));
        f->edtKeys->setText(QString::number(e.Keys));
        f->edtField->setText(QString::number(key.Field));
        f->edtType->setText(QString::fromStdString(KeyTypeName(key.Type)));
        for (size_t i = 0; i < f->FlagBoxes.size(); ++i)
            f->FlagBoxes[i]->setChecked((e.Flags >> i) & 1);
        const std::vector<TKeySegment> segments = ReadKeySegments(FBytes, e, version);
        f->tblSegments->setRowCount(static_cast<int>(segments.size()));
        for (size_t k = 0; k < segments.size(); ++k) {
            const TKeySegment& s = segments[k];
            const QString cells[] = {QString::number(s.Field), QString::fromStdString(KeyTypeName(s.Type)),
                                     s.HasSelectivity ? QString::fromStdString(SelectivityText(s.Selectivity))
                                                      : QString("-")};
            for (int c = 0; c < 3; ++c)
                f->tblSegments->setItem(static_cast<int>(k), c, new QTableWidgetItem(cells[c]));
        }
        // Set only once every read has succeeded, so after a failure the segment table links still
        // follow the last entry shown.
        FShown = index;
        LinkEntry(index);
    } catch (const std::exception& e) {
        // Quiet calls (the caret's picks and the reselect after Fill) swallow the error.
        if (!quiet) ui::ShowMessage(f, QString::fromStdString(e.what()));
    }
}

void TIndexRootEditor::FlagClicked() {
    TfrmIndexRoot* f = Window();
    const int row = f->lstIndex->currentRow();
    // Reshowing the entry only happens when the current line is also selected; otherwise no entry
    // owns the boxes and all of them are cleared.
    if (row >= 0 && f->lstIndex->currentItem() && f->lstIndex->currentItem()->isSelected())
        ShowEntry(row);
    else
        for (QCheckBox* box : f->FlagBoxes)
            box->setChecked(false);
}

void TIndexRootEditor::OpenLine(int line) {
    TfrmIndexRoot* f = Window();
    if (!f || line < 0 || line >= f->lstIndex->count()) return;
    // The top page is parsed back from the line's text, so a deleted line has nothing to open.
    const QString text = f->lstIndex->item(line)->text();
    if (text == kDeleted) return;
    try {
        FManager.OpenPageEditor(static_cast<int32_t>(ParsePageNumber(text.toStdString())));
    } catch (const std::exception& e) {
        // A text that does not parse, or a page that cannot be opened, ends in a message.
        ui::ShowMessage(f, QString::fromStdString(e.what()));
    }
}

// The list is read from the page's bytes and cannot be typed into: the page view's bytes are the page.
void TIndexRootEditor::SavePage() {
    TfrmIndexRoot* f = Window();
    SaveThroughHexView(f ? f->IndexRootHexEditor() : nullptr);
    if (f) {
        // After the save the view is no longer modified, so CurrentBytes gives the page as written
        // and the list is rebuilt from it.
        FBytes = CurrentBytes();
        Fill();
    }
}

} // namespace morvane::editors
