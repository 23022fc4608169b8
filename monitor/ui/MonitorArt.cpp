/*
 * Draws the monitor's pictures at run time with QPainter instead of loading image files. Each
 * helper paints on a transparent square pixmap and sizes every shape as a fraction of that square,
 * so one drawing serves any size. trayIcon bundles the card at four sizes, and menuIcon maps a
 * menu command ID to one 16-pixel picture.
 */
#include "monitor/ui/MonitorArt.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "monitor/MonitorIds.h"

namespace qora::mon {

namespace {

// A network card seen from above: green board, gold edge contacts, a port.
QPixmap cardPixmap(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Shapes are laid out on a 32-unit grid and scaled by s. At size 16, s is 0.5, so the board
    // spans pixels 1.5 to 13.5 across and 3 to 11 down.
    const qreal s = size / 32.0;
    p.setPen(QPen(QColor(20, 70, 30), 1.2 * s));
    p.setBrush(QColor(40, 150, 70));
    p.drawRoundedRect(QRectF(3 * s, 6 * s, 24 * s, 16 * s), 2 * s, 2 * s);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 190, 60));
    // There are six contacts, 3.2 units apart, starting at x 6. The last one (i = 5) runs from 22
    // to 24, inside the board's 3 to 27, and all of them hang below the board's lower edge from y
    // 22 to 26.
    for (int i = 0; i < 6; ++i) p.drawRect(QRectF((6 + i * 3.2) * s, 22 * s, 2 * s, 4 * s));
    p.setBrush(QColor(40, 40, 40));
    p.drawRect(QRectF(21 * s, 10 * s, 6 * s, 8 * s));  // the port
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(QRectF(8 * s, 10 * s, 8 * s, 6 * s));  // the chip
    return pm;
}

QPixmap crossPixmap(int size, QColor color) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke is a sixth of the size, about 2.7 pixels at 16, with round caps. Both diagonals
    // run from a quarter to three quarters of the square.
    p.setPen(QPen(color, size / 6.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(size * 0.25, size * 0.25), QPointF(size * 0.75, size * 0.75));
    p.drawLine(QPointF(size * 0.75, size * 0.25), QPointF(size * 0.25, size * 0.75));
    return pm;
}

QPixmap checkPixmap(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(30, 120, 200), size / 7.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath path;
    path.moveTo(size * 0.2, size * 0.55);
    path.lineTo(size * 0.42, size * 0.75);
    path.lineTo(size * 0.8, size * 0.25);
    p.drawPath(path);
    return pm;
}

QPixmap hidePixmap(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 90, 90), size / 12.0));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(size * 0.15, size * 0.3, size * 0.7, size * 0.4));
    p.drawLine(QPointF(size * 0.2, size * 0.8), QPointF(size * 0.8, size * 0.2));
    return pm;
}

}  // namespace

QIcon trayIcon() {
    QIcon icon;
    // Each of the four sizes is drawn natively, so QIcon can pick the nearest one instead of
    // scaling a single pixmap.
    for (int s : {16, 22, 32, 48}) icon.addPixmap(cardPixmap(s));
    return icon;
}

QIcon menuIcon(unsigned commandId) {
    switch (commandId) {
        case ID_LAUNCH:
            return QIcon(cardPixmap(16));
        case ID_HIDE_ICON:
            return QIcon(hidePixmap(16));
        case ID_EXIT:
            return QIcon(crossPixmap(16, QColor(200, 40, 40)));
        case ID_EXIT_NO_STARTUP:
            return QIcon(crossPixmap(16, QColor(120, 40, 160)));
        case ID_START_AT_STARTUP:
            return QIcon(checkPixmap(16));
        default:
            // Commands without a picture get a null QIcon, so their menu items show no icon.
            return {};
    }
}

}  // namespace qora::mon
