/*
 * Draws a scrolling line chart. Each series holds exactly m_samples values. pushSample drops the
 * oldest value and appends the newest, and paintEvent maps the stored values onto the plot between
 * the range's low and high. Setters only store their value and call update, so all drawing happens
 * in one later paint pass.
 */
#include "widgets/CStripChart.h"

#include <QPainter>
#include <QPainterPath>

#include "widgets/AccessibleWidgets.h"

// Fewer than two samples are raised to two, because painting divides the plot width by m_samples -
// 1.
CStripChart::CStripChart(int samples, QWidget* parent) : QWidget(parent), m_samples(samples < 2 ? 2 : samples) {
    setMinimumSize(200, 100);
    installAccessibleWidgets();
}

void CStripChart::setRange(double low, double high) {
    m_low = low;
    // An empty or reversed range becomes one unit wide: setRange(5, 5) stores 5 to 6, so the
    // painter never divides by zero.
    m_high = high > low ? high : low + 1;
    update();
}

int CStripChart::addSeries(const QString& name, const QColor& colour) {
    m_series.push_back({name, colour, QVector<double>(m_samples, 0.0)});
    return static_cast<int>(m_series.size()) - 1;
}

void CStripChart::setCaptions(const QString& unit, const QString& fullScale, const QString& axis) {
    m_unit = unit;
    m_fullScale = fullScale;
    m_axis = axis;
    update();
}

void CStripChart::setBackground(const QColor& c) {
    m_background = c;
    update();
}

void CStripChart::pushSample(const QVector<double>& values) {
    for (int i = 0; i < m_series.size(); ++i) {
        QVector<double>& v = m_series[i].values;
        v.removeFirst();
        // A series with no value in this sample gets zero.
        v.push_back(i < values.size() ? values[i] : 0.0);
    }
    update();
}

void CStripChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), m_background);
    const QFontMetrics fm = p.fontMetrics();
    // The left margin is the full-scale caption's width plus 8 pixels, so that caption fits
    // right-aligned beside the plot's top edge.
    const int left = fm.horizontalAdvance(m_fullScale.isEmpty() ? QStringLiteral("0") : m_fullScale) + 8;
    const QRect plot(left, fm.height() + 4, width() - left - 6, height() - 2 * fm.height() - 10);
    if (plot.width() < 4 || plot.height() < 4) return;

    p.setPen(QColor(220, 220, 220));
    for (int i = 1; i < 4; ++i)
        p.drawLine(plot.left(), plot.top() + plot.height() * i / 4, plot.right(), plot.top() + plot.height() * i / 4);
    for (int i = 1; i < 10; ++i)
        p.drawLine(plot.left() + plot.width() * i / 10, plot.top(), plot.left() + plot.width() * i / 10, plot.bottom());
    p.setPen(Qt::black);
    p.drawRect(plot);
    p.drawText(QRect(0, plot.top() - fm.height() / 2, left - 4, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
               m_fullScale);
    p.drawText(QRect(0, plot.bottom() - fm.height() / 2, left - 4, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("0"));
    p.drawText(QRect(0, 0, width(), fm.height() + 2), Qt::AlignLeft | Qt::AlignVCenter, m_unit);
    p.drawText(QRect(plot.left(), plot.bottom() + 2, plot.width(), fm.height() + 2), Qt::AlignHCenter, m_axis);

    // Legend at the top right.
    int x = width() - 6;
    // Lays the legend out from the right: the last series ends 6 pixels from the edge, and each
    // earlier name sits 12 pixels left of the one after it.
    for (int s = static_cast<int>(m_series.size()) - 1; s >= 0; --s) {
        const int w = fm.horizontalAdvance(m_series[s].name);
        x -= w;
        p.setPen(m_series[s].colour);
        p.drawText(QRect(x, 0, w, fm.height() + 2), Qt::AlignVCenter, m_series[s].name);
        x -= 12;
    }

    p.setRenderHint(QPainter::Antialiasing);
    const double span = m_high - m_low;
    for (const Series& s : m_series) {
        QPainterPath path;
        for (int i = 0; i < s.values.size(); ++i) {
            double v = (s.values[i] - m_low) / span;
            // Values outside the range are clamped to the plot's edges: with a range of 0 to 100,
            // a sample of 130 is drawn on the top line.
            v = v < 0 ? 0 : v > 1 ? 1 : v;
            // Sample i sits at i/(m_samples - 1) of the width. With 100 samples, the first is on
            // the left edge and the last on the right.
            const QPointF pt(plot.left() + plot.width() * double(i) / (m_samples - 1),
                             plot.bottom() - plot.height() * v);
            if (i == 0)
                path.moveTo(pt);
            else
                path.lineTo(pt);
        }
        p.setPen(QPen(s.colour, 1.5));
        p.drawPath(path);
    }
}
