/*
 * Drives the viewer's startup pieces with scripted dialogs and in-memory settings: the
 * tip-of-the-day dialog's stored index and show flag, its display at the main window's first
 * activation and from the menu, the about box, and the desktop file association. A
 * TScriptedDialogs object is made at the start of each test that shows a dialog. It records which
 * dialogs were executed, which messages were shown and which links were opened, and it can be
 * given answers ahead of time. TMemorySettings keeps its values keyed by section and name, and
 * Stored reads them back once a dialog has closed. The association tests point XDG_DATA_HOME at a
 * temporary folder and unset it again at the end.
 */
#include "platform/Settings.h"
#include "shell/FileAssociation.h"
#include "shell/ProgramIcon.h"
#include "shell/TipOfTheDay.h"
#include "shell/uAbout.h"
#include "shell/uMain.h"
#include "support/DbBuilder.h"
#include "support/ScriptedDialogs.h"

#include <QApplication>
#include <filesystem>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::ui;

namespace {
// Reads a tips value with at(), so a name the dialog never wrote throws instead of reading as
// zero.
int32_t Stored(TMemorySettings& s, const char* name) {
    return s.Values.at({kTipsKey, name});
}
} // namespace

// With empty settings the dialog opens on index 1, and on Accepted it writes the index it reached
// and the checkbox state.
TEST(TipOfTheDay, FirstStartCreatesTheSettingsAndOpensOnTheSecondTip) {
    test::TScriptedDialogs dialogs;
    TMemorySettings settings;
    TfrmTipOfTheDay tips(settings);
    EXPECT_EQ(tips.windowTitle(), "Tip of the day");
    EXPECT_EQ(tips.CurrentTip(), 1);
    EXPECT_TRUE(tips.ShowTips());
    EXPECT_EQ(tips.lTitle->text(), "Today's tip...");
    EXPECT_TRUE(tips.lTip->text().startsWith("The most often reason of corruption"));
    EXPECT_EQ(tips.lbTips->count(), 6);
    // Screenshots are taken only when this variable names a folder; otherwise the branch is
    // skipped and the assertions are unaffected.
    if (const char* dir = std::getenv("MORVANE_SCREENSHOT_DIR")) {
        tips.adjustSize();
        tips.grab().save(QString::fromLocal8Bit(dir) + "/tips.png");
        TfrmAbout about;
        about.adjustSize();
        about.grab().save(QString::fromLocal8Bit(dir) + "/about.png");
    }
    // The first tip opened on has the heading "Today's tip..." and any later one "Did you
    // know...", so stepping once changes the title.
    tips.NextTip();
    EXPECT_EQ(tips.lTitle->text(), "Did you know...");
    tips.cbShowTips->setChecked(false);
    tips.done(QDialog::Accepted);
    // Opened on 1, advanced once by NextTip, so 2 is stored; the unchecked box is stored as 0.
    EXPECT_EQ(Stored(settings, "CurrentTip"), 2);
    EXPECT_EQ(Stored(settings, "ShowTips"), 0);
}

TEST(TipOfTheDay, IndexesWrapBothWays) {
    test::TScriptedDialogs dialogs;
    TMemorySettings settings;
    // With six tips, a stored 5 is advanced on open and wraps to 0: (5 + 1) mod 6.
    settings.Values[{kTipsKey, "CurrentTip"}] = 5;
    TfrmTipOfTheDay tips(settings);
    EXPECT_EQ(tips.CurrentTip(), 0);
    // From 0 PrevTip wraps back to the last tip, index 5, and NextTip then wraps forward to 0
    // again.
    tips.PrevTip();
    EXPECT_EQ(tips.CurrentTip(), 5);
    tips.NextTip();
    EXPECT_EQ(tips.CurrentTip(), 0);
    // The heading depends on the tip's first character; text starting with none of these three
    // characters gets an empty heading.
    EXPECT_EQ(TipHeading("!x"), "Today's joke...");
    EXPECT_EQ(TipHeading("#x"), "Today's message...");
    EXPECT_EQ(TipHeading("'x"), "Today's quote...");
    EXPECT_EQ(TipHeading("x"), "");

    // Settings that refuse writes give the defaults: tips hidden at start, index 1, and closing
    // the dialog leaves the store empty.
    TMemorySettings locked;
    locked.ReadOnly = true;
    TfrmTipOfTheDay fallback(locked);
    EXPECT_FALSE(fallback.ShowTips());
    EXPECT_EQ(fallback.CurrentTip(), 1);
    fallback.done(QDialog::Accepted);
    EXPECT_TRUE(locked.Values.empty());
}

TEST(TipOfTheDay, ShownAtStartOnlyWhenSetAndFromTheMenuAlways) {
    test::TScriptedDialogs dialogs;
    TMemorySettings settings;
    test::TTempDir dir;
    // A minimal database of 1024-byte pages, written to a temporary file so that the main window
    // can open it from its start path.
    test::TDbBuilder b(1024);
    b.Page(3);
    const std::string path = b.Write(dir.File("start.fdb"));
    {
        TfrmMain window(settings, QString::fromStdString(path));
        window.RunFirstActivation();
        // The file named at start must be open before the tip is shown, so the tip appears over an
        // opened database.
        ASSERT_TRUE(window.GetManager() && window.GetManager()->IsOpen()); // opened before the tip
        EXPECT_EQ(dialogs.Executed, (std::vector<QString>{"frmTipOfTheDay"}));
        // A second activation must not show the tip again or reopen the file; the executed list
        // stays at one entry.
        window.RunFirstActivation(); // only once
        EXPECT_EQ(dialogs.Executed.size(), 1u);
    }
    settings.Values[{kTipsKey, "ShowTips"}] = 0;
    dialogs.Executed.clear();
    {
        TfrmMain window(settings);
        window.RunFirstActivation();
        EXPECT_TRUE(dialogs.Executed.empty());
        // The hook runs while the dialog is executing and ticks the box, so closing it stores 1
        // even though tips were turned off.
        dialogs.OnExec = [](QDialog& d) { static_cast<TfrmTipOfTheDay&>(d).cbShowTips->setChecked(true); };
        // The menu path ignores the stored ShowTips 0 that blocked the tip at start.
        ShowTipsFromMenu(settings, &window);
        EXPECT_EQ(dialogs.Executed, (std::vector<QString>{"frmTipOfTheDay"}));
        EXPECT_EQ(Stored(settings, "ShowTips"), 1);
    }
}

