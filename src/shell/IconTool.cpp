// Writes the program's icon into an icon theme's tree (DIR/SIZExSIZE/apps/morvane.png), at the
// sizes desktops ask a theme for, so the package carries the picture the window itself shows.

#include "shell/ProgramIcon.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: morvane-icon DIR\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString dir = QString("%1/%2x%2/apps").arg(root).arg(size);
        const QString file = dir + "/morvane.png";
        if (!QDir().mkpath(dir) || !morvane::ui::ProgramIconImage(size).save(file, "PNG")) {
            std::fprintf(stderr, "morvane-icon: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
