/*
 * Runs the cable page's loss analyses, with checks gating refresh and summary; a failed check
 * empties the page through clear. analyse fetches a kind's limit curve once and then its measured
 * curves inside query mode. computeResults turns them into per-curve worst margins, list rows and
 * the kind's minimum in the shared summary values. The kInfo table supplies each kind's constants,
 * including member pointers to the summary fields it writes.
 */
#include "cable/CableAnalysisCore.h"

#include "cable/AnalysisMode.h"
#include "cable/AnalysisSummary.h"
#include "cable/CableIds.h"
#include "cable/LinkAnalysisCore.h"
#include "resources/StringTable.h"

namespace qora::cable {

namespace {

// One kind's constants; kept and measuredFlag point at the summary fields computeResults writes
// for that kind.
struct KindInfo {
    int libraryKind;
    unsigned nameId;
    int curves;
    unsigned firstPairName;
    float yMin, yMax;
    unsigned curveError, standardError;
    float AnalysisSummaryValues::*kept;
    bool AnalysisSummaryValues::*measuredFlag;
};

// The next-loss standard's failure reports the curve request's text, as the page always has.
constexpr KindInfo kInfo[kKinds] = {
    {CableLossKind, ids::kKindCableLoss, 4, ids::kPairChannel12, 0, 25, ids::kErrCableLossCurve,
     ids::kErrCableLossStandard, &AnalysisSummaryValues::minCableLossMargin, &AnalysisSummaryValues::cableLossMeasured},
    {ReturnLossKind, ids::kKindReturnLoss, 4, ids::kPairChannel12, -60, 0, ids::kErrReturnLossCurve,
     ids::kErrReturnLossStandard, &AnalysisSummaryValues::minReturnLossMargin,
     &AnalysisSummaryValues::returnLossMeasured},
    {NextLossKind, ids::kKindNextLoss, 6, ids::kPairNext1236, -80, -20, ids::kErrNextLossCurve, ids::kErrNextLossCurve,
     &AnalysisSummaryValues::minNextLossMargin, &AnalysisSummaryValues::nextLossMeasured},
};

// An index outside 0..2 falls back to the Cable Loss entry rather than reading past the table.
const KindInfo& info(int k) {
    return kInfo[(k >= 0 && k < kKinds) ? k : 0];
}

}  // namespace

int libraryKindOf(int k) {
    return info(k).libraryKind;
}
unsigned kindNameId(int k) {
    return info(k).nameId;
}
int curveCount(int k) {
    return info(k).curves;
}

std::vector<std::string> pairNames(int k) {
    std::vector<std::string> names;
    for (int i = 0; i < info(k).curves; ++i) names.push_back(str(info(k).firstPairName + i));
    return names;
}

// Strict < keeps the first of equal minima: a limit of 10,8,8 against measured 5,6,6 gives margins
// 5,2,2 and the result {2, 1}.
Margin worstMargin(const Curve& limit, const Curve& measured) {
    Margin worst{limit[0] - measured[0], 0};
    for (int i = 1; i < kLossPoints; ++i) {
        const float m = limit[i] - measured[i];
        if (m < worst.value) worst = {m, i};
    }
    return worst;
}

ChartAxes chartAxesOf(int k) {
    ChartAxes a;
    a.title = format("%s %s", str(info(k).nameId).c_str(), str(ids::kDbSuffix).c_str());
    a.yMin = info(k).yMin;
    a.yMax = info(k).yMax;
    return a;
}

CableAnalysisCore::CableAnalysisCore(NicRecord& record, IAnalysisHost& host, CableLibraries& libraries)
    : m_record(record), m_host(host), m_ref(libraries) {}

CableAnalysisCore::~CableAnalysisCore() = default;

void CableAnalysisCore::clear(const std::string& reason) {
    // Nothing measured before the stop counts as this analysis's result. The rows are emptied,
    // all five cells: why there is nothing to show is the page's status, not a row's.
    for (int k = 0; k < kKinds; ++k) {
        // With measured false, computeResults turns the summary flag off and zeroes the kept
        // margin; the rows it fills are then wiped to empty cells.
        m_state.measured[k] = false;
        computeResults(k);
        for (CurveResult& r : m_state.results[k]) r = CurveResult{};
    }
    m_state.status = reason;
    m_state.combosEnabled = false;
    m_state.chartCleared = true;
    m_host.pageChanged();
}

void CableAnalysisCore::selectKind(int k) {
    if (k < 0 || k >= kKinds) return;
    m_state.kind = k;
    m_state.pair = 0;
    m_host.pageChanged();
    // A kind is analysed automatically only on its first selection; later selections show the
    // stored results until Refresh.
    if (!m_autoAnalysed[k]) {
        m_autoAnalysed[k] = true;
        refresh();
    }
}

void CableAnalysisCore::selectPair(int p) {
    if (p < 0 || p >= curveCount(m_state.kind)) return;
    m_state.pair = p;
    m_host.pageChanged();
}

void CableAnalysisCore::onPaint() {
    if (m_painted) return;
    m_painted = true;
    // Marks the initially shown kind as analysed, so choosing it again from the list does not run
    // it a second time.
    m_autoAnalysed[m_state.kind] = true;
    refresh();
}

bool CableAnalysisCore::checks() {
    auto stop = [this](const std::string& why, MbIcon icon) {
        m_host.message(why, icon);
        clear(why);
        return false;
    };
    // Checks run in this order: capability, both libraries, gigabit link. The first that fails
    // shows its message, clears the page and ends the checks.
    if (!gigabitCapable()) return stop(str(ids::kIncompatible), MbIcon::Information);
    for (Library lib : {Library::Smi, Library::VeriPhy})
        if (!m_ref.libraries().loaded(lib))
            return stop(format("%s %s", str(ids::kErrorLoad).c_str(), libraryName(lib)), MbIcon::Error);
    if (!gigabitLinkUp()) return stop(str(ids::kNeedGigabitLink), MbIcon::Error);
    return true;
}

bool CableAnalysisCore::refresh() {
    if (!checks()) return false;
    analyse(m_state.kind);
    return true;
}

void CableAnalysisCore::analyseAllKinds() {
    const int before = m_state.kind;
    for (int k = 0; k < kKinds; ++k) {
        m_state.kind = k;
        m_state.pair = 0;
        m_autoAnalysed[k] = true;
        // Each kind goes through refresh, so the checks run again for every kind and a failure
        // clears the page each time.
        refresh();
    }
    m_state.kind = before;
    m_state.pair = 0;
    m_host.pageChanged();
}

void CableAnalysisCore::summary() {
    if (!checks()) return;
    analyseAllKinds();
    // The peer's link analysis is entered directly, skipping the link page's capability and
    // library checks.
    if (m_peer) m_peer->analyseInQueryMode();
    m_host.showSummary();
}

void CableAnalysisCore::analyse(int k) {
    const VeriPhy v(m_ref.libraries());
    const KindInfo& ki = info(k);
    m_state.measured[k] = false;  // until every curve of this analysis has come back
    v.openAdapter(m_record.serviceName);
    m_host.openWaitBox(str(ids::kCableAnalysis));

    // The limit is fetched outside query mode, and only until one fetch succeeds; a library
    // failure here leaves limitFetched false, so kindMeasured stays false.
    if (!m_state.limitFetched[k]) {
        v.init(8);
        if (!v.startLoss(ki.libraryKind).ok()) {
            m_host.message(str(ids::kErrStartLoss), MbIcon::Error);
        } else if (!v.lossStandard(ki.libraryKind, m_state.limit[k].data(), m_state.limitFrequency[k].data()).ok()) {
            m_host.message(str(ki.standardError), MbIcon::Error);
        } else {
            // Fetched once per page; a failed fetch is tried again by the next analysis.
            m_state.limitFetched[k] = true;
            if (!v.endLoss(ki.libraryKind).ok()) m_host.message(str(ids::kErrEndLoss), MbIcon::Error);
        }
    }

    m_host.openWaitBox(str(ids::kCableAnalysis) + "\r\n" + str(ki.nameId));
    {
        // Query mode covers only the curve requests and ends when this block closes, before the
        // wait box and the adapter are closed.
        AnalysisModeScope mode;
        v.init(8);
        if (!v.startLoss(ki.libraryKind).ok()) {
            m_host.message(str(ids::kErrStartLoss), MbIcon::Error);
        } else {
            bool ok = true;
            for (int i = 0; i < ki.curves && ok; ++i) {
                // Frequencies are stored per curve slot, not per kind, so each analysis overwrites
                // the values an earlier kind left in the slots it uses.
                ok = v.lossCurve(ki.libraryKind, i, m_state.curves[k][i].data(), m_state.frequency[i].data()).ok();
                if (!ok) m_host.message(str(ki.curveError), MbIcon::Error);
            }
            // A failed endLoss is reported but does not undo measured, because every curve has
            // already come back.
            if (ok && !v.endLoss(ki.libraryKind).ok()) m_host.message(str(ids::kErrEndLoss), MbIcon::Error);
            if (ok) m_state.measured[k] = true;
        }
    }
    m_host.closeWaitBox();
    v.closeAdapter();
    // The combo boxes come back and the status clears even when the curves failed; the rows then
    // say not measured.
    m_state.combosEnabled = true;
    m_state.chartCleared = false;
    m_state.status.clear();
    computeResults(k);
    m_host.pageChanged();
}

bool CableAnalysisCore::kindMeasured(int k) const {
    return k >= 0 && k < kKinds && m_state.measured[k] && m_state.limitFetched[k];
}

void CableAnalysisCore::computeResults(int k) {
    const KindInfo& ki = info(k);
    const auto names = pairNames(k);
    auto& kept = analysisSummary();
    // Without this analysis's curves or the limit there is no margin: the row says so and the
    // kind stays out of the summary.
    kept.*ki.measuredFlag = kindMeasured(k);
    if (!kindMeasured(k)) {
        for (int i = 0; i < ki.curves; ++i) {
            CurveResult& r = m_state.results[k][i];
            r = CurveResult{};
            r.pair = names[i];
            r.compliant = str(ids::kNotMeasured);
        }
        kept.*ki.kept = 0;
        return;
    }
    float minimum = 0;
    for (int i = 0; i < ki.curves; ++i) {
        CurveResult& r = m_state.results[k][i];
        r.worst = worstMargin(m_state.limit[k], m_state.curves[k][i]);
        r.valid = true;
        r.pair = names[i];
        r.frequency = format("%.2f", m_state.frequency[i][r.worst.index]);
        r.loss = format("%.2f", m_state.curves[k][i][r.worst.index]);
        r.margin = format("%.2f", r.worst.value);
        // Compliance needs a margin strictly above 0, so a margin of exactly 0.00 shows No.
        r.compliant = str(r.worst.value > 0 ? ids::kYes : ids::kNo);
        minimum = i == 0 ? r.worst.value : std::min(minimum, r.worst.value);
    }
    analysisSummary().*ki.kept = minimum;
}

}  // namespace qora::cable
