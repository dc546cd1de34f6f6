/*
 * Exercises the page editors (header, data page, B-tree node, index root) and the manager's record
 * and data-page collections against database files built byte by byte with TDbBuilder, plus one
 * real engine database and one sample copy. Each test fills pages, opens the file through the
 * fixture's Open or Window.OpenFlow, and opens editors through M().OpenPageEditor or OpenData. It
 * then checks form widgets, the bytes written to disk (PageOnDisk, ReadFileBytes) and the message
 * texts collected in Dialogs.Shown. The fixture's Window, Dialogs, Settings, Dir and Path are
 * shared by every test.
 */
#include "editors/TBTreeNode.h"
#include "editors/TIndexRoot.h"
#include "editors/uHeaderEditor.h"
#include "editors/ufmHeaderEditor.h"
#include "widgets/hexeditor.h"
#include "pages/DataPage.h"
#include "platform/Errors.h"
#include "platform/Settings.h"
#include "editors/TDataEditor.h"
#include "editors/ufmDataEditor.h"
#include "shell/uMain.h"
#include "support/DbBuilder.h"
#include "support/EditorFixture.h"
#include "support/Engine.h"
#include "support/ScriptedDialogs.h"
#include "widgets/GridView.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <sstream>

using namespace morvane;
using namespace morvane::ui;
using test::Bytes;
using test::TDbBuilder;
using test::TRecordSpec;

namespace {

// Adds two helpers that keep the tests short: one opens a page as a data page editor, the other
// selects a slot the way a mouse click does.
class PageEditors : public test::TEditorFixture {
  protected:
    editors::TDataPageEditor* OpenData(int page) { return OpenAs<editors::TDataPageEditor>(page); }
    // Sets the current row first and then emits itemClicked, so both the row-change path and the
    // click path of the editor run, as they would for a real click.
    void Select(editors::TDataPageEditor* e, int slot) {
        QListWidget* list = e->Window()->lbOffsets;
        list->setCurrentRow(slot);
        emit list->itemClicked(list->item(slot));
    }
};

// Builds an unpacked record body of four zero bytes, the key as four little-endian bytes, then the
// text; Record(7, "seven") gives 0,0,0,0,7,0,0,0 plus five letters, 13 bytes, the size the data
// editor test expects in heRecord.
Bytes Record(int32_t key, const std::string& text) {
    Bytes r = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i)
        r.push_back(static_cast<uint8_t>(key >> (8 * i)));
    r.insert(r.end(), text.begin(), text.end());
    return r;
}

} // namespace

TEST_F(PageEditors, HeaderEditorShowsItsRowsAndKeepsThemAfterAHexEditAndSave) {
    // Page size 2048, with the same second argument the random-page test passes as the on-disk
    // structure version.
    TDbBuilder b(2048, 10);
    b.Put32(0, 36, 12345).Put16(0, 60, 3).Put32(0, 44, 51544).Put32(0, 48, 432000000);
    // Asking for page 3 makes the file span at least four pages, as Page(399) below gives a file
    // of 400 pages.
    b.Page(3);
    Open(b);
    auto* e = dynamic_cast<editors::THeaderEditor*>(M().OpenPageEditor(0));
    ASSERT_NE(e, nullptr);
    editors::TfmHeaderEditor* form = e->Window();
    EXPECT_EQ(form->TitleBand()->text(), " Header Page");
    EXPECT_EQ(form->Tabs()->tabText(0), "Special Header Editor");
    EXPECT_EQ(form->Tabs()->tabText(1), "HEX Header Editor");
    EXPECT_EQ(form->Tabs()->currentIndex(), 0);
    EXPECT_EQ(form->Tabs()->tabPosition(), QTabWidget::South);
    EXPECT_EQ(form->HeaderField(0)->text(), "1");
    ui::TGridView* grid = form->Grid();
    // The grid has 28 rows; column 1 holds the values, so row 13 shows the 2048 page size and row
    // 21 the 12345 put at offset 36.
    ASSERT_EQ(grid->RowCount(), 28);
    EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Parameter Name");
    EXPECT_EQ(grid->CellText(1, 0), "Reserved");
    EXPECT_EQ(grid->CellText(1, 13), "2048");
    EXPECT_EQ(grid->CellText(1, 21), "12345");
    EXPECT_TRUE(grid->CellText(1, 24).contains("12")) << grid->CellText(1, 24).toStdString();

    // With the default 16 bytes per line, two Down presses from offset 0 land on offset 2 × 16 =
    // 32, where "99" is typed.
    QTest::keyClick(form->HeaderHexEditor(), Qt::Key_Down);
    QTest::keyClick(form->HeaderHexEditor(), Qt::Key_Down);
    QTest::keyClicks(form->HeaderHexEditor(), "99"); // byte 32
    QTest::keyClick(form->HeaderHexEditor(), Qt::Key_Tab);
    e->SavePage();
    EXPECT_EQ(PageOnDisk(0)[32], 0x99);
    // Typed 0x99 is 153 in decimal, and the grid shows it after the save without reopening the
    // page.
    EXPECT_EQ(grid->CellText(1, 20), "153"); // read again from the typed byte at once
    EXPECT_FALSE(form->HeaderHexEditor()->Modified());
}

