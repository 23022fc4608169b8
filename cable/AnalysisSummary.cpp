/*
 * Holds one process-wide set of analysis results and turns it into the summary dialog's label and
 * value rows; each row shows its formatted number only when the matching measured flag is set, and
 * the not-measured string otherwise.
 */
#include "cable/AnalysisSummary.h"

#include <cstdarg>
#include <cstdio>

#include "cable/CableIds.h"
#include "resources/StringTable.h"

namespace qora::cable {

AnalysisSummaryValues& analysisSummary() {
    static AnalysisSummaryValues values;
    return values;
}

// Formats into a 256-byte buffer, so output longer than 255 characters is cut short rather than
// overflowing.
std::string format(const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

namespace {

SummaryRow row(unsigned labelId, bool measured, const std::string& value) {
    return {labelId, measured ? value : str(ids::kNotMeasured), measured};
}

}  // namespace

std::vector<SummaryRow> cableDiagnosticRows(const AnalysisSummaryValues& v) {
    return {row(ids::kMinCableLossMargin, v.cableLossMeasured, format("%.2f", v.minCableLossMargin)),
            row(ids::kMinReturnLossMargin, v.returnLossMeasured, format("%.2f", v.minReturnLossMargin)),
            row(ids::kMinNextLossMargin, v.nextLossMeasured, format("%.2f", v.minNextLossMargin))};
}

// %.2lg keeps two significant digits: a rate of 1.234e-10 shows as 1.2e-10, and 0.5 shows as 0.5.
std::vector<SummaryRow> linkDiagnosticRows(const AnalysisSummaryValues& v) {
    // Each rate under its own label.
    return {row(ids::kRowBitErrorRate, v.bitErrorRateMeasured, format("%.2lg", v.bitErrorRate)),
            row(ids::kRowFrameLossRate, v.frameLossRateMeasured, format("%.2lg", v.frameLossRate)),
            row(ids::kEstimatedLength, v.lengthMeasured, format("%.2f", v.estimatedLength)),
            row(ids::kMinSnrMargin, v.snrMeasured, format("%.2f", v.minSnrMargin))};
}

}  // namespace qora::cable
