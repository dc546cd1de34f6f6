/*
 * Draws a database's pages as coloured squares filling rows across the viewport, scrolled
 * vertically in pixels. TMapLayout is rebuilt from the page count, cell size and viewport width
 * whenever geometry is needed, and every hit test and paint adds the scroll bar value to turn
 * viewport points into map coordinates. Colour comes from page type or relation. Pages of
 * relations other than the highlighted one are faded, and checked errors or warnings are drawn as
 * rings. Hovering, clicking, tool tips and Ctrl+wheel zoom all use the same page-at-point lookup.
 */
#include "widgets/PageMapView.h"

#include <QColor>
#include <QHelpEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>

namespace morvane::ui {

namespace {

constexpr QRgb kBackground = 0xFFFFFFFF;
constexpr QRgb kNoRelation = 0xFFB8B8B8;
constexpr QRgb kUnused = 0xFFE4E4E4;
constexpr QRgb kErrorMark = 0xFFFF0000;
constexpr QRgb kWarningMark = 0xFFFF8C00;

// Halfway and more to white: the pages of other relations step back behind the one chosen.
QRgb Faded(QRgb c) {
    // Each channel keeps a quarter of its distance from white: 0 becomes 192 and 200 becomes 242.
    return qRgb(255 - (255 - qRed(c)) / 4, 255 - (255 - qGreen(c)) / 4, 255 - (255 - qBlue(c)) / 4);
}

// The square is clipped to the image, so a row scrolled partly above the top still paints its
// visible part: y = -3 with side 5 fills image rows 0 and 1.
void FillCell(QImage& image, int64_t x, int64_t y, int side, QRgb colour) {
    const int64_t top = std::max<int64_t>(y, 0), bottom = std::min<int64_t>(y + side, image.height());
    const int64_t left = std::max<int64_t>(x, 0), right = std::min<int64_t>(x + side, image.width());
    for (int64_t row = top; row < bottom; ++row) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(row)));
        std::fill(line + left, line + right, colour);
    }
}

} // namespace

TPageMapView::TPageMapView(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName("PageMap");
    // Mouse tracking gives move events without a pressed button, which hover highlighting needs.
    viewport()->setMouseTracking(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // paintEvent covers the whole viewport with its image, so Qt does not need to clear it first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPageMapView::SetMap(TPageMap map) {
    FMap = std::move(map);
    MapChanged();
}

void TPageMapView::MapChanged() {
    UpdateScrollBar();
    viewport()->update();
}

void TPageMapView::SetColouring(TColouring colouring) {
    FColouring = colouring;
    viewport()->update();
}

void TPageMapView::SetCellSize(int pixels) {
    // Sizes are clamped to 1–64 pixels, and an unchanged size does nothing.
    pixels = std::clamp(pixels, 1, 64);
    if (pixels == FCellSize) return;
    // The page at the top left stays in view.
    const int64_t top = Layout().PageAt(0, verticalScrollBar()->value());
    FCellSize = pixels;
    UpdateScrollBar();
    if (top >= 0) ShowPage(top);
    viewport()->update();
}

void TPageMapView::SetHighlight(int32_t relation) {
    FHighlight = relation;
    viewport()->update();
}

TMapLayout TPageMapView::Layout() const {
    return TMapLayout{static_cast<int64_t>(FMap.Size()), FCellSize, viewport()->width()};
}

int64_t TPageMapView::PageAt(QPoint point) const {
    // The y coordinate is widened to 64 bits before the scroll offset is added, so the sum cannot
    // overflow int.
    return Layout().PageAt(point.x(), int64_t(point.y()) + verticalScrollBar()->value());
}

QRect TPageMapView::CellRect(int64_t page) const {
    const auto [x, y] = Layout().CellOrigin(page);
    return QRect(static_cast<int>(x), static_cast<int>(y - verticalScrollBar()->value()), FCellSize,
                 FCellSize);
}

void TPageMapView::ShowPage(int64_t page) {
    if (page < 0 || static_cast<uint64_t>(page) >= FMap.Size()) return;
    const TMapLayout layout = Layout();
    const int64_t y = layout.CellOrigin(page).second;
    QScrollBar* bar = verticalScrollBar();
    // The bar scrolls only when the cell is not fully visible, and then puts its row at the top;
    // the scroll bar's int range caps the value.
    if (y < bar->value() || y + FCellSize > int64_t(bar->value()) + viewport()->height())
        bar->setValue(static_cast<int>(std::min<int64_t>(y, INT_MAX)));
}

void TPageMapView::UpdateScrollBar() {
    const int64_t height = Layout().Height();
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, static_cast<int>(std::clamp<int64_t>(height - viewport()->height(), 0, INT_MAX)));
    // Single step is one cell row; page step is the viewport height less one cell, so one row
    // stays visible across the page: a height of 400 with 8-pixel cells steps by 392.
    bar->setSingleStep(FCellSize);
    bar->setPageStep(std::max(1, viewport()->height() - FCellSize));
}

