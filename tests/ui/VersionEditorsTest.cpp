// The editors on the pages of every version: the real databases of ODS 10 to 13.1 open page by
// page without an error, and the controls the newer layouts need show what their pages hold.
#include "editors/InventoryForm.h"
#include "editors/TBTreeNode.h"
#include "editors/TBlobEditor.h"
#include "editors/TGenEditor.h"
#include "editors/TIndexRoot.h"
#include "editors/TTIEditor.h"
#include "editors/U_fm_HexEditor.h"
#include "editors/uHexEditor.h"
#include "editors/uPIPEditor.h"
#include "editors/uPPEditor.h"
#include "editors/ufmBTreeNode.h"
#include "editors/ufmBlobEditor.h"
#include "editors/ufmGenEditor.h"
#include "editors/ufmHeaderEditor.h"
#include "editors/ufmIndexRoot.h"
#include "editors/ufmPPEditor.h"
#include "pages/StructurePages.h"
#include "widgets/hexeditor.h"
#include "platform/Text.h"
#include "editors/TDataEditor.h"
#include "support/EditorFixture.h"
#include "support/RealFiles.h"
#include "widgets/GridView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <typeinfo>

using namespace morvane;
using test::TDbBuilder;

namespace {

class VersionEditors : public test::TEditorFixture {
  protected:
    // A copy of a real file, so that nothing a test does can reach the original.
    void OpenReal(const std::string& name) {
        Path = Dir.File(name);
        std::filesystem::copy_file(test::RealFile(name), Path,
                                   std::filesystem::copy_options::overwrite_existing);
        Window.OpenFlow(QString::fromStdString(Path));
        ASSERT_TRUE(Window.GetManager() && Window.GetManager()->IsOpen());
    }
    int FirstOfType(uint8_t type) {
        const TMemTable& t = M().Analyser()->PageTable();
        for (size_t p = 0; p < t.EntryCount(); ++p)
            if (t.EntryType(p) == type) return static_cast<int>(p);
        return -1;
    }
    QString HeaderLabel(editors::TCommonEditorForm* form, int field) {
        auto* layout = qobject_cast<QFormLayout*>(form->HeaderBox()->layout());
        auto* label =
            layout ? qobject_cast<QLabel*>(layout->labelForField(form->HeaderField(field))) : nullptr;
        return label ? label->text() : QString();
    }
};

const std::type_info& EditorFor(uint8_t type) {
    switch (type) {
    case 1:
        return typeid(editors::THeaderEditor);
    case 2:
        return typeid(editors::TPIPEditor);
    case 3:
        return typeid(editors::TTIPEditor);
    case 4:
        return typeid(editors::TPPEditor);
    case 5:
        return typeid(editors::TDataPageEditor);
    case 6:
        return typeid(editors::TIndexRootEditor);
    case 7:
        return typeid(editors::TBTreeNodeEditor);
    case 8:
        return typeid(editors::TBlobEdit);
    case 9:
        return typeid(editors::TGeneratorEditor);
    default:
        return typeid(editors::THexEditor);
    }
}

} // namespace

class RealFileEveryPage : public VersionEditors, public testing::WithParamInterface<test::TRealFile> {};

TEST_P(RealFileEveryPage, OpensInTheEditorOfItsTypeWithoutAnError) {
    MORVANE_NEEDS_REAL_FILES();
    OpenReal(GetParam().Name);
    const TMemTable& table = M().Analyser()->PageTable();
    for (size_t p = 0; p < table.EntryCount(); ++p) {
        editors::TAbstractEditor* e = M().OpenPageEditor(static_cast<int32_t>(p));
        ASSERT_NE(e, nullptr) << p;
        ASSERT_NE(e->Form(), nullptr) << p;
        EXPECT_EQ(typeid(*e), EditorFor(M().Analyser()->Version().PageKind(table.EntryType(p)))) << "page " << p;
        CloseWindowOf(e);
        ASSERT_TRUE(Dialogs.Shown.empty()) << "page " << p << ": " << Dialogs.Shown.front().toStdString();
    }
    EXPECT_TRUE(M().Editors().empty());
}

INSTANTIATE_TEST_SUITE_P(EveryVersion, RealFileEveryPage, testing::ValuesIn(test::RealFiles()),
                         test::RealFileParamName);

