/*
 * Tests of the extraction window, opened from the main window on a database built in a temporary
 * directory or on a copy of the sample. Each test opens the file with OpenSample, then drives the
 * window through its widgets and public methods: it names a relation, builds a list of field types
 * or lets the database's formats decide, and runs the extraction. The checks read the record
 * table, the grid, the report text and the messages caught by the scripted dialogs.
 * Dialogs.FileToSave answers the save dialog for every export, and the command-line row writers
 * give the text each export must match.
 */
#include "platform/Settings.h"
#include "records/RowWriters.h"
#include "windows/uExtracter.h"
#include "shell/uMain.h"
#include "support/DbBuilder.h"
#include "support/ScriptedDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableView>

#include <QCompleter>
#include <QTest>
#include <gtest/gtest.h>
#include <set>

#include <cstring>
#include <fstream>
#include <sstream>

using namespace morvane;
using namespace morvane::ui;
using test::Bytes;
using test::TDbBuilder;
using test::TRecordSpec;

namespace {

// Members are built in declaration order, so Settings exists before Window receives it. Dir and
// Dialogs are built before Window and destroyed after it, so the temporary files and the scripted
// dialogs outlive the window that uses them.
class Extractor : public testing::Test {
  protected:
    Extractor() : Window(Settings) {}
    // An ASSERT inside this void helper returns only from the helper, so on failure the test goes
    // on with X still nullptr.
    void OpenSample(const std::string& path) {
        Window.OpenFlow(QString::fromStdString(path));
        ASSERT_TRUE(Window.GetManager() && Window.GetManager()->IsOpen());
        // qobject_cast gives nullptr when Extactor1Click returns anything other than a
        // TfmExtracter, and the next line stops the helper in that case.
        X = qobject_cast<records::TfmExtracter*>(Window.Extactor1Click());
        ASSERT_NE(X, nullptr);
    }
    // Selects the type whose text matches exactly and appends it to the target list. AddSelected
    // uses whatever size edCharLen holds at that moment.
    void Pick(const QString& type) {
        X->lbSour->setCurrentItem(X->lbSour->findItems(type, Qt::MatchExactly).first());
        X->AddSelected();
    }
    test::TTempDir Dir;
    TMemorySettings Settings;
    test::TScriptedDialogs Dialogs;
    TfrmMain Window;
    records::TfmExtracter* X = nullptr;
};

} // namespace