QRgb TPageMapView::TypeColour(uint8_t type) {
    static constexpr std::array<QRgb, 11> kTypes = {
        kUnused,    // unused
        0xFF000000, // header
        0xFF7D3C98, // page inventory
        0xFF17A589, // transaction inventory
        0xFF1F3A93, // pointer
        0xFF5DADE2, // data
        0xFF196F3D, // index root
        0xFF82E0AA, // B-tree
        0xFFF4D03F, // blob
        0xFFA04000, // generator
        0xFFD7BDE2, // the newer kinds: SCN inventory and the like
    };
    // Type codes past the table fall back to one common colour.
    return type < kTypes.size() ? kTypes[type] : 0xFF707070;
}

QRgb TPageMapView::RelationColour(int32_t relation) {
    // Neighbouring ids far apart in hue, the same relation the same colour in every window.
    static const std::vector<QRgb> colours = [] {
        std::vector<QRgb> c(0x10000);
        for (size_t i = 0; i < c.size(); ++i) {
            const double hue = std::fmod(double(i) * 0.6180339887, 1.0);
            c[i] = QColor::fromHsvF(float(hue), i % 2 ? 0.75f : 0.5f, i % 3 ? 0.9f : 0.7f).rgb();
        }
        return c;
    }();
    // Ids outside the table, negative ones included, share kNoRelation.
    return relation >= 0 && relation < 0x10000 ? colours[static_cast<size_t>(relation)] : kNoRelation;
}

QRgb TPageMapView::CellColour(int64_t page) const {
    const TPageCell& c = FMap.Cell(static_cast<size_t>(page));
    // Relation is only meaningful when the relation mark is set; unmarked pages are never given a
    // relation colour or kept bright by the highlight.
    const bool related = (c.Marks & kCellRelation) != 0;
    QRgb colour;
    if (FColouring == TColouring::Type)
        colour = TypeColour(c.Type);
    else
        colour = related ? RelationColour(c.Relation) : c.Type == 0 ? kUnused : kNoRelation;
    // A negative FHighlight means no highlight; otherwise every page outside that relation is
    // faded, whichever colouring is in use.
    if (FHighlight >= 0 && !(related && c.Relation == FHighlight)) colour = Faded(colour);
    return colour;
}