// Firebird 3's header page: its own labels in the "Header" box, its own rows, and the items of
// the variable header data.
TEST_F(VersionEditors, HeaderOfOds12ShowsItsOwnFieldsAndItems) {
    MORVANE_NEEDS_REAL_FILES();
    OpenReal("ods120_fbtest30_8k.fdb");
    auto* e = OpenAs<editors::THeaderEditor>(0);
    editors::TfmHeaderEditor* form = e->Window();
    EXPECT_EQ(HeaderLabel(form, 2), "Reserved");
    EXPECT_EQ(HeaderLabel(form, 4), "SCN");
    EXPECT_EQ(HeaderLabel(form, 5), "Page number");
    EXPECT_EQ(form->HeaderField(5)->text(), "0");
    EXPECT_EQ(test::HeaderValue(*e, "Implementation"), "x64 / Linux / gcc");
    EXPECT_EQ(test::HeaderValue(*e, "Use dialect 3"), "Yes");
    EXPECT_EQ(test::HeaderValue(*e, "Next transaction id"), "31665");
    EXPECT_EQ(test::HeaderValue(*e, "Short-term journal"), "<no such row>");
    EXPECT_EQ(form->Grid()->RowCount(), static_cast<int>(e->Rows().size()));
    ASSERT_EQ(form->ItemGrid()->RowCount(), 1);
    EXPECT_EQ(form->ItemGrid()->CellText(1, 0), "Sweep interval");
    EXPECT_EQ(form->ItemGrid()->CellText(3, 0), "20000");

    // Its page 2 is an SCN inventory page, in the page list and on the type 10 button.
    EXPECT_EQ(M().Analyser()->GetCellText(1, 2), "SCN inventory page");
    EXPECT_EQ(Window.findChild<QToolButton*>("tlbFilter10")->toolTip(), "SCN inventory page");

    // The older layout keeps the labels of its own header.
    OpenReal("ods112_fbtest25_4k.fdb");
    auto* old = OpenAs<editors::THeaderEditor>(0);
    EXPECT_EQ(HeaderLabel(old->Window(), 2), "Checksum");
    EXPECT_EQ(HeaderLabel(old->Window(), 4), "WAL seqno");
    EXPECT_EQ(old->Window()->Grid()->RowCount(), 28);
    EXPECT_EQ(test::HeaderValue(*old, "Implementation"), "Linux/amd64");
    EXPECT_EQ(Window.findChild<QToolButton*>("tlbFilter10")->toolTip(), "Write ahead log information");
}

