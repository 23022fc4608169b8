#pragma once
// The results the Analysis Summary shows, kept process-wide by the two analysis pages
// (user-interface thread only), and the summary's rows.

#include <string>
#include <vector>

namespace qora::cable {

// Each value goes with whether the last analysis measured it; one that was not measured is
// shown as such, never as a zero.
struct AnalysisSummaryValues {
    float minSnrMargin = 0;  // dB, over the four channels
    double bitErrorRate = 0;
    double frameLossRate = 0;
    float estimatedLength = 0;     // m
    float minCableLossMargin = 0;  // dB, over the four channels
    float minReturnLossMargin = 0;
    float minNextLossMargin = 0;  // dB, over the six channel pairs
    bool snrMeasured = false, bitErrorRateMeasured = false, frameLossRateMeasured = false, lengthMeasured = false;
    bool cableLossMeasured = false, returnLossMeasured = false, nextLossMeasured = false;
};

AnalysisSummaryValues& analysisSummary();

struct SummaryRow {
    unsigned labelId;   // string number of the label
    std::string value;  // "not measured" when measured is false
    bool measured = true;
};

// "Cable Diagnostic" and "Link Diagnostic" groups, in the dialog's order.
std::vector<SummaryRow> cableDiagnosticRows(const AnalysisSummaryValues& v);
std::vector<SummaryRow> linkDiagnosticRows(const AnalysisSummaryValues& v);

// printf-style formatting into a string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace qora::cable
