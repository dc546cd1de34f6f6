#pragma once
// Associates database files with the program in the user's desktop: a MIME type for the
// extension and a desktop entry that opens it with this program, rewritten at every start of a
// program run from its build folder. An installed program has its package's entry and type.

#include <QString>

namespace morvane::ui {

// Writes under $XDG_DATA_HOME (mime/packages, applications and the icon under icons/hicolor).
// Failures are not reported.
void RegisterFileType(const QString& extension, const QString& programPath);

// True when the program runs from the folder it is installed into (its package's, named when it
// was built), where the system's desktop entry and type already serve it.
bool IsInstalledProgram(const QString& programDir, const QString& installedBinDir);

} // namespace morvane::ui