TEST_F(VersionEditors, IndexRootShowsEverySegmentAndWhatTheWordAtFourHolds) {
    MORVANE_NEEDS_REAL_FILES();
    struct Case {
        const char* File;
        const char* Caption;
        bool ConditionBox;
    } cases[] = {{"ods112_fbtest25_4k.fdb", "Selectivity of index", false},
                 {"ods120_fbtest30_8k.fdb", "Transaction building the index", false},
                 {"ods131_fbtest50_8k.fdb", "Transaction building the index", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        OpenReal(c.File);
        // The first index root page of a user relation with a three-segment primary key (JOB).
        const TMemTable& t = M().Analyser()->PageTable();
        editors::TIndexRootEditor* root = nullptr;
        for (size_t p = 0; p < t.EntryCount() && !root; ++p) {
            if (t.EntryType(p) != ptIndexRoot || t.Entry(p).Relation != 129) continue;
            root = OpenAs<editors::TIndexRootEditor>(static_cast<int>(p));
        }
        ASSERT_NE(root, nullptr);
        editors::TfrmIndexRoot* f = root->Window();
        EXPECT_EQ(f->lblSelectivity->text(), c.Caption);
        EXPECT_EQ(f->FlagBoxes[6]->isVisibleTo(f), c.ConditionBox);
        f->lstIndex->setCurrentRow(0);
        root->ShowEntry(0);
        ASSERT_EQ(f->tblSegments->rowCount(), 3);
        EXPECT_EQ(f->tblSegments->item(1, 1)->text(), "Digitals");
        EXPECT_NE(f->tblSegments->item(0, 2)->text(), "-"); // every segment has its selectivity
        EXPECT_TRUE(f->FlagBoxes[0]->isChecked());
        EXPECT_TRUE(f->FlagBoxes[4]->isChecked());
        EXPECT_TRUE(Dialogs.Shown.empty());
    }
}

TEST_F(VersionEditors, BTreeShowsItsJumpTableAndEachNodesFullKey) {
    MORVANE_NEEDS_REAL_FILES();
    for (const char* file : {"ods112_fbtest25_4k.fdb", "ods120_fbtest30_8k.fdb"}) {
        SCOPED_TRACE(file);
        OpenReal(file);
        const TMemTable& t = M().Analyser()->PageTable();
        editors::TBTreeNodeEditor* page = nullptr;
        for (size_t p = 0; p < t.EntryCount() && !page; ++p) {
            if (t.EntryType(p) != ptBTree) continue;
            auto* e = OpenAs<editors::TBTreeNodeEditor>(static_cast<int>(p));
            if (e->Decoded().JumpCount > 0 && e->Decoded().Nodes.size() > 3)
                page = e;
            else
                CloseWindowOf(e);
        }
        ASSERT_NE(page, nullptr);
        editors::TfrmBTreeNode* f = page->Window();
        EXPECT_EQ(f->lstJumps->count(), page->Decoded().JumpCount);
        EXPECT_TRUE(f->lstJumps->isVisibleTo(f));
        const TBTreeNode& second = page->Decoded().Nodes[1];
        f->lstBTree->setCurrentRow(1);
        page->ShowNode(1);
        EXPECT_EQ(f->hexIndexNode->Model().DataSize(), second.Length); // the stored bytes
        const QString full = f->edtFullKey->text();
        EXPECT_EQ(full.size(),
                  static_cast<qsizetype>(2 * (second.Prefix + second.Length))); // with the prefix
        EXPECT_EQ(full.left(2 * second.Prefix),
                  QString::fromStdString(UpperHex(page->Decoded().Nodes[0].FullKey)).left(2 * second.Prefix));
    }
}

TEST_F(VersionEditors, PointerPageShowsEachSlotsFlags) {
    MORVANE_NEEDS_REAL_FILES();
    OpenReal("ods120_fbtest30_8k.fdb");
    auto* e = OpenAs<editors::TPPEditor>(FirstOfType(ptPointer));
    editors::TfmPointerPage* f = e->Window();
    EXPECT_FALSE(f->edtMax_space->isVisibleTo(f)); // padding from ODS 12 on
    ASSERT_EQ(f->lstSlotFlags->count(), f->lstVector->count());
    ASSERT_GT(f->lstVector->count(), 0);
    for (int i = 0; i < f->lstVector->count(); ++i) {
        const uint8_t flags = M().Analyser()->PageTable().Entry(f->lstVector->item(i)->text().toUInt()).Flags;
        EXPECT_EQ(f->lstSlotFlags->item(i)->text().contains("full"), (flags & 2) != 0) << i;
    }
    OpenReal("ods112_fbtest25_4k.fdb");
    auto* old = OpenAs<editors::TPPEditor>(FirstOfType(ptPointer));
    EXPECT_TRUE(old->Window()->edtMax_space->isVisibleTo(old->Window()));
}

// The flags a slot can carry from ODS 12 on, in a window of a small screen: the three of a full
// page in use show whole beside the vector; every line, however long, is whole in its tool tip.
TEST_F(VersionEditors, SlotFlagsShowWholeOnASmallScreen) {
    TDbBuilder b(1024, 0x800C);
    b.Typed(1, 4).Put32(1, 16, 0).Put16(1, 24, 3).Put16(1, 26, 128);
    const int64_t capacity = TOdsVersion::Make(0x800C, 0, 1024).PointerSlotsPerPage();
    const uint8_t flags[] = {0x07, 0x1F, 0x00};
    for (int slot = 0; slot < 3; ++slot) {
        b.Put32(1, 32 + 4 * slot, static_cast<uint32_t>(2 + slot));
        b.Page(1)[PointerSlotFlagsSpan(slot, capacity, 8).Offset] = flags[slot];
        b.Data(2 + slot, 128, slot, {});
    }
    Window.resize(1024, 768);
    Window.show();
    Open(b);
    auto* e = OpenAs<editors::TPPEditor>(1);
    ASSERT_NE(e, nullptr);
    QApplication::processEvents();
    editors::TfmPointerPage* f = e->Window();
    ASSERT_EQ(f->lstSlotFlags->count(), 3);
    const QString lines[] = {"full, large, swept", "full, large, swept, secondary, empty", "-"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f->lstSlotFlags->item(i)->text(), lines[i]);
        EXPECT_EQ(f->lstSlotFlags->item(i)->toolTip(), lines[i]);
    }
    EXPECT_GE(f->lstSlotFlags->viewport()->width(), f->lstSlotFlags->fontMetrics().horizontalAdvance(lines[0]));
}

