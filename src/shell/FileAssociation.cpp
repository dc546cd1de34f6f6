#include "shell/FileAssociation.h"

#include "shell/ProgramIcon.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextStream>

namespace morvane::ui {

namespace {

bool WriteText(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) return false;
    QTextStream(&file) << text;
    return file.error() == QFile::NoError;
}

// A desktop entry's Exec value: the path quoted when it needs it, then the file argument.
QString ExecLine(const QString& programPath) {
    QString path = programPath;
    if (path.contains(QRegularExpression(R"([\s"'\\$`])"))) {
        path.replace('\\', "\\\\").replace('"', "\\\"").replace('$', "\\$").replace('`', "\\`");
        path = '"' + path + '"';
    }
    return path + " %f";
}

} // namespace

void RegisterFileType(const QString& extension, const QString& programPath) {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty()) return;
    const QString type = "application/x-" + extension + "file";
    WriteText(data + "/mime/packages/morvane-" + extension + ".xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
              "  <mime-type type=\"" +
                  type +
                  "\">\n"
                  "    <comment>Firebird / InterBase database</comment>\n"
                  "    <glob pattern=\"*." +
                  extension +
                  "\"/>\n"
                  "  </mime-type>\n"
                  "</mime-info>\n");
    // The entry names the icon by its file: a theme's name lookup would need the theme's index too.
    const QString icon = data + "/icons/hicolor/256x256/apps/morvane-viewer.png";
    QDir().mkpath(QFileInfo(icon).absolutePath());
    ProgramIconImage(256).save(icon, "PNG");
    WriteText(data + "/applications/morvane-viewer.desktop",
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Morvane Viewer\n"
              "Comment=Investigate and repair database files page by page\n"
              "Exec=" +
                  ExecLine(programPath) +
                  "\n"
                  "Icon=" +
                  icon +
                  "\n"
                  "Terminal=false\n"
                  "Categories=Development;Database;\n"
                  "MimeType=" +
                  type + ";\n");
    // Let the desktop pick the new type up; nothing is reported when the tool is missing.
    const QString update = QStandardPaths::findExecutable("update-mime-database");
    if (!update.isEmpty()) QProcess::startDetached(update, {data + "/mime"});
}

bool IsInstalledProgram(const QString& programDir, const QString& installedBinDir) {
    if (programDir.isEmpty() || installedBinDir.isEmpty()) return false;
    // Compared as the system resolves them: /bin may be a link to /usr/bin.
    const QString program = QFileInfo(programDir).canonicalFilePath();
    return !program.isEmpty() && program == QFileInfo(installedBinDir).canonicalFilePath();
}

} // namespace morvane::ui
