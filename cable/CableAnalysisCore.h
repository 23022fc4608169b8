#pragma once
// The Cable Analysis page's behaviour, free of any toolkit: cable (insertion), return and
// near-end crosstalk loss over 250 frequency points against the limit curves the library
// supplies, the worst margin per curve and whether it meets the limit.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "adapter/NicRecord.h"
#include "cable/CableLibraries.h"
#include "cable/IAnalysisHost.h"
#include "cable/VeriPhy.h"

namespace qora::cable {

class LinkAnalysisCore;

using Curve = std::array<float, kLossPoints>;

// Kinds in the order of the page's list: Cable Loss, Return Loss, Next Loss.
constexpr int kKinds = 3;
int libraryKindOf(int kindIndex);    // 1, 0, 2
unsigned kindNameId(int kindIndex);  // 61212-61214
int curveCount(int kindIndex);       // 4 channels or 6 channel pairs
std::vector<std::string> pairNames(int kindIndex);

struct Margin {
    float value = 0;
    int index = 0;  // first point with the smallest margin
};
// limit(i) - measured(i) at every point, each difference a 32-bit float.
Margin worstMargin(const Curve& limit, const Curve& measured);

struct CurveResult {
    bool valid = false;  // measured in the last analysis of its kind, against the limit
    std::string pair, frequency, loss, margin, compliant;  // the list row's five cells
    Margin worst;
};

struct ChartAxes {
    std::string title;  // "<kind> (dB)"
    float yMin = 0, yMax = 25;
    float xMin = 0, xMax = 65;
};
ChartAxes chartAxesOf(int kindIndex);

struct CablePageState {
    int kind = 0;  // index in the kind list
    int pair = 0;
    bool combosEnabled = true;
    bool chartCleared = false;
    std::string status;  // why the page was cleared (its rows are then empty); "" after an analysis
    std::array<std::array<Curve, 6>, kKinds> curves{};  // by kind index; 4 used for channels
    std::array<Curve, 6> frequency{};                   // of each curve slot, MHz
    std::array<Curve, kKinds> limit{}, limitFrequency{};
    std::array<bool, kKinds> limitFetched{};
    std::array<std::array<CurveResult, 6>, kKinds> results{};
    std::array<bool, kKinds> measured{};  // every curve of the kind came back in its last analysis
};

class CableAnalysisCore {
public:
    CableAnalysisCore(NicRecord& record, IAnalysisHost& host, CableLibraries& libraries = CableLibraries::process());
    ~CableAnalysisCore();

    const CablePageState& state() const { return m_state; }
    void setPeer(LinkAnalysisCore* linkPage) { m_peer = linkPage; }

    // Kind chosen in the list: axes, pairs, results; the first choice of a kind analyses it.
    void selectKind(int kindIndex);
    void selectPair(int pairIndex);
    // The first paint after initialisation analyses the selected kind.
    void onPaint();
    // Refresh button: checks, then the analysis of the selected kind. False when a check stopped it.
    bool refresh();
    // Summary button: the three analyses, the link analysis of the peer, the summary dialog.
    void summary();
    // The three analyses in order, then the kind selected before is selected again.
    void analyseAllKinds();
    // A check stopped the analysis: empty rows, no margins, combo boxes off, chart cleared;
    // the reason becomes the page's status.
    void clear(const std::string& reason);
    // The kind's last analysis brought back every curve, and its limit is known.
    bool kindMeasured(int kindIndex) const;

    // The selected pair's row and curves.
    const CurveResult& selectedResult() const { return m_state.results[m_state.kind][m_state.pair]; }
    const Curve& selectedCurve() const { return m_state.curves[m_state.kind][m_state.pair]; }
    const Curve& selectedFrequency() const { return m_state.frequency[m_state.pair]; }

private:
    void analyse(int kindIndex);
    void computeResults(int kindIndex);
    bool checks();

    NicRecord& m_record;
    IAnalysisHost& m_host;
    CableLibraryRef m_ref;
    LinkAnalysisCore* m_peer = nullptr;
    CablePageState m_state;
    std::array<bool, kKinds> m_autoAnalysed{};
    bool m_painted = false;
};

}  // namespace qora::cable
