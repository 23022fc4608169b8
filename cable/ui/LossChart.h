#pragma once
// Drawing of one loss chart: measured curves against the limit curve over the 250
// frequency points, the axes of the kind, and the point of the worst margin. Used by the
// Cable Analysis page and for offscreen pictures.

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <vector>

#include "cable/CableAnalysisCore.h"

namespace qora::cable {

struct ChartLine {
    const Curve* mhz = nullptr;
    const Curve* db = nullptr;
    QColor colour;
    QString label;
    bool dashed = false;
};

struct ChartMark {
    bool shown = false;
    float mhz = 0, db = 0;
    QString text;
};

void paintLossChart(QPainter& p, const QRectF& area, const ChartAxes& axes, const std::vector<ChartLine>& lines,
                    const ChartMark& mark);

// Every curve of the kind with its limit and the kind's worst point, as the picture shows them.
std::vector<ChartLine> kindLines(const CablePageState& s, int kindIndex, int onlyPair = -1);
ChartMark kindWorstMark(const CablePageState& s, int kindIndex, int onlyPair = -1);

}  // namespace qora::cable
