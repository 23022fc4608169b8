/*
 * Draws one loss chart with a QPainter and builds what it draws from a CablePageState.
 * paintLossChart lays a plot rectangle inside the given area, maps MHz and dB linearly onto it,
 * then draws the grid, frame, axis labels and titles, each line as a path with a legend entry
 * above the plot, and finally the worst-margin mark. kindLines and kindWorstMark pick one kind's
 * curves, limit and worst point, optionally for a single pair, and their results are passed
 * straight to paintLossChart. The painter is saved on entry and restored on exit, so the caller's
 * pen, clip and transform come back unchanged.
 */
#include "cable/ui/LossChart.h"

#include <QPainterPath>

#include "cable/AnalysisSummary.h"
#include "cable/CableIds.h"
#include "resources/StringTable.h"
#include "widgets/UiText.h"

namespace qora::cable {

namespace {

// Indexed by the pair index in kindLines, so a kind must have no more than six curves.
const QColor kPairColours[6] = {QColor(0, 90, 200),   QColor(0, 150, 60),  QColor(200, 120, 0),
                                QColor(130, 60, 170), QColor(0, 160, 170), QColor(120, 120, 120)};

}  // namespace

void paintLossChart(QPainter& p, const QRectF& area, const ChartAxes& axes, const std::vector<ChartLine>& lines,
                    const ChartMark& mark) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(area, Qt::white);
    const QFontMetricsF fm(p.font());
    // The left margin fits a label as wide as "-800", plus one line height for the rotated y
    // title, plus 8 px.
    const qreal left = area.left() + fm.horizontalAdvance(QStringLiteral("-800")) + fm.height() + 8;
    const qreal bottom = area.bottom() - 2 * fm.height() - 6;
    const QRectF plot(QPointF(left, area.top() + fm.height() + 6), QPointF(area.right() - 12, bottom));
    // With xMin 0, xMax 65 and a plot 650 px wide, 13 MHz lands 130 px right of the plot's left
    // edge; y works the same way but upwards from the bottom.
    auto x = [&](float mhz) { return plot.left() + (mhz - axes.xMin) / (axes.xMax - axes.xMin) * plot.width(); };
    auto y = [&](float db) { return plot.bottom() - (db - axes.yMin) / (axes.yMax - axes.yMin) * plot.height(); };

    // Grid every 5 MHz and every 5 dB, labels at the ends as the page's axes give them.
    p.setPen(QPen(QColor(225, 225, 225), 1));
    // The 0.01 tolerance keeps float steps from skipping the line at the top end, so 0 to 65 gives
    // 14 lines at 0, 5, …, 65.
    for (float f = axes.xMin; f <= axes.xMax + 0.01f; f += 5)
        p.drawLine(QPointF(x(f), plot.top()), QPointF(x(f), plot.bottom()));
    for (float d = axes.yMin; d <= axes.yMax + 0.01f; d += 5)
        p.drawLine(QPointF(plot.left(), y(d)), QPointF(plot.right(), y(d)));
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(plot);
    // The x end labels are the fixed texts 0 and 65, centred under the plot's two edges, whatever
    // axes.xMin and axes.xMax hold.
    p.drawText(QPointF(plot.left() - fm.horizontalAdvance("0") / 2, plot.bottom() + fm.ascent() + 2),
               QStringLiteral("0"));
    p.drawText(QPointF(plot.right() - fm.horizontalAdvance("65") / 2, plot.bottom() + fm.ascent() + 2),
               QStringLiteral("65"));
    const QString yMax = QString::number(axes.yMax), yMin = QString::number(axes.yMin);
    p.drawText(QPointF(plot.left() - fm.horizontalAdvance(yMax) - 4, plot.top() + fm.ascent() / 2), yMax);
    p.drawText(QPointF(plot.left() - fm.horizontalAdvance(yMin) - 4, plot.bottom() + fm.ascent() / 2), yMin);
    const QString xTitle = qs(ids::kColFrequency);
    p.drawText(QPointF(plot.center().x() - fm.horizontalAdvance(xTitle) / 2, area.bottom() - 4), xTitle);
    p.save();
    // The origin moves to the left margin at the plot's vertical centre and turns by -90 degrees,
    // so the y title reads upwards, centred on the plot's height.
    p.translate(area.left() + fm.ascent(), plot.center().y());
    p.rotate(-90);
    const QString yTitle = QString::fromStdString(axes.title);
    p.drawText(QPointF(-fm.horizontalAdvance(yTitle) / 2, 0), yTitle);
    p.restore();

