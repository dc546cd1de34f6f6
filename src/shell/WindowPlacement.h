#pragma once
// Where the main window puts its child windows: new ones cascaded from the workspace's top left
// and no larger than the workspace leaves them, tiled ones no smaller than a readable size, and
// minimized ones in rows along the workspace's bottom edge. Geometry only: no widgets.

#include <QRect>
#include <QSize>

#include <vector>

namespace morvane::ui {

// The smallest a child window is made: its title band, the "Header" box and a few rows of its
// tab show; anything less is scrolled inside the window.
constexpr QSize kReadableWindowSize(440, 300);

// The place of the window that joins `open` others: one step down and right per window from the
// top left, starting over at the top left once a readable window would reach past the workspace.
// Its size is the wanted size, but no larger than the workspace leaves from there.
QRect CascadePlace(const QRect& area, QSize wanted, QSize minimum, int open, int step);

// Tiles n windows in one column (stacked) or one row (side by side). When they would be smaller
// than the minimum there, they take more columns (rows); when even that cannot hold them, the
// windows past the cells start again at the first cell, one step further down and right.
std::vector<QRect> TileRects(const QRect& area, int n, bool sideBySide, QSize minimum, int step);

// The main window's place on a screen's available area: the stored one where it still shows
// enough of itself there (no larger than the area), else most of the area, centred; never
// smaller than the usual size where the area holds it.
QRect MainWindowPlace(const QRect& available, const QRect& stored);

// Minimized windows of this size in a row along the bottom, left to right, the next row above.
std::vector<QRect> IconRects(const QRect& area, int n, QSize icon);

} // namespace morvane::ui
