// The keyboard throughout the window: save, undo and redo, the unsaved mark in a window's title,
// Goto, closing and cycling the editor windows, and where the focus starts.

#include "editors/uHexEditor.h"
#include "editors/uPPEditor.h"
#include "editors/ufmPPEditor.h"
#include "shell/uMain.h"
#include "support/EditorFixture.h"
#include "widgets/GridView.h"
#include "widgets/HexTools.h"
#include "widgets/hexeditor.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::ui;
using test::Bytes;
using test::TDbBuilder;

namespace {

// The fixture builds a four-page database, opens it and shows the main window as the active
// window, so key events follow real focus.
class Keyboard : public test::TEditorFixture {
  protected:
    void SetUp() override {
        TDbBuilder b(1024);
        // Page 1 is typed 4 and opens in the pointer page editor. Its 16-bit value 40 at offset 26
        // is what the relation box shows, and the 32-bit value 5 at offset 32 is what the Find
        // test looks for.
        b.Typed(1, 4).Put16(1, 24, 1).Put16(1, 26, 40).Put32(1, 32, 5);
        b.Typed(2, 3); // a page kind the raw editor shows
        b.Typed(3, 7).Put16(3, 28, 40);
        Open(b);
        Window.show();
        Window.activateWindow();
        // Activation is required because the focus checks below depend on it, and the assertion
        // ends the test if the window does not become active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
    }
    // Keys go where the focus is, as a user's would.
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // With no focused widget the key goes to the main window, so window-wide shortcuts still
        // fire.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &Window;
        QTest::keyClick(target, static_cast<Qt::Key>(key), mods);
        // Processing events lets queued updates, such as title marks and button states, land
        // before the next check.
        QApplication::processEvents();
    }
    void Type(const char* text) {
        // Unlike Key there is no fallback: a widget must already hold the focus.
        QTest::keyClicks(QApplication::focusWidget(), text);
        QApplication::processEvents();
    }
    QMdiSubWindow* Active() { return Window.Workspace()->activeSubWindow(); }
};

} // namespace

// Only visible tool buttons that have an object name are required to have a tooltip.
TEST_F(Keyboard, FocusStartsInThePageListAndEveryToolButtonSaysWhatItDoes) {
    EXPECT_EQ(QApplication::focusWidget(), Window.PageList());
    EXPECT_EQ(Window.PageList()->FocusedRow(), 0);
    for (QToolButton* b : Window.findChild<QToolBar*>("ToolBar1")->findChildren<QToolButton*>()) {
        if (!b->isVisibleTo(&Window) || b->objectName().isEmpty()) continue;
        EXPECT_FALSE(b->toolTip().isEmpty()) << b->objectName().toStdString();
    }
}

// The rescue done with keys alone: Goto a page, mend a byte, undo a slip, save, close.
TEST_F(Keyboard, GotoTypeUndoSaveAndCloseWithTheKeyboard) {
    Dialogs.GotoAnswer = "1";
    Key(Qt::Key_G, Qt::ControlModifier);
    // The limit handed to the dialog matches the four pages, 0 to 3, of the fixture's database.
    ASSERT_EQ(Dialogs.GotoLimit, 4); // the Goto dialog was asked
    auto* pp = dynamic_cast<editors::TPPEditor*>(M().Editors().back());
    ASSERT_NE(pp, nullptr);
    EXPECT_EQ(Active()->widget(), pp->Form());
    const QString caption = pp->Form()->windowTitle();
    EXPECT_FALSE(caption.endsWith("*"));

    hexview::THexEditor* view = pp->Window()->PointerHexEditor();
    pp->Window()->Tabs()->setCurrentIndex(1);
    view->setFocus();
    view->SetSelStart(26);
    // "2B" overwrites byte 26, the low byte of the relation value 40, giving 0x2B = 43. The high
    // byte at 27 stays 0.
    Type("2B");
    EXPECT_EQ(pp->Window()->edtRelation->text(), "43");
    EXPECT_EQ(pp->Form()->windowTitle(), caption + "*");
    EXPECT_TRUE(Window.SaveAllButton()->isEnabled());
    // Undoing back to the saved bytes removes the star and darkens save-all. Ctrl+Y then brings 43
    // back.
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(pp->Window()->edtRelation->text(), "40");
    EXPECT_EQ(pp->Form()->windowTitle(), caption);
    EXPECT_FALSE(Window.SaveAllButton()->isEnabled()); // nothing unsaved any more
    Key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(pp->Window()->edtRelation->text(), "43");

    const Bytes before = PageOnDisk(1);
    // Ctrl+S writes the page, and only byte 26 differs from what was on disk.
    Key(Qt::Key_S, Qt::ControlModifier);
    Bytes expected = before;
    expected[26] = 0x2B;
    EXPECT_EQ(PageOnDisk(1), expected);
    EXPECT_EQ(pp->Form()->windowTitle(), caption);
    EXPECT_FALSE(Window.SaveAllButton()->isEnabled());
    Key(Qt::Key_S, Qt::ControlModifier); // nothing left: said, nothing written
    EXPECT_TRUE(Window.HintPanel()->toolTip().contains("nothing was written"))
        << Window.HintPanel()->toolTip().toStdString();

    // A box typed into marks the title too.
    pp->Window()->edtMin_space->setText("7");
    QApplication::processEvents();
    EXPECT_EQ(pp->Form()->windowTitle(), caption + "*");
    // Setting the box back to its saved value removes the mark again.
    pp->Window()->edtMin_space->setText("0");
    QApplication::processEvents();
    EXPECT_EQ(pp->Form()->windowTitle(), caption);

    // Everything is saved, so Ctrl+F4 closes the only editor without asking anything.
    Key(Qt::Key_F4, Qt::ControlModifier);
    EXPECT_TRUE(M().Editors().empty());
    EXPECT_TRUE(Dialogs.Shown.empty());
}

