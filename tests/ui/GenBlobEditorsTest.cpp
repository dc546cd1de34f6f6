/*
 * Tests of the generator and blob page editors on databases built by TDbBuilder and opened through
 * the editor fixture. Generator pages are checked for their grid rows, the names and system flags
 * taken from relation 20's records, value widths set by the ODS version, and damaged records
 * reported once when the file opens. Blob pages are checked for their header fields, their packed
 * bytes and their text view, including lengths that run past the page.
 */
#include "editors/TBlobEditor.h"
#include "editors/TGenEditor.h"
#include "editors/ufmBlobEditor.h"
#include "editors/ufmGenEditor.h"
#include "widgets/hexeditor.h"
#include "platform/Settings.h"
#include "shell/uMain.h"
#include "support/DbBuilder.h"
#include "support/EditorFixture.h"
#include "support/ScriptedDialogs.h"
#include "widgets/GridView.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::ui;
using test::Bytes;
using test::TDbBuilder;
using test::TRecordSpec;

namespace {

using GenBlobEditors = test::TEditorFixture;

// An ODS 10 RDB$GENERATORS record: the name at 4, the id at 36, the system flag at 38.
TRecordSpec ShortGen(const std::string& name, uint8_t id, uint16_t flag) {
    // Only the low byte of flag is stored, at 38.
    Bytes r(40, 0);
    std::copy(name.begin(), name.end(), r.begin() + 4);
    r[36] = id;
    r[38] = flag & 0xFF;
    return TRecordSpec{test::Pack(r)};
}

} // namespace

TEST_F(GenBlobEditors, GeneratorPageShowsIdsNamesValuesAndSystemFlags) {
    TDbBuilder b(1024, 10); // ODS 10: 8-byte values, 32-byte names
    b.Data(
        1, 20, 0,
        {ShortGen(std::string(32, 'Z'), 2, 2), TRecordSpec{{}, 0, 0, true}, ShortGen("RDB$SYS_GEN", 1, 1)});
    b.Typed(2, 9);
    // The count 3 is at 32. With 8-byte values, id n lies at 32 + 8n: bytes 40 to 47 all FF give
    // id 1 the value -1, and 1000 at 48 is id 2.
    b.Put32(2, 32, 3).Put32(2, 40, 0xFFFFFFFF).Put32(2, 44, 0xFFFFFFFF).Put32(2, 48, 1000);
    // Page 3 has sequence 1, so its first row shows id 124, continuing from page 2's 124 rows.
    b.Typed(3, 9).Put32(3, 16, 1);
    Open(b);
    auto* e = dynamic_cast<editors::TGeneratorEditor*>(M().OpenPageEditor(2));
    ASSERT_NE(e, nullptr);
    editors::TfrmGenEditor* form = e->Window();
    EXPECT_EQ(form->Tabs()->currentIndex(), 1); // opens on the hex tab
    EXPECT_EQ(form->TitleBand()->text(), " Generator Page");
    TGridView* grid = form->Grid();
    ASSERT_EQ(grid->RowCount(), 124); // (1024 - 32) / 8
    struct Row {
        int R;
        const char* Id;
        QString Name;
        const char* Value;
        const char* System;
    } rows[] = {
        {0, "0", "Generators Count", "3", "N/A"},
        {1, "1", "RDB$SYS_GEN", "-1", "Yes"},
        {2, "2", QString(32, 'Z'), "1000", "No"},
        {3, "3", "N/A", "0", "N/A"},
        {50, "50", "N/A", "0", "N/A"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(grid->CellText(0, r.R), r.Id);
        EXPECT_EQ(grid->CellText(1, r.R), r.Name) << r.R;
        EXPECT_EQ(grid->CellText(2, r.R), r.Value) << r.R;
        EXPECT_EQ(grid->CellText(3, r.R), r.System) << r.R;
    }
    // Row 0's name cell is white, row 1's (system flag 1) is green, and row 2's (flag 2) is cyan.
    auto background = [&](int row) {
        return grid->model()->data(grid->model()->index(row, 1), Qt::BackgroundRole).value<QColor>();
    };
    EXPECT_EQ(background(0), QColor(Qt::white));
    EXPECT_EQ(background(1), QColor(0, 255, 0));
    EXPECT_EQ(background(2), QColor(0, 255, 255));

    // A value edited in the hex tab shows at once.
    hexview::THexEditor* view = form->GenHexEditor();
    // Typing at 32 rewrites the count in row 0 at once, and saving keeps it.
    view->SetSelStart(32);
    QTest::keyClicks(view, "07");
    EXPECT_EQ(grid->CellText(2, 0), "7");
    e->SavePage();
    EXPECT_EQ(grid->CellText(2, 0), "7");

    auto* second = dynamic_cast<editors::TGeneratorEditor*>(M().OpenPageEditor(3));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Window()->Grid()->CellText(0, 0), "124");
}

