/*
 * Drives the main window end to end through its commands and a scripted dialogs object. It covers
 * opening and closing databases, the page list with its filters, relation choice and sorting, page
 * editors, and the save questions asked before changes are written or dropped. It also covers page
 * copy, goto, and large or locked files. Each test writes small databases with TDbBuilder into a
 * temporary folder and reads the file back to check which bytes reached the disk. Answers are
 * queued in Dialogs before the command that asks for them, and the texts shown collect in
 * Dialogs.Shown. Several tests build a TfrmMain of their own so that each case starts from a fresh
 * window.
 */
#include "editors/U_fm_HexEditor.h"
#include "editors/uHexEditor.h"
#include "widgets/HexMenu.h"
#include "widgets/hexeditor.h"
#include "platform/Errors.h"
#include "platform/Settings.h"
#include "shell/uMain.h"
#include "support/DbBuilder.h"
#include "support/ScriptedDialogs.h"
#include "widgets/GridView.h"

#include <QApplication>
#include <QComboBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <unistd.h>

using namespace morvane;
using namespace morvane::ui;
using test::Bytes;
using test::TDbBuilder;

namespace {

// The fixture holds one main window with in-memory settings. Its helpers build the sample
// database, read the page list, and reach raw page editors and their hex views.
class MainWindow : public testing::Test {
  protected:
    MainWindow() : Window(Settings) {}

    // page: 0 header, 1 PIP, 2 data r12, 3 index root r12, 4 data r12, 5 type 0, 6 type 200,
    // 7 data r30, 8 TIP, 9 type 10
    std::string Sample(const std::string& name = "db.fdb") {
        TDbBuilder b(1024);
        b.Typed(1, 2)
            .Data(2, 12, 0, {})
            .IndexRoot(3, 12)
            .Data(4, 12, 1, {})
            .Typed(6, 200)
            .Data(7, 30, 0, {})
            .Typed(8, 3)
            .Typed(9, 10);
        // Byte 1000 of page p is 0xA0 + p, so each page can be recognised on disk and in an
        // editor; page 9, for example, carries 0xA9.
        for (int p = 0; p < 10; ++p)
            b.Page(p)[1000] = static_cast<uint8_t>(0xA0 + p);
        return b.Write(Dir.File(name));
    }
    // The assertion stops the test when the file did not open.
    void Open(const std::string& path) {
        Window.OpenFlow(QString::fromStdString(path));
        ASSERT_TRUE(Window.GetManager() && Window.GetManager()->IsOpen());
    }
    // Reads one column of every row now in the list, in display order.
    std::vector<QString> Column(int column) {
        std::vector<QString> out;
        for (int r = 0; r < Window.PageList()->RowCount(); ++r)
            out.push_back(Window.PageList()->CellText(column, r));
        return out;
    }
    // The page numbers now listed, in display order.
    std::vector<int> Pages() {
        std::vector<int> out;
        for (const QString& s : Column(0))
            out.push_back(s.toInt());
        return out;
    }
    // Returns the editor cast to the raw page editor. The result is null, and the check fails,
    // when the page opened some other editor or none.
    editors::THexEditor* OpenRaw(int page) {
        auto* e = dynamic_cast<editors::THexEditor*>(Window.GetManager()->OpenPageEditor(page));
        EXPECT_NE(e, nullptr);
        return e;
    }
    hexview::THexEditor* ViewOf(editors::THexEditor* e) { return e->Window()->MainHexEditor; }
    // Assumes 1024-byte pages: page 5 is bytes 5120 to 6143 of the file.
    Bytes PageOnDisk(const std::string& path, int page) {
        const Bytes all = test::ReadFileBytes(path);
        return Bytes(all.begin() + page * 1024, all.begin() + (page + 1) * 1024);
    }
    int WindowCount() { return static_cast<int>(Window.Workspace()->subWindowList().size()); }
    // The form's parent widget is the MDI subwindow. Closing it runs the editor's save question
    // through Dialogs, and processing events lets the close finish before the caller counts
    // windows.
    void CloseEditorWindow(editors::THexEditor* e) {
        auto* sub = qobject_cast<QMdiSubWindow*>(e->Window()->parentWidget());
        sub->close();
        QApplication::processEvents();
    }

    // Members are built in declaration order, so Settings exists before Window takes it in its
    // constructor, and Window, declared last, is destroyed first.
    test::TTempDir Dir;
    TMemorySettings Settings;
    test::TScriptedDialogs Dialogs;
    TfrmMain Window;
};

} // namespace

// Before any database is open, the eleven type filter buttons are disabled yet checked, each with
// a Tag equal to its index.
TEST_F(MainWindow, StartsClosedAndOpensIntoTheOpenLook) {
    EXPECT_EQ(Window.windowTitle(), " Morvane Viewer 1.0.2");
    EXPECT_TRUE(Window.LeftPanel()->isHidden());
    EXPECT_FALSE(Window.SaveAllButton()->isEnabled());
    for (int c = 0; c <= 10; ++c) {
        EXPECT_FALSE(Window.FilterButton(c)->isEnabled());
        EXPECT_TRUE(Window.FilterButton(c)->isChecked());
        EXPECT_EQ(Window.FilterButton(c)->property("Tag").toInt(), c);
    }
    EXPECT_EQ(Window.FilterButton(9)->toolTip(), "Generators Page");
    const std::string path = Sample();
    Dialogs.FileToOpen = QString::fromStdString(path);
    // OpenCommand takes the path from the scripted file dialog, which also records the filter
    // string it was offered.
    Window.OpenCommand();
    ASSERT_TRUE(Window.GetManager()->IsOpen());
    EXPECT_EQ(Dialogs.LastFilter, "All known databases (*.gdb *.ib *.fdb);;All files (*.*)");
    EXPECT_EQ(Window.windowTitle(), QString::fromStdString(" Morvane Viewer 1.0.2 - < " + path + " >"));
    EXPECT_FALSE(Window.LeftPanel()->isHidden());
    EXPECT_EQ(Window.PageList()->RowCount(), 10);
    EXPECT_EQ(Window.PageList()->CellText(1, 9), "Write ahead log information");
    QStringList relations;
    for (int i = 0; i < Window.RelationChoice()->count(); ++i)
        relations << Window.RelationChoice()->itemText(i);
    // After "All Pages" the list holds 12 and 30, the two relations that Sample gives data pages.
    EXPECT_EQ(relations, (QStringList{"All Pages", "12", "30"}));
    for (int c = 0; c <= 10; ++c)
        EXPECT_TRUE(Window.FilterButton(c)->isEnabled() && Window.FilterButton(c)->isChecked());

    // Closing returns the window to its starting look without a question, since nothing was
    // changed.
    Window.CloseCommand();
    EXPECT_EQ(Window.GetManager(), nullptr);
    EXPECT_EQ(Window.windowTitle(), " Morvane Viewer 1.0.2");
    EXPECT_TRUE(Window.LeftPanel()->isHidden());
    EXPECT_EQ(Window.RelationChoice()->count(), 0);
    EXPECT_FALSE(Window.FilterButton(3)->isEnabled());
    EXPECT_TRUE(Dialogs.Shown.empty());
}