TEST_F(PageEditors, DataEditorListsSlotsAndShowsRecords) {
    TDbBuilder b(1024);
    // Four slots: a record with flags 0x0201 and transaction 42, an empty slot, a three-byte blob
    // record with incomplete and blob flags, and a slot whose stored data is empty; the page is
    // relation 12, sequence 4.
    b.Data(1, 12, 4,
           {TRecordSpec{test::Pack(Record(7, "seven")), 0x0201, 42}, TRecordSpec{{}, 0, 0, true},
            TRecordSpec{Bytes{9, 8, 7}, rhd_incomplete | rhd_blob, 99, false, 30}, TRecordSpec{{}, 0, 55}});
    Open(b);
    editors::TDataPageEditor* e = OpenData(1);
    editors::TfmDataEditor* form = e->Window();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->TitleBand()->text(), " Data Page");
    EXPECT_EQ(form->lbOffsets->count(), 4);
    EXPECT_EQ(form->lbOffsets->item(1)->text(), "0 0");
    EXPECT_EQ(form->dpg_relation->text(), "12");
    EXPECT_EQ(form->dpg_sequence->text(), "4");
    EXPECT_EQ(form->dp_rec_count->text(), "4");
    // Tab 2 stays hidden because the relation is not 0; the relation-zero test shows it visible.
    EXPECT_FALSE(form->RecordTabs->isTabVisible(2));
    EXPECT_EQ(form->lblOffset->text(), "0 0");
    // Four slots but three records: the empty slot yields none.
    EXPECT_EQ(e->Records().size(), 3u);

    Select(e, 0);
    EXPECT_EQ(form->lblRECORD->text(), "Record");
    EXPECT_EQ(form->ed_rhd_transaction->text(), "42");
    EXPECT_EQ(form->lblOffset->text(), QString("Offset=%1 Length=%2")
                                           .arg(form->lbOffsets->item(0)->text().split(' ')[0])
                                           .arg(form->lbOffsets->item(0)->text().split(' ')[1]));
    // Flags 0x0201 set bit 0 (1) and bit 9 (512), so only boxes 0 and 9 are checked.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(form->FlagBoxes[static_cast<size_t>(i)]->isChecked(), i == 0 || i == 9) << i;
    // The unpacked view holds the 13-byte Record(7, "seven") with the key byte 7 at offset 4,
    // while hxPacked holds the packed form as stored.
    EXPECT_EQ(form->heRecord->Model().DataSize(), 13);
    EXPECT_EQ(form->heRecord->Model().ByteAt(4), 7);
    EXPECT_EQ(form->hxPacked->Model().DataSize(),
              static_cast<int64_t>(test::Pack(Record(7, "seven")).size()));
    EXPECT_FALSE(form->heRecord->Model().HasSelection());
    EXPECT_TRUE(form->heRecord->ReadOnlyView());
    EXPECT_EQ(form->HeaderHexEditor()->objectName(), "HeaderHexEditor");

    Select(e, 1); // an empty slot: only the label moves
    EXPECT_EQ(form->lblOffset->text(), "Offset=0 Length=0");
    EXPECT_EQ(form->lblRECORD->text(), "Record");

    // For the blob slot the packed and unpacked views both hold the same three bytes, 9, 8, 7.
    Select(e, 2);
    EXPECT_EQ(form->lblRECORD->text(), "Record blob");
    EXPECT_EQ(form->ed_rhd_transaction->text(), "0");
    EXPECT_EQ(form->hxPacked->Model().DataSize(), 3);
    EXPECT_EQ(form->heRecord->Model().DataSize(), 3);
    EXPECT_EQ(form->heRecord->Model().ByteAt(0), 9);
    EXPECT_TRUE(Dialogs.Shown.empty());

    Select(e, 3); // stored data empty
    // The message appears only now, on the slot with empty stored data, and exactly once.
    ASSERT_EQ(Dialogs.Shown.size(), 1u);
    EXPECT_EQ(Dialogs.Shown[0], "Selected record cannot be displayed");
}

