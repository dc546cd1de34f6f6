/*
 * Pure geometry for the main window and its child windows. Callers pass the workspace or screen
 * rectangle, and each result lies in that rectangle's coordinates. CascadePlace and TileRects
 * first cut the minimum size down to the area, so a small workspace still gets windows that fit in
 * it.
 */
#include "shell/WindowPlacement.h"

#include <algorithm>

namespace morvane::ui {

QRect CascadePlace(const QRect& area, QSize wanted, QSize minimum, int open, int step) {
    const QSize floor = minimum.boundedTo(area.size());
    step = std::max(1, step);
    // How many steps fit before a window of the readable size would leave the workspace.
    const int room = std::min(area.width() - floor.width(), area.height() - floor.height());
    const int places = std::max(1, room / step + 1);
    const int k = std::max(0, open) % places;
    const QPoint at = area.topLeft() + QPoint(k * step, k * step);
    // The room from the chosen corner to the area's right and bottom edges. The size is capped to
    // it after being raised to the floor.
    const QSize left(area.right() + 1 - at.x(), area.bottom() + 1 - at.y());
    return QRect(at, wanted.expandedTo(floor).boundedTo(left));
}

std::vector<QRect> TileRects(const QRect& area, int n, bool sideBySide, QSize minimum, int step) {
    std::vector<QRect> rects;
    if (n <= 0 || area.isEmpty()) return rects;
    const QSize floor = minimum.boundedTo(area.size());
    // Along: the direction the windows are laid out in; across: the other one.
    const int alongSize = sideBySide ? area.width() : area.height();
    const int acrossSize = sideBySide ? area.height() : area.width();
    const int alongMin = std::max(1, sideBySide ? floor.width() : floor.height());
    const int acrossMin = std::max(1, sideBySide ? floor.height() : floor.width());
    // For example, 5 windows side by side in 1000x700 with a floor of 440x300 fit 2 per line. They
    // would need 3 lines, but only 700/300 = 2 fit, so there are 4 cells and the fifth window goes
    // back to cell 0, one step further down and right.
    const int perLine = std::max(1, std::min(n, alongSize / alongMin));
    const int lines = std::clamp((n + perLine - 1) / perLine, 1, std::max(1, acrossSize / acrossMin));
    const int cells = perLine * lines;
    for (int i = 0; i < n; ++i) {
        const int cell = i % cells;
        const int line = cell / perLine, pos = cell % perLine;
        // The last line shares its length among the windows it holds.
        const int inLine = line == lines - 1 ? std::min(perLine, n - line * perLine) : perLine;
        // Each edge is computed from proportions, so one cell's far edge is the next cell's near
        // edge: there are no gaps, and the last cell ends exactly at the area's length.
        const int a0 = alongSize * pos / inLine, a1 = alongSize * (pos + 1) / inLine;
        const int c0 = acrossSize * line / lines, c1 = acrossSize * (line + 1) / lines;
        QRect r = sideBySide ? QRect(area.left() + a0, area.top() + c0, a1 - a0, c1 - c0)
                             : QRect(area.left() + c0, area.top() + a0, c1 - c0, a1 - a0);
        const int round = i / cells;
        if (round > 0) {
            r.translate(round * step, round * step);
            if (r.right() > area.right()) r.moveRight(area.right());
            if (r.bottom() > area.bottom()) r.moveBottom(area.bottom());
        }
        rects.push_back(r);
    }
    return rects;
}

std::vector<QRect> IconRects(const QRect& area, int n, QSize icon) {
    std::vector<QRect> rects;
    const int w = std::max(1, icon.width()), h = std::max(1, icon.height());
    const int perRow = std::max(1, area.width() / w);
    for (int i = 0; i < n; ++i) {
        const int row = i / perRow, col = i % perRow;
        // Row 0 sits flush on the area's bottom edge, and each further row is one icon height
        // higher.
        rects.emplace_back(area.left() + col * w, area.bottom() + 1 - (row + 1) * h, w, h);
    }
    return rects;
}

QRect MainWindowPlace(const QRect& available, const QRect& stored) {
    if (stored.isValid()) {
        const QRect shown = stored.intersected(available);
        // Enough of it on this screen to be found and moved: kept, made to fit.
        if (shown.width() >= 200 && shown.height() >= 100) {
            QRect r(stored.topLeft(), stored.size().boundedTo(available.size()));
            if (r.right() > available.right()) r.moveRight(available.right());
            if (r.bottom() > available.bottom()) r.moveBottom(available.bottom());
            if (r.left() < available.left()) r.moveLeft(available.left());
            if (r.top() < available.top()) r.moveTop(available.top());
            return r;
        }
    }
    // 90% of the area, at least 1000x700, but never beyond the area. A 1280x800 area gives
    // 1152x720, and a 1024x768 area gives 1000x700.
    const QSize most(available.width() * 9 / 10, available.height() * 9 / 10);
    const QSize size = most.expandedTo(QSize(1000, 700)).boundedTo(available.size());
    QRect r(QPoint(0, 0), size);
    r.moveCenter(available.center());
    return r;
}

} // namespace morvane::ui
