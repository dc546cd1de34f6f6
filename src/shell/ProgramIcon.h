#pragma once
// The program's icon: the main window, every child window and the desktop entry show it.
// It is drawn, not loaded, so the program carries no image files and needs no image plugins.

#include <QIcon>
#include <QImage>

namespace morvane::ui {

// A page of hex rows on the navy and yellow of the editors' title bands, at this size.
QImage ProgramIconImage(int size);
// The icon at the sizes window frames, task bars and menus ask for.
const QIcon& ProgramIcon();

// A tool button's icon whose disabled look is plainly faded: the styles' own disabled pixmaps of
// some standard icons are hard to tell from the enabled ones.
QIcon ToolIcon(const QIcon& icon, int size = 24);

} // namespace morvane::ui