// Firebird 3's page inventory keeps the lowest free extent (a multiple of 8 at or past the lowest
// free page) and how many of its pages are in use (no more than the file holds) before its bits.
TEST_F(VersionEditors, PageInventoryOfOds12ShowsItsExtentAndUsedPages) {
    MORVANE_NEEDS_REAL_FILES();
    OpenReal("ods120_fbtest30_8k.fdb");
    auto* e = OpenAs<editors::TPIPEditor>(1);
    auto* form = e->Window();
    EXPECT_EQ(form->findChild<QLineEdit*>("edtLowestFree")->text(), "324");
    EXPECT_EQ(form->findChild<QLineEdit*>("edtLowestExtent")->text(), "328");
    EXPECT_EQ(form->findChild<QLineEdit*>("edtPagesUsed")->text(), "346");
    EXPECT_EQ(form->Grid()->RowCount(), (8192 - 28) * 8);
    EXPECT_EQ(form->Grid()->CellText(1, 323), "Yes");
    EXPECT_EQ(form->Grid()->CellText(1, 324), "No");
    OpenReal("ods112_fbtest25_4k.fdb");
    auto* old = OpenAs<editors::TPIPEditor>(1);
    EXPECT_EQ(old->Window()->findChild<QLineEdit*>("edtLowestExtent"), nullptr);
    EXPECT_EQ(old->Window()->Grid()->RowCount(), (4096 - 20) * 8);
}

// A blob pointer page lists the blob's pages; a double click opens one.
TEST_F(VersionEditors, BlobPointerPageListsItsPages) {
    TDbBuilder b(1024, 0x800C);
    b.Typed(1, 8, 1).Put32(1, 16, 4).Put32(1, 20, 0).Put16(1, 24, 12);
    b.Put32(1, 28, 4).Put32(1, 32, 5).Put32(1, 36, 6);
    for (int p = 4; p <= 6; ++p)
        b.Typed(p, 8).Put32(p, 16, 4).Put32(p, 20, p - 4).Put16(p, 24, 3);
    Open(b);
    auto* e = OpenAs<editors::TBlobEdit>(1);
    editors::TfrmBlobEditor* f = e->Window();
    ASSERT_EQ(f->lstBlobPages->count(), 3);
    EXPECT_EQ(f->lstBlobPages->item(2)->text(), "6");
    EXPECT_EQ(f->ViewTabs->currentWidget(), f->lstBlobPages);
    emit f->lstBlobPages->itemDoubleClicked(f->lstBlobPages->item(1));
    ASSERT_EQ(M().Editors().size(), 2u);
    EXPECT_EQ(M().Editors()[1]->GetPage()->PageNumber(), 5);
    auto* data = dynamic_cast<editors::TBlobEdit*>(M().Editors()[1]);
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(data->Window()->ViewTabs->isTabVisible(
        data->Window()->ViewTabs->indexOf(data->Window()->lstBlobPages)));
}

// An InterBase 15 relation with pictures: its filter lists the chain of its blob records (their
// pointer page and pages) and the blob pages those records name.
TEST_F(VersionEditors, AnInterBaseRelationsFilterListsItsBlobChainAndBlobPages) {
    MORVANE_NEEDS_REAL_FILES();
    OpenReal("ib_ods150_dbdemos_4k.fdb");
    M().Analyser()->PageTable(); // the scan finished
    QComboBox* relations = Window.RelationChoice();
    const int item = relations->findData(129);
    ASSERT_GE(item, 0);
    Window.RelationChosen(relations->itemText(item));
    ASSERT_TRUE(test::WaitForBlobSearch(M()));
    std::map<std::string, int> kinds;
    for (int row = 0; row < Window.PageList()->RowCount(); ++row)
        ++kinds[Window.PageList()->CellText(1, row).toStdString()];
    EXPECT_EQ(kinds["Blob pointer page"], 1);
    EXPECT_EQ(kinds["Blob record page"], 4);
    // BIOLIFE's 28 pictures, 7 to 13 pages each.
    EXPECT_GT(kinds["Blob data page"], 28 * 7) << kinds.size();
    EXPECT_EQ(kinds["Data page"], 1);
}