// The slot list answers the keyboard as it answers the mouse: each arrow key shows the record of
// the slot it lands on; a click shows a record once, and again on the slot already current.
TEST_F(PageEditors, DataEditorSlotListShowsEachRecordByArrowKeyAndByClick) {
    TDbBuilder b(1024);
    b.Data(1, 12, 4,
           {TRecordSpec{test::Pack(Record(7, "seven")), 0, 42}, TRecordSpec{{}, 0, 0, true},
            TRecordSpec{test::Pack(Record(8, "eight")), 0, 43}, TRecordSpec{{}, 0, 55}});
    Open(b);
    // The window is sized and shown so that the list has real item rectangles for mouse clicks and
    // can take keyboard focus.
    Window.resize(1024, 768);
    Window.show();
    editors::TDataPageEditor* e = OpenData(1);
    editors::TfmDataEditor* form = e->Window();
    QListWidget* list = form->lbOffsets;
    QApplication::processEvents();
    // Rebuilds the expected label from the list item text, which holds offset and length separated
    // by one space.
    auto label = [&](int slot) {
        const QStringList parts = list->item(slot)->text().split(' ');
        return QString("Offset=%1 Length=%2").arg(parts[0], parts[1]);
    };
    list->setFocus();
    // Changing the current row alone already shows the record, without an itemClicked signal.
    list->setCurrentRow(0);
    EXPECT_EQ(form->lblOffset->text(), label(0));
    EXPECT_EQ(form->ed_rhd_transaction->text(), "42");
    QTest::keyClick(list, Qt::Key_Down); // the empty slot: only the label moves
    EXPECT_EQ(form->lblOffset->text(), "Offset=0 Length=0");
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(form->lblOffset->text(), label(2));
    EXPECT_EQ(form->ed_rhd_transaction->text(), "43");
    // Two Up presses go back over the empty slot to slot 0.
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(form->ed_rhd_transaction->text(), "42");
    EXPECT_TRUE(Dialogs.Shown.empty());

    // A record that cannot be shown says so once per click, also on the slot already current.
    auto click = [&](int slot) {
        // The item is scrolled into view first so that its visual rectangle lies inside the
        // viewport.
        list->scrollToItem(list->item(slot));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(slot)).center());
    };
    click(3);
    EXPECT_EQ(list->currentRow(), 3);
    EXPECT_EQ(Dialogs.Shown, (std::vector<QString>{"Selected record cannot be displayed"}));
    // A second click on the slot that is already current shows the message again, so the click
    // itself triggers the display.
    click(3);
    EXPECT_EQ(Dialogs.Shown.size(), 2u);
    // Moving to a displayable record adds no message.
    click(2);
    EXPECT_EQ(form->ed_rhd_transaction->text(), "43");
    EXPECT_EQ(Dialogs.Shown.size(), 2u);
}

