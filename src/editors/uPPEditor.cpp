#include "editors/uPPEditor.h"

#include "editors/ByteLinks.h"
#include "editors/ufmPPEditor.h"
#include "widgets/hexeditor.h"
#include "platform/Errors.h"
#include "platform/IntConv.h"
#include "shell/ChangeSummary.h"
#include "shell/Dialogs.h"
#include "shell/uManager.h"

#include <QLineEdit>
#include <QListWidget>

namespace morvane::editors {

TPPEditor::TPPEditor(ui::TManager& manager, TPageFile* page) : TAbstractEditor(manager, page) {
    try {
        auto* form = new TfmPointerPage(this);
        AttachForm(form);
        FPage0 = DecodePointerPage(page->Data(), manager.Analyser()->Version());
        form->ShowMaxSpace(FPage0.HasMaxSpace);
        try {
            LoadPageView(*Window()->PointerHexEditor());
        } catch (const std::exception&) {
        }
        Fill();
        Link(page->Data().Bytes());
        QObject::connect(form->lstVector, &QListWidget::itemDoubleClicked, form,
                         [this](QListWidgetItem* item) { OpenVectorLine(Window()->lstVector->row(item)); });
    } catch (const std::exception&) {
        ui::ShowMessage(manager.Main().Window(), "Error to open page!");
    }
}

TfmPointerPage* TPPEditor::Window() const {
    return static_cast<TfmPointerPage*>(Form());
}

// The boxes and the vector's lines tied to their bytes, as the page's layout places them.
void TPPEditor::Link(const std::vector<uint8_t>& bytes) {
    TfmPointerPage* f = Window();
    const TPageView view = DescribePointerPage(bytes, FManager.Analyser()->Version());
    const std::pair<QLineEdit*, const TFieldLayout*> boxes[] = {
        {f->edtSequence, &kPpSequence}, {f->edtNext, &kPpNext},          {f->edtCount, &kPpCount},
        {f->edtRelation, &kPpRelation}, {f->edtMin_space, &kPpMinSpace}, {f->edtMax_space, &kPpMaxSpace}};
    for (const auto& [box, field] : boxes)
        if (const TFieldRow* row = view.FieldNamed(field->Label)) f->Links()->AddWidget(box, LinkItem(*row));
    FVector = *view.GridNamed(kPpSlot.Label);
    // The lists read FVector as it is when asked: tied once.
    if (FListsLinked) return;
    FListsLinked = true;
    const int page = FVector.Column("Page"), flags = FVector.Column("Slot flags");
    // A line past the slots the page holds (after a rebuild) names no bytes.
    f->Links()->AddList(f->lstVector, [this, page, flags](int line) {
        TLinkItem item = LinkItem(FVector, static_cast<size_t>(line), page);
        item.Extra = line < static_cast<int>(FVector.Rows.size())
                         ? FVector.CellSpan(static_cast<size_t>(line), flags)
                         : TSpan{};
        return item;
    });
    f->Links()->AddList(f->lstSlotFlags, [this, flags](int line) {
        return LinkItem(FVector, static_cast<size_t>(line), flags);
    });
}

void TPPEditor::Fill() {
    TfmPointerPage* f = Window();
    f->FillHeaderBox(TPageHeader::Decode(FPage0.Image.data(), 16));
    f->edtSequence->setText(QString::number(FPage0.Sequence));
    f->edtNext->setText(QString::number(FPage0.Next));
    f->edtCount->setText(QString::number(FPage0.Count));
    f->edtRelation->setText(QString::number(FPage0.Relation));
    f->edtMin_space->setText(QString::number(FPage0.MinSpace));
    f->edtMax_space->setText(QString::number(FPage0.MaxSpace));
    f->lstVector->clear();
    for (uint32_t slot : FPage0.Slots)
        f->lstVector->addItem(QString::number(slot));
    ShowSlotFlags();
}

// The flags the page holds for the slots listed: a rebuilt list keeps those of its slot numbers.
void TPPEditor::ShowSlotFlags() {
    TfmPointerPage* f = Window();
    f->lstSlotFlags->clear();
    for (int i = 0; i < f->lstVector->count(); ++i) {
        const uint8_t flags =
            static_cast<size_t>(i) < FPage0.SlotFlags.size() ? FPage0.SlotFlags[static_cast<size_t>(i)] : 0;
        f->lstSlotFlags->addItem(QString::fromStdString(SlotFlagsText(flags, FPage0.SlotFlagBits)));
    }
    f->FitSlotFlags();
}

void TPPEditor::OpenVectorLine(int line) {
    TfmPointerPage* f = Window();
    if (!f || line < 0 || line >= f->lstVector->count()) return;
    try {
        const uint32_t page = ParsePageNumber(f->lstVector->item(line)->text().toStdString());
        FManager.OpenPageEditor(static_cast<int32_t>(page));
    } catch (const std::exception& e) {
        ui::ShowMessage(f, QString::fromStdString(e.what()));
    }
}

// Typed bytes in the hex tab are read into the boxes at once, so the boxes stay the page's word
// and the typed bytes the base they are written over.
void TPPEditor::PageViewChanged() {
    TfmPointerPage* f = Window();
    if (!f) return;
    TMemoryStream bytes = CurrentBytes();
    FPage0 = DecodePointerPage(bytes, FManager.Analyser()->Version());
    Fill();
    Link(bytes.Bytes());
}

TPointerPage TPPEditor::FromBoxes() const {
    TfmPointerPage* f = Window();
    TPointerPage p = FPage0;
    p.Sequence = StrToInt(f->edtSequence->text().toStdString());
    p.Next = StrToInt(f->edtNext->text().toStdString());
    p.Count = static_cast<uint16_t>(StrToInt(f->edtCount->text().toStdString()));
    p.Relation = static_cast<uint16_t>(StrToInt(f->edtRelation->text().toStdString()));
    p.MinSpace = static_cast<uint16_t>(StrToInt(f->edtMin_space->text().toStdString()));
    p.MaxSpace = static_cast<uint16_t>(StrToInt(f->edtMax_space->text().toStdString()));
    return p;
}

// A box typed into goes into the page's bytes as a step of the window's history; the vector is
// written back as the page holds it, so only the fields changed change bytes.
void TPPEditor::CommitFields() {
    if (!Window() || !FieldsChanged()) return;
    const TPointerPage p = FromBoxes();
    TMemoryStream page = CurrentBytes();
    EncodePointerPage(page, p);
    if (!WritePageBytes(page.Bytes())) Fill(); // the same bytes: the boxes show them again
}

void TPPEditor::SavePage() {
    TfmPointerPage* f = Window();
    if (!f) return TAbstractEditor::SavePage();
    // Boxes still being typed in go into the page first; one that does not parse stops the save
    // before a byte of the buffer changes.
    CommitFields();
    SaveThroughHexView(f->PointerHexEditor());
}

bool TPPEditor::FieldsChanged() const {
    const TfmPointerPage* f = Window();
    if (!f) return false;
    const std::pair<const QLineEdit*, int64_t> boxes[] = {
        {f->edtSequence, FPage0.Sequence},  {f->edtNext, FPage0.Next},
        {f->edtCount, FPage0.Count},        {f->edtRelation, FPage0.Relation},
        {f->edtMin_space, FPage0.MinSpace}, {f->edtMax_space, FPage0.MaxSpace}};
    for (const auto& [box, value] : boxes)
        if (box->text() != QString::number(value)) return true;
    if (f->lstVector->count() != static_cast<int>(FPage0.Slots.size())) return true;
    for (int i = 0; i < f->lstVector->count(); ++i)
        if (f->lstVector->item(i)->text() != QString::number(FPage0.Slots[static_cast<size_t>(i)]))
            return true;
    return false;
}

bool TPPEditor::HasUnsavedChanges() const {
    return FieldsChanged() || TAbstractEditor::HasUnsavedChanges();
}

QString TPPEditor::RenumberChanges() {
    // The order the renumbering itself takes: the same collection, sorted the same way.
    std::vector<repair::TSequencedDataPage> pages;
    for (const ui::TDataPageRef& p : FManager.CollectDataPages(FPage0.Relation, 0))
        pages.push_back({p.Page, p.Sequence});
    return ui::RenumberText(pages);
}

void TPPEditor::DoCommand(const std::string& command) {
    const int mode = command == "BUILD1" ? 1 : command == "BUILD2" ? 2 : 0;
    if (mode == 0 || !Window()) return;
    try {
        CommitFields(); // the relation and sequence as the boxes say them
        // A pointer page owns one share of the relation's data pages, by their sequences: the page
        // of sequence s lists sequences s × capacity on, and no more than its vector holds.
        const int64_t capacity = FManager.Analyser()->Version().PointerSlotsPerPage();
        PointerPageShare({}, FPage0.Sequence, capacity); // refuses a page with no share before renumbering
        // Gaps are placed by sequence below, so the plain list serves the rebuild without renumbering.
        std::vector<TSequencedPage> pages;
        for (const ui::TDataPageRef& p : FManager.CollectDataPages(FPage0.Relation, mode == 2 ? 2 : 0))
            pages.push_back({p.Sequence, static_cast<uint32_t>(p.Page)});
        const std::vector<uint32_t> share = PointerPageShare(pages, FPage0.Sequence, capacity);
        QStringList before, after;
        for (int i = 0; i < Window()->lstVector->count(); ++i)
            before << Window()->lstVector->item(i)->text();
        for (uint32_t page : share)
            after << QString::number(page);
        if (before == after) {
            FManager.Main().ShowHint(
                mode == 1 ? QString("The vector already lists the relation's %1 data pages: nothing changed.")
                                .arg(after.size())
                          : QString("The data pages were renumbered; the vector already lists them."));
            return;
        }
        // The vector goes into the page's bytes as one step, undone as one, with the count of
        // slots it now lists: a count left short of the vector would leave its last data pages
        // out of the relation, one left long would list slots no longer rebuilt.
        TPointerPage p = FPage0;
        p.Slots = share;
        p.Count = static_cast<uint16_t>(share.size());
        TMemoryStream page = CurrentBytes();
        EncodePointerPage(page, p);
        WritePageBytes(page.Bytes());
        FManager.Main().ShowHint(
            QString("The vector now lists %1 pages and the count says so; save the page to write it, "
                    "Ctrl+Z takes it back.")
                .arg(after.size()));
    } catch (const std::exception& e) {
        ui::ShowMessage(Window(), QString::fromStdString(e.what()));
    }
}

} // namespace morvane::editors