// Damaged records of relation 20 do not stop the open: the user is told once which ones, and the
// generator page marks what it could read of them.
TEST_F(GenBlobEditors, DamagedGeneratorRecordsAreToldOnceAndTheDatabaseStillOpens) {
    Bytes cut(39, 0); // one literal run of 38 bytes: the id is there, the system flag is not
    cut[0] = 38;
    const std::string name = "CUT";
    std::copy(name.begin(), name.end(), cut.begin() + 1 + 4);
    cut[1 + 36] = 3;
    TDbBuilder b(1024, 10);
    // Slot 1's entry sits at 24 + 4 * 1 = 28. Its offset of 1000 plus length 40 gives 1040, past
    // the 1024-byte page.
    b.Data(1, 20, 0, {ShortGen("GOOD", 1, 0), ShortGen("LOST", 2, 0), TRecordSpec{cut}})
        .Put16(1, 28, 1000) // slot 1 reaches past the page
        .Put16(1, 30, 40);
    b.Typed(2, 9);
    Open(b);
    // Both bad slots arrive in one message, joined by CR LF.
    EXPECT_EQ(
        Dialogs.Shown,
        (std::vector<QString>{"The database is open, but these generator records (relation 20) could not be "
                              "read:\r\npage 1, slot 1: the record lies outside the page\r\npage 1, slot 2: "
                              "the record is damaged and could be read only in part"}));
    auto* e = OpenAs<editors::TGeneratorEditor>(2);
    ASSERT_NE(e, nullptr);
    TGridView* grid = e->Window()->Grid();
    EXPECT_EQ(grid->CellText(1, 1), "GOOD");
    EXPECT_EQ(grid->CellText(1, 2), "N/A");
    EXPECT_EQ(grid->CellText(1, 3), "CUT (unreadable record)");
    // Opening the editor adds no second message.
    EXPECT_EQ(Dialogs.Shown.size(), 1u);
}

TEST_F(GenBlobEditors, GeneratorValueWidthFollowsTheODSVersion) {
    TDbBuilder b(4096, 9);
    // ODS 9 stores 4-byte values, so 32 + 4 * 5 is id 5, and 0xFFFFFFFE reads as -2. The page
    // holds (4096 - 32) / 4 = 1016 rows.
    b.Typed(1, 9).Put32(1, 32 + 4 * 5, 0xFFFFFFFE);
    Open(b);
    auto* e = dynamic_cast<editors::TGeneratorEditor*>(M().OpenPageEditor(1));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Window()->Grid()->RowCount(), 1016);
    EXPECT_EQ(e->Window()->Grid()->CellText(2, 5), "-2");
    // With 8-byte values a 4096-byte page holds 508 ids, so sequence 1 starts at 508. A negative
    // sequence gives 1.
    EXPECT_EQ(GeneratorLayout(TOdsVersion::Make(10, 1, 4096), 4096, 1).FirstId, 508);
    EXPECT_EQ(GeneratorLayout(TOdsVersion::Make(10, 1, 4096), 4096, -3).FirstId, 1);
}

TEST_F(GenBlobEditors, BlobPageShowsItsHeaderBytesAndText) {
    TDbBuilder b(1024);
    // In the text view CR and NUL show as spaces, LF as a line break, and the last byte as the
    // non-ASCII letter expected below.
    const Bytes blob = {0x41, 0x0D, 0x0A, 0x42, 0x00, 0x43, 0xC0};
    b.Typed(1, 8).Put32(1, 16, 77).Put32(1, 20, 2).Put16(1, 24, static_cast<uint16_t>(blob.size()));
    std::copy(blob.begin(), blob.end(), b.Page(1).begin() + 28);
    b.Typed(2, 8).Put16(2, 24, 0);
    // A length of 2000 exceeds the page, so the packed bytes and the text are empty while the
    // header view still shows all 1024 bytes.
    b.Typed(3, 8).Put16(3, 24, 2000); // past the page
    Open(b);
    auto* e = dynamic_cast<editors::TBlobEdit*>(M().OpenPageEditor(1));
    ASSERT_NE(e, nullptr);
    editors::TfrmBlobEditor* form = e->Window();
    EXPECT_EQ(form->TitleBand()->text(), " Blob Page");
    EXPECT_EQ(form->edtLeadPage->text(), "77");
    EXPECT_EQ(form->edtSequence->text(), "2");
    EXPECT_EQ(form->edtLength->text(), "7");
    EXPECT_EQ(form->hxPacked->Model().DataSize(), 7);
    EXPECT_FALSE(form->hxPacked->Model().HasSelection());
    EXPECT_EQ(form->edtText->toPlainText(), QString::fromUtf8("A \nB C\u0410"));
    EXPECT_EQ(form->ViewTabs->tabText(0), "Binary");
    EXPECT_EQ(form->ViewTabs->tabText(1), "Text");

    for (int page : {2, 3}) {
        auto* other = dynamic_cast<editors::TBlobEdit*>(M().OpenPageEditor(page));
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->Window()->hxPacked->Model().DataSize(), 0) << page;
        EXPECT_EQ(other->Window()->edtText->toPlainText(), "") << page;
        EXPECT_EQ(other->Window()->HeaderHexEditor()->Model().DataSize(), 1024) << page;
    }
    // Opening other blob pages leaves the first editor's fields as they were.
    EXPECT_EQ(e->Window()->edtLength->text(), "7");
    EXPECT_TRUE(Dialogs.Shown.empty());
}