TEST_F(PageEditors, RelationZeroShowsThePageAllocationTab) {
    // Builds a relation-zero record after four leading bytes: page number 321 (4 bytes), relation
    // 12 (2 bytes), two zero bytes, sequence 5 (4 bytes), page type 4 (2 bytes), 18 bytes in all.
    Bytes pages = {0, 0, 0, 0};
    auto put = [&](int32_t v, int width) {
        for (int i = 0; i < width; ++i)
            pages.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put(321, 4);
    put(12, 2);
    pages.insert(pages.end(), {0, 0});
    put(5, 4);
    put(4, 2);
    TDbBuilder b(1024);
    // Relation 0 on page 1 makes the editor show the page allocation tab.
    b.Data(1, 0, 0, {TRecordSpec{test::Pack(pages), 0, 1}});
    Open(b);
    editors::TDataPageEditor* e = OpenData(1);
    editors::TfmDataEditor* form = e->Window();
    ASSERT_TRUE(form->RecordTabs->isTabVisible(2));
    EXPECT_EQ(form->RecordTabs->tabText(2), "As Values - only RDB$Pages");
    Select(e, 0);
    EXPECT_EQ(form->edPageNum->text(), ""); // filled only while the tab is active
    form->RecordTabs->setCurrentIndex(2);
    // Selecting again after switching tabs fills the value fields, since they are filled only on a
    // selection made while tab 2 is active.
    Select(e, 0);
    EXPECT_EQ(form->edPageNum->text(), "321");
    EXPECT_EQ(form->edRelationID->text(), "12");
    EXPECT_EQ(form->edPageSequence->text(), "5");
    EXPECT_EQ(form->edPageType->text(), "4");
}

TEST_F(PageEditors, DataEditorSavesTheHexViewWithAWindowAndTheHeaderWithout) {
    TDbBuilder b(1024);
    b.Data(1, 12, 4, {TRecordSpec{test::Pack(Record(1, "x")), 0, 1}});
    Open(b);
    const Bytes before = PageOnDisk(1);
    editors::TDataPageEditor* e = OpenData(1);
    // Tab 1 holds the hex view of the whole page.
    e->Window()->Tabs()->setCurrentIndex(1);
    // Ctrl+End moves to the last byte, so typing "ab" writes 0xAB at offset 1023 of the 1024-byte
    // page.
    QTest::keyClick(e->Window()->HeaderHexEditor(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(e->Window()->HeaderHexEditor(), "ab");
    e->SavePage();
    Bytes expected = before;
    expected[1023] = 0xAB;
    EXPECT_EQ(PageOnDisk(1), expected);
    // The scripted answers are cleared before the window is closed.
    Dialogs.Answers = {};
    // The form's parent widget is its MDI subwindow, whose close removes the editor.
    qobject_cast<QMdiSubWindow*>(e->Window()->parentWidget())->close();
    QApplication::processEvents();

    // Sets sequence 9 on page 1 with no editor open; offset 16 holds the sequence, as the
    // renumbering tests read it there too.
    M().SetDataPageSequence(9, 1);
    Bytes renumbered = PageOnDisk(1);
    EXPECT_EQ(renumbered[16], 9);
    // Putting back the old sequence 4 lets the whole page compare equal to the saved one.
    renumbered[16] = 4;
    EXPECT_EQ(renumbered, expected); // nothing but the sequence changed
    EXPECT_EQ(M().Analyser()->PageTable().Entry(1).Sequence, 9);
    EXPECT_TRUE(M().Editors().empty());
}

TEST_F(PageEditors, CollectionsSkipIndexRootAndNonDataPagesAndFillGaps) {
    TDbBuilder b(1024);
    // Relation 40 has an index root on page 1 and data pages 2, 3 and 4 with sequences 2, 0 and 5;
    // page 5 is an index root of relation 41.
    b.IndexRoot(1, 40)
        .Data(2, 40, 2,
              {TRecordSpec{test::Pack(Record(1, "a")), 0, 1}, TRecordSpec{test::Pack(Record(2, "b")), 0, 1}})
        .Data(3, 40, 0, {TRecordSpec{test::Pack(Record(3, "c")), 0, 1}})
        .Data(4, 40, 5, {TRecordSpec{{}, 0, 0, true}, TRecordSpec{test::Pack(Record(4, "d")), 0, 1}})
        .IndexRoot(5, 41);
    Open(b);
    // Records come in page order, not sequence order: a and b from page 2, c from page 3, d from
    // page 4, with the empty slot skipped.
    const auto records = M().CollectRecords(40);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].Body, test::Pack(Record(1, "a")));
    EXPECT_EQ(records[2].Body, test::Pack(Record(3, "c")));
    // After collecting, no collection is running, no editor is left open and the file keeps no
    // buffers.
    EXPECT_FALSE(M().Collecting());
    EXPECT_TRUE(M().Editors().empty());
    EXPECT_TRUE(M().File().Buffers().empty());
    EXPECT_TRUE(M().CollectRecords(41).empty()); // only an index root page
    EXPECT_TRUE(M().CollectRecords(77).empty());

    // Mode 1 returns {sequence, page} pairs sorted by sequence and fills each missing sequence
    // with page 0: sequences 1, 3 and 4 are gaps here.
    const std::vector<TDataPageRef> filled = M().CollectDataPages(40, 1);
    EXPECT_EQ(filled, (std::vector<TDataPageRef>{{0, 3}, {1, 0}, {2, 2}, {3, 0}, {4, 0}, {5, 4}}));
    // Mode 0 returns only the pages found, sorted by sequence.
    const std::vector<TDataPageRef> plain = M().CollectDataPages(40, 0);
    EXPECT_EQ(plain, (std::vector<TDataPageRef>{{0, 3}, {2, 2}, {5, 4}}));
}

TEST_F(PageEditors, CollectionsWithoutADatabaseAndGapFillingStayBounded) {
    TManager idle(Window); // no database open
    // With no database open every mode and the record collection return empty.
    for (int mode : {0, 1, 2})
        EXPECT_TRUE(idle.CollectDataPages(40, mode).empty()) << mode;
    EXPECT_TRUE(idle.CollectRecords(40).empty());

    // 300 data pages whose damaged sequences lie 400 apart in a file of 400 pages: each gap is
    // below the page count, all of them together far above it.
    TDbBuilder b(1024);
    b.Page(399);
    for (int i = 0; i < 300; ++i)
        b.Data(1 + i, 40, i * 400, {});
    Open(b);
    const auto filled = M().CollectDataPages(40, 1);
    // Gap filling is bounded by the page count: at most 300 found pages plus 400 filled gaps.
    EXPECT_LE(filled.size(), 300u + 400u);
    ASSERT_GE(filled.size(), 401u);
    // The first gap, sequences 1 to 399, is filled in full; only sequence 0 is a real page (page
    // 1).
    for (int s = 0; s < 400; ++s)
        ASSERT_EQ(filled[static_cast<size_t>(s)], (TDataPageRef{s, s == 0 ? 1 : 0})) << s;
    // Entry 400 is the real page 2 with sequence 400, and the last is page 300 with sequence
    // 119600.
    EXPECT_EQ(filled[400], (TDataPageRef{400, 2}));
    EXPECT_EQ(filled.back(), (TDataPageRef{299 * 400, 300}));
}

TEST_F(PageEditors, CollectionsKeepADataPageThatComesBeforeTheIndexRootPage) {
    TDbBuilder b(1024);
    // The data page on page 1 lies before the index root of the same relation and must still be
    // collected.
    b.Data(1, 50, 0, {TRecordSpec{test::Pack(Record(1, "first")), 0, 1}})
        .IndexRoot(2, 50)
        .Data(3, 50, 1, {TRecordSpec{test::Pack(Record(2, "second")), 0, 1}});
    Open(b);
    const auto records = M().CollectRecords(50);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].Body, test::Pack(Record(1, "first")));
    EXPECT_EQ(M().CollectDataPages(50, 0), (std::vector<TDataPageRef>{{0, 1}, {1, 3}}));
    EXPECT_TRUE(Dialogs.Shown.empty());
}

