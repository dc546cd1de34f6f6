// The desktop program's side of the repairs: its confirmations show the bytes a write changes, and
// with its journal setting on every page it writes keeps its old bytes beside the database, which
// morvane-cli undo puts back.
#include "cli/Commands.h"
#include "editors/U_fm_HexEditor.h"
#include "editors/uHexEditor.h"
#include "editors/uPIPEditor.h"
#include "editors/uPPEditor.h"
#include "editors/ufmPPEditor.h"
#include "widgets/hexeditor.h"
#include "repair/Journal.h"
#include "support/EditorFixture.h"
#include "widgets/GridView.h"

#include <QAction>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

using namespace morvane;
using namespace morvane::ui;
using test::Bytes;
using test::TDbBuilder;

namespace {

class RepairJournal : public test::TEditorFixture {
  protected:
    // 0 header, 1 page inventory (page 0 free), 2 pointer page of relation 40, 3 index root,
    // 4 to 6 data pages of sequences 3, 7, 9, 7 to 9 raw pages (7 full of bytes that are not zero).
    void OpenSample() {
        TDbBuilder b(1024);
        b.Typed(1, 2).Typed(2, 4).Put16(2, 24, 1).Put16(2, 26, 40).Put32(2, 32, 4);
        b.Page(1)[20] = 0x01;
        b.IndexRoot(3, 40).Data(4, 40, 3, {}).Data(5, 40, 7, {}).Data(6, 40, 9, {}).Typed(9, 0);
        for (int p = 0; p < 10; ++p)
            b.Page(p)[1000] = static_cast<uint8_t>(0xA0 + p);
        for (size_t i = 1; i < 1024; ++i)
            b.Page(7)[i] = static_cast<uint8_t>(i % 251 + 1);
        Open(b);
    }
    QAction* JournalSetting() { return Window.findChild<QAction*>("KeepJournal1"); }
    std::set<std::string> Files() {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Dir.Path()))
            names.insert(entry.path().filename().string());
        return names;
    }
    // Toggles the allocation of the inventory page's row and saves it as closing its window with Yes does.
    void ToggleAndSave(int row) {
        auto* e = OpenAs<editors::TPIPEditor>(1);
        e->Window()->Grid()->SetFocusedRow(row);
        e->DoCommand("ChangeStatus");
        Dialogs.Answers.push_back(TAnswer::Yes);
        CloseWindowOf(e);
    }
    int Undo(const std::string& journal, std::string* err = nullptr) {
        std::ostringstream out, errors;
        const int status = cli::Run({"undo", journal}, out, errors);
        if (err) *err = errors.str();
        return status;
    }
};

} // namespace

TEST_F(RepairJournal, TheSettingIsAMenuItemKeptInTheSettings) {
    QAction* setting = JournalSetting();
    ASSERT_NE(setting, nullptr);
    EXPECT_TRUE(setting->isCheckable());
    EXPECT_FALSE(setting->isChecked()); // no journal unless asked for
    setting->trigger();
    EXPECT_TRUE(repair::JournalWanted(Settings));
    TfrmMain another(Settings);
    EXPECT_TRUE(another.findChild<QAction*>("KeepJournal1")->isChecked());
    setting->trigger();
    EXPECT_FALSE(repair::JournalWanted(Settings));
}

// Saves of every kind with the setting on, then the database closed: undo gives back the file as
// it was opened, byte for byte and at its old size.
TEST_F(RepairJournal, GuiSavesAreUndoneByteForByte) {
    OpenSample();
    const Bytes original = test::ReadFileBytes(Path);
    JournalSetting()->trigger(); // turned on with the database open: it holds from the next write

    ToggleAndSave(3);
    ASSERT_FALSE(Dialogs.Details.empty());
    EXPECT_EQ(Dialogs.Details.back(), (std::pair<QString, QString>{
                                          "Save changes?", "page 1: 1 byte changes\n  offset 20: 01 -> 09"}));
    ToggleAndSave(5); // the same page again
    auto* raw = OpenAs<editors::THexEditor>(9);
    QTest::keyClicks(raw->Window()->MainHexEditor, "4142");
    M().SaveAll();
    Dialogs.CopyAnswer = TDialogs::TCopyRequest{"9", "12"};
    Dialogs.Answers.push_back(TAnswer::Yes);
    Window.CopyPageCommand();
    auto* pointer = OpenAs<editors::TPPEditor>(2);
    Dialogs.Answers.push_back(TAnswer::Yes);
    pointer->Window()->btnBuild2->click(); // writes the data pages at once
    pointer->SavePage();
    ASSERT_TRUE(Window.CloseCommand());
    ASSERT_EQ(test::ReadFileBytes(Path).size(), 13u * 1024);

    const std::string journal = Path + ".journal";
    ASSERT_TRUE(std::filesystem::exists(journal));
    EXPECT_EQ(repair::TJournalFile::Read(journal).Pages().size(), 7u); // pages 1, 2, 4, 5, 6, 9, 12
    std::string err;
    EXPECT_EQ(Undo(journal, &err), 0) << err;
    EXPECT_EQ(test::ReadFileBytes(Path), original);
}

TEST_F(RepairJournal, WithoutTheSettingNothingIsWrittenBesideTheDatabase) {
    OpenSample();
    const std::set<std::string> files = Files();
    ToggleAndSave(3);
    OpenAs<editors::THexEditor>(9);
    Dialogs.CopyAnswer = TDialogs::TCopyRequest{"9", "14"};
    Dialogs.Answers.push_back(TAnswer::Yes);
    Window.CopyPageCommand();
    ASSERT_EQ(test::ReadFileBytes(Path).size(), 15u * 1024);
    ASSERT_TRUE(Window.CloseCommand());
    EXPECT_EQ(Files(), files);
}

