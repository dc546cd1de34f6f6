/*
 * Draws the program's icon from shapes laid out on a 64-unit grid and scaled to the size asked
 * for, so every size shows the same picture. ProgramIcon builds one QIcon from seven such sizes on
 * its first call and keeps it for the life of the program. ToolIcon pairs an icon's normal pixmap
 * with a grey, faint copy that serves as its disabled look.
 */
#include "shell/ProgramIcon.h"

#include <QPainter>
#include <QPainterPath>

namespace morvane::ui {

QImage ProgramIconImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Every coordinate below is in 64ths of the image. At size 16 the factor is 0.25, so the
    // band's rectangle from 1 to 63 lands at 0.25 to 15.75.
    p.scale(size / 64.0, size / 64.0);
    // The navy band of every editor window, rounded.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 128));
    p.drawRoundedRect(QRectF(1, 1, 62, 62), 10, 10);
    // A page with its corner turned down.
    QPainterPath page;
    page.moveTo(14, 8);
    page.lineTo(42, 8);
    page.lineTo(52, 18);
    page.lineTo(52, 56);
    page.lineTo(14, 56);
    page.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(page);
    p.setBrush(QColor(190, 200, 230));
    QPainterPath corner;
    corner.moveTo(42, 8);
    corner.lineTo(42, 18);
    corner.lineTo(52, 18);
    corner.closeSubpath();
    p.drawPath(corner);
    // Rows of bytes in the hex view's two group colours, one field picked out in yellow.
    for (int row = 0; row < 5; ++row) {
        for (int col = 0; col < 4; ++col) {
            const QRectF cell(18 + col * 8, 22 + row * 6.5, 6, 4);
            const bool field = row == 2 && (col == 1 || col == 2);
            p.setBrush(field ? QColor(255, 210, 0) : (col % 2 ? QColor(0, 0, 128) : QColor(0, 0, 255)));
            p.drawRect(cell);
        }
    }
    p.end();
    return image;
}

const QIcon& ProgramIcon() {
    // A function-local static: the lambda runs once, on the first call, and later calls return the
    // same icon.
    static const QIcon icon = [] {
        QIcon i;
        for (int size : {16, 24, 32, 48, 64, 128, 256})
            i.addPixmap(QPixmap::fromImage(ProgramIconImage(size)));
        return i;
    }();
    return icon;
}

QIcon ToolIcon(const QIcon& icon, int size) {
    // A null icon is handed back as it is, with no disabled pixmap added.
    if (icon.isNull()) return icon;
    const QPixmap normal = icon.pixmap(size, QIcon::Normal);
    // Non-premultiplied, so each pixel's colour and alpha can be written separately below.
    QImage faded = normal.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < faded.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(faded.scanLine(y));
        for (int x = 0; x < faded.width(); ++x) {
            // Grey, lightened towards white, at a third of its strength.
            const int grey = 160 + qGray(line[x]) * 95 / 255;
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) / 3);
        }
    }
    QIcon result;
    result.addPixmap(normal, QIcon::Normal);
    result.addPixmap(QPixmap::fromImage(faded), QIcon::Disabled);
    return result;
}

} // namespace morvane::ui
