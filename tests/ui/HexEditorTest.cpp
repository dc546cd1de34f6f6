/*
 * Drives the hex editor widget with real Qt key, menu and paint events and checks the results in
 * the view's model, its settings store and its painted pixels. The tests cover which keys the view
 * keeps and which it hands to its owner's OnKeyDown hook, typing in the digit and character panes,
 * and Alt+keypad character entry. They also cover the popup menu, which changes a view and saves
 * that view's settings under a profile, the settings file store, and painting a large buffer.
 * Every test builds its own view and loads bytes through a memory stream, so no state passes from
 * one test to the next.
 */
#include "widgets/hexeditor.h"
#include "widgets/HexMenu.h"
#include "hexview/HexProfile.h"
#include "platform/Errors.h"
#include "shell/QtSettingsStore.h"
#include "platform/Stream.h"
#include "support/DbBuilder.h"

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include <fstream>

using namespace morvane;
using namespace morvane::hexview;

namespace {

// Builds n bytes of a varied pattern: each byte is the low eight bits of (i*37) XOR (i>>3). For i
// = 9 that is 333 XOR 1 = 332, kept as 0x4C. A 29-character text is then written from offset 64,
// so n must be at least 93.
std::vector<uint8_t> PageLike(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>((i * 37) ^ (i >> 3));
    const char text[] = "RDB$PAGES Morvane sample text";
    // The end iterator stops one short, so the string literal's terminating zero is not copied.
    std::copy(std::begin(text), std::end(text) - 1, v.begin() + 64);
    return v;
}

// The view reads the bytes from the stream during the call.
void Load(THexEditor& view, const std::vector<uint8_t>& bytes) {
    TMemoryStream s(bytes);
    view.LoadFromStream(s);
}

// Returns the first action whose caption matches exactly, or nullptr. Callers use the result
// directly, so the caption must match.
QAction* Item(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

} // namespace

// Keys the view acts on itself must not reach OnKeyDown: caret movement, Tab, Insert and the Ctrl
// shortcuts. Keys it leaves alone must arrive there exactly once: Escape, F5, Return, plain Delete
// and Backspace, and the letter A.
TEST(HexEditorWidget, OnlyKeysTheViewDoesNotConsumeReachTheOwner) {
    THexEditor view;
    Load(view, PageLike(256));
    std::vector<int> passed;
    view.OnKeyDown = [&](QKeyEvent* e) { passed.push_back(e->key()); };
    struct Case {
        Qt::Key Key;
        Qt::KeyboardModifiers Mods;
        bool Passed;
    } cases[] = {
        {Qt::Key_Right, Qt::NoModifier, false},
        {Qt::Key_Down, Qt::NoModifier, false},
        {Qt::Key_PageDown, Qt::NoModifier, false},
        {Qt::Key_Home, Qt::ControlModifier, false},
        {Qt::Key_Tab, Qt::NoModifier, false},
        {Qt::Key_Insert, Qt::NoModifier, false},
        {Qt::Key_3, Qt::ControlModifier | Qt::ShiftModifier, false},
        {Qt::Key_Delete, Qt::ControlModifier, false},
        {Qt::Key_Escape, Qt::NoModifier, true},
        {Qt::Key_F5, Qt::NoModifier, true},
        {Qt::Key_Return, Qt::NoModifier, true},
        {Qt::Key_Delete, Qt::NoModifier, true},
        {Qt::Key_Backspace, Qt::NoModifier, true},
        {Qt::Key_A, Qt::NoModifier, true},
    };
    for (const Case& c : cases) {
        passed.clear();
        // keyClick with modifiers also presses and releases each modifier key around the main key,
        // so the Control and Shift presses reach the view as keys of their own.
        QTest::keyClick(&view, c.Key, c.Mods);
        // The modifier keys themselves are keys the view does not consume either.
        EXPECT_EQ(std::count(passed.begin(), passed.end(), c.Key), c.Passed ? 1 : 0) << c.Key;
        // A Control press is expected to pass once whenever the case holds Control. A Shift press
        // is expected to stay in the view in every case, including the cases without it.
        if (c.Mods & Qt::ControlModifier) {
            EXPECT_EQ(std::count(passed.begin(), passed.end(), Qt::Key_Control), 1);
        }
        EXPECT_EQ(std::count(passed.begin(), passed.end(), Qt::Key_Shift), 0);
    }
}

// A digit pair fills one byte, high nibble first, so "4" then "a" leaves 0x4A in byte 0 and the
// caret at byte 1. Both keys still reach OnKeyDown, hence the count of 2.
TEST(HexEditorWidget, TypingChangesBytesAndMarksThem) {
    THexEditor view;
    Load(view, std::vector<uint8_t>(64, 0));
    int passed = 0;
    view.OnKeyDown = [&](QKeyEvent*) { ++passed; };
    QTest::keyClicks(&view, "4a");
    EXPECT_EQ(passed, 2);
    EXPECT_TRUE(view.Modified());
    EXPECT_EQ(view.Model().ByteAt(0), 0x4A);
    // Tab moves the caret to the character pane, where "Z" stores its character code at byte 1.
    QTest::keyClick(&view, Qt::Key_Tab);
    QTest::keyClicks(&view, "Z");
    EXPECT_EQ(view.Model().ByteAt(1), 'Z');
    TMemoryStream out;
    // Typing over bytes does not change the size, so all 64 bytes are written.
    ASSERT_TRUE(view.SaveToStream(out));
    EXPECT_EQ(out.Size(), 64);
    // Clearing the modified flag also drops the change marks that the typed bytes left.
    view.SetModified(false);
    EXPECT_EQ(view.Model().MarkCount(), 0u);
}

// Holding Alt and typing keypad digits composes a character code. The code is written only when
// Alt is released.
TEST(HexEditorWidget, AltKeypadCodesTypeThroughTheDosCodePage) {
    THexEditor view;
    Load(view, std::vector<uint8_t>(8, 0));
    // Tab comes first, so the composed code is typed through the character pane.
    QTest::keyClick(&view, Qt::Key_Tab);
    auto send = [&](QEvent::Type type, int key, Qt::KeyboardModifiers mods, const QString& text = {}) {
        QKeyEvent e(type, key, mods, text);
        QApplication::sendEvent(&view, &e);
    };
    // The digit events carry both the Alt and Keypad modifiers, as keypad digits typed under Alt
    // report them.
    const auto altPad = Qt::AltModifier | Qt::KeypadModifier;
    send(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    for (int key : {Qt::Key_1, Qt::Key_3, Qt::Key_4}) {
        send(QEvent::KeyPress, key, altPad, QString(QChar(key)));
        send(QEvent::KeyRelease, key, altPad, QString(QChar(key)));
    }
    EXPECT_EQ(view.Model().ByteAt(0), 0); // nothing typed while Alt is held
    send(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    EXPECT_EQ(view.Model().ByteAt(0), 134); // DOS code 134 is stored as itself
    // The second code sends only presses, no releases, and still lands in byte 1 because the caret
    // moved past byte 0. Both codes end as the same byte, since 0x86 is 134.
    send(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    for (int key : {Qt::Key_0, Qt::Key_1, Qt::Key_9, Qt::Key_8})
        send(QEvent::KeyPress, key, altPad, QString(QChar(key)));
    send(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    EXPECT_EQ(view.Model().ByteAt(1), 0x86); // display code 198 ("Ж") becomes its DOS byte
}

// The menu acts on whichever view SetTarget names and stores that view's settings in the store.
// The view named "PointerHexEditor" writes under the main profile key, and the one named
// "heRecord" writes under the record key.
TEST(HexEditorWidget, MenuChangesTheViewAndStoresItsProfile) {
    TMemorySettings store;
    THexMenu menu(store);
    THexEditor pageView;
    pageView.setObjectName("PointerHexEditor");
    Load(pageView, PageLike(4096));
    pageView.SetPopupMenu(&menu);
    menu.SetTarget(&pageView);

    ASSERT_EQ(menu.actions().size(), 4);
    EXPECT_EQ(menu.actions()[0]->text(), "Bytes per column");
    EXPECT_EQ(menu.actions()[3]->text(), "Translation");
    QStringList lineItems;
    for (QAction* a : menu.LineMenu()->actions())
        lineItems << a->text();
    EXPECT_EQ(lineItems, (QStringList{"4 bytes", "8 bytes", "16 bytes"}));

    // Emitting aboutToShow by hand runs the menu's refresh of its check marks, as opening the menu
    // would. Before any change, 16 bytes per line is the checked item.
    emit menu.LineMenu()->aboutToShow();
    EXPECT_TRUE(Item(menu.LineMenu(), "16 bytes")->isChecked());
    Item(menu.LineMenu(), "8 bytes")->trigger();
    EXPECT_EQ(pageView.BytesPerLine(), 8);
    // 4096 bytes at 8 per line give 512 rows.
    EXPECT_EQ(pageView.Model().RowCount(), 512);
    const std::string main = HexProfileKey(hpMain);
    // One menu choice saves all four settings of the profile, not only the one that changed.
    EXPECT_EQ(store.Values.at({main, "BytesPerLine"}), 8);
    EXPECT_EQ(store.Values.at({main, "BytesPerColumn"}), pageView.BytesPerColumn());
    EXPECT_EQ(store.Values.at({main, "OffsetDisplay"}), 1);
    EXPECT_EQ(store.Values.at({main, "Translation"}), 1);
    emit menu.LineMenu()->aboutToShow();
    EXPECT_TRUE(Item(menu.LineMenu(), "8 bytes")->isChecked());
    EXPECT_FALSE(Item(menu.LineMenu(), "16 bytes")->isChecked());
    // 12 matches none of the three entries, so after the refresh no entry is checked.
    pageView.SetBytesPerLine(12);
    emit menu.LineMenu()->aboutToShow();
    for (QAction* a : menu.LineMenu()->actions())
        EXPECT_FALSE(a->isChecked());

    THexEditor recordView;
    recordView.setObjectName("heRecord");
    // The same menu is retargeted to a second view. Its choice is stored under the record profile,
    // and the main profile's Translation keeps 1.
    menu.SetTarget(&recordView);
    Item(menu.TranslationMenu(), "EBCDIC")->trigger();
    EXPECT_EQ(recordView.Translation(), ttEBCDIC);
    EXPECT_EQ(store.Values.at({std::string(HexProfileKey(hpRecord)), "Translation"}), 5);
    EXPECT_EQ(store.Values.at({main, "Translation"}), 1);

    std::string error;
    menu.OnError = [&](const std::string& e) { error = e; };
    // With the store read-only, the first write, of BytesPerColumn, fails and OnError receives its
    // message. The change already made to the view is not undone.
    store.ReadOnly = true;
    Item(menu.OffsetMenu(), "Octal")->trigger();
    EXPECT_EQ(recordView.OffsetDisplay(), odOctal); // the view keeps its new setting
    EXPECT_EQ(error, "Failed to set data for 'BytesPerColumn'");
}

// Each TQtSettingsStore is built after XDG_CONFIG_HOME is set, so its file lies in that test
// folder, as the FileName check shows.
TEST(HexEditorWidget, IniSettingsStoreRoundTripsAndReportsFailures) {
    test::TTempDir dir;
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.Path().string()));
    TQtSettingsStore store;
    EXPECT_TRUE(store.FileName().endsWith("/MorvaneTeam/Morvane.conf"));
    // Nothing is stored yet, so the profile loads the default of 16 bytes per line.
    EXPECT_EQ(LoadHexProfile(store, hpRecord).BytesPerLine, 16);
    // The four values are BytesPerColumn, BytesPerLine, OffsetDisplay and Translation, in that
    // order, as the checks after reading them back show.
    SaveHexProfile(store, hpRecord, THexSettings{2, 4, 2, 3});
    const THexSettings back = LoadHexProfile(store, hpRecord);
    EXPECT_EQ(back.BytesPerColumn, 2);
    EXPECT_EQ(back.BytesPerLine, 4);
    EXPECT_EQ(back.OffsetDisplay, 2);
    EXPECT_EQ(back.Translation, 3);
    // Profiles are kept apart: saving the record profile leaves the main one at its default.
    EXPECT_EQ(LoadHexProfile(store, hpMain).BytesPerLine, 16);

    test::TTempDir blocked;
    // A plain file named MorvaneTeam stands where the configuration folder would be made.
    std::ofstream(blocked.File("MorvaneTeam")) << "a file where the folder should be";
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(blocked.Path().string()));
    TQtSettingsStore broken;
    // Reading through the blocked store falls back to the default, while saving throws EError.
    EXPECT_EQ(LoadHexProfile(broken, hpMain).BytesPerLine, 16);
    EXPECT_THROW(SaveHexProfile(broken, hpMain, THexSettings{}), EError);
    // The variable is unset at the end, so later tests use the default configuration location.
    qunsetenv("XDG_CONFIG_HOME");
}

TEST(HexEditorWidget, PaintsA64KiBBufferWithMarksSelectionAndMarker) {
    THexEditor view;
    // Changed bytes are painted with an aqua background, which the pixel scan below looks for.
    view.Colors().ChangedBackground = 0x00FFFF; // as the page views use it
    view.resize(640, 420);
    Load(view, PageLike(65536));
    view.SetSelStart(0x40);
    // "ffee" overwrites bytes 0x40 and 0x41, leaving change marks on both.
    QTest::keyClicks(&view, "ffee");
    // The selection from 0x60 to 0x75 is the source of the blue pixels.
    view.SetSelStart(0x60);
    view.SetSelEnd(0x75);
    view.SetMarker(2, 3);
    view.show();
    view.setFocus();
    QApplication::processEvents();
    const QImage image = view.viewport()->grab().toImage();
    ASSERT_FALSE(image.isNull());
    // The colours must match exactly. Only every second pixel of every second row is looked at.
    bool aqua = false, blue = false;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            const QRgb p = image.pixel(x, y);
            aqua |= p == qRgb(0, 255, 255);
            blue |= p == qRgb(0, 0, 255); // selected digits of odd groups
        }
    EXPECT_TRUE(aqua);
    EXPECT_TRUE(blue);
    if (const char* dir = std::getenv("MORVANE_SCREENSHOT_DIR"))
        view.grab().save(QString::fromLocal8Bit(dir) + "/hexview.png");

    // Scrolling to the end keeps reads to one window per screen.
    view.Model().WorkingCopy().ResetCounters();
    // Ctrl+End jumps to the end of the 64 KiB buffer. After the counters are reset, one repaint
    // there may load at most one window of the working copy.
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    view.viewport()->repaint();
    EXPECT_LE(view.Model().WorkingCopy().WindowLoads(), 1);
}
