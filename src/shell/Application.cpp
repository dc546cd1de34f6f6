#include "shell/Application.h"

#include "hexview/Translation.h"
#include "shell/ProgramIcon.h"

#include <QApplication>
#include <QLocale>

namespace morvane::ui {

void SetUpApplication() {
    QApplication::setApplicationName("Morvane");
    QApplication::setOrganizationName("MorvaneTeam");
    QApplication::setWindowIcon(ProgramIcon());
    // The hex views' "Ansi" characters are those a Windows system of the user's language shows.
    const QLocale locale = QLocale::system();
    int codePage = hexview::AnsiCodePageForLocale(locale.name().toStdString());
    if (locale.script() == QLocale::CyrillicScript) codePage = 1251;
    hexview::SetAnsiCodePage(codePage);
}

QString ApplicationTitle() {
    return QStringLiteral("Morvane Viewer " MORVANE_VERSION);
}

} // namespace morvane::ui