// A journal beside the database that is not this database's, or damaged, is never written over:
// the save fails, the page keeps its bytes and the window its changes.
TEST_F(RepairJournal, ADamagedJournalBesideTheDatabaseStopsTheSave) {
    OpenSample();
    JournalSetting()->trigger();
    const std::string journal = Path + ".journal";
    std::ofstream(journal) << "MVJOURNL";
    const Bytes before = test::ReadFileBytes(Path);
    auto* e = OpenAs<editors::TPIPEditor>(1);
    e->Window()->Grid()->SetFocusedRow(3);
    e->DoCommand("ChangeStatus");
    Dialogs.Answers.push_back(TAnswer::Yes);
    CloseWindowOf(e);
    ASSERT_FALSE(Dialogs.Shown.empty());
    EXPECT_TRUE(Dialogs.Shown.back().contains("could not be kept in the journal"))
        << Dialogs.Shown.back().toStdString();
    EXPECT_TRUE(Dialogs.Shown.back().contains("is cut short")) << Dialogs.Shown.back().toStdString();
    EXPECT_EQ(test::ReadFileBytes(Path), before);
    EXPECT_EQ(M().Editors().size(), 1u) << "the window stays open with its change";
    EXPECT_TRUE(e->HasUnsavedChanges());
    std::ifstream in(journal);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "MVJOURNL");
}

TEST_F(RepairJournal, TheCopyConfirmationShowsTheBytesAndNoWritesNothing) {
    OpenSample();
    OpenAs<editors::THexEditor>(9);
    const Bytes before = test::ReadFileBytes(Path);
    Dialogs.CopyAnswer = TDialogs::TCopyRequest{"9", "8"};
    Dialogs.Answers.push_back(TAnswer::No);
    Window.CopyPageCommand();
    ASSERT_EQ(Dialogs.Details.size(), 1u);
    EXPECT_EQ(Dialogs.Details[0].first, "Copy page 9 over page 8?\r\n1 page changes.");
    EXPECT_EQ(Dialogs.Details[0].second, "page 8: 1 byte changes\n  offset 1000: A8 -> A9");
    EXPECT_EQ(test::ReadFileBytes(Path), before);

    Dialogs.CopyAnswer = TDialogs::TCopyRequest{"9", "10-11"};
    Dialogs.Answers.push_back(TAnswer::Yes);
    Window.CopyPageCommand();
    EXPECT_EQ(
        Dialogs.Details[1].first,
        "Copy page 9 over pages 10 to 11?\r\n2 pages are added; the file grows from 10240 to 12288 bytes.");
    EXPECT_EQ(test::ReadFileBytes(Path).size(), 12u * 1024);

    // A target that holds the bytes already: said so, nothing asked.
    Dialogs.CopyAnswer = TDialogs::TCopyRequest{"9", "11"};
    Window.CopyPageCommand();
    EXPECT_EQ(Dialogs.Details.size(), 2u);
    EXPECT_EQ(Dialogs.Shown.back(), "Page 11 already holds the bytes of page 9 and is not written.");

    // Many pages: the message box shows the first lines and says how many more there are.
    Dialogs.CopyAnswer = TDialogs::TCopyRequest{"7", "1-8"};
    Dialogs.Answers.push_back(TAnswer::No);
    Window.CopyPageCommand();
    ASSERT_EQ(Dialogs.Details.size(), 3u);
    const QStringList lines = Dialogs.Details[2].second.split('\n');
    EXPECT_EQ(lines.size(), 401);
    EXPECT_TRUE(lines.back().startsWith("... and ")) << lines.back().toStdString();
}

TEST_F(RepairJournal, TheRenumberConfirmationShowsTheSequencesItWrites) {
    OpenSample();
    auto* pointer = OpenAs<editors::TPPEditor>(2);
    const Bytes before = test::ReadFileBytes(Path);
    Dialogs.Answers.push_back(TAnswer::No);
    pointer->Window()->btnBuild2->click();
    ASSERT_EQ(Dialogs.Details.size(), 1u);
    EXPECT_EQ(Dialogs.Details[0].second, "page 4: 1 byte changes\n  offset 16: 03 -> 00\n"
                                         "page 5: 1 byte changes\n  offset 16: 07 -> 01\n"
                                         "page 6: 1 byte changes\n  offset 16: 09 -> 02");
    EXPECT_EQ(test::ReadFileBytes(Path), before);
}

// Pages written while the setting was off leave the journal unable to undo them: turned on again,
// it says so and the save is refused, rather than going on with a journal undo would refuse.
TEST_F(RepairJournal, ASaveMadeWithTheSettingOffIsNotHiddenFromTheJournal) {
    OpenSample();
    JournalSetting()->trigger();
    ToggleAndSave(3);
    JournalSetting()->trigger();
    ToggleAndSave(4); // unseen by the journal
    JournalSetting()->trigger();
    const Bytes before = test::ReadFileBytes(Path);
    ToggleAndSave(5);
    ASSERT_FALSE(Dialogs.Shown.empty());
    EXPECT_TRUE(Dialogs.Shown.back().contains("could no longer undo its writes"))
        << Dialogs.Shown.back().toStdString();
    EXPECT_EQ(test::ReadFileBytes(Path), before);
}