// A version whose layouts are not known (InterBase after 19): its header's page size and version
// are read, everything else is shown as bytes with a word on why.
TEST_F(VersionEditors, UnknownLayoutsOpenAsRawPagesThatSaySo) {
    TDbBuilder b(4096, 20);
    b.Data(1, 128, 0, {}).Typed(2, 7);
    Open(b);
    auto* header = OpenAs<editors::THeaderEditor>(0);
    EXPECT_EQ(test::HeaderValue(*header, "Version of on-disk structure"), "20 (InterBase ODS 20.0)");
    for (int page : {1, 2}) {
        auto* raw = dynamic_cast<editors::THexEditor*>(M().OpenPageEditor(page));
        ASSERT_NE(raw, nullptr) << page;
        auto* note = raw->Window()->findChild<QLabel*>("lblNote");
        ASSERT_NE(note, nullptr);
        EXPECT_TRUE(note->isVisibleTo(raw->Window()));
        EXPECT_TRUE(note->text().contains("InterBase ODS 20.0 are not known")) << note->text().toStdString();
    }
    EXPECT_TRUE(Dialogs.Shown.empty());
}

// A database in two files with an encrypted page: the page list says where each page lies and
// which are encrypted, an editor of a page in the second file says so in its title band, and an
// encrypted page opens as bytes with a note. The opening says once how the database is read.
TEST_F(VersionEditors, EditorsSayWhereAPageLiesAndThatItIsEncrypted) {
    const int size = 4096;
    TDbBuilder b(size, 0x800C);
    // The chain: the first file holds pages 0 to 3, "db.fdb2" the pages from 4 on.
    const std::string name = "db.fdb2";
    std::vector<uint8_t>& header = b.Page(0);
    header[132] = 2; // next file
    header[133] = static_cast<uint8_t>(name.size());
    std::copy(name.begin(), name.end(), header.begin() + 134);
    const size_t last = 134 + name.size();
    header[last] = 3; // the last page this file holds
    header[last + 1] = 4;
    header[last + 2] = 3;
    b.Typed(1, 2).Data(2, 128, 0, {}).Typed(3, 5, 0x80);
    // The second file: its own header page, then pages 4 and 5.
    TDbBuilder second(size, 0x800C);
    second.Put16(0, 40, 1).Put32(0, 12, 4);
    second.Data(1, 128, 1, {}).Typed(2, 7, 0x80);
    second.Write(Dir.File(name));
    Window.resize(1280, 800);
    Window.show();
    Open(b);
    ASSERT_EQ(M().Analyser()->PageCount(), 6u);
    ASSERT_EQ(Dialogs.Shown.size(), 1u);
    EXPECT_TRUE(Dialogs.Shown.front().startsWith("How this database is read:"));
    EXPECT_TRUE(Dialogs.Shown.front().contains("2 pages are encrypted"));
    Dialogs.Shown.clear();
    EXPECT_EQ(M().GetCellText(3, 4), name);
    EXPECT_EQ(M().GetCellText(3, 5), name + ", encrypted");
    EXPECT_EQ(M().GetCellText(3, 3), "encrypted");

    auto* data = M().OpenPageEditor(4);
    auto* common = dynamic_cast<editors::TCommonEditorForm*>(data->Form());
    ASSERT_NE(common, nullptr);
    EXPECT_TRUE(common->TitleBand()->text().endsWith(QString::fromStdString(name))) << common->TitleBand()->text().toStdString();
    EXPECT_TRUE(common->TitleBand()->toolTip().contains("lies in file 2 of the database"));
    for (int page : {3, 5}) {
        auto* raw = dynamic_cast<editors::THexEditor*>(M().OpenPageEditor(page));
        ASSERT_NE(raw, nullptr) << page;
        auto* note = raw->Window()->findChild<QLabel*>("lblNote");
        ASSERT_NE(note, nullptr);
        EXPECT_TRUE(note->text().contains("The page is encrypted (page flag 0x80)")) << note->text().toStdString();
        EXPECT_EQ(note->text().contains("lies in file 2"), page == 5) << note->text().toStdString();
    }
    EXPECT_TRUE(Dialogs.Shown.empty());
    if (const char* dir = std::getenv("MORVANE_SCREENSHOT_DIR")) {
        QApplication::processEvents();
        Window.grab().save(QString::fromLocal8Bit(dir) + "/two-files-encrypted.png");
    }
}

