/*
 * Paints every menu and tree icon by code on a transparent 16 by 16 pixmap. icon chooses the
 * drawing by glyph and shares drawComputer and drawNic where shapes repeat. treeImage maps the
 * tree's numeric image index onto those glyphs.
 */
#include "widgets/CMenuIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

QPixmap canvas(int size = 16) {
    QPixmap pm(size, size);
    // A new QPixmap's contents are uninitialised, so the unpainted corners must be cleared to
    // transparent.
    pm.fill(Qt::transparent);
    return pm;
}

void drawComputer(QPainter& p) {
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(QColor(70, 130, 200));
    p.drawRect(2, 2, 11, 8);
    p.setBrush(QColor(180, 180, 180));
    p.drawRect(5, 11, 5, 2);
    p.drawRect(2, 13, 11, 2);
}

// Draws a board outline with contact pins at x 3, 6, 9 and 12 below it and a dark square port.
// Only the board fill differs, which is what tells adapter, VLAN and team icons apart.
void drawNic(QPainter& p, const QColor& board) {
    p.setPen(QPen(QColor(30, 60, 30), 1));
    p.setBrush(board);
    p.drawRect(1, 3, 13, 8);
    p.setBrush(QColor(210, 170, 60));
    for (int x = 3; x < 13; x += 3) p.drawRect(x, 11, 1, 2);
    p.setBrush(QColor(40, 40, 40));
    p.drawRect(9, 5, 4, 4);
}

}  // namespace

QIcon CMenuIcons::icon(Glyph glyph) {
    QPixmap pm = canvas();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (glyph) {
        case Glyph::None:
            // Returns a null icon, so a command with Glyph::None shows no picture beside its text.
            return {};
        case Glyph::Refresh: {
            p.setPen(QPen(QColor(20, 120, 40), 2));
            // Arc angles are in sixteenths of a degree. This one starts at 30 degrees and sweeps
            // 300, which leaves a gap on the right where the arrow head is filled in.
            p.drawArc(3, 3, 10, 10, 30 * 16, 300 * 16);
            QPainterPath head;
            head.moveTo(13, 2);
            head.lineTo(13, 7);
            head.lineTo(9, 5);
            p.fillPath(head, QColor(20, 120, 40));
            break;
        }
        case Glyph::Tray:
            p.setPen(QColor(40, 40, 40));
            p.setBrush(QColor(220, 220, 220));
            p.drawRect(1, 9, 14, 5);
            p.setBrush(QColor(40, 170, 60));
            p.drawEllipse(10, 10, 3, 3);
            break;
        case Glyph::Remove:
            p.setPen(QPen(QColor(200, 30, 30), 2.5));
            p.drawLine(4, 4, 12, 12);
            p.drawLine(12, 4, 4, 12);
            break;
        case Glyph::Add:
            p.setPen(QPen(QColor(30, 120, 200), 2.5));
            p.drawLine(8, 3, 8, 13);
            p.drawLine(3, 8, 13, 8);
            break;
        case Glyph::Properties:
            p.setPen(QColor(60, 60, 60));
            p.setBrush(QColor(250, 250, 230));
            p.drawRect(3, 2, 10, 12);
            for (int y = 5; y < 13; y += 3) p.drawLine(5, y, 11, y);
            break;
        case Glyph::About:
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(30, 90, 200));
            p.drawEllipse(1, 1, 14, 14);
            p.setPen(QPen(Qt::white, 2));
            p.drawLine(8, 7, 8, 12);
            p.drawPoint(8, 4);
            break;
        case Glyph::Computer:
            drawComputer(p);
            break;
        case Glyph::Nic:
            drawNic(p, QColor(40, 150, 70));
            break;
        case Glyph::Vlan:
            drawNic(p, QColor(60, 110, 200));
            break;
        case Glyph::Team:
            drawNic(p, QColor(170, 110, 40));
            break;
    }
    // The painter must release the pixmap before it is copied into the icon.
    p.end();
    return QIcon(pm);
}

QIcon CMenuIcons::treeImage(int index) {
    switch (index) {
        case 0:
            return icon(Glyph::Computer);
        case 1:
        // Both adapter indices share the one adapter drawing. Any index outside 0 to 4 gives a
        // null icon.
        case 2:
            return icon(Glyph::Nic);
        case 3:
            return icon(Glyph::Vlan);
        case 4:
            return icon(Glyph::Team);
        default:
            return {};
    }
}
