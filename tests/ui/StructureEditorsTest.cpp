/*
 * Opens hand-built pages in the pointer-page, index-root and B-tree editors through the editor
 * fixture, then checks the boxes and lists they show and the bytes they write. The fixture's Open
 * loads a TDbBuilder database, OpenAs opens a page in the named editor type, and PageOnDisk reads
 * a page back from the file. A changed box is an unsaved change that saving writes: SavePage
 * writes one page, M().SaveAll writes every changed editor, and closing an editor's window asks
 * first. Later tests work on a database made by the engine, when its tools are installed, and on
 * the bundled sample, opening every page of it in the editor for its type.
 */
#include "editors/TBTreeNode.h"
#include "editors/TIndexRoot.h"
#include "editors/uPPEditor.h"
#include "editors/ufmBTreeNode.h"
#include "editors/ufmIndexRoot.h"
#include "editors/ufmPPEditor.h"
#include "widgets/hexeditor.h"
#include "platform/Errors.h"
#include "platform/Settings.h"
#include "shell/uMain.h"
#include "support/DbBuilder.h"
#include "support/EditorFixture.h"
#include "support/Engine.h"
#include "support/ScriptedDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace morvane;
using namespace morvane::ui;
using test::Bytes;
using test::TDbBuilder;

namespace {

using StructureEditors = test::TEditorFixture;

// Only sets the text; tests call it to change a box before saving or closing.
void SetText(QLineEdit* box, const QString& text) {
    box->setText(text);
}

// Returns the list's lines in order, so they can be compared with a QStringList in one assertion.
QStringList Lines(QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

} // namespace

TEST_F(StructureEditors, PointerPageShowsFieldsAndVectorAndSavesOnlyThroughSaveAll) {
    TDbBuilder b(1024);
    // Header of a type-4 page as the boxes show it: sequence at 16, next at 20 (0xFFFFFFFF shows
    // as -1), count at 24, relation at 26, then the min and max space fields at 28 and 30. The
    // 32-bit vector slots start at 32.
    b.Typed(1, 4)
        .Put32(1, 16, 2)
        .Put32(1, 20, 0xFFFFFFFF)
        .Put16(1, 24, 4)
        .Put16(1, 26, 140)
        .Put16(1, 28, 1)
        .Put16(1, 30, 3);
    // Four slots, 32 to 47; the last, 0xFFFFFFFF, is listed unsigned as 4294967295.
    b.Put32(1, 32, 7).Put32(1, 36, 8).Put32(1, 40, 0).Put32(1, 44, 0xFFFFFFFF);
    b.Page(1)[100] = 0x5A; // after the vector: never touched
    b.Typed(2, 4);         // count 0
    Open(b);
    auto* e = OpenAs<editors::TPPEditor>(1);
    editors::TfmPointerPage* f = e->Window();
    EXPECT_EQ(f->TitleBand()->text(), " Pointer Page");
    EXPECT_EQ(f->edtSequence->text(), "2");
    EXPECT_EQ(f->edtNext->text(), "-1");
    EXPECT_EQ(f->edtCount->text(), "4");
    EXPECT_EQ(f->edtRelation->text(), "140");
    EXPECT_EQ(f->edtMin_space->text(), "1");
    EXPECT_EQ(f->edtMax_space->text(), "3");
    EXPECT_EQ(Lines(f->lstVector), (QStringList{"7", "8", "0", "4294967295"}));
    // The hex view can be edited, because bytes typed into it are saved with the page.
    EXPECT_FALSE(f->PointerHexEditor()->ReadOnlyView()); // typed bytes are saved

    const Bytes before = PageOnDisk(1);
    SetText(f->edtRelation, "141");
    Dialogs.Answers = {TAnswer::No};
    CloseWindowOf(e); // a changed box is an unsaved change: asked about, and No writes nothing
    EXPECT_EQ(Dialogs.Shown, (std::vector<QString>{"Save changes?"}));
    EXPECT_EQ(PageOnDisk(1), before);
    Dialogs.Shown.clear();

    e = OpenAs<editors::TPPEditor>(1);
    f = e->Window();
    SetText(f->edtRelation, "141");
    M().SaveAll();
    Bytes expected = before;
    // Relation is 16 bits at 26; 141 fits in the low byte, so byte 26 is the only one that changes
    // and the 0xFFFFFFFF slot is untouched.
    expected[26] = 141;
    EXPECT_EQ(PageOnDisk(1), expected); // bytes 26 and 27 only; the large slot survives

    SetText(f->edtCount, "9"); // more than listed: the count as typed, the slots listed
    e->SavePage();
    EXPECT_EQ(PageOnDisk(1)[24], 9);
    // Byte 48 would be slot 4 (32 + 4 × 4). Only the four listed slots are written, so it stays 0
    // while the count reads 9.
    EXPECT_EQ(PageOnDisk(1)[48], 0);

    SetText(f->edtNext, "x1");
    const Bytes kept = PageOnDisk(1);
    // A box that is not an integer throws EConvertError with the message below, before the buffer
    // or file is changed.
    try {
        e->SavePage();
        FAIL();
    } catch (const EConvertError& err) {
        EXPECT_STREQ(err.what(), "'x1' is not a valid integer value");
    }
    EXPECT_EQ(e->GetPage()->Data().Bytes(), kept); // nothing reached the buffer either
    EXPECT_EQ(PageOnDisk(1), kept);

    const Bytes emptyBefore = PageOnDisk(2);
    auto* empty = OpenAs<editors::TPPEditor>(2);
    EXPECT_EQ(empty->Window()->lstVector->count(), 0);
    // A page with count 0 and an empty list saves to the same bytes it had.
    empty->SavePage(); // the fields and no slots
    EXPECT_EQ(PageOnDisk(2), emptyBefore);
}

// The pointer page and B-tree editors save their boxes only through save-all, and their windows
// close without asking: closing the database asks for them, and a failed write keeps them changed.
TEST_F(StructureEditors, UnsavedFieldsOfPointerAndBTreePagesAreAskedAboutAtClose) {
    TDbBuilder b(1024);
    // Page 1 is a pointer page of relation 40 with one slot naming page 3. Page 2 is a type-7 page
    // with relation 40 at 28, and page 4 an index root for relation 40. Page 3 is the relation's
    // data page with sequence 0.
    b.Typed(1, 4).Put16(1, 24, 1).Put16(1, 26, 40).Put32(1, 32, 3);
    b.Typed(2, 7).Put16(2, 28, 40);
    b.IndexRoot(4, 40).Data(3, 40, 0, {});
    Open(b);
    const Bytes before = test::ReadFileBytes(Path);
    auto* pointer = OpenAs<editors::TPPEditor>(1);
    auto* btree = OpenAs<editors::TBTreeNodeEditor>(2);
    OpenAs<editors::TIndexRootEditor>(4);
    EXPECT_FALSE(pointer->HasUnsavedChanges());
    EXPECT_FALSE(btree->HasUnsavedChanges());
    SetText(btree->Window()->edtRight, "77");
    // Rebuilding gives the vector the page already has, so nothing counts as changed.
    pointer->DoCommand("BUILD1"); // the same vector again: no change
    EXPECT_FALSE(pointer->HasUnsavedChanges());
    SetText(pointer->Window()->edtRelation, "41");
    EXPECT_TRUE(pointer->HasUnsavedChanges());
    EXPECT_TRUE(btree->HasUnsavedChanges());

    // Cancel at the database close keeps the database open and both edits pending.
    Dialogs.Answers = {TAnswer::Cancel};
    Window.CloseCommand();
    EXPECT_EQ(Dialogs.Shown, (std::vector<QString>{"Pages 1, 2 have unsaved changes. Save them?"}));
    ASSERT_TRUE(Window.GetManager() && M().IsOpen());

    M().File().Handle().Close(); // every write fails from here on
    M().File().Handle().Open(Path, true);
    // Writes now fail, so SaveAll throws and both editors stay marked unsaved. That is why the
    // later SaveAll, after the file is reopened, still writes them.
    EXPECT_THROW(M().SaveAll(), EError);
    EXPECT_TRUE(pointer->HasUnsavedChanges());
    EXPECT_TRUE(btree->HasUnsavedChanges());
    M().File().Handle().Open(Path);
    M().SaveAll();
    EXPECT_FALSE(pointer->HasUnsavedChanges());
    EXPECT_FALSE(btree->HasUnsavedChanges());
    Bytes expected = before;
    // Relation 41 in byte 26 of page 1, and the right sibling 77 in byte 16 of page 2; every other
    // byte of the file is unchanged.
    expected[1024 + 26] = 41;
    expected[2 * 1024 + 16] = 77;
    EXPECT_EQ(test::ReadFileBytes(Path), expected);

    SetText(btree->Window()->edtLeft, "5");
    Dialogs.Shown.clear();
    Dialogs.Answers = {TAnswer::No};
    Window.CloseCommand();
    // Only page 2 is unsaved now, so the singular wording is used; No closes the database without
    // writing.
    EXPECT_EQ(Dialogs.Shown, (std::vector<QString>{"Page 2 has unsaved changes. Save it?"}));
    EXPECT_EQ(Window.GetManager(), nullptr);
    EXPECT_EQ(test::ReadFileBytes(Path), expected);
}

TEST_F(StructureEditors, PointerPageOpensListedPagesAndRebuildsItsVector) {
    TDbBuilder b(1024);
    // Pointer page 1 lists pages 5 and 4. Data pages 4, 5 and 6 have sequences 0, 1 and 3, so the
    // vector is out of order and is missing page 6.
    b.Typed(1, 4).Put16(1, 24, 2).Put16(1, 26, 40).Put32(1, 32, 5).Put32(1, 36, 4);
    b.IndexRoot(3, 40).Data(4, 40, 0, {}).Data(5, 40, 1, {}).Data(6, 40, 3, {});
    Open(b);
    auto* e = OpenAs<editors::TPPEditor>(1);
    editors::TfmPointerPage* f = e->Window();
    e->OpenVectorLine(0);
    ASSERT_EQ(M().Editors().size(), 2u);
    EXPECT_EQ(M().Editors()[1]->GetPage()->PageNumber(), 5);
    e->OpenVectorLine(0); // the same editor again
    EXPECT_EQ(M().Editors().size(), 2u);
    e->OpenVectorLine(7); // no such line
    EXPECT_EQ(M().Editors().size(), 2u);

    // The rebuild places each data page at its sequence: 4 in slot 0, 5 in slot 1, nothing in slot
    // 2 (shown as 0) and 6 in slot 3.
    e->DoCommand("BUILD1");
    EXPECT_EQ(Lines(f->lstVector), (QStringList{"4", "5", "0", "6"}));
    EXPECT_EQ(f->edtCount->text(), "4"); // the count says what the vector lists
    e->SavePage();
    EXPECT_EQ(PageOnDisk(1)[24], 4);
    // Slot 3 is at 32 + 3 × 4 = 44.
    EXPECT_EQ(PageOnDisk(1)[44], 6);

    Dialogs.Answers = {TAnswer::No};
    f->btnBuild2->click(); // confirmed first: No renumbers nothing
    EXPECT_EQ(PageOnDisk(6)[16], 3);
    Dialogs.Answers = {TAnswer::Yes};
    // Renumbering closes the gap: page 6's sequence at byte 16 goes from 3 to 2, and the vector
    // becomes 4, 5, 6.
    f->btnBuild2->click();
    EXPECT_EQ(Lines(f->lstVector), (QStringList{"4", "5", "6"}));
    EXPECT_EQ(PageOnDisk(6)[16], 2);
}

namespace {
// Little-endian reads. The top byte is cast to uint32_t before shifting by 24, so a byte of 0x80
// or above is not shifted into the sign bit of an int.
uint32_t U32At(const Bytes& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}
uint16_t U16At(const Bytes& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
} // namespace

// A relation of the engine's with three pointer pages, their vectors wiped: each rebuild lists the
// data pages of its own share only, and the saved page is the engine's again, byte for byte, its
// slot flags after the vector included.
TEST_F(StructureEditors, RebuildingEachPointerPageOfAnEngineRelationWritesOnlyItsShare) {
    if (!test::EngineAvailable()) GTEST_SKIP() << "the database engine's tools are not installed";
    Path = Dir.File("wide.fdb");
    std::ostringstream script;
    script << "CREATE DATABASE '" << Path << "' PAGE_SIZE 4096 USER 'SYSDBA';\n"
           << "CREATE TABLE WIDE (ID INTEGER NOT NULL, BODY VARCHAR(3000));\nCOMMIT;\n"
           << "SET TERM ^;\nEXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN\n"
           << "  WHILE (I < 1700) DO BEGIN\n" // one record a page: three pointer pages' worth
           << "    INSERT INTO WIDE VALUES (:I, RPAD('', 3000, UUID_TO_CHAR(GEN_UUID()))); I = I + 1;\n"
           << "  END END^\nSET TERM ;^\nCOMMIT;\n"
           << "SELECT 'REL=' || RDB$RELATION_ID FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'WIDE';\n";
    // The SELECT prints the relation id behind the REL= tag, and Tagged pulls it out of isql's
    // output.
    const std::string out = test::RunIsql(script.str());
    const auto rel = test::Tagged(out, "REL=");
    ASSERT_EQ(rel.size(), 1u) << out;
    const uint16_t relation = static_cast<uint16_t>(std::stoi(rel[0]));

    const Bytes original = test::ReadFileBytes(Path);
    const size_t size = 4096;
    std::map<int32_t, int> pointers;      // sequence -> page
    std::map<uint32_t, int64_t> sequence; // data page -> its sequence
    // Each 4096-byte page is scanned by its first byte. Type 4 pages of the relation (relation at
    // 26) are pointer pages keyed by the sequence at 16. Type 5 pages (relation at 20) are data
    // pages, with their sequence also at 16.
    for (size_t p = 0; p * size < original.size(); ++p) {
        const size_t at = p * size;
        if (original[at] == 4 && U16At(original, at + 26) == relation)
            pointers[static_cast<int32_t>(U32At(original, at + 16))] = static_cast<int>(p);
        if (original[at] == 5 && U16At(original, at + 20) == relation)
            sequence[static_cast<uint32_t>(p)] = U32At(original, at + 16);
    }
    ASSERT_GE(pointers.size(), 3u);
    // Wipe every vector: the rebuild must find the pages itself.
    Bytes wiped = original;
    for (const auto& [seq, page] : pointers) {
        const size_t at = static_cast<size_t>(page) * size;
        // Zeroes count × 4 bytes from 32, the slots each pointer page listed, and keeps the count
        // and the bytes after the vector.
        std::fill(wiped.begin() + at + 32, wiped.begin() + at + 32 + 4 * U16At(original, at + 24), 0);
    }
    std::ofstream(Path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(wiped.data()), static_cast<std::streamsize>(wiped.size()));
    Window.OpenFlow(QString::fromStdString(Path));
    ASSERT_TRUE(Window.GetManager() && M().IsOpen());
    // Slots a pointer page holds for this file's on-disk version, so pointer page s owns data
    // sequences s × capacity up to (s + 1) × capacity − 1.
    const int64_t capacity = M().Analyser()->Version().PointerSlotsPerPage();

    for (const auto& [seq, page] : pointers) {
        SCOPED_TRACE("pointer page " + std::to_string(page) + ", sequence " + std::to_string(seq));
        auto* e = OpenAs<editors::TPPEditor>(page);
        ASSERT_NE(e, nullptr);
        e->DoCommand("BUILD1");
        const QStringList lines = Lines(e->Window()->lstVector);
        ASSERT_FALSE(lines.isEmpty());
        ASSERT_LE(lines.size(), capacity);
        for (int i = 0; i < lines.size(); ++i) {
            const uint32_t listed = lines[i].toUInt();
            ASSERT_TRUE(sequence.count(listed)) << "slot " << i << " names page " << listed;
            // Slot i of pointer page seq must name the data page whose sequence is seq × capacity
            // + i. For example, with 1000 slots, slot 3 of pointer page 1 is sequence 1003.
            EXPECT_EQ(sequence[listed], seq * capacity + i) << "slot " << i;
        }
        e->SavePage();
        const Bytes after = PageOnDisk(page);
        const Bytes engine(original.begin() + page * size, original.begin() + (page + 1) * size);
        // The saved page must equal the engine's page byte for byte, including the slot flags
        // after the vector, which the wipe did not touch.
        for (size_t i = 0; i < size; ++i)
            ASSERT_EQ(after[i], engine[i]) << "byte " << i;
        CloseWindowOf(e);
    }
    // The first pointer page is full, so its count equals the capacity and later pages hold the
    // rest.
    EXPECT_EQ(U16At(original, static_cast<size_t>(pointers.begin()->second) * size + 24), capacity);

    // Renumbering (confirmed first) keeps the engine's sequences, and the last page's share with them.
    auto* last = OpenAs<editors::TPPEditor>(pointers.rbegin()->second);
    Dialogs.Answers = {TAnswer::Yes};
    last->Window()->btnBuild2->click();
    last->SavePage();
    // The engine's sequences have no gaps, so renumbering and saving the last page gives back the
    // original file exactly.
    EXPECT_EQ(test::ReadFileBytes(Path), original);
    EXPECT_EQ(Dialogs.Shown.size(), 1u); // the confirmation only
}

// A sequence that names no share, and two pages claiming one slot, are refused and change nothing.
TEST_F(StructureEditors, RebuildsThatCannotPlaceThePagesAreRefused) {
    TDbBuilder b(1024); // ODS 10: 233 slots a pointer page
    // Page 1 has sequence −1 and page 2 sequence 1. Page 2's share is therefore sequences 233 to
    // 465, and two of the data pages built below carry sequence 233.
    b.Typed(1, 4).Put32(1, 16, 0xFFFFFFFF).Put16(1, 24, 1).Put16(1, 26, 40).Put32(1, 32, 3);
    b.Typed(2, 4).Put32(2, 16, 1).Put16(2, 24, 1).Put16(2, 26, 40).Put32(2, 32, 4);
    b.Data(3, 40, 5, {}).Data(4, 40, 233, {}).Data(5, 40, 233, {}).Data(6, 40, 240, {});
    Open(b);
    const Bytes before = test::ReadFileBytes(Path);
    auto* negative = OpenAs<editors::TPPEditor>(1);
    negative->DoCommand("BUILD1");
    Dialogs.Answers = {TAnswer::Yes};
    negative->Window()->btnBuild2->click(); // refused before anything is renumbered
    const QString noShare =
        "The pointer page's sequence -1 is negative, so it owns no data pages; the vector was not changed.";
    // The refusal is shown both for BUILD1 and for the button; the middle message is not checked
    // here.
    ASSERT_EQ(Dialogs.Shown.size(), 3u);
    EXPECT_EQ(Dialogs.Shown[0], noShare);
    EXPECT_EQ(Dialogs.Shown[2], noShare);
    EXPECT_EQ(Lines(negative->Window()->lstVector), (QStringList{"3"}));
    auto* twice = OpenAs<editors::TPPEditor>(2);
    twice->DoCommand("BUILD1");
    ASSERT_EQ(Dialogs.Shown.size(), 4u);
    EXPECT_EQ(
        Dialogs.Shown.back(),
        "Data pages 4 and 5 both carry sequence 233 and cannot share its slot; the vector was not changed.");
    EXPECT_EQ(Lines(twice->Window()->lstVector), (QStringList{"4"}));
    EXPECT_EQ(test::ReadFileBytes(Path), before); // nothing renumbered, nothing saved
    // The list shows the page's bytes and is no source of them: lines put into it are not written.
    twice->Window()->lstVector->clear();
    for (int i = 0; i < 234; ++i)
        twice->Window()->lstVector->addItem("7");
    twice->SavePage();
    EXPECT_EQ(test::ReadFileBytes(Path), before);
}

TEST_F(StructureEditors, IndexRootListsIndicesShowsDetailsAndSavesTopPages) {
    TDbBuilder b(1024);
    // Relation 128 and an entry count of 3 at 18. The 12-byte entries start at 20, 32 and 44, each
    // with the root page first.
    b.IndexRoot(1, 128).Put16(1, 18, 3);
    float half = 0.5f;
    uint32_t bits;
    // Selectivity is stored as the bits of a 32-bit float, so 0.5 is copied in and shown as "0.5".
    std::memcpy(&bits, &half, 4);
    b.Put32(1, 20, 7).Put32(1, 24, bits).Put16(1, 28, 900).Page(1)[30] = 2;
    // Flag bits 1 and 2 tick the first two flag boxes.
    b.Page(1)[31] = 1 | 2; // unique, descending
    b.Put32(1, 32, 0).Put16(1, 40, 904);
    // Entry 2's key descriptions are at offset 2000, past the 1024-byte page, so showing it fails
    // with "Stream read error".
    b.Put32(1, 44, 0xFFFFFFFF).Put16(1, 52, 2000); // key descriptions past the page
    // Key descriptions at 900 for entry 0 and at 904 for entry 1, read by the type box below.
    b.Put16(1, 900, 3).Put16(1, 902, 4).Put16(1, 904, 9).Put16(1, 906, 5);
    b.Typed(7, 7).IndexRoot(2, 129);
    Open(b);
    auto* e = OpenAs<editors::TIndexRootEditor>(1);
    editors::TfrmIndexRoot* f = e->Window();
    EXPECT_EQ(f->TitleBand()->text(), " Index Root Page");
    EXPECT_EQ(f->edtRelation->text(), "128");
    EXPECT_EQ(Lines(f->lstIndex), (QStringList{"7", "Deleted", "4294967295"}));
    f->lstIndex->setCurrentRow(0);
    e->ShowEntry(0);
    EXPECT_EQ(f->edtSelectivity->text(), "0.5");
    EXPECT_EQ(f->edtKeyOffset->text(), "900");
    EXPECT_EQ(f->edtKeys->text(), "2");
    EXPECT_EQ(f->edtField->text(), "3");
    EXPECT_EQ(f->edtType->text(), "CHAR(31)");
    EXPECT_TRUE(f->FlagBoxes[0]->isChecked());
    EXPECT_TRUE(f->FlagBoxes[1]->isChecked());
    // The flag boxes only show the page: clicking one puts it back to the page's value.
    f->FlagBoxes[4]->click(); // "Primary" goes back to what the page says
    EXPECT_FALSE(f->FlagBoxes[4]->isChecked());
    e->ShowEntry(1);
    EXPECT_EQ(f->edtType->text(), "DATE");
    e->ShowEntry(2);
    EXPECT_EQ(Dialogs.Shown.back(), "Stream read error");
    EXPECT_EQ(f->edtType->text(), "DATE"); // kept

    // Entry 1 has root 0 and is listed as "Deleted", so nothing opens; entry 0's root, page 7, is
    // type 7 and opens in the B-tree editor.
    e->OpenLine(1); // "Deleted" opens nothing
    EXPECT_EQ(M().Editors().size(), 1u);
    e->OpenLine(0);
    ASSERT_EQ(M().Editors().size(), 2u);
    EXPECT_NE(dynamic_cast<editors::TBTreeNodeEditor*>(M().Editors()[1]), nullptr);

    const Bytes before = PageOnDisk(1);
    e->SavePage(); // the listed numbers, "Deleted" as 0, the large one intact
    EXPECT_EQ(PageOnDisk(1), before);
    auto* none = OpenAs<editors::TIndexRootEditor>(2);
    EXPECT_EQ(none->Window()->lstIndex->count(), 0);
    EXPECT_EQ(none->Window()->edtRelation->text(), "129");
}

TEST_F(StructureEditors, BTreeListsNodesShowsKeysAndSavesTheHeaderFields) {
    TDbBuilder b(1024);
    // Writes one node: a prefix byte, a key-length byte, the 32-bit number, then the key. It
    // returns the next node's offset; for example a 5-byte key at 34 gives 34 + 6 + 5 = 45.
    auto node = [&](int page, int at, uint8_t prefix, const Bytes& key, int32_t number) {
        b.Page(page)[static_cast<size_t>(at)] = prefix;
        b.Page(page)[static_cast<size_t>(at + 1)] = static_cast<uint8_t>(key.size());
        b.Put32(page, at + 2, static_cast<uint32_t>(number));
        std::copy(key.begin(), key.end(), b.Page(page).begin() + at + 6);
        return at + 6 + static_cast<int>(key.size());
    };
    // Right sibling 9 at 16, left sibling −1 at 20, relation 128 at 28, and the index id at 32.
    b.Typed(1, 7).Put32(1, 16, 9).Put32(1, 20, 0xFFFFFFFF).Put16(1, 28, 128);
    b.Page(1)[32] = 2;
    int at = node(1, 34, 0, {1, 2, 3, 4, 5}, 100);
    at = node(1, at, 2, {}, -1);
    at = node(1, at, 0, {9}, -2);
    // Nodes end at 58: 45 after the first node, 51 after the empty-key one, and 51 + 6 + 1 = 58
    // after the last.
    b.Put16(1, 30, static_cast<uint16_t>(at));
    b.Typed(2, 7).Put16(2, 30, 34);
    // An end of nodes past the page makes the editor read nodes up to the page's end. Zeroed
    // 6-byte nodes from 34 to 1024 give well over 100 of them.
    b.Typed(3, 7).Put16(3, 30, 60000); // past the page: nodes up to its end
    Open(b);
    auto* e = OpenAs<editors::TBTreeNodeEditor>(1);
    editors::TfrmBTreeNode* f = e->Window();
    EXPECT_EQ(f->TitleBand()->text(), " Index (B-tree) Page");
    // Numbers are listed unsigned, so −1 shows as 4294967295, and the third line reads "Last".
    EXPECT_EQ(Lines(f->lstBTree), (QStringList{"100", "4294967295", "Last"}));
    EXPECT_EQ(f->edtRight->text(), "9");
    EXPECT_EQ(f->edtLeft->text(), "-1");
    EXPECT_EQ(f->edtIndexID->text(), "2");
    EXPECT_FALSE(f->BoxChanged(f->edtRelation));
    e->ShowNode(0);
    EXPECT_EQ(f->hexIndexNode->Model().DataSize(), 5);
    EXPECT_EQ(f->hexIndexNode->Model().ByteAt(4), 5);
    e->ShowNode(1);
    EXPECT_EQ(f->hexIndexNode->Model().DataSize(), 0);

    const Bytes before = PageOnDisk(1);
    f->edtRelation->setText("129");
    EXPECT_TRUE(f->BoxChanged(f->edtRelation));
    // A changed box turns red and counts as an unsaved change.
    EXPECT_EQ(f->edtRelation->palette().color(QPalette::Base), QColor(255, 0, 0));
    Dialogs.Answers = {TAnswer::No};
    CloseWindowOf(e); // a changed box is an unsaved change: asked about, and No writes nothing
    EXPECT_EQ(Dialogs.Shown, (std::vector<QString>{"Save changes?"}));
    EXPECT_EQ(PageOnDisk(1), before);

    e = OpenAs<editors::TBTreeNodeEditor>(1);
    e->Window()->edtRelation->setText("129");
    M().SaveAll();
    Bytes expected = before;
    // Relation 129 fits in byte 28 alone.
    expected[28] = 129;
    EXPECT_EQ(PageOnDisk(1), expected);

    // An end of nodes equal to the first node's offset, 34, gives an empty list.
    EXPECT_EQ(OpenAs<editors::TBTreeNodeEditor>(2)->Window()->lstBTree->count(), 0);
    EXPECT_GT(OpenAs<editors::TBTreeNodeEditor>(3)->Window()->lstBTree->count(), 100);
}

#include "editors/TBlobEditor.h"
#include "editors/TGenEditor.h"
#include "editors/TTIEditor.h"
#include "editors/uPIPEditor.h"
#include "editors/ufmGenEditor.h"
#include "widgets/GridView.h"

// Every page of the bundled sample opens in the editor of its type, and looks right.
TEST_F(StructureEditors, EveryPageOfTheSampleOpensInItsEditor) {
    Window.OpenFlow(QString::fromStdString(test::SampleCopy(Dir)));
    ASSERT_TRUE(Window.GetManager()->IsOpen());
    const TMemTable& table = M().Analyser()->PageTable();
    std::map<int, int> firstOfType;
    for (size_t p = 0; p < table.EntryCount(); ++p) {
        // Each page is opened in its type's editor and closed again, and the first page of each
        // type is kept for the checks after the loop.
        editors::TAbstractEditor* e = M().OpenPageEditor(static_cast<int32_t>(p));
        ASSERT_NE(e, nullptr) << p;
        ASSERT_NE(e->Form(), nullptr) << p;
        firstOfType.emplace(table.EntryType(p), static_cast<int>(p));
        CloseWindowOf(e);
    }
    // No page of the sample may raise a message, and every editor must be closed again.
    EXPECT_TRUE(Dialogs.Shown.empty()) << Dialogs.Shown.front().toStdString();
    EXPECT_TRUE(M().Editors().empty());

    auto* gens = OpenAs<editors::TGeneratorEditor>(firstOfType.at(9));
    bool sawCustomerGenerator = false;
    // Generators are searched in the first 20 grid rows, since their row order is not fixed here.
    for (int r = 0; r < 20; ++r) {
        if (!gens->Window()->Grid()->CellText(1, r).startsWith("GEN_CUSTOMER_ID")) continue;
        sawCustomerGenerator = true;
        EXPECT_EQ(gens->Window()->Grid()->CellText(2, r), "300"); // 300 customers were numbered by it
    }
    EXPECT_TRUE(sawCustomerGenerator);
    auto* tip = OpenAs<editors::TTIPEditor>(firstOfType.at(3));
    EXPECT_EQ(tip->Window()->Grid()->CellText(1, 1), "Commited");
    auto* pip = OpenAs<editors::TPIPEditor>(firstOfType.at(2));
    for (int page = 0; page < 20; ++page)
        EXPECT_EQ(pip->Window()->Grid()->CellText(1, page), "Yes") << page;
    // The inventory answers past the file's last page too, and a page 10 beyond it reads "No".
    EXPECT_EQ(pip->Window()->Grid()->CellText(1, static_cast<int>(table.EntryCount()) + 10), "No");
    auto* root = OpenAs<editors::TIndexRootEditor>(firstOfType.at(6));
    auto* btree = OpenAs<editors::TBTreeNodeEditor>(firstOfType.at(7));
    EXPECT_GT(btree->Window()->lstBTree->count(), 0);
    // The primary key of CUSTOMERS (relation 128, index 0): one leaf with the 300 records.
    bool found = false;
    for (size_t p = 0; p < table.EntryCount(); ++p) {
        if (table.EntryType(p) != 7) continue;
        auto* node = OpenAs<editors::TBTreeNodeEditor>(static_cast<int>(p));
        const TBTreePage& decoded = node->Decoded();
        if (decoded.Relation == 128 && decoded.IndexId == 0) {
            found = true;
            // The CUSTOMERS primary key leaf lists its 300 record numbers plus the final "Last"
            // line, and the records must all differ.
            ASSERT_EQ(node->Window()->lstBTree->count(), 301);
            EXPECT_EQ(node->Window()->lstBTree->item(300)->text(), "Last");
            std::set<QString> records;
            for (int i = 0; i < 300; ++i)
                records.insert(node->Window()->lstBTree->item(i)->text());
            EXPECT_EQ(records.size(), 300u);
        }
        // The first B-tree editor is kept open for the screenshot below; every other node editor
        // is closed.
        if (node != btree) CloseWindowOf(node);
    }
    EXPECT_TRUE(found);
    auto* pointer = OpenAs<editors::TPPEditor>(firstOfType.at(4));
    EXPECT_GT(pointer->Window()->lstVector->count(), 0);
    if (const char* dir = std::getenv("MORVANE_SCREENSHOT_DIR")) {
        const QString d = QString::fromLocal8Bit(dir);
        gens->Window()->Tabs()->setCurrentIndex(0);
        gens->Window()->grab().save(d + "/generators.png");
        tip->Window()->grab().save(d + "/tip.png");
        pip->Window()->grab().save(d + "/pip.png");
        root->ShowEntry(0);
        root->Window()->grab().save(d + "/index-root.png");
        btree->ShowNode(0);
        btree->Window()->grab().save(d + "/btree.png");
        pointer->Window()->grab().save(d + "/pointer.png");
    }
    Window.CloseCommand();
}

// Commands that change nothing say so; the B-tree list's heading says what its lines hold.
TEST_F(StructureEditors, CommandsThatChangeNothingSaySoAndTheNodeListSaysWhatItHolds) {
    TDbBuilder b(1024);
    b.Typed(1, 4).Put16(1, 24, 1).Put16(1, 26, 40).Put32(1, 32, 3);
    b.Typed(2, 7).Put16(2, 28, 40).Put16(2, 30, 34);
    // The level byte is 33, the high byte of this 16-bit write. Level 1 lists child pages instead
    // of record numbers, while page 2's level 0 lists record numbers.
    b.Typed(4, 7).Put16(4, 28, 40).Put16(4, 30, 34).Put16(4, 32, 0x0100); // level 1
    b.IndexRoot(5, 40).Data(3, 40, 0, {});
    Open(b);
    auto* pointer = OpenAs<editors::TPPEditor>(1);
    // The only data page already fills slot 0, so the rebuild changes nothing and the hint says
    // so.
    pointer->DoCommand("BUILD1");
    EXPECT_TRUE(Window.HintPanel()->toolTip().contains("nothing changed")) << Window.HintPanel()->toolTip().toStdString();
    Window.SaveAllCommand();
    // Nothing is unsaved, so SaveAll writes nothing and says so in the hint panel.
    EXPECT_EQ(Window.HintPanel()->toolTip(), "No page has unsaved changes: nothing was written.");

    EXPECT_EQ(OpenAs<editors::TBTreeNodeEditor>(2)->Window()->lblNodes->text(), "Record numbers");
    EXPECT_EQ(OpenAs<editors::TBTreeNodeEditor>(4)->Window()->lblNodes->text(), "Child pages");
}
