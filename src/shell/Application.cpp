#include "shell/Application.h"

#include <QApplication>

namespace morvane::ui {

void SetUpApplication() {
    QApplication::setApplicationName("Morvane");
    QApplication::setOrganizationName("MorvaneTeam");
}

QString ApplicationTitle() {
    return QStringLiteral("Morvane Viewer " MORVANE_VERSION);
}

} // namespace morvane::ui