TEST_F(PageEditors, RenumberingWritesSequencesInOrderAndRestoresTheRebuild) {
    TDbBuilder b(1024);
    // Sequences 7, 3 and 9 on pages 2, 3 and 4 sort to page order 3, 2, 4.
    b.IndexRoot(1, 40).Data(2, 40, 7, {}).Data(3, 40, 3, {}).Data(4, 40, 9, {});
    Open(b);
    // Mode 2 renumbers the sorted pages 0, 1, 2 on disk at offset 16 and returns the new
    // sequences.
    const auto pages = M().CollectDataPages(40, 2);
    EXPECT_EQ(pages, (std::vector<TDataPageRef>{{0, 3}, {1, 2}, {2, 4}}));
    EXPECT_EQ(PageOnDisk(3)[16], 0);
    EXPECT_EQ(PageOnDisk(2)[16], 1);
    EXPECT_EQ(PageOnDisk(4)[16], 2);
    // Rebuild suspension is lifted again once renumbering ends.
    EXPECT_FALSE(M().Analyser()->RebuildSuspended);
    EXPECT_FALSE(M().Collecting());
}

TEST_F(PageEditors, APageOpenInAWindowIsLeftUndisturbedByCollections) {
    TDbBuilder b(1024);
    b.IndexRoot(1, 40).Data(2, 40, 1, {TRecordSpec{test::Pack(Record(1, "a")), 0, 1}}).Data(3, 40, 0, {});
    Open(b);
    editors::TDataPageEditor* open = OpenData(2);
    // Typing in the open window leaves it modified but unsaved.
    QTest::keyClicks(open->Window()->HeaderHexEditor(), "ff"); // unsaved typing in the window
    const auto records = M().CollectRecords(40);
    EXPECT_EQ(records.size(), 1u);
    ASSERT_EQ(M().Editors().size(), 1u);
    EXPECT_EQ(M().Editors()[0], open);
    // The open editor still holds its record and its window after the collection.
    EXPECT_EQ(open->Records().size(), 1u);
    EXPECT_EQ(Window.Workspace()->subWindowList().size(), 1);
    EXPECT_TRUE(open->Window()->HeaderHexEditor()->Modified());

    // Renumbering writes page 3 as sequence 0 and page 2 as 1 while page 2 is open in a window.
    const auto renumbered = M().CollectDataPages(40, 2);
    EXPECT_EQ(renumbered, (std::vector<TDataPageRef>{{0, 3}, {1, 2}}));
    EXPECT_EQ(M().Editors()[0], open);
    EXPECT_EQ(PageOnDisk(2)[16], 1);
    EXPECT_EQ(PageOnDisk(2)[0], 5); // the window's unsaved typing was not written
}

