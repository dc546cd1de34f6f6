#include "shell/Application.h"

#include "shell/ProgramIcon.h"

#include <QApplication>

namespace morvane::ui {

void SetUpApplication() {
    QApplication::setApplicationName("Morvane");
    QApplication::setOrganizationName("MorvaneTeam");
    QApplication::setWindowIcon(ProgramIcon());
}

QString ApplicationTitle() {
    return QStringLiteral("Morvane Viewer " MORVANE_VERSION);
}

} // namespace morvane::ui