// A file of the chain not where its header says: the window asks for it, and with it found the
// database opens whole; declined, the pages it holds are not the database's and the opening says so.
TEST_F(VersionEditors, AMissingFileOfTheDatabaseIsAskedFor) {
    const int size = 1024;
    TDbBuilder b(size, 0x800C);
    const std::string name = "/elsewhere/db.fdb2";
    std::vector<uint8_t>& header = b.Page(0);
    header[132] = 2;
    header[133] = static_cast<uint8_t>(name.size());
    std::copy(name.begin(), name.end(), header.begin() + 134);
    header[134 + name.size()] = 3;
    header[135 + name.size()] = 4;
    header[136 + name.size()] = 3;
    b.Typed(1, 2).Typed(2, 3).Typed(3, 4);
    TDbBuilder second(size, 0x800C);
    second.Put16(0, 40, 1).Put32(0, 12, 4).Typed(1, 5).Typed(2, 5);
    const std::string kept = second.Write(Dir.File("kept-here"));

    Dialogs.Answers = {ui::TAnswer::Yes};
    Dialogs.FileToOpen = QString::fromStdString(kept);
    Open(b);
    ASSERT_EQ(M().Analyser()->PageCount(), 6u);
    EXPECT_EQ(M().Analyser()->PageTable().EntryType(5), ptData);
    ASSERT_FALSE(Dialogs.Shown.empty());
    EXPECT_TRUE(Dialogs.Shown.front().startsWith("File 2 of the database, /elsewhere/db.fdb2, which holds its "
                                                 "pages from 4 on, was not found. Locate it?"));
    Dialogs.Shown.clear();
    Window.CloseCommand();

    Dialogs.Answers = {ui::TAnswer::No};
    Window.OpenFlow(QString::fromStdString(Path));
    ASSERT_TRUE(M().IsOpen());
    EXPECT_EQ(M().Analyser()->PageCount(), 4u);
    ASSERT_EQ(Dialogs.Shown.size(), 2u);
    EXPECT_TRUE(Dialogs.Shown[1].contains("File 2 of the database (/elsewhere/db.fdb2, pages from 4 on): not found"))
        << Dialogs.Shown[1].toStdString();
}

// Each editor whose window gained controls for the newer layouts, on a real page, with its
// screenshot saved when MORVANE_SCREENSHOT_DIR names a directory.
TEST_F(VersionEditors, ScreenshotsOfTheNewerLayouts) {
    MORVANE_NEEDS_REAL_FILES();
    Window.resize(1280, 900);
    Window.show();
    OpenReal("ods131_fbtest50_8k.fdb");
    const TMemTable& t = M().Analyser()->PageTable();
    std::vector<std::pair<const char*, editors::TAbstractEditor*>> shots;
    shots.emplace_back("header-ods131", M().OpenPageEditor(0));
    for (size_t p = 0; p < t.EntryCount(); ++p) {
        if (t.EntryType(p) == ptIndexRoot && t.Entry(p).Relation == 129) {
            auto* root = OpenAs<editors::TIndexRootEditor>(static_cast<int>(p));
            root->Window()->lstIndex->setCurrentRow(0);
            root->ShowEntry(0);
            shots.emplace_back("index-root-ods131", root);
        }
    }
    for (size_t p = 0; p < t.EntryCount(); ++p) {
        if (t.EntryType(p) != ptBTree) continue;
        auto* b = OpenAs<editors::TBTreeNodeEditor>(static_cast<int>(p));
        if (b->Decoded().JumpCount < 3) {
            CloseWindowOf(b);
            continue;
        }
        b->Window()->lstBTree->setCurrentRow(2);
        b->ShowNode(2);
        shots.emplace_back("btree-ods131", b);
        break;
    }
    shots.emplace_back("pointer-ods131", M().OpenPageEditor(FirstOfType(ptPointer)));
    shots.emplace_back("generators-ods131", M().OpenPageEditor(FirstOfType(ptGenerators)));
    ASSERT_EQ(shots.size(), 5u);
    EXPECT_TRUE(Dialogs.Shown.empty());
    QApplication::processEvents();
    if (const char* dir = std::getenv("MORVANE_SCREENSHOT_DIR"))
        for (const auto& [name, editor] : shots)
            editor->Form()->grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}
