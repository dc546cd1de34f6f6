/*
 * Opens the transaction inventory and page inventory editors on small built databases and checks
 * how each editor lists its page's bit fields in a grid. The tests follow edits made through the
 * grid or the hex tab into the page bytes, and check what is written on save. The shared fixture
 * supplies the main window, Open, M() and PageOnDisk, and each test builds its own database of
 * 1024-byte pages first.
 */
#include "editors/TTIEditor.h"
#include "editors/uPIPEditor.h"
#include "widgets/hexeditor.h"
#include "platform/Settings.h"
#include "shell/uMain.h"
#include "support/DbBuilder.h"
#include "support/EditorFixture.h"
#include "support/ScriptedDialogs.h"
#include "widgets/GridView.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::ui;
using test::Bytes;
using test::TDbBuilder;

namespace {

using InventoryEditors = test::TEditorFixture;

} // namespace

TEST_F(InventoryEditors, TransactionInventoryListsStatesInColourNumberedByItsSequence) {
    TDbBuilder b(1024);
    // Pages 1 and 2 are both typed 3, so page 2 is the second transaction inventory page. Its four
    // bytes at offset 16 hold 0xFFFFFFFF, which the first panel field shows signed as -1.
    b.Typed(1, 3).Typed(2, 3).Put32(2, 16, 0xFFFFFFFF);
    // 0xE4 is binary 11 10 01 00. Read two bits per transaction from the low end, transactions
    // 4016 to 4019 take the states Not Used, Limbo, Rollback and Commited shown in grid rows 0 to
    // 3.
    b.Page(2)[20] = 0xE4;
    // Only the top two bits of the last byte are set, so of that byte's four transactions only row
    // 4015 is committed, and row 4014 stays Not Used.
    b.Page(2)[1023] = 0xC0; // the page's last transaction
    Open(b);
    auto* e = dynamic_cast<editors::TTIPEditor*>(M().OpenPageEditor(2));
    ASSERT_NE(e, nullptr);
    editors::TInventoryForm* form = e->Window();
    EXPECT_EQ(form->TitleBand()->text(), " Transaction Inventory");
    EXPECT_EQ(form->Tabs()->tabText(0), "Special Transaction Inventory Editor");
    EXPECT_EQ(form->Tabs()->tabText(1), "HEX Transaction Inventory Editor");
    EXPECT_EQ(form->PanelField(0)->text(), "-1");
    TGridView* grid = form->Grid();
    // The 1004 state bytes from offset 20 to 1023 hold four transactions each, giving 4016 rows.
    // The same number is the first transaction of this second page.
    ASSERT_EQ(grid->RowCount(), 4016);
    EXPECT_EQ(grid->CellText(0, 0), "4016"); // the second transaction inventory page
    EXPECT_EQ(grid->CellText(1, 0), "Not Used");
    EXPECT_EQ(grid->CellText(1, 1), "Limbo");
    EXPECT_EQ(grid->CellText(1, 2), "Rollback");
    EXPECT_EQ(grid->CellText(1, 3), "Commited");
    EXPECT_EQ(grid->CellText(1, 4015), "Commited");
    EXPECT_EQ(grid->CellText(1, 4014), "Not Used");
    const QModelIndex limbo = grid->model()->index(1, 1);
    EXPECT_EQ(grid->model()->data(limbo, Qt::BackgroundRole).value<QColor>(), QColor(255, 255, 121));
    EXPECT_EQ(grid->model()->data(limbo, Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));

    form->Tabs()->setCurrentIndex(1);
    // The bytes are typed in the hex tab and saved through the editor's own SavePage. The disk
    // check then shows that the hex tab's bytes are what gets written.
    QTest::keyClicks(form->HeaderHexEditor(), "ff"); // byte 0
    e->SavePage();
    EXPECT_EQ(PageOnDisk(2)[0], 0xFF);
    EXPECT_EQ(grid->CellText(1, 1), "Limbo"); // byte 0 holds no state
}

