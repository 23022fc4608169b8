#include "cable/AnalysisSummary.h"

#include <cstdarg>
#include <cstdio>

#include "cable/CableIds.h"

namespace qora::cable {

AnalysisSummaryValues& analysisSummary() {
    static AnalysisSummaryValues values;
    return values;
}

std::string format(const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

std::vector<SummaryRow> cableDiagnosticRows(const AnalysisSummaryValues& v) {
    return {{ids::kMinCableLossMargin, format("%.2f", v.minCableLossMargin)},
            {ids::kMinReturnLossMargin, format("%.2f", v.minReturnLossMargin)},
            {ids::kMinNextLossMargin, format("%.2f", v.minNextLossMargin)}};
}

std::vector<SummaryRow> linkDiagnosticRows(const AnalysisSummaryValues& v) {
    // Each rate under its own label.
    return {{ids::kRowBitErrorRate, format("%.2lg", v.bitErrorRate)},
            {ids::kRowFrameLossRate, format("%.2lg", v.frameLossRate)},
            {ids::kEstimatedLength, format("%.2f", v.estimatedLength)},
            {ids::kMinSnrMargin, format("%.2f", v.minSnrMargin)}};
}

}  // namespace qora::cable