// Opening page 4 twice returns the same editor and keeps one page buffer and one window.
TEST_F(MainWindow, SamePageOpenedTwiceGivesOneEditorAndOneBuffer) {
    Open(Sample());
    TManager& m = *Window.GetManager();
    editors::TAbstractEditor* first = m.OpenPageEditor(4);
    editors::TAbstractEditor* second = m.OpenPageEditor(4);
    EXPECT_EQ(first, second);
    EXPECT_EQ(m.Editors().size(), 1u);
    EXPECT_EQ(m.File().Buffers().size(), 1u);
    EXPECT_EQ(WindowCount(), 1);
    EXPECT_EQ(m.GetCurrentPage(), 4);
    EXPECT_EQ(first->Form()->windowTitle(), " Data page #4 ");
}

// Pages of type 0, 200 and 10 open in the raw editor. Byte 1000 shows that the right page was
// loaded, and every view shares the main window's hex menu.
TEST_F(MainWindow, UndefinedAndLogPagesOpenInTheRawPageEditor) {
    Open(Sample());
    for (int page : {5, 6, 9}) {
        auto* e = OpenRaw(page);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(ViewOf(e)->Model().DataSize(), 1024);
        EXPECT_EQ(ViewOf(e)->Model().ByteAt(1000), 0xA0 + page);
        EXPECT_EQ(ViewOf(e)->objectName(), "MainHexEditor");
        EXPECT_EQ(ViewOf(e)->PopupMenu(), static_cast<QMenu*>(Window.HexMenu()));
    }
    // Page 6 is already open, and its editor's title names the undefined type.
    EXPECT_EQ(OpenRaw(6)->Form()->windowTitle(), " Undefined types #6 ");
}

