/*
 * Starts the Qt application and registers the gdb file type only when the program runs outside its
 * install folder. It then opens the main window, passing the first command-line argument as the
 * database to open.
 */
#include "shell/QtSettingsStore.h"
#include "shell/Application.h"
#include "shell/FileAssociation.h"
#include "shell/uMain.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    morvane::ui::SetUpApplication();
    if (!morvane::ui::IsInstalledProgram(QApplication::applicationDirPath(), MORVANE_INSTALL_BINDIR))
        morvane::ui::RegisterFileType("gdb", QApplication::applicationFilePath());
    const QStringList args = QApplication::arguments();
    morvane::TQtSettingsStore settings;
    morvane::ui::TfrmMain window(settings, args.size() > 1 ? args.at(1) : QString());
    window.show();
    return app.exec();
}