TEST_F(Keyboard, CtrlTabCyclesTheEditorWindowsAndCtrlF4ClosesTheActiveOne) {
    M().OpenPageEditor(1);
    M().OpenPageEditor(2);
    M().OpenPageEditor(3);
    QApplication::processEvents();
    ASSERT_EQ(Window.Workspace()->subWindowList().size(), 3);
    QMdiSubWindow* first = Active();
    std::set<QMdiSubWindow*> seen{first};
    for (int i = 0; i < 2; ++i) {
        // Two Ctrl+Tab presses from the first of three windows must visit the other two.
        Key(Qt::Key_Tab, Qt::ControlModifier);
        seen.insert(Active());
    }
    EXPECT_EQ(seen.size(), 3u); // every window in turn
    // A third press wraps round to the first window.
    Key(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(Active(), first);
    // Also with the caret in a hex view, which otherwise takes Tab for itself.
    auto* raw = dynamic_cast<editors::TEditorForm*>(Active()->widget());
    // This runs only when the now active window is a raw page editor with a hex view.
    if (raw && raw->PageHexView()) {
        raw->PageHexView()->setFocus();
        Key(Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_NE(Active(), first);
    }
    // Ctrl+F4 closes only the active window, leaving two.
    Key(Qt::Key_F4, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(Window.Workspace()->subWindowList().size(), 2);
}

// Find, go to an offset and the value inspector, all from the keyboard, on the hex view in use.
TEST_F(Keyboard, FindGoToOffsetAndInspectTheBytesAtTheCaret) {
    auto* pp = dynamic_cast<editors::TPPEditor*>(M().OpenPageEditor(1));
    ASSERT_NE(pp, nullptr);
    pp->Window()->Tabs()->setCurrentIndex(1);
    hexview::THexEditor* view = pp->Window()->PointerHexEditor();
    view->setFocus();
    QApplication::processEvents();
    hexview::THexSearchBar* bar = Window.SearchBar();

    // Ctrl+F shows the search bar and puts the focus in its find box.
    Key(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), bar->FindBox());
    // The 32-bit value 5, written as hex pairs, lies at offset 32, so the match is selected from
    // 32 to 35 inclusive.
    Type("05 00 00 00");
    Key(Qt::Key_Return);
    EXPECT_EQ(view->Model().SelectionStart(), 32);
    EXPECT_EQ(view->Model().SelectionEnd(), 35);
    // Shift+Return searches backwards from the caret.
    Key(Qt::Key_Return, Qt::ShiftModifier); // nothing before it
    EXPECT_EQ(bar->Message()->text().trimmed(), "Not found before the caret.");
    // "0 5" has a single digit as a group of its own, which the bar refuses.
    bar->FindBox()->setText("0 5");
    Key(Qt::Key_Return);
    EXPECT_TRUE(bar->Message()->text().contains("lone digit"));
    bar->FindKind()->setCurrentIndex(1); // text, in the view's character set
    bar->FindBox()->setText("ZZ");
    EXPECT_FALSE(bar->FindNext(true));

    Key(Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), bar->OffsetBox());
    // Ctrl+L moves to the offset box. 0x1A is 26, and accepting it moves the caret there and gives
    // the focus back to the view.
    Type("0x1A");
    Key(Qt::Key_Return);
    EXPECT_EQ(view->Model().CaretByte(), 26);
    EXPECT_EQ(QApplication::focusWidget(), view);
    bar->OffsetBox()->setText("1024"); // one past the page
    EXPECT_FALSE(bar->GoToOffset());
    EXPECT_TRUE(bar->Message()->text().contains("outside the view"));

    Key(Qt::Key_I, Qt::ControlModifier);
    hexview::TValueInspector* inspector = Window.Inspector();
    ASSERT_TRUE(inspector->isVisible());
    EXPECT_EQ(inspector->View(), view);
    auto row = [&](const QString& name) {
        for (int r = 0; r < inspector->Table()->rowCount(); ++r)
            if (inspector->Table()->item(r, 0)->text() == name) return r;
        return -1;
    };
    // u16 and u8 both read 40 at the caret, because the low byte is 40 and the high byte is 0.
    EXPECT_EQ(inspector->Table()->item(row("u16"), 1)->text(), "40");
    EXPECT_EQ(inspector->Table()->item(row("u8"), 1)->text(), "40");
    // 300 is 0x012C, stored little-endian as 0x2C at byte 26 and 0x01 at byte 27. The form's
    // relation box follows the change.
    EXPECT_TRUE(inspector->Commit(row("u16"), "300"));
    EXPECT_EQ(view->Model().ByteAt(26), 0x2C);
    EXPECT_EQ(view->Model().ByteAt(27), 0x01);
    EXPECT_EQ(pp->Window()->edtRelation->text(), "300");
    // 300 is above 255, so the u8 commit is refused and a hint is shown.
    EXPECT_FALSE(inspector->Commit(row("u8"), "300"));
    EXPECT_TRUE(Window.HintPanel()->toolTip().contains("does not fit in u8"));
    view->setFocus();
    // A single undo restores both bytes, and the inspector reads 40 again.
    Key(Qt::Key_Z, Qt::ControlModifier); // the value was one step
    EXPECT_EQ(pp->Window()->edtRelation->text(), "40");
    EXPECT_EQ(inspector->Table()->item(row("u16"), 1)->text(), "40");
}