TEST_F(PageEditors, RealEngineRecordsAndHeaderAgreeWithTheEngine) {
    if (!test::EngineAvailable()) GTEST_SKIP() << "the database engine's tools are not installed";
    const std::string path = Dir.File("real.fdb");
    std::ostringstream script;
    // Inserts 700 rows with keys i * 3 + 1 (1, 4, …, 2098) and prints the row count and the
    // table's relation id behind text tags.
    script << "CREATE DATABASE '" << path << "' PAGE_SIZE 4096 USER 'SYSDBA';\n"
           << "CREATE TABLE T (ID INTEGER NOT NULL, NAME VARCHAR(8));\nCOMMIT;\n"
           << "SET TERM ^;\nEXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN\n"
           << "  WHILE (I < 700) DO BEGIN INSERT INTO T VALUES (:I * 3 + 1, 'n' || :I); I = I + 1; END END^\n"
           << "SET TERM ;^\nCOMMIT;\n"
           << "SELECT 'COUNT=' || COUNT(*) FROM T;\n"
           << "SELECT 'REL=' || RDB$RELATION_ID FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'T';\n";
    const std::string out = test::RunIsql(script.str());
    // Returns the number that follows a tag in the tool output, or -1 when the tag is absent.
    auto tagged = [&](const std::string& tag) {
        const auto at = out.find(tag);
        return at == std::string::npos ? -1 : std::stoi(out.substr(at + tag.size()));
    };
    const int count = tagged("COUNT=");
    const int relation = tagged("REL=");
    ASSERT_EQ(count, 700) << out;
    Window.OpenFlow(QString::fromStdString(path));
    ASSERT_TRUE(Window.GetManager()->IsOpen());
    const auto records = M().CollectRecords(relation);
    ASSERT_EQ(static_cast<int>(records.size()), count);
    std::vector<int32_t> keys;
    // Each record is unpacked with version 10.0 and page size 4096; its key sits at bytes 4 to 7,
    // little-endian, as in Record above.
    for (const IBRec& rec : records) {
        ASSERT_EQ(rec.RecordKind, rkRecord);
        TMemoryStream stored(rec.Body);
        TRecordImage image;
        image.Data = rec.Body;
        const TRecordBytes bytes = RecordBytes(image, TOdsVersion::Make(10, 0, 4096));
        ASSERT_GE(bytes.Unpacked.size(), 8u);
        keys.push_back(static_cast<int32_t>(bytes.Unpacked[4] | bytes.Unpacked[5] << 8 |
                                            bytes.Unpacked[6] << 16 | bytes.Unpacked[7] << 24));
    }
    // Collection order need not be insertion order, so the keys are sorted before checking them
    // against i * 3 + 1.
    std::sort(keys.begin(), keys.end());
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(keys[static_cast<size_t>(i)], i * 3 + 1);

    auto* header = dynamic_cast<editors::THeaderEditor*>(M().OpenPageEditor(0));
    ASSERT_NE(header, nullptr);
    const std::string stats = test::RunCommand("fbstat -h " + path);
    // Finds a label in the statistics output and reads the number after it; passing it through
    // stoul and to_string turns it into plain digits, and a missing label gives "?".
    auto stat = [&](const std::string& label) {
        const auto at = stats.find(label);
        return at == std::string::npos ? std::string("?")
                                       : std::to_string(std::stoul(stats.substr(at + label.size())));
    };
    auto row = [&](const char* name) { return test::HeaderValue(*header, name).toStdString(); };
    EXPECT_EQ(row("Page size of database"), stat("Page size"));
    EXPECT_EQ(row("Next transaction id"), stat("Next transaction"));
    EXPECT_EQ(row("Oldest interesting transaction"), stat("Oldest transaction"));
    EXPECT_EQ(row("Oldest transaction thought active"), stat("Oldest active"));
    EXPECT_EQ(row("Next attachment id"), stat("Next attachment ID"));
}