void TPageMapView::paintEvent(QPaintEvent*) {
    const QSize size = viewport()->size();
    if (size.isEmpty()) return;
    // The frame is built in one image and drawn with a single call, rather than one painter call
    // per page.
    QImage image(size, QImage::Format_RGB32);
    image.fill(kBackground);
    const TMapLayout layout = Layout();
    const int cell = FCellSize;
    // A line of background between squares once they are large enough to spare it.
    const int side = cell >= 4 ? cell - 1 : cell;
    const int ring = cell >= 6 ? 2 : cell >= 4 ? 1 : 0;
    const int64_t top = verticalScrollBar()->value();
    const int64_t columns = layout.Columns();
    // Only visible rows are visited. With top 100, cell 8 and height 50, first is 12 and last is
    // (100 + 50 + 7) / 8 = 19, so rows 12 to 18 are drawn.
    const int64_t first = top / cell;
    const int64_t last = std::min(layout.Rows(), (top + size.height() + cell - 1) / cell);
    for (int64_t row = first; row < last; ++row) {
        const int64_t y = row * cell - top;
        for (int64_t column = 0; column < columns; ++column) {
            const int64_t page = row * columns + column;
            // The last row may be partly filled, so the loop stops at the page count.
            if (page >= layout.Pages) break;
            const uint8_t marks = FMap.Cell(static_cast<size_t>(page)).Marks;
            const QRgb colour = CellColour(page);
            const int64_t x = column * cell;
            if (marks & (kCellError | kCellWarning)) {
                // A ring round the page's own colour; squares too small for one take the mark's colour.
                FillCell(image, x, y, side, marks & kCellError ? kErrorMark : kWarningMark);
                if (ring && side > 2 * ring) FillCell(image, x + ring, y + ring, side - 2 * ring, colour);
            } else {
                FillCell(image, x, y, side, colour);
            }
        }
    }
    QPainter painter(viewport());
    painter.drawImage(0, 0, image);
    // Below 3 pixels there is no room for an outline; shrinking the rect by one keeps the drawn
    // border inside the cell.
    if (FHovered >= 0 && static_cast<uint64_t>(FHovered) < FMap.Size() && cell >= 3) {
        painter.setPen(QPen(Qt::black, 1));
        painter.drawRect(CellRect(FHovered).adjusted(0, 0, -1, -1));
    }
}

void TPageMapView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // A new viewport height changes the scroll range and page step.
    UpdateScrollBar();
}

void TPageMapView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // A click counts on release, and only over a page.
        const int64_t page = PageAt(event->position().toPoint());
        if (page >= 0) emit PageClicked(page);
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void TPageMapView::mouseMoveEvent(QMouseEvent* event) {
    const int64_t page = PageAt(event->position().toPoint());
    // Only a change of page repaints and signals; moving off every page reports a negative page.
    if (page != FHovered) {
        FHovered = page;
        viewport()->update();
        emit PageHovered(page);
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void TPageMapView::leaveEvent(QEvent* event) {
    if (FHovered >= 0) {
        FHovered = -1;
        viewport()->update();
        emit PageHovered(-1);
    }
    QAbstractScrollArea::leaveEvent(event);
}

bool TPageMapView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int64_t page = PageAt(help->pos());
        if (page >= 0)
            QToolTip::showText(help->globalPos(), PageText(page), viewport(), CellRect(page));
        else
            QToolTip::hideText();
        // Tool tip events are always consumed, so the base class never shows a tip of its own.
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void TPageMapView::wheelEvent(QWheelEvent* event) {
    // Ctrl and the wheel zoom, as in the hex views' fonts; the wheel alone scrolls.
    if (event->modifiers() & Qt::ControlModifier) {
        // Only the sign of the wheel delta counts: one pixel per event, clamped and anchored by
        // SetCellSize.
        const int step = event->angleDelta().y() > 0 ? 1 : event->angleDelta().y() < 0 ? -1 : 0;
        if (step) SetCellSize(FCellSize + step);
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

QString TPageMapView::RelationName(int32_t relation) const {
    const auto it = FNames.find(relation);
    // A missing or empty name leaves just the id; otherwise the id is followed by the name, as in
    // "12 ORDERS".
    return it == FNames.end() || it->second.empty()
               ? QString::number(relation)
               : QString("%1 %2").arg(relation).arg(QString::fromStdString(it->second));
}

QString TPageMapView::PageText(int64_t page) const {
    if (page < 0 || static_cast<uint64_t>(page) >= FMap.Size()) return {};
    const TPageCell& c = FMap.Cell(static_cast<size_t>(page));
    QString text = QString("Page %1: %2").arg(page).arg(TypeName(c.Type));
    if (c.Marks & kCellRelation) text += ", relation " + RelationName(c.Relation);
    // A finding's text is added only when one is recorded for that page; otherwise the line ends
    // with the kind of mark.
    if (c.Marks & (kCellError | kCellWarning)) {
        const auto it = FFindings.find(page);
        text += c.Marks & kCellError ? "\nThe check found an error here" : "\nThe check found a warning here";
        if (it != FFindings.end()) text += ": " + it->second;
    }
    return text;
}

} // namespace morvane::ui