namespace {

// Writes the low width bytes of v little-endian from at. For example, Put(a, 14, 3, 2) stores 03
// 00 in bytes 14 and 15.
void Put(Bytes& b, size_t at, uint64_t v, int width) {
    for (int i = 0; i < width; ++i)
        b[at + size_t(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// Null cells become "<null>" so that a whole row can be compared as one vector of strings.
std::vector<std::string> RowTexts(const TRecordTable& t, size_t row) {
    std::vector<std::string> texts;
    for (size_t c = 0; c < t.ColumnCount(); ++c)
        texts.push_back(t.Kind(row, c) == TValueKind::Null ? "<null>" : std::string(t.Value(row, c)));
    return texts;
}

} // namespace

TEST_F(Extractor, ManualFieldsLieOneAfterAnotherFromTheNullFlags) {
    // Five fields: four bytes of null flags, then INTEGER at 4, DATE at 8, SMALLINT at 12,
    // VARCHAR(5) at 14 (2-byte length and 5 bytes), NUMERIC(9,2) as an integer at 24.
    Bytes a(28, 0), b(28, 0);
    Put(a, 4, 7, 4);
    Put(a, 8, 51544, 4); // 2000-01-01
    Put(a, 12, 5, 2);
    Put(a, 14, 3, 2);
    std::memcpy(&a[16], "a;b", 3);
    // -1250 is stored as its 32-bit two's complement, and a scale of 2 reads it back as -12.50 in
    // row 0.
    Put(a, 24, static_cast<uint32_t>(-1250), 4);
    // Bit n of the flags marks field n. Bit 1 is field1, the DATE, and bit 3 is field3, the
    // VARCHAR.
    b[0] = 0x02 | 0x08; // the DATE and the VARCHAR are NULL
    Put(b, 4, 9, 4);
    // All bits set in two bytes read back as SMALLINT -1 in row 1.
    Put(b, 12, 0xFFFF, 2);
    TDbBuilder builder(1024);
    builder.IndexRoot(1, 40).Data(2, 40, 0, {TRecordSpec{test::Pack(a)}, TRecordSpec{test::Pack(b)}});
    OpenSample(builder.Write(Dir.File("db.fdb")));
    EXPECT_EQ(X->windowTitle(), "Extract data from table");
    EXPECT_EQ(X->Tabs->currentIndex(), 0); // the automatic extraction first
    EXPECT_EQ(X->edRelID->text(), "0");
    X->Tabs->setCurrentIndex(1);
    EXPECT_EQ(X->lblCNT->text(), "0");

    X->edRelID->setText("40");
    X->ManualExtract(); // an empty list: one column, which says what each record is
    ASSERT_NE(X->Table(), nullptr);
    ASSERT_EQ(X->Table()->ColumnCount(), 1u);
    ASSERT_EQ(X->Table()->RowCount(), 2u);
    EXPECT_EQ(X->Table()->Value(0, 0), "current");

    for (const char* t : {"INTEGER", "DATE", "SMALLINT"})
        Pick(t);
    // VARCHAR needs a length, so the size box must be visible once it is selected.
    X->lbSour->setCurrentItem(X->lbSour->findItems("VARCHAR", Qt::MatchExactly).first());
    EXPECT_FALSE(X->edCharLen->isHidden());
    X->edCharLen->setText("5");
    X->AddSelected();
    X->lbSour->setCurrentItem(X->lbSour->findItems("NUMERIC", Qt::MatchExactly).first());
    // For NUMERIC the size box takes the precision and the scale, separated by a comma.
    X->edCharLen->setText("9,2");
    X->AddSelected();
    EXPECT_EQ(X->lbTarg->item(3)->text(), "VARCHAR(5)");
    EXPECT_EQ(X->lbTarg->item(4)->text(), "NUMERIC(9,2)");
    X->ManualExtract();
    EXPECT_EQ(X->lblCNT->text(), "2");
    ASSERT_EQ(X->Lists().size(), 1u);
    const TIBFieldDefList& list = *X->Lists()[0];
    ASSERT_EQ(list.Count(), 5u);
    // INTEGER takes bytes 4 to 7, DATE 8 to 11, SMALLINT 12 and 13, and VARCHAR(5) 14 to 20 (a
    // 2-byte length and 5 bytes). The NUMERIC is expected at 24, not at 21.
    const int32_t offsets[] = {4, 8, 12, 14, 24};
    for (size_t i = 0; i < list.Count(); ++i) {
        EXPECT_EQ(list.At(i).FieldName, "field" + std::to_string(i));
        EXPECT_EQ(list.At(i).FieldPosition, static_cast<int32_t>(i));
        EXPECT_EQ(list.At(i).FieldOffset, offsets[i]) << i;
    }
    const TRecordTable& t = *X->Table();
    // Five fields and one more column, named Field5, which holds each record's kind ("current").
    ASSERT_EQ(t.ColumnCount(), 6u);
    EXPECT_EQ(t.ColumnName(5), "Field5");
    ASSERT_EQ(t.RowCount(), 2u);
    EXPECT_EQ(RowTexts(t, 0), (std::vector<std::string>{"7", "2000-01-01", "5", "a;b", "-12.50", "current"}));
    EXPECT_EQ(RowTexts(t, 1), (std::vector<std::string>{"9", "<null>", "-1", "<null>", "0.00", "current"}));
    EXPECT_EQ(X->Grid->model()->rowCount(), 2);
    EXPECT_EQ(X->Grid->model()->index(1, 1).data().toString(), "<null>");
    EXPECT_TRUE(X->mmReport->toPlainText().startsWith("relation 40 40: 2 records seen, 2 rows written"))
        << X->mmReport->toPlainText().toStdString();

    // Sizes that are no sizes stop the extraction with a message; the table stays.
    const struct {
        const char* Type;
        const char* Size;
        const char* Message;
    } bad[] = {
        {"CHARACTER", "", "'' is not a valid integer value"},
        {"VARCHAR", "0", "VARCHAR takes a length from 1 to 32765, not 0"},
        {"NUMERIC", "19,2",
         "NUMERIC takes a precision from 1 to 18 and a scale from 0 to the precision, not (19,2)"},
        {"NUMERIC", "4,5",
         "NUMERIC takes a precision from 1 to 18 and a scale from 0 to the precision, not (4,5)"},
    };
    // Each bad entry is appended after the five good fields and refused with its message, and the
    // earlier table stays. The last target row is then removed, so every case starts from the same
    // five fields.
    for (const auto& c : bad) {
        X->lbSour->setCurrentItem(X->lbSour->findItems(c.Type, Qt::MatchExactly).first());
        X->edCharLen->setText(c.Size);
        X->AddSelected();
        X->ManualExtract();
        EXPECT_EQ(Dialogs.Shown.back().toStdString(), c.Message);
        EXPECT_EQ(X->Table()->ColumnCount(), 6u);
        X->lbTarg->setCurrentRow(X->lbTarg->count() - 1);
        X->RemoveSelected();
    }
    EXPECT_EQ(X->lbTarg->count(), 5);
    X->ClearTarget();
    EXPECT_EQ(X->lbTarg->count(), 0);

    X->edRelID->setText("4x");
    X->ManualExtract();
    EXPECT_EQ(Dialogs.Shown.back(), "'4x' is not a valid integer value");
}

TEST_F(Extractor, AutomaticExtractionWithoutFormatsSaysSoAndExportWritesRows) {
    TDbBuilder b(1024);
    // Four zero bytes of null flags, then a 4-byte 1. The manual INTEGER at offset 4 later reads
    // this 1.
    b.IndexRoot(1, 40).Data(2, 40, 0, {TRecordSpec{test::Pack({0, 0, 0, 0, 1, 0, 0, 0})}});
    OpenSample(b.Write(Dir.File("db.fdb")));
    X->edRelID->setText("40");
    // With no formats the record is still counted, but no table is built.
    X->AutomaticExtract();
    EXPECT_EQ(X->lblcntRec->text(), "1");
    EXPECT_EQ(Dialogs.Shown.back(), "Some troubles with extracting - no formats found.");
    EXPECT_EQ(X->Table(), nullptr);

    const std::string out = Dir.File("out.txt");
    Dialogs.FileToSave = std::nullopt; // cancelled: nothing written
    X->ExportToScript();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(out)));
    Dialogs.FileToSave = QString::fromStdString(out);
    X->ExportToScript(); // before any table: an empty file
    EXPECT_TRUE(QFile::exists(QString::fromStdString(out)));
    EXPECT_TRUE(test::ReadFileBytes(out).empty());

    X->lbSour->setCurrentItem(X->lbSour->findItems("INTEGER", Qt::MatchExactly).first());
    X->AddSelected();
    X->ManualExtract();
    X->ExportToScript();
    const Bytes text = test::ReadFileBytes(out);
    // Fields are separated by ";", each followed by one, and the row ends with CR LF.
    EXPECT_EQ(std::string(text.begin(), text.end()), "1;current;\r\n");

    // A path whose directory does not exist makes the export show exactly one "Cannot write"
    // message.
    Dialogs.FileToSave = QString::fromStdString(Dir.File("no/such/dir/out.csv"));
    const size_t shown = Dialogs.Shown.size();
    X->ExportToScript();
    ASSERT_EQ(Dialogs.Shown.size(), shown + 1);
    EXPECT_TRUE(Dialogs.Shown.back().startsWith("Cannot write ")) << Dialogs.Shown.back().toStdString();
}

TEST_F(Extractor, AutomaticExtractionNamesTheColumnsAndExportsAsTheCommandLineDoes) {
    const std::string sample = test::SampleCopy(Dir);
    OpenSample(sample);
    X->Tabs->setCurrentIndex(0);
    EXPECT_EQ(X->Tabs->height(), 100);
    // Names are resolved to the relation number, so the same 128 is used for CollectRecords and
    // TRelationExtractor below.
    X->edRelID->setText("CUSTOMERS"); // by name, or by number: 128
    X->AutomaticExtract();
    ASSERT_NE(X->Table(), nullptr) << (Dialogs.Shown.empty() ? "" : Dialogs.Shown.back().toStdString());
    ASSERT_FALSE(X->Lists().empty());
    EXPECT_EQ(X->Lists()[0]->At(0).FieldName, "fieldV0n0");
    const TRecordTable& t = *X->Table();
    std::vector<std::string> names;
    for (size_t c = 0; c < t.ColumnCount(); ++c)
        names.push_back(t.ColumnName(c));
    EXPECT_EQ(names, (std::vector<std::string>{"ID", "NAME", "CITY", "CREDIT", "RATING", "SINCE", "ACTIVE"}));
    ASSERT_EQ(t.RowCount(), 300u);
    // A set of the ID column proves that all 300 rows are distinct records and not one record
    // repeated.
    std::set<std::string> ids;
    for (size_t r = 0; r < t.RowCount(); ++r)
        ids.insert(std::string(t.Value(r, 0)));
    EXPECT_EQ(ids.size(), 300u);
    EXPECT_EQ(t.Value(6, 1), "Customer 7");
    // Every record stored for the relation: rows, their older versions and blobs.
    EXPECT_EQ(X->lblcntRec->text().toStdString(),
              std::to_string(Window.GetManager()->CollectRecords(128).size()));
    EXPECT_TRUE(
        X->mmReport->toPlainText().startsWith("relation 128 CUSTOMERS: 300 records seen, 300 rows written"))
        << X->mmReport->toPlainText().toStdString();

    // Each export format gives what the command line's writers give for the relation.
    TBaseFile file;
    // A second, read-only handle on the same file builds the expected text independently of the
    // window.
    file.ReadOnly = true;
    TDatabaseRecords db(*file.Open(sample));
    // The index is the cbFormat entry: 1 exports CSV and 2 exports SQL. The expected text comes
    // from TRelationExtractor feeding each row to the writer between Begin and End.
    for (const auto& [index, format] : {std::pair{1, TOutputFormat::Csv}, std::pair{2, TOutputFormat::Sql}}) {
        std::ostringstream expected;
        TRelationExtractor x(db, 128);
        const auto writer = MakeRowWriter(format, expected, false);
        writer->Begin(x.RelationName(), x.Columns());
        x.Run([&](const TRowVersion& v, const TExtractedRow& row) { writer->Row(v, row); });
        writer->End();
        const std::string out = Dir.File("out" + std::to_string(index));
        Dialogs.FileToSave = QString::fromStdString(out);
        X->cbFormat->setCurrentIndex(index);
        X->ExportToScript();
        const Bytes written = test::ReadFileBytes(out + (index == 1 ? ".csv" : ".sql")); // the format's extension
        EXPECT_EQ(std::string(written.begin(), written.end()), expected.str()) << index;
    }

    // Every stored version, with where each lies.
    X->cbVersions->setChecked(true);
    // With versions, five columns beginning at PAGE and ending at KIND are added after the seven
    // named ones, for 12 in all. Older versions can add rows, hence at least 300.
    X->AutomaticExtract();
    const TRecordTable& all = *X->Table();
    ASSERT_EQ(all.ColumnCount(), 12u);
    EXPECT_EQ(all.ColumnName(7), "PAGE");
    EXPECT_EQ(all.ColumnName(11), "KIND");
    ASSERT_GE(all.RowCount(), 300u);
    EXPECT_EQ(all.Value(0, 11), "current");
    EXPECT_EQ(all.Value(0, 10), "committed");

    // The screenshot is taken only when the environment variable is set.
    if (const char* dir = std::getenv("MORVANE_SCREENSHOT_DIR")) {
        X->resize(900, 600);
        X->grab().save(QString::fromLocal8Bit(dir) + "/extractor.png");
    }

    // A system relation is read by the format its metadata makes, as the engine reads it, and said so.
    X->cbVersions->setChecked(false);
    X->edRelID->setText("RDB$RELATIONS");
    X->AutomaticExtract();
    ASSERT_NE(X->Table(), nullptr) << (Dialogs.Shown.empty() ? "" : Dialogs.Shown.back().toStdString());
    // One row per relation name in the schema.
    EXPECT_EQ(X->Table()->RowCount(), db.Schema().RelationNames().size());
    EXPECT_TRUE(X->mmReport->toPlainText().startsWith("a system relation: its records are read by the format its metadata makes"))
        << X->mmReport->toPlainText().toStdString();
    // Closing the file also closes the extractor's sub-window.
    Window.CloseCommand();
    EXPECT_EQ(Window.Workspace()->subWindowList().size(), 0);
}

// The relation picked from the list or typed in another case; Enter runs the extraction; columns
// fit what they hold within a limit, and long values have their tool tip.
TEST_F(Extractor, RelationPickedByNameOrTypedInAnyCaseAndEnterRuns) {
    OpenSample(test::SampleCopy(Dir));
    EXPECT_EQ(X->Tabs->currentIndex(), 0);
    // An index above 0 means the entry exists and is not the first one in the list.
    const int customers = X->cbRelations->findText("CUSTOMERS (128)");
    ASSERT_GT(customers, 0);
    EXPECT_GT(X->cbRelations->findText("RDB$RELATIONS (6)"), 0);
    X->cbRelations->setCurrentIndex(customers);
    // setCurrentIndex does not emit activated, which Qt emits only on user choice, so the signal
    // is emitted by hand to copy the name into edRelID.
    emit X->cbRelations->activated(customers);
    EXPECT_EQ(X->edRelID->text(), "CUSTOMERS");
    QTest::keyClick(X->edRelID, Qt::Key_Return);
    ASSERT_NE(X->Table(), nullptr) << (Dialogs.Shown.empty() ? "" : Dialogs.Shown.back().toStdString());
    EXPECT_EQ(X->Table()->RowCount(), 300u);

    // Unquoted names are matched after trimming and in any case. A quoted name must match exactly,
    // so "\"customers\"" is refused.
    struct Case {
        const char* Typed;
        size_t Rows;      // 0: refused
        const char* Said; // the message, when refused
    } cases[] = {
        {"customers", 300, ""},
        {"  Customers ", 300, ""},
        {"\"CUSTOMERS\"", 300, ""},
        {"128", 300, ""},
        {"\"customers\"", 0, "No relation is named \"customers\": pick one from the list, or type its number."},
        {"ITEMZ", 0, "No relation is named ITEMZ: pick one from the list, or type its number."},
        {"4x", 0, "'4x' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Typed);
        const size_t shown = Dialogs.Shown.size();
        X->edRelID->setText(c.Typed);
        QTest::keyClick(X->edRelID, Qt::Key_Return);
        // An accepted entry shows no new message; a refused one shows exactly one.
        if (c.Rows) {
            ASSERT_NE(X->Table(), nullptr);
            EXPECT_EQ(X->Table()->RowCount(), c.Rows);
            EXPECT_EQ(Dialogs.Shown.size(), shown);
        } else {
            ASSERT_EQ(Dialogs.Shown.size(), shown + 1);
            EXPECT_EQ(Dialogs.Shown.back(), c.Said);
        }
    }

    // Typing part of a name lists the names that hold it, in any case.
    QCompleter* completer = X->edRelID->completer();
    ASSERT_NE(completer, nullptr);
    // The completer matches "tomer" anywhere in the text, not only at the start.
    completer->setCompletionPrefix("tomer");
    EXPECT_EQ(completer->currentCompletion(), "CUSTOMERS (128)");

    // A number typed key by key matches the name listed with it, and brings up the list of
    // matches: Enter with nothing in it highlighted extracts all the same, at the first press.
    X->edRelID->setText("DOCUMENTS");
    QTest::keyClick(X->edRelID, Qt::Key_Return);
    ASSERT_NE(X->Table(), nullptr);
    ASSERT_EQ(X->Table()->RowCount(), 2u);
    X->edRelID->clear();
    X->edRelID->setFocus();
    QTest::keyClicks(X->edRelID, "128");
    ASSERT_TRUE(completer->popup()->isVisible());
    QTest::keyClick(X->edRelID, Qt::Key_Return);
    ASSERT_NE(X->Table(), nullptr);
    EXPECT_EQ(X->Table()->RowCount(), 300u);
    EXPECT_FALSE(completer->popup()->isVisible());

    X->edRelID->setText("128");
    X->AutomaticExtract();
    // Column 1 must fit "Customer 300" yet stay under the 320-pixel limit that applies to every
    // column.
    const int name = 1; // NAME: short values, a narrow column
    EXPECT_LT(X->Grid->columnWidth(name), 320);
    EXPECT_GE(X->Grid->columnWidth(name), X->Grid->fontMetrics().horizontalAdvance("Customer 300"));
    for (int c = 0; c < X->Grid->model()->columnCount(); ++c)
        EXPECT_LE(X->Grid->columnWidth(c), 320);
    Window.CloseCommand();
}