TEST_F(PageEditors, ScreenshotsOfBothEditorsOnTheSample) {
    Window.resize(1200, 760);
    Window.show();
    Window.OpenFlow(QString::fromStdString(test::SampleCopy(Dir)));
    ASSERT_TRUE(Window.GetManager()->IsOpen());
    auto* header = dynamic_cast<editors::THeaderEditor*>(M().OpenPageEditor(0));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(test::HeaderValue(*header, "Page size of database"), "4096");
    const auto& table = M().Analyser()->PageTable();
    // Opens the second page (index 1) that the page table lists for the last relation.
    const int32_t dataPage = table.RelationPageAt(table.RelationAt(table.RelationCount() - 1), 1);
    editors::TDataPageEditor* data = OpenData(dataPage);
    ASSERT_NE(data, nullptr);
    EXPECT_GT(data->Window()->lbOffsets->count(), 0);
    Select(data, 0);
    EXPECT_TRUE(Dialogs.Shown.empty());
    QApplication::processEvents();
    // Screenshots are written only when the environment variable names a directory.
    if (const char* dir = std::getenv("MORVANE_SCREENSHOT_DIR")) {
        data->Window()->grab().save(QString::fromLocal8Bit(dir) + "/data-editor.png");
        header->Window()->grab().save(QString::fromLocal8Bit(dir) + "/header-editor.png");
    }
    Window.CloseCommand();
}

TEST_F(PageEditors, ABadStoredLineLengthIsShownAndTheWindowStillOpens) {
    // 300 bytes per line is refused for the main hex view; the record hex setting of 8 is stored
    // too.
    Settings.Values[{"SOFTWARE\\MorvaneTeam\\Morvane\\Hex\\Main", "BytesPerLine"}] = 300;
    Settings.Values[{"SOFTWARE\\MorvaneTeam\\Morvane\\Hex\\Main", "OffsetDisplay"}] = 2;
    Settings.Values[{"SOFTWARE\\MorvaneTeam\\Morvane\\Hex\\Record", "BytesPerLine"}] = 8;
    TDbBuilder b(1024);
    b.Data(1, 12, 0, {});
    Open(b);
    editors::TDataPageEditor* e = OpenData(1);
    ASSERT_NE(e->Window(), nullptr);
    // The bad value is reported once and the window still opens.
    EXPECT_EQ(Dialogs.Shown, (std::vector<QString>{"Invalid BytesPerLine argument"}));
    EXPECT_EQ(e->Window()->HeaderHexEditor()->BytesPerLine(), 16);
    EXPECT_EQ(e->Window()->HeaderHexEditor()->OffsetDisplay(), hexview::odHex); // not reached
    EXPECT_EQ(e->Window()->heRecord->BytesPerLine(), 16); // the record views keep their defaults
    EXPECT_EQ(e->Window()->HeaderHexEditor()->Model().DataSize(), 1024);
}