// A raw page editor whose view cannot be built (its working copy cannot be made) holds nothing
// afterwards: every way of closing the database stays safe.
TEST_F(MainWindow, ARawEditorThatFailedToOpenLeavesNoBufferBehind) {
    const std::string path = Sample();
    const Bytes before = test::ReadFileBytes(path);
    const std::string other = Sample("other.fdb");
    struct Case {
        const char* Name;
        std::function<void(TfrmMain&)> Close;
    } cases[] = {
        {"close base", [](TfrmMain& w) { w.CloseCommand(); }},
        {"open another", [&](TfrmMain& w) { w.OpenFlow(QString::fromStdString(other)); }},
        {"save all, then exit",
         [&](TfrmMain& w) {
             w.SaveAllCommand();
             Dialogs.Answers = {TAnswer::Yes};
             w.ExitCommand();
         }},
        {"the window destroyed", [](TfrmMain&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Dialogs.Shown.clear();
        TfrmMain window(Settings);
        window.OpenFlow(QString::fromStdString(path));
        ASSERT_TRUE(window.GetManager() && window.GetManager()->IsOpen());
        TManager& m = *window.GetManager();
        // Page 6 opens normally first, so a working editor and its buffer stand beside the one
        // that fails.
        ASSERT_NE(m.OpenPageEditor(6), nullptr); // a sound editor beside the failed one
        const char* tmp = std::getenv("TMPDIR");
        const std::string savedTmp = tmp ? tmp : "";
        // With TMPDIR naming a folder where no file can be made, the raw editor's working copy
        // cannot be created. OpenPageEditor(5) then returns nullptr after showing one message.
        setenv("TMPDIR", "/proc/self", 1); // a directory where no file can be made
        EXPECT_EQ(m.OpenPageEditor(5), nullptr);
        // TMPDIR is put back at once, or unset if it was unset before, so the close paths and
        // later tests make working copies normally.
        tmp ? setenv("TMPDIR", savedTmp.c_str(), 1) : unsetenv("TMPDIR");
        EXPECT_EQ(Dialogs.Shown, (std::vector<QString>{"Error to open page!"}));
        ASSERT_EQ(m.Editors().size(), 1u);
        EXPECT_EQ(m.Editors()[0]->GetPage()->PageNumber(), 6);
        EXPECT_EQ(m.File().Buffers().size(), 1u);
        // No buffer for page 5 is left, so whichever close path follows sees only page 6.
        EXPECT_EQ(m.File().FindBuffer(5), nullptr);
        // Each case closes in its own way. The last case does nothing and lets the window be
        // destroyed at the end of the loop body.
        c.Close(window);
    }
    // None of the close paths wrote to the file.
    EXPECT_EQ(test::ReadFileBytes(path), before);
}

// The file reopened for reading only: every write of a page fails as a full or read-only disk would.
static void FailWrites(TManager& m, const std::string& path) {
    // The editors and page buffers stay as they are; only the file handle is reopened.
    m.File().Handle().Close();
    m.File().Handle().Open(path, true);
}

TEST_F(MainWindow, AFailedWriteKeepsTheChangesAndClosingAsksAgain) {
    const std::string path = Sample();
    Open(path);
    const Bytes before = test::ReadFileBytes(path);
    auto* e = OpenRaw(5);
    // "ab" writes 0xAB into byte 0 of page 5.
    QTest::keyClicks(ViewOf(e), "ab");
    FailWrites(*Window.GetManager(), path);

    Dialogs.Answers = {TAnswer::Yes};
    // Yes tries to save, the write fails with a system error message, and the window stays open
    // with its changes.
    CloseEditorWindow(e);
    ASSERT_EQ(WindowCount(), 1);
    EXPECT_TRUE(Dialogs.Shown.back().startsWith("System Error.  Code: "))
        << Dialogs.Shown.back().toStdString();
    EXPECT_TRUE(ViewOf(e)->Modified());
    EXPECT_EQ(ViewOf(e)->Model().ByteAt(0), 0xAB);

    Window.SaveAllCommand(); // fails the same way, and the button stays armed
    EXPECT_TRUE(Window.SaveAllButton()->isEnabled());
    EXPECT_TRUE(ViewOf(e)->Modified());

    Dialogs.Shown.clear();
    // Cancel at the repeated question keeps the window open, and the file still holds its original
    // bytes.
    Dialogs.Answers = {TAnswer::Cancel};
    CloseEditorWindow(e); // asked again
    EXPECT_EQ(Dialogs.Shown, (std::vector<QString>{"Save changes?"}));
    ASSERT_EQ(WindowCount(), 1);
    EXPECT_EQ(test::ReadFileBytes(path), before);

    // Reopened without the read-only flag, the file takes writes again, so Yes now saves and
    // closes.
    Window.GetManager()->File().Handle().Open(path); // the disk is writable again
    Dialogs.Answers = {TAnswer::Yes};
    CloseEditorWindow(e);
    EXPECT_EQ(WindowCount(), 0);
    EXPECT_EQ(PageOnDisk(path, 5)[0], 0xAB);
}

// Closing the database, opening another and leaving the program all ask once about the pages
// with unsaved changes: Yes saves them, No drops them, Cancel keeps everything open.
TEST_F(MainWindow, ChangedPagesAreAskedAboutOnceBeforeTheDatabaseCloses) {
    const std::string other = Sample("other.fdb");
    struct Path {
        const char* Name;
        std::function<void(TfrmMain&)> Run;
        std::vector<TAnswer> Before; // answers to questions asked ahead of ours
    } paths[] = {
        {"close base", [](TfrmMain& w) { w.CloseCommand(); }, {}},
        {"open another", [&](TfrmMain& w) { w.OpenFlow(QString::fromStdString(other)); }, {}},
        {"exit", [](TfrmMain& w) { w.ExitCommand(); }, {TAnswer::Yes}},
    };
    // Every close path runs with each of the three answers on a fresh file and window, nine runs
    // in all.
    for (const Path& path : paths) {
        for (const TAnswer answer : {TAnswer::Cancel, TAnswer::No, TAnswer::Yes}) {
            SCOPED_TRACE(std::string(path.Name) + " answered " + std::to_string(static_cast<int>(answer)));
            const std::string file = Sample();
            const Bytes before = test::ReadFileBytes(file);
            TfrmMain window(Settings);
            window.OpenFlow(QString::fromStdString(file));
            TManager& m = *window.GetManager();
            // Pages 9 and 5 are edited and page 6 is left alone. The single question lists only
            // the edited pages, in ascending order, although page 9 was opened first.
            for (int page : {9, 6, 5})
                m.OpenPageEditor(page);
            auto view = [&](int page) {
                for (editors::TAbstractEditor* e : m.Editors())
                    if (e->GetPage()->PageNumber() == page)
                        return static_cast<editors::THexEditor*>(e)->Window()->MainHexEditor;
                return static_cast<hexview::THexEditor*>(nullptr);
            };
            QTest::keyClicks(view(9), "11");
            QTest::keyClicks(view(5), "22");
            Dialogs.Shown.clear();
            // Answers to earlier questions, such as the exit confirmation, are queued ahead of the
            // one for the changed pages.
            Dialogs.Answers.assign(path.Before.begin(), path.Before.end());
            Dialogs.Answers.push_back(answer);
            path.Run(window);
            QApplication::processEvents();
            // Exactly one question about the changed pages follows whatever came before.
            ASSERT_EQ(Dialogs.Shown.size(), path.Before.size() + 1);
            EXPECT_EQ(Dialogs.Shown.back(), "Pages 5, 9 have unsaved changes. Save them?");
            const Bytes after = test::ReadFileBytes(file);
            // Cancel leaves the same manager open with all three windows and their changes, and
            // the window is no longer busy.
            if (answer == TAnswer::Cancel) {
                ASSERT_EQ(window.GetManager(), &m);
                EXPECT_TRUE(m.IsOpen());
                EXPECT_EQ(window.Workspace()->subWindowList().size(), 3);
                EXPECT_TRUE(view(5)->Modified() && view(9)->Modified());
                EXPECT_EQ(after, before);
                EXPECT_FALSE(window.Busy());
            } else {
                EXPECT_EQ(window.Workspace()->subWindowList().size(), 0);
                Bytes expected = before;
                if (answer == TAnswer::Yes) {
                    // Yes writes 0x22 at byte 0 of page 5, file offset 5120, and 0x11 at byte 0 of
                    // page 9, offset 9216. No leaves the file as it was.
                    expected[5 * 1024] = 0x22;
                    expected[9 * 1024] = 0x11;
                }
                EXPECT_EQ(after, expected);
            }
        }
    }
}

// Page(999) makes a 1000-page file. Only even values are allowed, so from 2 to 100 there are at
// most 50 changes, and with the final reset to 0 at most 51, within the bound of 52.
TEST_F(MainWindow, AThousandPageScanMovesTheBarOnlyAtEvenPercentages) {
    TDbBuilder b(1024);
    b.Page(999);
    const std::string path = b.Write(Dir.File("big.fdb"));
    std::vector<int> values;
    QObject::connect(Window.ProgressBar(), &QProgressBar::valueChanged, [&](int v) { values.push_back(v); });
    Open(path);
    ASSERT_FALSE(values.empty());
    EXPECT_LE(values.size(), 52u);
    for (int v : values)
        EXPECT_EQ(v % 2, 0) << v;
    EXPECT_EQ(values.front(), 2);
    EXPECT_EQ(values.back(), 0); // reset when the scan is over
    EXPECT_EQ(values[values.size() - 2], 100);
}

TEST_F(MainWindow, OpeningASecondDatabaseClosesTheFirstOnesWindows) {
    const std::string first = Sample("a.fdb");
    Open(first);
    auto* e = OpenRaw(5);
    QTest::keyClicks(ViewOf(e), "ff");
    ASSERT_TRUE(ViewOf(e)->Modified());
    // Page 6 is opened but not edited, so only page 5 is asked about.
    OpenRaw(6); // untouched: not asked about
    // A second database with 2048-byte pages and three pages, 0 to 2.
    TDbBuilder b(2048);
    b.Page(2);
    Dialogs.Answers = {TAnswer::No};
    // Opening it closes the first database. No drops the typed byte, and all windows go.
    Open(b.Write(Dir.File("b.fdb")));
    QApplication::processEvents();
    // One question for the changed pages, none from the windows themselves.
    EXPECT_EQ(Dialogs.Shown, (std::vector<QString>{"Page 5 has unsaved changes. Save it?"}));
    EXPECT_EQ(WindowCount(), 0);
    EXPECT_EQ(Window.PageList()->RowCount(), 3);
    EXPECT_EQ(PageOnDisk(first, 5)[0], 0); // the unsaved typing was dropped
}

// Clicking each of the eleven buttons unchecks every filter and empties the list.
TEST_F(MainWindow, FilterButtonsToggleTypesOfThePageList) {
    Open(Sample());
    for (int c = 0; c <= 10; ++c)
        QTest::mouseClick(Window.FilterButton(c), Qt::LeftButton);
    EXPECT_EQ(Window.PageList()->RowCount(), 0);
    for (int c = 0; c <= 10; ++c)
        EXPECT_FALSE(Window.FilterButton(c)->isChecked());
    // Filter 0 brings back pages 5 and 6, of types 0 and 200, and filter 10 adds page 9, of type
    // 10.
    QTest::mouseClick(Window.FilterButton(0), Qt::LeftButton);
    EXPECT_EQ(Pages(), (std::vector<int>{5, 6}));
    QTest::mouseClick(Window.FilterButton(10), Qt::LeftButton);
    EXPECT_EQ(Pages(), (std::vector<int>{5, 6, 9}));
}

TEST_F(MainWindow, RelationChoiceListsItsPagesAndAllPagesRestoresTheFilters) {
    Open(Sample());
    // Filter 1 is turned off first. Choosing relation 12 still lists its pages, while All Pages
    // restores the filters, so page 0 stays out of the list.
    QTest::mouseClick(Window.FilterButton(1), Qt::LeftButton);
    Window.RelationChoice()->setCurrentIndex(1);
    Window.RelationChosen(Window.RelationChoice()->currentText());
    EXPECT_EQ(Pages(), (std::vector<int>{2, 3, 4})); // its data pages and its index root
    EXPECT_TRUE(Window.PageList()->isEnabled());
    Window.RelationChoice()->setCurrentIndex(0);
    Window.RelationChosen("All Pages");
    EXPECT_EQ(Pages(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// A first click on the type column sorts by type, and a second click keeps that order instead of
// reversing it. A click on the page column restores page order.
TEST_F(MainWindow, HeaderClickSortsAscendingAndASecondClickKeepsTheOrder) {
    Open(Sample());
    Window.PageListHeaderClicked(1);
    const auto once = Pages();
    std::vector<int> types;
    for (int p : once)
        types.push_back(Window.GetManager()->Analyser()->PageTable().EntryType(p));
    EXPECT_TRUE(std::is_sorted(types.begin(), types.end()));
    Window.PageListHeaderClicked(1);
    EXPECT_EQ(Pages(), once);
    Window.PageListHeaderClicked(0);
    EXPECT_EQ(Pages(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// Relation 30 has only page 7, so the focused row 0 opens page 7.
TEST_F(MainWindow, DoubleClickOpensTheFocusedRowsPage) {
    Open(Sample());
    Window.RelationChoice()->setCurrentIndex(2);
    Window.RelationChosen("30");
    Window.PageList()->SetFocusedRow(0);
    Window.PageListDoubleClicked();
    ASSERT_EQ(Window.GetManager()->Editors().size(), 1u);
    EXPECT_EQ(Window.GetManager()->Editors()[0]->GetPage()->PageNumber(), 7);
}

// close() goes through the quit question: No keeps the database open and refuses the close.
TEST_F(MainWindow, ExitQuestionNoKeepsTheDatabaseOpen) {
    Open(Sample());
    Window.show();
    Dialogs.Answers = {TAnswer::No};
    EXPECT_FALSE(Window.close());
    ASSERT_EQ(Dialogs.Shown.size(), 1u);
    EXPECT_EQ(Dialogs.Shown[0], "Are you sure you wish to quit Morvane?");
    EXPECT_TRUE(Window.GetManager()->IsOpen());
    Dialogs.Answers = {TAnswer::Yes};
    EXPECT_TRUE(Window.close());
    EXPECT_EQ(Window.GetManager(), nullptr);
}

// Page(499) makes 500 pages. When the bar reaches 50 percent, close() is refused, with no question
// asked, while the scan runs.
TEST_F(MainWindow, TheCloseBoxDoesNothingWhileTheScanRuns) {
    TDbBuilder b(1024);
    b.Page(499);
    const std::string path = b.Write(Dir.File("big.fdb"));
    Window.show();
    int refusals = 0;
    QObject::connect(Window.ProgressBar(), &QProgressBar::valueChanged, [&](int v) {
        if (v == 50) refusals += Window.close() ? 0 : 1;
    });
    Open(path);
    EXPECT_EQ(refusals, 1);
    EXPECT_TRUE(Dialogs.Shown.empty()); // not even asked
    EXPECT_TRUE(Window.isVisible());
    // Yes is queued for the quit question so that the window can close at the end.
    Dialogs.Answers = {TAnswer::Yes};
    Window.close();
}

TEST_F(MainWindow, SaveQuestionNoDiscardsCancelKeepsYesWrites) {
    const std::string path = Sample();
    Open(path);
    auto* e = OpenRaw(5);
    QTest::keyClicks(ViewOf(e), "05"); // type byte 5: a data page
    // Cancel keeps the window and the typed byte.
    Dialogs.Answers = {TAnswer::Cancel};
    CloseEditorWindow(e);
    EXPECT_EQ(WindowCount(), 1);
    EXPECT_EQ(ViewOf(e)->Model().ByteAt(0), 0x05);
    // No closes the window, drops the editor and its buffer, and writes nothing.
    Dialogs.Answers = {TAnswer::No};
    CloseEditorWindow(e);
    EXPECT_EQ(WindowCount(), 0);
    EXPECT_TRUE(Window.GetManager()->Editors().empty());
    EXPECT_TRUE(Window.GetManager()->File().Buffers().empty());
    EXPECT_EQ(PageOnDisk(path, 5)[0], 0);

    e = OpenRaw(5);
    EXPECT_EQ(ViewOf(e)->Model().ByteAt(0), 0); // the file's bytes again
    QTest::keyClicks(ViewOf(e), "05");
    Dialogs.Answers = {TAnswer::Yes};
    CloseEditorWindow(e);
    // Yes writes 5 into byte 0, and the page list picks up the page's new type.
    EXPECT_EQ(PageOnDisk(path, 5)[0], 5);
    EXPECT_EQ(Window.PageList()->CellText(1, 5), "Data page");
    // One "Save changes?" for each of the three closes.
    EXPECT_EQ(Dialogs.Shown, (std::vector<QString>{"Save changes?", "Save changes?", "Save changes?"}));
}

// Save-all lights while something is unsaved: a key that changes nothing leaves it dark, a typed
// byte lights it, undoing that byte puts it out again.
TEST_F(MainWindow, SaveAllLightsOnlyWhileSomethingIsUnsaved) {
    const std::string path = Sample();
    Open(path);
    auto* e = OpenRaw(6);
    EXPECT_FALSE(Window.SaveAllButton()->isEnabled());
    // The right arrow and Escape change no byte, so save-all stays dark.
    QTest::keyClick(ViewOf(e), Qt::Key_Right);
    QTest::keyClick(ViewOf(e), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(Window.SaveAllButton()->isEnabled());
    QTest::keyClicks(ViewOf(e), "7");
    EXPECT_TRUE(Window.SaveAllButton()->isEnabled());
    // Ctrl+Z undoes the digit and Ctrl+Shift+Z redoes it, and the button follows each step.
    QTest::keyClick(ViewOf(e), Qt::Key_Z, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_FALSE(Window.SaveAllButton()->isEnabled());
    QTest::keyClick(ViewOf(e), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QApplication::processEvents();
    EXPECT_TRUE(Window.SaveAllButton()->isEnabled());
    // Clicking save-all writes the page and clears the view's modified state and its change marks.
    QTest::mouseClick(Window.SaveAllButton(), Qt::LeftButton);
    EXPECT_FALSE(Window.SaveAllButton()->isEnabled());
    EXPECT_EQ(PageOnDisk(path, 6)[0], 0xC7); // 200 with its low digit typed over
    EXPECT_FALSE(ViewOf(e)->Modified());
    EXPECT_EQ(ViewOf(e)->Model().MarkCount(), 0u);

    // Closing an editor with nothing to save leaves save-all dark.
    QTest::keyClick(ViewOf(e), Qt::Key_Escape);
    CloseEditorWindow(e);
    QApplication::processEvents();
    EXPECT_FALSE(Window.SaveAllButton()->isEnabled());
}

// Ctrl+Delete removes byte 0, leaving 1023 bytes. The save writes them from the start of the page,
// so every byte moves down by one and the page's last byte on disk keeps its old value.
TEST_F(MainWindow, CtrlDeleteOnTheFirstByteThenSaveShiftsThePageDown) {
    const std::string path = Sample();
    const Bytes before = PageOnDisk(path, 9);
    Open(path);
    auto* e = OpenRaw(9);
    QTest::keyClick(ViewOf(e), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(ViewOf(e)->Model().DataSize(), 1023);
    e->SavePage();
    const Bytes after = PageOnDisk(path, 9);
    for (int i = 0; i < 1023; ++i)
        ASSERT_EQ(after[i], before[i + 1]) << i;
    EXPECT_EQ(after[1023], before[1023]);
}

TEST_F(MainWindow, AWindowClosedUntouchedAsksAndWritesNothing) {
    const std::string path = Sample();
    Open(path);
    // The file's modification time is kept to show that no write took place at all, not merely a
    // write of equal bytes.
    const auto stamp = std::filesystem::last_write_time(path);
    const Bytes before = test::ReadFileBytes(path);
    auto* e = OpenRaw(6);
    QTest::keyClick(ViewOf(e), Qt::Key_Down);
    QTest::keyClicks(ViewOf(e), "0"); // the same digit: no change
    CloseEditorWindow(e);
    EXPECT_TRUE(Dialogs.Shown.empty());
    EXPECT_EQ(test::ReadFileBytes(path), before);
    EXPECT_EQ(std::filesystem::last_write_time(path), stamp);
    Window.CloseCommand();
    EXPECT_EQ(test::ReadFileBytes(path), before);
}

TEST_F(MainWindow, AViewThatCannotGiveItsBytesBackFailsTheSaveAndWritesNothing) {
    const std::string path = Sample();
    Open(path);
    auto* e = OpenRaw(5);
    QTest::keyClicks(ViewOf(e), "ab");
    // Take the working copy's file away from under the view.
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // Each open descriptor is read through /proc/self/fd and closed when its link target
        // contains "morvane-hex-".
        if (std::filesystem::read_symlink(fd.path(), ec).string().find("morvane-hex-") != std::string::npos)
            ::close(std::stoi(fd.path().filename().string()));
    }
    // The save throws EError, and neither the file nor the page buffer receives any byte.
    EXPECT_THROW(e->SavePage(), EError);
    EXPECT_EQ(PageOnDisk(path, 5)[0], 0);
    EXPECT_TRUE(ViewOf(e)->Modified());
    EXPECT_EQ(e->GetPage()->Data().Memory()[0], 0); // the buffer was not touched either
    Dialogs.Answers = {TAnswer::Yes};               // the failed save keeps the window open
    CloseEditorWindow(e);
    EXPECT_EQ(WindowCount(), 1);
    // Only the first 38 characters of the message are compared.
    EXPECT_EQ(Dialogs.Shown.back().left(38), "The page's bytes could not be taken fr");
    Dialogs.Answers = {TAnswer::No};
    // No at the final question drops the change, so page 5 stays zero on disk.
    Window.CloseCommand();
    EXPECT_EQ(PageOnDisk(path, 5)[0], 0);
}

TEST_F(MainWindow, FailedOpensShowTheirMessageAndLeaveTheWindowUsable) {
    // The opener does not accept this database at first. The window asks once for a page size,
    // then reports the file as invalid and stays in its closed look.
    TDbBuilder bad(1024, 0x800C);
    bad.Put16(0, 16, 0).Page(3);
    const std::string path = bad.Write(Dir.File("bad.fdb"));
    Window.OpenFlow(QString::fromStdString(path));
    EXPECT_EQ(Dialogs.PageSizeAsked, 1);
    ASSERT_EQ(Dialogs.Shown.size(), 1u);
    EXPECT_EQ(Dialogs.Shown[0], "It seems that file is not valid database!");
    EXPECT_TRUE(Window.LeftPanel()->isHidden());
    EXPECT_FALSE(Window.Busy());

    // With 1024 given as the page size, the same file opens and lists pages 0 to 3.
    Dialogs.PageSizeAnswer = 1024;
    Open(path);
    EXPECT_EQ(Window.PageList()->RowCount(), 4);

    // A missing file shows nothing more and leaves no database open.
    Window.OpenFlow(QString::fromStdString(Dir.File("missing.fdb"))); // nothing, no message
    EXPECT_EQ(Dialogs.Shown.size(), 1u);
    EXPECT_FALSE(Window.GetManager()->IsOpen());
}

// The grid asks its callback for cell text only when it paints or is queried, so two million rows
// scrolled to the bottom cost fewer than 2000 calls.
TEST(GridView, TwoMillionRowsAskOnlyForWhatIsPainted) {
    TGridView grid;
    grid.SetColumns({{"Page", 55}, {"Types", 145}});
    long asked = 0;
    grid.SetCellText([&](int column, int row) {
        ++asked;
        return QString("%1:%2").arg(column).arg(row);
    });
    grid.resize(300, 400);
    grid.show();
    grid.SetRowCount(2'000'000);
    grid.scrollToBottom();
    grid.viewport()->repaint();
    QApplication::processEvents();
    EXPECT_EQ(grid.RowCount(), 2'000'000);
    EXPECT_LT(asked, 2000);
    // The last row can take the focus, and its text comes from the callback: column 1, row
    // 1999999.
    grid.SetFocusedRow(1'999'999);
    EXPECT_EQ(grid.FocusedRow(), 1'999'999);
    EXPECT_EQ(grid.CellText(1, 1'999'999), "1:1999999");
}

TEST_F(MainWindow, TheBundledSampleOpensAndShowsARawPage) {
    Window.resize(1100, 720);
    Window.show();
    Open(test::SampleCopy(Dir));
    EXPECT_GT(Window.PageList()->RowCount(), 100);
    EXPECT_EQ(Window.PageList()->CellText(1, 0), "Database header page");
    auto* e = OpenRaw(2);
    ASSERT_NE(e, nullptr);
    QTest::keyClicks(ViewOf(e), "ff");
    EXPECT_TRUE(ViewOf(e)->Modified());
    QApplication::processEvents();
    if (const char* dir = std::getenv("MORVANE_SCREENSHOT_DIR"))
        Window.grab().save(QString::fromLocal8Bit(dir) + "/main-window.png");
    Dialogs.Answers = {TAnswer::No};
    Window.CloseCommand(); // unsaved typing is dropped: the sample stays as it is
    // The unsaved page is named in the single close question, and No keeps the copy's bytes as
    // they were.
    EXPECT_EQ(Dialogs.Shown, (std::vector<QString>{"Page 2 has unsaved changes. Save it?"}));
}

TEST_F(MainWindow, GotoFocusesTheRowAndOpensThePage) {
    Open(Sample());
    EXPECT_TRUE(Window.GotoButton()->isEnabled());
    Dialogs.GotoAnswer = "0";
    Window.GotoCommand();
    // The limit handed to the dialog matches pages 0 to 9.
    EXPECT_EQ(Dialogs.GotoLimit, 10);
    EXPECT_EQ(Window.PageList()->FocusedRow(), 0);
    ASSERT_EQ(Window.GetManager()->Editors().size(), 1u);
    EXPECT_EQ(Window.GetManager()->Editors()[0]->GetPage()->PageNumber(), 0);
    // Empty, non-numeric and negative answers open nothing.
    for (const char* nothing : {"", "abc", "-3"}) {
        Dialogs.GotoAnswer = nothing;
        Window.GotoCommand();
    }
    EXPECT_EQ(Window.GetManager()->Editors().size(), 1u);
    Window.CloseCommand();
    // With no database, Goto is disabled.
    EXPECT_FALSE(Window.GotoButton()->isEnabled());
}

// A number past the end (the goto dialog closed by its close box skips its own check) opens no
// page of zeros, and so no save can grow the file to reach it.
TEST_F(MainWindow, PagesPastTheEndAreRefusedAndTheFileKeepsItsSize) {
    const std::string path = Sample();
    Open(path);
    const Bytes before = test::ReadFileBytes(path);
    // Both numbers lie past page 9. Each is refused with a message naming the valid range, and no
    // editor opens.
    for (const char* number : {"10", "100000"}) {
        Dialogs.GotoAnswer = number;
        Window.GotoCommand();
        EXPECT_EQ(Dialogs.Shown.back(),
                  QString("Page %1 is not in the file: its pages are 0 to 9.").arg(number));
        EXPECT_TRUE(Window.GetManager()->Editors().empty());
    }
    EXPECT_EQ(Dialogs.Shown.size(), 2u);
    // Called directly, OpenPageEditor throws EError for numbers past the end, for -1 and for
    // INT32_MAX. ADD_FAILURE marks a call that returned instead.
    for (int32_t n : {10, 100000, -1, INT32_MAX}) {
        try {
            Window.GetManager()->OpenPageEditor(n);
            ADD_FAILURE() << n;
        } catch (const EError& e) {
            EXPECT_NE(std::string(e.what()).find("is not in the file"), std::string::npos) << e.what();
        }
    }
    // No buffer was made, so SaveAll has nothing to write and the file keeps its size and rows.
    EXPECT_TRUE(Window.GetManager()->File().Buffers().empty());
    Window.SaveAllCommand();
    EXPECT_EQ(test::ReadFileBytes(path), before);
    EXPECT_EQ(Window.PageList()->RowCount(), 10);

    Dialogs.GotoAnswer = "9"; // the last page still opens
    Window.GotoCommand();
    ASSERT_EQ(Window.GetManager()->Editors().size(), 1u);
    EXPECT_EQ(Window.GetManager()->Editors()[0]->GetPage()->PageNumber(), 9);
}

TEST_F(MainWindow, CopyPageCopiesOverTargetsAndGrowsTheFile) {
    const std::string path = Sample();
    Open(path);
    // Copy page takes the active editor's page as its source. With no editor window open, no
    // dialog is shown.
    Window.CopyPageCommand(); // no child window: nothing
    EXPECT_TRUE(Dialogs.CopySourceShown.isEmpty());
    OpenRaw(9);
    struct Case {
        QString Target;
        std::vector<int> Written;
    } cases[] = {{"-", {}}, {"7-", {}}, {"6-5", {}}, {"5", {5}}, {"6-8", {6, 7, 8}}};
    for (const Case& c : cases) {
        const Bytes before = test::ReadFileBytes(path);
        Dialogs.CopyAnswer = TDialogs::TCopyRequest{"9", c.Target};
        // Yes is queued only when a copy is expected. An empty queue afterwards shows that the
        // question was asked exactly then.
        if (!c.Written.empty()) Dialogs.Answers.push_back(TAnswer::Yes); // the bytes shown, then asked
        Window.CopyPageCommand();
        EXPECT_TRUE(Dialogs.Answers.empty()) << "asked only when something is copied";
        EXPECT_EQ(Dialogs.CopySourceShown, "9");
        for (int p = 0; p < 10; ++p) {
            const bool written = std::find(c.Written.begin(), c.Written.end(), p) != c.Written.end();
            // Page 9 carries 0xA9 at byte 1000, so copied pages show 0xA9 there and every other
            // page keeps its own value.
            EXPECT_EQ(PageOnDisk(path, p)[1000],
                      written ? 0xA9 : before[static_cast<size_t>(p * 1024 + 1000)])
                << c.Target.toStdString() << " page " << p;
        }
    }
    // Target 12 lies past page 9, so the file grows to 13 pages of 1024 bytes. Page 12 receives
    // page 9's bytes, whose byte 0 holds its type, 10.
    Dialogs.CopyAnswer = TDialogs::TCopyRequest{"9", "12"};
    Dialogs.Answers.push_back(TAnswer::Yes);
    Window.CopyPageCommand();
    EXPECT_EQ(test::ReadFileBytes(path).size(), 13u * 1024u);
    EXPECT_EQ(Window.PageList()->RowCount(), 13);
    EXPECT_EQ(PageOnDisk(path, 12)[0], 10);

    Dialogs.CopyAnswer = TDialogs::TCopyRequest{"nine", "3"};
    Window.CopyPageCommand();
    EXPECT_EQ(Dialogs.Shown.back(), "'nine' is not a valid integer value");
    // std::nullopt stands for the Cancel button, and nothing is written.
    Dialogs.CopyAnswer = std::nullopt; // Cancel
    const Bytes before = test::ReadFileBytes(path);
    Window.CopyPageCommand();
    EXPECT_EQ(test::ReadFileBytes(path), before);
}

#include "shell/uCopyPage.h"
#include "shell/uGoto.h"
#include "shell/uPageSize.h"

#include <QComboBox>
#include <QLineEdit>

TEST_F(MainWindow, SmallDialogsCheckAndKeepTheirFields) {
    TfrmPageSize pageSize;
    EXPECT_EQ(pageSize.windowTitle(), "Set Page size");
    EXPECT_EQ(pageSize.PageSizes()->count(), 6);
    EXPECT_EQ(pageSize.PageSizes()->currentText(), "1024");
    EXPECT_FALSE(pageSize.PageSizes()->isEditable());
    pageSize.PageSizes()->setCurrentIndex(5); // Firebird 4 and 5 have 32 KiB pages
    EXPECT_EQ(pageSize.ChosenPageSize(), 32768);

    TfrmGoto jump(10);
    EXPECT_EQ(jump.windowTitle(), "Jump to page");
    // The dialog's limit is 10, so "10" is refused like text, empty and negative input. Each shows
    // the message and leaves the dialog rejected.
    for (const char* bad : {"abc", "", "-1", "10"}) {
        jump.edtPageNum->setText(bad);
        jump.Ok();
        EXPECT_EQ(jump.result(), QDialog::Rejected) << bad;
        EXPECT_EQ(Dialogs.Shown.back(), "Page not found!");
    }
    jump.edtPageNum->setText("9");
    jump.Ok();
    EXPECT_EQ(jump.result(), QDialog::Accepted);
    jump.edtPageNum->setText("3");
    // Cancel clears the field.
    jump.Cancel();
    EXPECT_EQ(jump.edtPageNum->text(), "");

    // The copy dialog starts with source 0 and target "-".
    TfrmCopyPage copy;
    EXPECT_EQ(copy.windowTitle(), "Copy page");
    EXPECT_EQ(copy.edtSource->text(), "0");
    EXPECT_EQ(copy.edtTarget->text(), "-");
}

// The current page follows the active editor window, and the copy tool offers that page as its
// source.
TEST_F(MainWindow, ActivatingAnEditorWindowMakesItsPageTheCurrentPage) {
    Open(Sample());
    Window.show();
    auto* first = OpenRaw(5);
    OpenRaw(6);
    EXPECT_EQ(Window.GetManager()->GetCurrentPage(), 6);
    Window.Workspace()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(first->Window()->parentWidget()));
    EXPECT_EQ(Window.GetManager()->GetCurrentPage(), 5);
    Dialogs.CopyAnswer = std::nullopt;
    Window.CopyPageCommand();
    EXPECT_EQ(Dialogs.CopySourceShown, "5"); // the copy tool offers it as its source
}

// ------------------------------------------------------------------------------------------------
#include "records/Extractor.h"

#include <chrono>

// The window at once on a large file: the bundled sample followed by 4 GiB of pages never written.
// The list shows the pages classified so far while the scan goes on; a page opens, the filters
// work and a relation's rows are read before it ends; closing stops it.
TEST_F(MainWindow, ALargeFileIsUsableWhileItsPagesAreClassified) {
    const std::string path = Dir.File("large.fdb");
    std::filesystem::copy_file(MORVANE_SOURCE_DIR "/samples/sample.fdb", path);
    // resize_file adds 4 GiB (4 << 30 bytes) past the sample's pages without writing them.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) + (uint64_t(4) << 30));
    const auto start = std::chrono::steady_clock::now();
    Open(path);
    const auto opened = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(Window.GetManager()->IsOpen());
    TAnalyser& a = *Window.GetManager()->Analyser();
    // The open must return within 3 seconds while classification is still running, with at least
    // the database's own pages classified.
    ASSERT_TRUE(a.Scanning()) << "a million pages classified while the window opened";
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(opened).count(), 3000);
    EXPECT_GE(a.PagesClassified(), 280); // the database's own pages, at least
    EXPECT_GT(Window.GetManager()->VisibleCount(), 0u);
    // The page column is wide enough for the file's largest page number.
    const int margin = Window.PageList()->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
    // The page column must fit the last page number plus the focus frame margin on both sides.
    EXPECT_GE(Window.PageList()->columnWidth(0),
              Window.PageList()->fontMetrics().horizontalAdvance(QString::number(a.PageCount() - 1)) + 2 * margin);

    editors::TAbstractEditor* e = Window.GetManager()->OpenPageEditor(5); // a data page
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->Form(), nullptr);
    // A page editor, a filter change and a relation extraction all work before the scan ends, and
    // the Scanning check after them shows that none of them waited for it.
    Window.GetManager()->ToggleTypeFilter(0); // undefined pages out of the list
    TDatabaseRecords db(a);
    const auto relation = db.FindRelation("CUSTOMERS");
    ASSERT_TRUE(relation);
    TRelationExtractor x(db, *relation);
    int64_t rows = 0;
    x.Run([&](const TRowVersion&, const TExtractedRow&) { ++rows; });
    EXPECT_GT(rows, 0);
    EXPECT_TRUE(a.Scanning()) << "something waited for every page";
    if (const char* dir = std::getenv("MORVANE_SCREENSHOT_DIR")) {
        Window.resize(1280, 800);
        Window.show();
        for (int i = 0; i < 10; ++i) {
            QTest::qWait(60);
        }
        Window.grab().save(QString::fromLocal8Bit(dir) + "/large-file-scanning.png");
    }

    // Closing must stop the scan within one second.
    const auto closing = std::chrono::steady_clock::now();
    Window.CloseCommand();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closing)
                  .count(),
              1000);
    EXPECT_FALSE(Window.GetManager() && Window.GetManager()->IsOpen());
}

#include "support/FileHolder.h"

// A database another process holds open and locked: the opening says so, and a save asks first;
// No writes nothing and keeps the changes.
TEST_F(MainWindow, ADatabaseAnotherProcessHoldsIsWrittenOnlyWhenTheUserSaysSo) {
    const std::string path = Sample();
    // THolder keeps the file open and locked from another process, and Ready reports that it does.
    test::THolder holder(path);
    ASSERT_TRUE(holder.Ready());
    Open(path);
    ASSERT_FALSE(Dialogs.Shown.empty());
    EXPECT_TRUE(Dialogs.Shown.front().contains(QString("is open in process %1").arg(holder.Pid())))
        << Dialogs.Shown.front().toStdString();
    Dialogs.Shown.clear();
    const Bytes before = test::ReadFileBytes(path);
    auto* e = OpenRaw(5);
    QTest::keyClicks(ViewOf(e), "05");
    Dialogs.Answers = {TAnswer::Yes, TAnswer::No}; // save it? yes; write although it is held? no
    CloseEditorWindow(e);
    EXPECT_EQ(test::ReadFileBytes(path), before);
    ASSERT_GE(Dialogs.Shown.size(), 3u);
    // The second question asks whether to write although the file is held. No ends with a message,
    // and no byte is written.
    EXPECT_TRUE(Dialogs.Shown[1].contains("Write page 5 all the same?")) << Dialogs.Shown[1].toStdString();
    EXPECT_TRUE(Dialogs.Shown[2].contains("Nothing was written")) << Dialogs.Shown[2].toStdString();
    EXPECT_TRUE(ViewOf(e)->Modified());
    // Answering Yes to both questions writes 0x05 into page 5's first byte.
    Dialogs.Answers = {TAnswer::Yes, TAnswer::Yes};
    CloseEditorWindow(e);
    EXPECT_EQ(test::ReadFileBytes(path)[5 * 1024], 0x05);
}
