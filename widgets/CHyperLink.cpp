/*
 * Underlines a label, and on a left click hands its address to the desktop's URL handler. It keeps
 * three colours: normal, visited after any click, and hover while the pointer is over it.
 * setColours replaces any of them from "R,G,B" texts. Every colour change goes through
 * applyColour, which rewrites the palette's WindowText role.
 */
#include "widgets/CHyperLink.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QStringList>
#include <QUrl>

#include "widgets/WidgetsLog.h"

CHyperLink::CHyperLink(const QString& text, const QString& url, QWidget* parent) : QLabel(text, parent), m_url(url) {
    setCursor(Qt::PointingHandCursor);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    applyColour(m_link);
}

// Needs exactly three comma-separated integers, with spaces allowed: "0, 128,255" gives a colour,
// while "0,128" or "0,128,300" gives an invalid QColor.
QColor CHyperLink::parseColour(const QString& rgb) {
    const QStringList parts = rgb.split(',');
    if (parts.size() != 3) return {};
    int v[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toInt(&ok);
        if (!ok || v[i] < 0 || v[i] > 255) return {};
    }
    return QColor(v[0], v[1], v[2]);
}

void CHyperLink::setColours(const QString& link, const QString& visited, const QString& hover) {
    // A colour that is not "R,G,B" keeps the link's own.
    auto take = [](const QString& text, QColor& into) {
        if (QColor c = parseColour(text); c.isValid())
            into = c;
        else if (!text.isEmpty())
            qora::kWidgetsLog.write("link colour \"" + text.toStdString() + "\" is not R,G,B: kept the default");
    };
    take(link, m_link);
    take(visited, m_visitedColour);
    take(hover, m_hover);
    // Repaints in the current state's colour, so a link that was already clicked keeps the visited
    // colour.
    applyColour(m_visited ? m_visitedColour : m_link);
}

void CHyperLink::applyColour(const QColor& c) {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, c);
    setPalette(p);
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QLabel::mouseReleaseEvent(e);
    if (!QDesktopServices::openUrl(QUrl(m_url))) qora::kWidgetsLog.write("no program opened " + m_url.toStdString());
    m_visited = true;
    applyColour(m_visitedColour);
    emit opened(m_url);
}

void CHyperLink::enterEvent(QEnterEvent*) {
    applyColour(m_hover);
}
void CHyperLink::leaveEvent(QEvent*) {
    applyColour(m_visited ? m_visitedColour : m_link);
}