#include <random>

TEST_F(PageEditors, EditorsOfRandomPagesShowWhatTheyCanAndNeverCrash) {
    // Runs once per page layout, seeding the generator from the layout value so each run sees the
    // same bytes.
    for (const uint16_t ods : {uint16_t(0x800C), uint16_t(10)}) { // both page layouts
        SCOPED_TRACE(ods);
        std::mt19937 rng(1210 + ods);
        TDbBuilder b(1024, ods);
        for (int p = 1; p < 30; ++p) {
            test::Bytes& page = b.Page(p);
            for (auto& v : page)
                v = static_cast<uint8_t>(rng());
            // Even pages get type 5, the data page type here, and odd pages p % 11, which covers
            // the other types.
            page[0] = static_cast<uint8_t>(p % 2 == 0 ? 5 : p % 11); // every page type, many data pages
            // Byte 22 holds a slot count of 0 to 11, with byte 23 as its zero high byte.
            page[22] = static_cast<uint8_t>(rng() % 12);
            page[23] = 0;
            // Point some slots near the page end and give some records odd flags.
            for (int j = 0; j < page[22]; ++j) {
                // Slot j sits at 24 + 4j: a two-byte offset of 900 to 1029, which can pass the
                // 1024-byte page end, then a length of 0 to 139.
                const int at = 24 + 4 * j;
                const int offset = 900 + static_cast<int>(rng() % 130);
                page[static_cast<size_t>(at)] = static_cast<uint8_t>(offset & 0xFF);
                page[static_cast<size_t>(at + 1)] = static_cast<uint8_t>(offset >> 8);
                page[static_cast<size_t>(at + 2)] = static_cast<uint8_t>(rng() % 140);
                page[static_cast<size_t>(at + 3)] = 0;
            }
        }
        // Writes 0 at offset 20 of page 7; the loop below shows tab 2 on page 7.
        b.Put16(7, 20, 0); // a relation 0 page
        Open(b);
        // The file bytes are kept to prove that opening and browsing write nothing.
        const Bytes before = test::ReadFileBytes(Path);
        for (int p = 0; p < 30; ++p) {
            editors::TAbstractEditor* e = M().OpenPageEditor(p);
            ASSERT_NE(e, nullptr);
            if (auto* data = dynamic_cast<editors::TDataPageEditor*>(e)) {
                // A data page editor may have no window; it is skipped then.
                if (!data->Window()) continue;
                data->Window()->RecordTabs->setCurrentIndex(p == 7 ? 2 : 0);
                for (int slot = 0; slot < data->Window()->lbOffsets->count(); ++slot)
                    Select(data, slot);
            } else if (auto* btree = dynamic_cast<editors::TBTreeNodeEditor*>(e)) {
                for (int node = 0; node < static_cast<int>(btree->Decoded().Nodes.size()); ++node)
                    btree->ShowNode(node);
            } else if (auto* root = dynamic_cast<editors::TIndexRootEditor*>(e)) {
                for (int entry = 0; entry < static_cast<int>(root->Decoded().Entries.size()); ++entry)
                    root->ShowEntry(entry);
            }
        }
        // Every one of the 30 pages keeps its editor open until CloseCommand.
        EXPECT_EQ(static_cast<int>(M().Editors().size()), 30);
        // Random flag bytes mark some pages encrypted, which the opening says once.
        for (const QString& shown : Dialogs.Shown)
            EXPECT_TRUE(shown == "Selected record cannot be displayed" || shown == "Stream read error" ||
                        shown.startsWith("How this database is read:"))
                << shown.toStdString();
        // Messages are cleared so the second layout is checked on its own.
        Dialogs.Shown.clear();
        Window.CloseCommand();
        EXPECT_EQ(test::ReadFileBytes(Path), before); // looking changes no byte
    }
}
