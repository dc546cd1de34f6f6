/*
 * Opens a page inventory page in a window with three parts: a panel of head values, a grid with
 * one row per covered page showing allocation and page type, and a hex tab holding the whole page.
 * FHead and FBitmap are the working copies: read from the page at opening, read again from the hex
 * tab by Refresh, and shown by ShowHead, ShowLastAllocated and the grid callbacks. Toggling a row
 * writes only the changed bitmap bytes into the hex tab, so every edit lives in that view, which
 * saving writes back. FFirst, the first page number covered, turns a row index into a page number.
 */
#include "editors/uPIPEditor.h"

#include "core/ByteReader.h"
#include "editors/ByteLinks.h"
#include "widgets/hexeditor.h"
#include "pages/InventoryPages.h"
#include "platform/Errors.h"
#include "shell/Dialogs.h"
#include "shell/uManager.h"
#include "widgets/GridView.h"

#include <QAction>
#include <QLineEdit>
#include <QTabWidget>

namespace morvane::editors {

TPIPEditor::TPIPEditor(ui::TManager& manager, TPageFile* page) : TAbstractEditor(manager, page) {
    try {
        const TOdsVersion& version = manager.Analyser()->Version();
        std::vector<TInventoryForm::TPanelField> panel = {{"Lowest (possible) free page:", "edtLowestFree"},
                                                          {"Last allocated page:", "edtLastAllocated"}};
        // The extent fields join the panel only when the version's head is long enough to hold
        // kPipPagesUsed, so panel indexes 2 and 3 exist only then.
        const bool extents = version.PageInventoryHeadSize() >= kPipPagesUsed.Offset + kPipPagesUsed.Width;
        if (extents) {
            panel.push_back({"Lowest free extent:", "edtLowestExtent"});
            panel.push_back({"Pages used:", "edtPagesUsed"});
        }
        auto* form = new TInventoryForm(this, " Inventory Page", "Special Inventory Page Editor",
                                        "HEX Inventory Page Editor", panel);
        form->setObjectName("fmPIPEditor");
        AttachForm(form);
        ui::TGridView* grid = form->Grid();
        grid->SetColumns({{"Page Number", 100, 0, 0, Qt::AlignCenter},
                          {"Allocated", 100, 0, 0, Qt::AlignCenter},
                          {"Page Type", 200}});
        grid->SetColumnShares({1, 1, 2});
        grid->SetCellText([this](int column, int row) { return CellText(column, row); });
        // Every row is coloured by its allocation bit, with black text.
        grid->SetCellStyle([this](int, int row) -> std::optional<ui::TCellStyle> {
            return ui::TCellStyle{QColor::fromRgb(AllocationColour(!PageIsFree(FBitmap, row))), Qt::black};
        });
        auto* change = new QAction("Change Allocated", grid);
        change->setObjectName("ChangeAllocated1");
        grid->addAction(change);
        grid->setContextMenuPolicy(Qt::ActionsContextMenu);
        // The context menu action and a double-click on a row both toggle the focused row.
        QObject::connect(change, &QAction::triggered, grid, [this] { DoCommand("ChangeStatus"); });
        QObject::connect(grid, &ui::TGridView::RowDoubleClicked, grid,
                         [this](int) { DoCommand("ChangeStatus"); });
        // Returning to the first tab re-reads head and bitmap from the hex tab, so bytes typed
        // there show in the grid and panel.
        QObject::connect(form->Tabs(), &QTabWidget::currentChanged, form, [this](int index) {
            if (index == 0) DoCommand("Refresh");
        });

        const int headSize = version.PageInventoryHeadSize();
        FHead.assign(static_cast<size_t>(headSize), 0);
        ReadInventoryPage(page->Data(), FHead, FBitmap);
        // A hex view that fails to load leaves the panel and grid still usable.
        try {
            LoadView(page->Data());
        } catch (const std::exception&) {
        }
        ShowHead();
        // The page's ordinal among inventory pages, taken from the page table, fixes which page
        // numbers this page covers.
        const int32_t sequence =
            manager.Analyser()->PageTable().TypeSequence(ptPageInventory, page->PageNumber());
        FFirst = FirstPageOfInventory(sequence, page->PageSize(), headSize);
        ShowLastAllocated();
        // The row count comes from the page size and head size, not from FBitmap's length.
        const int rows = static_cast<int>(PagesPerInventoryPage(page->PageSize(), headSize));
        grid->SetRowCount(rows);
        // The panel's values and the rows, tied to their bytes.
        const std::vector<TFieldRow> fields = PageInventoryFields(page->Data().Bytes(), version, sequence);
        // Panel fields and field rows are paired by index up to the shorter list, so a version
        // without extent fields links only the first two.
        for (size_t i = 0; i < fields.size() && i < panel.size(); ++i)
            form->Links()->AddWidget(form->PanelField(static_cast<int>(i)), LinkItem(fields[i]));
        // Rows link both ways: a row names its page, its status and its byte span, and a byte in
        // the view maps back to its row.
        form->Links()->AddGrid(
            grid,
            [this, headSize](int row) {
                return TLinkItem{QString("Page %1").arg(FFirst + row),
                                 PageIsFree(FBitmap, row) ? "free" : "allocated",
                                 PageInventoryRowSpan(headSize, row),
                                 {}};
            },
            [headSize](int64_t byte) { return PageInventoryRowAt(headSize, byte); });
    } catch (const std::exception&) {
        ui::ShowMessage(manager.Main().Window(), "Error to open page!");
    }
}

QString TPIPEditor::CellText(int column, int row) const {
    switch (column) {
    case 0:
        return QString::number(FFirst + row);
    case 1:
        return PageIsFree(FBitmap, row) ? "No" : "Yes";
    case 2: {
        const TMemTable& table = FManager.Analyser()->PageTable();
        const int64_t page = FFirst + row;
        // Page numbers beyond the page table's entries show "N/A".
        if (page < static_cast<int64_t>(table.EntryCount()))
            return FManager.Analyser()->PageTypeName(table.EntryType(static_cast<size_t>(page)));
        return "N/A";
    }
    default:
        return {};
    }
}

void TPIPEditor::ShowHead() {
    TInventoryForm* form = Window();
    form->FillHeaderBox(TPageHeader::Decode(FHead.data(), FHead.size()));
    const TByteReader head(FHead.data(), FHead.size());
    form->PanelField(0)->setText(QString::number(head.U32(kPipLowestFree.Offset)));
    // This is the same bound the constructor used to add fields 2 and 3, so those fields are
    // written only when they exist.
    if (head.Has(kPipPagesUsed.Offset, kPipPagesUsed.Width)) {
        form->PanelField(2)->setText(QString::number(head.U32(kPipLowestExtent.Offset)));
        form->PanelField(3)->setText(QString::number(head.U32(kPipPagesUsed.Offset)));
    }
}

// The last page this inventory page marks as allocated (the field the layout leaves empty).
void TPIPEditor::ShowLastAllocated() {
    const auto row = LastAllocatedRow(FBitmap);
    // "-" when no bit marks any page allocated.
    Window()->PanelField(1)->setText(row ? QString::number(FFirst + *row) : QString("-"));
}

void TPIPEditor::LoadView(TMemoryStream& image) {
    hexview::THexEditor* view = Window()->HeaderHexEditor();
    // The view is emptied first; the stream is rewound before loading and again after, leaving it
    // at its start for later readers.
    image.Seek(0, TSeekOrigin::soBeginning);
    view->LoadFromBuffer(nullptr, 0);
    view->LoadFromStream(image);
    image.Seek(0, TSeekOrigin::soBeginning);
}

void TPIPEditor::DoCommand(const std::string& command) {
    // The base command runs first; the window check follows because it may be gone by then.
    TAbstractEditor::DoCommand(command);
    if (!Window()) return;
    try {
        if (command == "ChangeStatus")
            ChangeStatus();
        else if (command == "Refresh")
            Refresh();
    } catch (const std::exception&) {
        // Neither command reports anything.
    }
}

// The toggled bit goes into the page view as an edit of its own, so that undo takes it back.
void TPIPEditor::ChangeStatus() {
    TInventoryForm* form = Window();
    const int row = form->Grid()->FocusedRow();
    if (row < 0) return;
    // The copy taken before the toggle lets the loop find the bytes that changed.
    const std::vector<uint8_t> before = FBitmap;
    TogglePageBit(FBitmap, row);
    hexview::THexEditor* view = form->HeaderHexEditor();
    const auto headSize = static_cast<int64_t>(FHead.size());
    for (size_t i = 0; i < FBitmap.size(); ++i) {
        // Bitmap byte i sits at offset FHead.size() + i in the page, e.g. a 32-byte head puts byte
        // 5 at offset 37; changed bytes past the view's data are skipped.
        const int64_t offset = headSize + static_cast<int64_t>(i);
        if (FBitmap[i] == before[i] || offset >= view->Model().DataSize()) continue;
        view->WriteBytes(offset, {FBitmap[i]});
    }
    form->Grid()->Invalidate();
    ShowLastAllocated();
    // The manager is marked modified only when the view reports a change.
    if (view->Modified()) FManager.SetModified(true);
}

void TPIPEditor::PageViewChanged() {
    if (Window()) Refresh();
}

void TPIPEditor::Refresh() {
    TMemoryStream scratch;
    // When the view cannot give its bytes back, the working copies stay as they were.
    if (!Window()->HeaderHexEditor()->SaveToStream(scratch)) return;
    scratch.Seek(0, TSeekOrigin::soBeginning);
    // Head then bitmap are read in order from offset 0, each filling its current size.
    scratch.Read(FHead.data(), static_cast<int64_t>(FHead.size()));
    scratch.Read(FBitmap.data(), static_cast<int64_t>(FBitmap.size()));
    Window()->Grid()->Invalidate();
    ShowHead();
    ShowLastAllocated();
}

void TPIPEditor::SavePage() {
    // With no window, only the common save runs.
    SaveThroughHexView(Window() ? Window()->HeaderHexEditor() : nullptr);
}

} // namespace morvane::editors