TEST(TipOfTheDay, AFailedStartOpenIsNotRetriedAtTheNextActivation) {
    test::TScriptedDialogs dialogs;
    TMemorySettings settings;
    test::TTempDir dir;
    const std::string path = dir.File("bad.fdb");
    QFile bad(QString::fromStdString(path));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // 5000 bytes of 'x' make a file with no valid header, so opening it fails with the message
    // checked below.
    bad.write(QByteArray(5000, 'x'));
    bad.close();
    TfrmMain window(settings, QString::fromStdString(path));
    window.RunFirstActivation();
    window.RunFirstActivation();
    // Two activations but one message: a start open that failed is not tried again.
    EXPECT_EQ(dialogs.Shown, (std::vector<QString>{"It seems that file is not valid database!"}));
}

TEST(AboutBox, CaptionLabelsAndLinks) {
    test::TScriptedDialogs dialogs;
    TfrmAbout about;
    EXPECT_EQ(about.windowTitle(), "About Morvane Viewer");
    EXPECT_TRUE(about.findChild<QLabel*>("lblProduct")->text().contains("Morvane Viewer"));
    EXPECT_TRUE(about.findChild<QLabel*>("lblVersion")->text().contains("Version 1.0.2"));
    // Clicking the button records one link in the harness instead of opening it, and the link must
    // be https.
    about.findChild<QPushButton*>("btnFix")->click();
    ASSERT_EQ(dialogs.Urls.size(), 1u);
    EXPECT_TRUE(dialogs.Urls[0].startsWith("https://"));
}

TEST(FileAssociation, EveryStartRewritesTheTypeAndTheDesktopEntry) {
    test::TTempDir dir;
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dir.Path().string()));
    RegisterFileType("gdb", "/opt/first/morvane");
    // The second registration uses a path with a space; it must replace the first everywhere and
    // be quoted in Exec.
    RegisterFileType("gdb", "/opt/new place/morvane");
    auto read = [&](const std::string& rel) {
        QFile f(QString::fromStdString(dir.File(rel)));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << rel;
        return QString::fromUtf8(f.readAll());
    };
    const QString mime = read("mime/packages/morvane-gdb.xml");
    EXPECT_TRUE(mime.contains("<glob pattern=\"*.gdb\"/>"));
    EXPECT_TRUE(mime.contains("application/x-gdbfile"));
    const QString desktop = read("applications/morvane-viewer.desktop");
    EXPECT_TRUE(desktop.contains("Exec=\"/opt/new place/morvane\" %f\n")) << desktop.toStdString();
    EXPECT_FALSE(desktop.contains("/opt/first"));
    EXPECT_TRUE(desktop.contains("MimeType=application/x-gdbfile;"));
    // The icon is the program's own picture, written beside the entry; not the executable.
    const QString icon = QString::fromStdString(dir.File("icons/hicolor/256x256/apps/morvane-viewer.png"));
    EXPECT_TRUE(desktop.contains("Icon=" + icon + "\n")) << desktop.toStdString();
    const QImage image(icon);
    EXPECT_EQ(image.size(), QSize(256, 256));
    // The written icon must equal, pixel for pixel, the program's own 256-pixel image, compared in
    // one format so that format differences don't count.
    EXPECT_EQ(image.convertToFormat(QImage::Format_ARGB32),
              ProgramIconImage(256).convertToFormat(QImage::Format_ARGB32));
    // Unset so later tests don't write association files into this test's deleted folder.
    qunsetenv("XDG_DATA_HOME");
}

// Only a program run from outside its install folder writes the association: an installed one
// has its package's entry, and a second entry of its own would show the program twice.
TEST(FileAssociation, OnlyAProgramOutsideItsInstallFolderRegisters) {
    test::TTempDir dir;
    const std::filesystem::path bin = dir.Path() / "usr" / "bin";
    const std::filesystem::path build = dir.Path() / "src" / "build";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(build);
    // The folder link lets the second case check that the paths are compared after links are
    // resolved, so a link to the install folder still counts as inside it.
    std::filesystem::create_directory_symlink(bin, dir.Path() / "bin");
    const auto q = [](const std::filesystem::path& p) { return QString::fromStdString(p.string()); };
    const struct {
        QString Program, Installed;
        bool Expected;
    } cases[] = {
        {q(bin), q(bin), true},
        {q(dir.Path() / "bin"), q(bin), true},    // started through a link to the folder
        {q(bin) + "/", q(bin), true},
        {q(build), q(bin), false},                // the build folder
        {q(bin), q(dir.Path() / "usr/local/bin"), false}, // installed elsewhere, not there
        {q(bin), QString(), false},
        {QString(), q(bin), false},
    };
    // An empty program or install path never counts as installed; a trailing slash and a folder
    // link still match.
    for (const auto& c : cases)
        EXPECT_EQ(IsInstalledProgram(c.Program, c.Installed), c.Expected)
            << c.Program.toStdString() << " vs " << c.Installed.toStdString();
}
