/*
 * Shows a transaction inventory page as a grid of transaction numbers and their states. Decode
 * splits the bytes into FHead and FStates, which the grid's callbacks read on each draw. FFirst,
 * the first transaction the page covers, comes from the page's place among the file's inventory
 * pages and from the page size. Typed bytes in the hex view are decoded again through
 * PageViewChanged, and saving writes through that view.
 */
#include "editors/TTIEditor.h"

#include "core/ByteReader.h"
#include "editors/ByteLinks.h"
#include "widgets/hexeditor.h"
#include "pages/InventoryPages.h"
#include "shell/Dialogs.h"
#include "shell/uManager.h"
#include "widgets/GridView.h"

#include <QLineEdit>

namespace morvane::editors {

TTIPEditor::TTIPEditor(ui::TManager& manager, TPageFile* page) : TAbstractEditor(manager, page) {
    try {
        auto* form = new TInventoryForm(
            this, " Transaction Inventory", "Special Transaction Inventory Editor",
            "HEX Transaction Inventory Editor", {{"Next transaction inventory page", "edtNextTIP"}});
        form->setObjectName("frmTIEditor");
        AttachForm(form);
        ui::TGridView* grid = form->Grid();
        grid->SetColumns(
            {{"Transaction Number", 150, 0, 0, Qt::AlignCenter}, {"Status", 150, 0, 0, Qt::AlignCenter}});
        grid->SetColumnShares({1, 1});
        grid->SetCellText([this](int column, int row) -> QString {
            if (column == 0) return QString::number(FFirst + row);
            // A row's number is its offset from the page's first transaction; its state comes from
            // the states bytes at that row.
            if (column == 1) return TransactionStateText(TransactionState(FStates, row));
            return {};
        });
        grid->SetCellStyle([this](int, int row) -> std::optional<ui::TCellStyle> {
            const uint32_t rgb = TransactionStateColour(TransactionState(FStates, row));
            return ui::TCellStyle{QColor::fromRgb(rgb), Qt::black};
        });
        // A hex view that cannot load the page still leaves the grid to be filled.
        try {
            LoadPageView(*form->HeaderHexEditor());
        } catch (const std::exception&) {
        }
        Decode(page->Data());
        // The page's position among the inventory pages, which with the page size fixes the first
        // transaction on it.
        const int32_t sequence =
            manager.Analyser()->PageTable().TypeSequence(ptTransactionInventory, page->PageNumber());
        FFirst = FirstTransactionOfPage(sequence, page->PageSize());
        // The row count depends only on the page size, not on the decoded bytes.
        grid->SetRowCount(static_cast<int>(TransactionsPerPage(page->PageSize())));
        form->Links()->AddWidget(form->PanelField(0),
                                 LinkItem(TransactionInventoryFields(page->Data().Bytes()).front()));
        form->Links()->AddGrid(
            grid,
            [this](int row) {
                return TLinkItem{QString("Transaction %1").arg(FFirst + row),
                                 TransactionStateText(TransactionState(FStates, row)),
                                 TransactionRowSpan(row),
                                 {}};
            },
            TransactionRowAt);
    } catch (const std::exception&) {
        ui::ShowMessage(manager.Main().Window(), "Error to open page!");
    }
}

void TTIPEditor::Decode(TMemoryStream& bytes) {
    TInventoryForm* form = Window();
    ReadInventoryPage(bytes, FHead, FStates);
    form->FillHeaderBox(TPageHeader::Decode(FHead.data(), FHead.size()));
    form->PanelField(0)->setText(
        QString::number(TByteReader(FHead.data(), FHead.size()).I32(kTipNext.Offset)));
    form->Grid()->Invalidate();
}

// Typed bytes are decoded at once: the states and the next page follow the hex tab.
void TTIPEditor::PageViewChanged() {
    if (!Window()) return;
    // The typed bytes are decoded from a local copy; only FHead and FStates keep what is read.
    TMemoryStream bytes = CurrentBytes();
    Decode(bytes);
}

void TTIPEditor::ReleaseForm() {
    CloseForm();
}

void TTIPEditor::SavePage() {
    // With no window only the base save runs.
    SaveThroughHexView(Window() ? Window()->HeaderHexEditor() : nullptr);
}

} // namespace morvane::editors
