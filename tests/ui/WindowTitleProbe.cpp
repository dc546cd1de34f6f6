// Shows the main window and each dialog on a real X display and prints, for each, the caption the
// program gave it and the title the X server holds for it (as xprop reads it), tab-separated:
//   TITLE<TAB>name<TAB>caption<TAB>title on the display
// Run under xvfb-run by WindowTitleTest; the first line, "DISPLAY<TAB>ready", says it got a display.

#include "platform/Settings.h"
#include "shell/Application.h"
#include "shell/Dialogs.h"
#include "shell/TipOfTheDay.h"
#include "shell/uAbout.h"
#include "shell/uCopyPage.h"
#include "shell/uGoto.h"
#include "shell/uMain.h"
#include "shell/uPageSize.h"
#include "support/DbBuilder.h"

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

using namespace morvane;

// The window's title as the X server keeps it for the window manager and task bars.
QString TitleOnDisplay(QWidget& window) {
    QProcess xprop;
    xprop.start("xprop", {"-id", QString::number(window.winId()), "_NET_WM_NAME"});
    if (!xprop.waitForFinished(10000)) return "<xprop did not answer>";
    const QString out = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    const auto first = out.indexOf('"');
    const auto last = out.lastIndexOf('"');
    return first >= 0 && last > first ? out.mid(first + 1, last - first - 1) : "<" + out + ">";
}

void Report(const char* name, QWidget& window) {
    if (!QTest::qWaitForWindowExposed(&window, 10000)) std::printf("NOTE\t%s was never exposed\n", name);
    std::printf("TITLE\t%s\t%s\t%s\n", name, qUtf8Printable(window.windowTitle()),
                qUtf8Printable(TitleOnDisplay(window)));
    std::fflush(stdout);
}

void ReportShown(const char* name, QWidget&& window) {
    window.show();
    Report(name, window);
    window.close();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ui::SetUpApplication();
    std::printf("DISPLAY\tready\n");
    std::fflush(stdout);

    TMemorySettings settings;
    settings.OpenKey(ui::kTipsKey);
    settings.WriteInteger(ui::kTipsKey, "ShowTips", 0);
    test::TTempDir dir;
    test::TDbBuilder db(1024);
    db.Typed(1, 2).Data(2, 128, 0, {});
    const std::string path = db.Write(dir.File("titles.fdb"));

    ui::TfrmMain main(settings);
    main.show();
    Report("main window", main);
    main.OpenFlow(QString::fromStdString(path));
    Report("main window with a database", main);

    ReportShown("goto", ui::TfrmGoto(3, &main));
    ReportShown("copy page", ui::TfrmCopyPage(&main));
    ReportShown("page size", ui::TfrmPageSize(&main));
    ReportShown("about", ui::TfrmAbout(&main));
    ReportShown("tip of the day", ui::TfrmTipOfTheDay(settings, &main));
    // A message box is modal: it is read from inside its own loop, then closed.
    QTimer::singleShot(0, [] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            Report("message box", *box);
            box->close();
        }
    });
    ui::ShowMessage(&main, "Page not found!");

    main.CloseCommand();
    return 0;
}