    // Curves are clipped to the plot grown by one pixel, so points outside the axes are cut off
    // but strokes on the frame still show.
    p.setClipRect(plot.adjusted(-1, -1, 1, 1));
    qreal legendX = plot.left() + 4;
    for (const ChartLine& line : lines) {
        // A line missing either array is skipped and gets no legend entry either.
        if (!line.mhz || !line.db) continue;
        QPainterPath path;
        // Both arrays are read for kLossPoints entries; the first point starts the path and each
        // later one extends it.
        for (int i = 0; i < kLossPoints; ++i) {
            const QPointF pt(x((*line.mhz)[i]), y((*line.db)[i]));
            if (i == 0)
                path.moveTo(pt);
            else
                path.lineTo(pt);
        }
        QPen pen(line.colour, line.dashed ? 2 : 1.4);
        if (line.dashed) pen.setStyle(Qt::DashLine);
        p.setPen(pen);
        p.drawPath(path);
        // Clipping is switched off for the legend text above the plot and switched back on for the
        // next curve.
        p.setClipping(false);
        p.drawText(QPointF(legendX, area.top() + fm.ascent() + 2), line.label);
        // Each legend entry starts 14 px after the end of the previous label.
        legendX += fm.horizontalAdvance(line.label) + 14;
        p.setClipRect(plot.adjusted(-1, -1, 1, 1));
    }
    if (mark.shown) {
        // Only the dB value is clamped, so a worst point below yMin is drawn on the bottom edge
        // rather than outside the plot.
        const QPointF pt(x(mark.mhz), y(std::clamp(mark.db, axes.yMin, axes.yMax)));
        p.setPen(QPen(Qt::red, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(pt, 5, 5);
        p.setClipping(false);
        // The text sits 8 px right of the circle but is pulled left so that it ends 2 px inside
        // the plot; when it would rise into the top line it goes below the point instead.
        const qreal tx = std::min(pt.x() + 8, plot.right() - fm.horizontalAdvance(mark.text) - 2);
        const qreal ty = pt.y() - 8 < plot.top() + fm.height() ? pt.y() + fm.height() + 6 : pt.y() - 8;
        p.drawText(QPointF(tx, ty), mark.text);
    }
    p.restore();
}

// Once the kind is unmeasured the loop breaks, leaving only the limit line, which is added
// whenever it was fetched, whatever onlyPair says, drawn dashed in red.
std::vector<ChartLine> kindLines(const CablePageState& s, int k, int onlyPair) {
    std::vector<ChartLine> lines;
    const auto names = pairNames(k);
    for (int i = 0; i < curveCount(k); ++i) {
        if (onlyPair >= 0 && i != onlyPair) continue;
        if (!s.measured[k]) break;
        lines.push_back({&s.frequency[i], &s.curves[k][i], kPairColours[i], QString::fromStdString(names[i]), false});
    }
    if (s.limitFetched[k]) lines.push_back({&s.limitFrequency[k], &s.limit[k], Qt::red, qs(ids::kLimit), true});
    return lines;
}

// Picks the pair with the smallest worst margin: with worst values 3.1, -0.4 and 1.2 it is pair 1.
// The mark stays hidden if the kind lacks a measurement or a limit, or if onlyPair matches no
// pair.
ChartMark kindWorstMark(const CablePageState& s, int k, int onlyPair) {
    ChartMark mark;
    if (!s.measured[k] || !s.limitFetched[k]) return mark;
    int worstPair = -1;
    for (int i = 0; i < curveCount(k); ++i) {
        if (onlyPair >= 0 && i != onlyPair) continue;
        if (worstPair < 0 || s.results[k][i].worst.value < s.results[k][worstPair].worst.value) worstPair = i;
    }
    if (worstPair < 0) return mark;
    const Margin& w = s.results[k][worstPair].worst;
    mark.shown = true;
    // The point uses that pair's own frequency and curve at the index where its worst margin was
    // found.
    mark.mhz = s.frequency[worstPair][w.index];
    mark.db = s.curves[k][worstPair][w.index];
    // The label gives the margin to two decimals followed by the pair's name, e.g. "… -0.40 dB
    // (…)".
    mark.text = QString::fromStdString(str(ids::kWorstMargin) + " " + format("%.2f", w.value) + " dB (" +
                                       s.results[k][worstPair].pair + ")");
    return mark;
}

}  // namespace qora::cable