TEST_F(InventoryEditors, PageInventoryTogglesRefreshesAndSaves) {
    TDbBuilder b(1024);
    b.Typed(1, 2).Typed(2, 7).Typed(3, 5);
    b.Page(1)[20] = 0x01; // page 0 free, pages 1..7 allocated
    // Bytes 21 to 1023 are all 0xFF, marking every page from 8 on as free as well.
    for (int i = 21; i < 1024; ++i)
        b.Page(1)[static_cast<size_t>(i)] = 0xFF;
    Open(b);
    auto* e = dynamic_cast<editors::TPIPEditor*>(M().OpenPageEditor(1));
    ASSERT_NE(e, nullptr);
    editors::TInventoryForm* form = e->Window();
    TGridView* grid = form->Grid();
    EXPECT_EQ(form->TitleBand()->text(), " Inventory Page");
    // 1004 bitmap bytes at eight pages per byte give 8032 rows.
    ASSERT_EQ(grid->RowCount(), 8032);
    EXPECT_EQ(grid->CellText(0, 0), "0");
    EXPECT_EQ(grid->CellText(1, 0), "No");
    EXPECT_EQ(grid->CellText(1, 1), "Yes");
    EXPECT_EQ(grid->CellText(2, 2), "Index (B-tree) page");
    // The database has only pages 0 to 3, so page 4 has no type in the page table, although its
    // bit still reads as allocated.
    EXPECT_EQ(grid->CellText(2, 4), "N/A"); // past the page table
    EXPECT_EQ(grid->CellText(1, 4), "Yes");
    EXPECT_EQ(form->PanelField(1)->text(), "7");
    EXPECT_EQ(grid->model()->data(grid->model()->index(0, 2), Qt::BackgroundRole).value<QColor>(),
              QColor(255, 159, 127));

    grid->SetFocusedRow(1);
    // Double-clicking row 1 flips bit 1 of byte 20 in the header hex view, turning 0x01 into 0x03,
    // and page 1 now shows as free. The change stays in the view, marked modified, until it is
    // saved.
    emit grid->RowDoubleClicked(1);
    EXPECT_EQ(grid->CellText(1, 1), "No");
    EXPECT_EQ(form->HeaderHexEditor()->Model().ByteAt(20), 0x03);
    EXPECT_TRUE(form->HeaderHexEditor()->Modified());
    EXPECT_TRUE(Window.SaveAllButton()->isEnabled());
    EXPECT_EQ(PageOnDisk(1)[20], 0x01); // nothing written yet
    // The grid's first context action flips the focused row again, from 0x03 back to 0x01, and
    // keeps its caption.
    grid->actions().first()->trigger(); // "Change Allocated": the same row back
    EXPECT_EQ(form->HeaderHexEditor()->Model().ByteAt(20), 0x01);
    EXPECT_EQ(grid->actions().first()->text(), "Change Allocated");

    // A bitmap edit in the hex tab shows up when the list's tab comes back.
    form->Tabs()->setCurrentIndex(1);
    hexview::THexEditor* view = form->HeaderHexEditor();
    view->SetSelStart(21);
    // Byte 21 set to 0x00 marks pages 8 to 15 as allocated. The grid reads the bytes again when
    // its tab is shown.
    QTest::keyClicks(view, "00");
    form->Tabs()->setCurrentIndex(0);
    EXPECT_EQ(grid->CellText(1, 8), "Yes");
    // ... and a toggle after it keeps that edit.
    grid->SetFocusedRow(0);
    // Toggling row 0 clears bit 0 of byte 20 and keeps the 0x00 typed into byte 21, so a grid
    // toggle works on the view's current bytes.
    emit grid->RowDoubleClicked(0);
    EXPECT_EQ(view->Model().ByteAt(21), 0x00);
    EXPECT_EQ(view->Model().ByteAt(20), 0x00);
    // SaveAll writes both edits and leaves the manager with nothing modified.
    M().SaveAll();
    EXPECT_EQ(PageOnDisk(1)[20], 0x00);
    EXPECT_EQ(PageOnDisk(1)[21], 0x00);
    EXPECT_FALSE(M().Modified());
}

TEST_F(InventoryEditors, SecondPageInventoryPageStartsAfterTheFirst) {
    TDbBuilder b(1024);
    b.Typed(1, 2).Typed(2, 2);
    Open(b);
    auto* e = dynamic_cast<editors::TPIPEditor*>(M().OpenPageEditor(2));
    ASSERT_NE(e, nullptr);
    // One inventory page covers 8032 pages, so the second page's list starts at 8032. The database
    // has only pages 0 to 2, so that page has no type.
    EXPECT_EQ(e->FirstPage(), 8032);
    EXPECT_EQ(e->Window()->Grid()->CellText(0, 0), "8032");
    EXPECT_EQ(e->Window()->Grid()->CellText(2, 0), "N/A");
}
