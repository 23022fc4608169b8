/*
 * Holds the Diagnostics page's logic apart from its widgets, and drives them through the
 * IDiagnosticsPageHost it is given. onStart reads the page's state (checked rows, times,
 * continuous) into m_params and starts a CDiagnosticsJob. The worker's posted messages come back
 * through onJobMessage, which keeps the counts, progress and elapsed time. On JobStarted it enters
 * diagnostics on the adapter and releases the worker with beginDone. On JobFinished or JobStopped,
 * endRun leaves diagnostics, stores the results in the NicRecord and appends a history line.
 * m_running and m_runEnded together tell apart a live run, a stopped run whose worker is still
 * ending, and an ended one.
 */
#include "diagnostics/DiagnosticsPageCore.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iterator>

#include "adapter/AdapterSession.h"
#include "adapter/driver/Ndis.h"
#include "diagnostics/DiagnosticsIds.h"
#include "diagnostics/DiagnosticsLog.h"
#include "diagnostics/DiagnosticsResults.h"
#include "diagnostics/DriverSelfTestRows.h"
#include "diagnostics/RegisterAccess.h"
#include "platform/Platform.h"
#include "resources/StringTable.h"
#include "shell/BusyState.h"
#include "shell/FrameIds.h"
#include "shell/osinfo/OSInfo.h"

namespace qora::diag {

namespace {

// A media-connect query status that onStart answers with the power-down message instead of a run.
constexpr std::uint32_t kStatusPowerDown = 0x00010003;
// The longest onDestroy waits for the worker before letting go of it.
constexpr int kDestroyWaitMs = 15000;
constexpr int kWorkerReturnWaitMs = 5000;  // a worker that has posted its end returns at once
// All three tables are indexed by DiagRow. kRowTestName matches the names the history's parseTests
// accepts.
constexpr unsigned kRowLabel[RowCount] = {sid::RowMac, sid::RowPhy, sid::RowLoopback, sid::RowCable};
const char* const kRowFaultName[RowCount] = {"MAC Registers", "PHY Registers", "Loopback", "Cable link"};
const char* const kRowTestName[RowCount] = {"mac", "phy", "loopback", "cable"};

// The history record's time: UTC to the second with a trailing Z. gmtime_r fills a local tm rather
// than a shared static one.
std::string utcNow() {
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// The diagnostic controls a VLAN item hides.
const unsigned kDiagnosticControls[] = {ctl::List,       ctl::Progress,   ctl::Slider, ctl::Times,
                                        ctl::TimesLabel, ctl::Continuous, ctl::Start,  ctl::Stop};
// Hidden by showFor for an adapter that has VLANs under it.
const unsigned kNetTestControls[] = {ctl::NetTestChoice, ctl::NetTestStart, ctl::NetTestStop};

}  // namespace

// The driver lacking the request gets a fixed text. Any other status is printed into the string
// table's format text.
std::string DiagnosticsPageCore::refusalText(std::uint32_t status) {
    if (status == ndis::NDIS_STATUS_INVALID_OID) return str(sid::PhyIdUnsupported);
    char buf[80];
    std::snprintf(buf, sizeof buf, loadString(sid::PhyIdStartError), status);
    return buf;
}

// Maps the row's stored reason to its text. For example, m_unsupported -3 gives reason 3,
// NoPhyWrites, filled with the adapter's display name. Zero, positive or too-large reasons give an
// empty text.
std::string DiagnosticsPageCore::unsupportedText(int row) const {
    // By reason, negated: RowUnsupported counts down from -1.
    static constexpr unsigned kText[] = {
        0, sid::NoMacAccess, sid::NoPhyAccess, sid::NoPhyWrites, sid::NoLoopback, sid::RowDenied};
    if (row < 0 || row >= RowCount) return {};
    const int reason = -m_unsupported[row];
    if (reason <= 0 || reason >= static_cast<int>(std::size(kText))) return {};
    char buf[256];
    std::snprintf(buf, sizeof buf, loadString(kText[reason]), m_record ? m_record->displayName : "");
    return buf;
}

std::string DiagnosticsPageCore::messageCaption() {
    return str(qora::sid::FrameTitle);
}

// Two-wide fields: pass 3 and fail 12 give " 3 /12".
std::string DiagnosticsPageCore::countsText(int pass, int fail) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%2d /%2d", pass, fail);
    return buf;
}

// Without a shared busy state, the page uses its own m_ownBusy.
DiagnosticsPageCore::DiagnosticsPageCore(IDiagnosticsPageHost& host, RowTests tests)
    : DiagnosticsPageCore(host, m_ownBusy, std::move(tests)) {}

DiagnosticsPageCore::DiagnosticsPageCore(IDiagnosticsPageHost& host, BusyState& busy, RowTests tests)
    : m_host(host), m_busy(busy), m_job(std::make_unique<CDiagnosticsJob>(std::move(tests))) {}

// onDestroy returns at once when it has already run, so an explicit call before this one is
// harmless.
DiagnosticsPageCore::~DiagnosticsPageCore() {
    onDestroy();
}

// Row labels, the slider and the idle Start button are set up only on the first call. Later calls
// only refresh the state for the new record.
void DiagnosticsPageCore::showFor(NicRecord* record, bool hasChildren) {
    m_record = record;
    if (!m_built) {
        m_built = true;
        for (int row = 0; row < RowCount; ++row) {
            m_host.setRowText(row, 0, str(kRowLabel[row]));
            m_host.setRowText(row, 1, "");
        }
        m_host.setSlider(1, m_sliderMax, m_sliderTick, m_times);
        m_host.setTimesText(m_times);
        m_host.setStartButton(icon::Idle, str(sid::StartDiagnose));
        m_host.enableControl(ctl::Stop, false);
    }
    // During a run the page's own counts are the live ones; the record holds those of the
    // run's start until the run ends. A row the adapter's driver could not run says so again,
    // with why; what one adapter could not run says nothing of another's.
    if (m_runEnded) {
        const DiagnosticsResults r = record ? DiagnosticsResults::load(*record) : DiagnosticsResults{};
        for (int row = 0; row < RowCount; ++row) {
            const bool wasUnsupported = m_unsupported[row] != 0;
            const int reason = r.unsupported[row];
            // Only reasons from -1 down to UnsupportedDenied count. Any other stored value shows
            // the row as supported.
            m_unsupported[row] = reason < 0 && reason >= UnsupportedDenied ? reason : 0;
            if (m_unsupported[row]) {
                m_host.setRowText(row, 1, str(sid::NotSupported));
                m_host.setRowTip(row, unsupportedText(row));
            } else if (wasUnsupported) {
                m_host.setRowText(row, 1, "");
                m_host.setRowTip(row, "");
            }
        }
        // Without a record, the counts and elapsed time keep whatever the page last held.
        if (record) {
            for (int row = 0; row < RowCount; ++row) {
                m_pass[row] = r.pass[row];
                m_fail[row] = r.fail[row];
                m_host.setRowText(row, 2, m_unsupported[row] ? "" : countsText(m_pass[row], m_fail[row]));
            }
            m_elapsed = r.elapsed;
        }
    }
    refreshControls();
    // A VLAN item hides the diagnostic controls. An adapter with VLANs hides the network-test
    // controls.
    const bool vlan = record && record->kind == NicRecord::KindVlan;
    const bool adapterWithVlans = record && record->kind == NicRecord::KindAdapter && hasChildren;
    for (unsigned id : kDiagnosticControls) m_host.showControl(id, !vlan);
    for (unsigned id : kNetTestControls) m_host.showControl(id, !adapterWithVlans);
}

void DiagnosticsPageCore::refreshControls() {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(m_elapsed));
    m_host.setElapsedText(buf);
    m_host.setTimesText(m_times);
}

// While running, Start acts as Stop. The return is true only when a run has actually begun.
bool DiagnosticsPageCore::onStart(bool confirm) {
    if (m_running) {
        onStop();
        return false;
    }
    // A stopped run's worker still finishing its item: Start stays disabled until it ends,
    // and nothing is asked that could not be done.
    if (m_netTestRunning || workerFinishing()) return false;
    std::uint32_t connect = 0;
    const std::uint32_t status = AdapterSession::QueryDword(ndis::OID_GEN_MEDIA_CONNECT_STATUS, connect);
    const std::string caption = messageCaption();
    if (status == kStatusPowerDown) {
        platform().ui().messageBox(str(sid::PowerDown), caption, MbIcon::Exclamation, MbButtons::Ok);
        return false;
    }
    // The offline driver self-test's warning wins. Next comes the link-off warning, which needs
    // Windows 2000 or later, loopback checked and the link down. Otherwise the plain confirmation
    // is shown.
    if (confirm) {
        // Only a successful query that returns 1 counts as the link being down. A failed query
        // never chooses the link-off confirmation.
        const bool linkDown = status == 0 && connect == 1;
        // The driver's offline self-test takes the link down: the user is told before.
        const unsigned text = driverTestRows().needsOffline(m_checked, m_record ? m_record->displayName : "")
                                  ? sid::ConfirmOffline
                              : osInfo().isWin2000OrLater() && rowChecked(RowLoopback) && linkDown ? sid::ConfirmLinkOff
                                                                                                   : sid::Confirm;
        if (platform().ui().messageBox(str(text), caption, MbIcon::Question, MbButtons::YesNo) != MbAnswer::Yes)
            return false;
    }
    // beginRun can decline (worker not yet returned, or the thread failed to start), so m_running
    // reports what happened.
    beginRun();
    return m_running;
}

// True from onStop, which clears m_running, until the worker's JobFinished or JobStopped sets
// m_runEnded.
bool DiagnosticsPageCore::workerFinishing() const {
    return !m_running && !m_runEnded;
}

void DiagnosticsPageCore::beginRun() {
    // The previous worker has told its end; it only has to return. Should it not, the user
    // who said Yes is told, never left with nothing.
    if (!m_job->waitForEnd(kWorkerReturnWaitMs)) {
        platform().ui().messageBox(str(sid::StillEnding), messageCaption(), MbIcon::Exclamation, MbButtons::Ok);
        return;
    }
    m_params.itemMask = m_checked;
    m_params.continuous = m_continuous ? 1 : 0;
    m_params.times = m_times;
    m_params.serviceName = m_record ? m_record->serviceName : "";
    // No record counts as the maker's adapter, so a refused vendor request fails the row rather
    // than excusing it.
    m_params.makersAdapter = !m_record || m_record->vendorId == ndis::MakerVendorId;
    // The driver self-test report is keyed by this run number, so showDriverTests reads only this
    // run's results.
    ++m_params.run;
    // The message handlers use these copies, so changing the checkboxes or Continuous during a run
    // does not alter its progress range or history record.
    m_runContinuous = m_continuous;
    m_runMask = m_checked;
    m_refusal.clear();
    m_runEnded = false;
    if (!m_job->Start(&m_host.jobOwner(), WmUser, &m_params)) {
        // Restored so a failed start is not taken for a worker still finishing, which would keep
        // Start blocked.
        m_runEnded = true;
        return;
    }
    m_running = true;
    m_host.enableControl(ctl::Stop, true);
    m_host.setStartButton(icon::Running, str(sid::Processing));
    lockInterface(true);
}

// Stopping only sets the worker's flag. The run ends later, when the worker posts JobStopped.
void DiagnosticsPageCore::onStop() {
    if (!m_running) return;
    m_running = false;
    m_host.setStartButton(icon::Idle, str(sid::StartDiagnose));
    m_host.enableControl(ctl::Stop, false);
    m_job->Stop(1);
    // While closing, onDestroy clears the busy state itself instead of going through
    // lockInterface.
    if (!m_closing) lockInterface(false);
    // The worker finishes the item in hand and then tells its end: no new run before that.
    if (!m_runEnded) m_host.enableControl(ctl::Start, false);
}

void DiagnosticsPageCore::lockInterface(bool on) {
    // Repeated calls change nothing, so the busy state is set and cleared in pairs.
    if (m_locked == on) return;
    m_locked = on;
    m_host.lockFrame(on);
    for (unsigned id :
         {ctl::Continuous, ctl::Slider, ctl::Times, unsigned(ctl::NetTestChoice), unsigned(ctl::NetTestStart)})
        m_host.enableControl(id, !on);
    // The slider and Times also follow Continuous once unlocked.
    if (!on && m_continuous) {
        m_host.enableControl(ctl::Slider, false);
        m_host.enableControl(ctl::Times, false);
    }
    m_host.enableControl(ctl::NetTestStop, false);
    m_busy.set(on);
}

void DiagnosticsPageCore::setNetworkTestRunning(bool running) {
    // Ignored during a diagnostics run, which has already locked these controls.
    if (m_netTestRunning == running || m_running) return;
    m_netTestRunning = running;
    for (unsigned id : {ctl::List, ctl::Start, ctl::Continuous}) m_host.enableControl(id, !running);
    m_host.enableControl(ctl::Slider, !running && !m_continuous);
    m_host.enableControl(ctl::Times, !running && !m_continuous);
}

void DiagnosticsPageCore::onContinuousToggled(bool on) {
    m_continuous = on;
    m_host.enableControl(ctl::Slider, !on);
    m_host.enableControl(ctl::Times, !on);
}

void DiagnosticsPageCore::onSliderMoved(int pos) {
    m_times = pos;
    // Reaching the slider's end widens it by 100 while that stays within MaxTimes. For example,
    // position 100 at maximum 100 gives maximum 200 with ticks of 20.
    if (pos == m_sliderMax && m_sliderMax <= MaxTimes - 100) {
        m_sliderTick = (m_times + 100) / 10;
        m_sliderMax = m_times + 100;
    }
    m_host.setSlider(1, m_sliderMax, m_sliderTick, m_times);
    m_host.setTimesText(m_times);
}

void DiagnosticsPageCore::onTimesEdited(int value) {
    // A negative count would run nothing; treat it as zero rather than as a huge number.
    m_times = value < 0 ? 0 : value;
    // Values over MaxTimes are clamped, and the box is rewritten to show it.
    if (m_times > MaxTimes) {
        m_times = MaxTimes;
        m_host.setTimesText(m_times);
    }
    // A count at or past the slider's end becomes the new end, with a tenth as tick. For example,
    // 350 gives maximum 350 and tick 35.
    if (m_times >= m_sliderMax && m_times <= MaxTimes) {
        m_sliderTick = m_times / 10;
        m_sliderMax = m_times;
    }
    m_host.setSlider(1, m_sliderMax, m_sliderTick, m_times);
}

void DiagnosticsPageCore::setRowChecked(int row, bool checked) {
    if (row < 0 || row >= RowCount) return;
    // The mask takes effect at the next beginRun. A running worker keeps the mask it started with.
    if (checked)
        m_checked |= 1u << row;
    else
        m_checked &= ~(1u << row);
}

void DiagnosticsPageCore::clearStatusColumn() {
    // A row the adapter could not run keeps saying so.
    for (int row = 0; row < RowCount; ++row)
        m_host.setRowText(row, 1, m_unsupported[row] ? str(sid::NotSupported) : "");
}

void DiagnosticsPageCore::copyToRecord(bool withElapsed) {
    if (!m_record) return;
    // The stored results are loaded first so fields this page does not set are kept. Elapsed time
    // is written only when asked.
    DiagnosticsResults r = DiagnosticsResults::load(*m_record);
    for (int i = 0; i < 5; ++i) r.pass[i] = m_pass[i], r.fail[i] = m_fail[i];
    for (int row = 0; row < RowCount; ++row) r.unsupported[row] = m_unsupported[row];
    if (withElapsed) r.elapsed = m_elapsed;
    r.store(*m_record);
}

void DiagnosticsPageCore::onJobMessage(WPARAM code, LPARAM value) {
    // Runs on the page's thread with what the worker posted. Values are packed as JobCode
    // describes.
    switch (code) {
        case JobStarted: {
            for (int row = 0; row < RowCount; ++row) {
                m_host.setRowText(row, 1, "");
                m_host.setRowText(row, 2, countsText(0, 0));
            }
            for (int i = 0; i < 5; ++i) m_pass[i] = m_fail[i] = 0;
            for (int row = 0; row < RowCount; ++row) {
                m_host.setRowTip(row, "");  // why it was not run, or the driver's tests behind it
                m_unsupported[row] = 0;
            }
            m_currentRow = -1;
            if (m_record) {
                // The results from before the run are saved before they are overwritten, so a
                // refused run can put them back in endRun.
                m_preRun = DiagnosticsResults::load(*m_record);
                copyToRecord(false);
                DiagnosticsResults r = DiagnosticsResults::load(*m_record);
                r.elapsed = 0;
                r.store(*m_record);
            }
            m_host.setProgressCycling(m_runContinuous);
            // A continuous run has no end to measure, so a timer cycles the bar over 0 to 100 in
            // steps of 2.
            if (m_runContinuous) {
                m_host.setProgressRange(0, 100);
                m_host.setProgressPos(0);
                m_host.setProgressStep(2);
                m_host.startTimer(timer::Progress, timer::ProgressMs);
            } else {
                int checked = 0;
                for (int row = 0; row < RowCount; ++row) checked += (m_runMask >> row) & 1;
                // One step per checked row per cycle, matching the worker's JobProgress count. For
                // example, 3 rows times 5 gives 0 to 15.
                m_host.setProgressRange(0, checked * m_params.times);
                m_host.setProgressPos(0);
            }
            m_beginStatus = beginDiagnostics();
            // Only a Begin that returned 0 is ended later by endDiagnostics.
            m_entered = m_beginStatus == 0;
            // A driver without register access still runs the rows that need none; those
            // that do find out for themselves: a fail on the maker's adapter, "not supported"
            // on another maker's.
            if (m_beginStatus != 0 && m_beginStatus != ndis::NDIS_STATUS_INVALID_OID) {
                // Nothing can be measured on an adapter that refuses: counts of failures
                // would blame healthy hardware. The worker tests nothing and ends.
                m_refusal = refusalText(m_beginStatus);
                for (int row = 0; row < RowCount; ++row) m_host.setRowText(row, 2, "");
                // onStop sets the stop flag, so the worker, once released, tests nothing and posts
                // JobStopped.
                onStop();
            }
            // Always called, even after a refusal, so the worker does not sit out its wait for the
            // go-ahead.
            m_job->beginDone();
            break;
        }
        case JobRowStarts: {
            const int row = static_cast<int>(value);
            // A row starting again (the only checked row, next cycle) is not redrawn.
            if (row != m_currentRow) {
                if (m_currentRow >= 0) m_host.setRowText(m_currentRow, 1, "");
                m_host.setRowText(row, 1, str(sid::Processing));
                m_currentRow = row;
            }
            break;
        }
        case JobRowResult: {
            // For example, value (2 << 16) | 1 is a pass for the loopback row, and (2 << 16) | 0 a
            // fail.
            const int row = static_cast<int>((value >> 16) & 0xFFFF);
            if (row < 0 || row >= RowCount) break;
            if (value & 0xFFFF)
                ++m_pass[row];
            else
                ++m_fail[row];
            m_host.setRowText(row, 2, countsText(m_pass[row], m_fail[row]));
            break;
        }
        case JobRowUnsupported: {
            const int row = static_cast<int>((value >> 16) & 0xFFFF);
            if (row < 0 || row >= RowCount) break;
            // The low half holds the negated reason. For example, (1 << 16) | 3 stores -3 for the
            // PHY row.
            m_unsupported[row] = -static_cast<int>(value & 0xFFFF);
            m_host.setRowText(row, 1, str(sid::NotSupported));
            m_host.setRowText(row, 2, "");
            m_host.setRowTip(row, unsupportedText(row));
            // Forgetting the current row keeps the next row's start from blanking the "not
            // supported" text.
            if (m_currentRow == row) m_currentRow = -1;
            break;
        }
        case JobProgress:
            if (!m_runContinuous) m_host.setProgressPos(static_cast<int>(value));
            break;
        case JobElapsed:
            // Milliseconds to seconds: 2500 becomes 2.5.
            m_elapsed = static_cast<float>(value * 0.001);
            refreshControls();
            break;
        case JobFinished:
        case JobStopped:
            endRun(code);
            break;
        default:
            break;
    }
}

void DiagnosticsPageCore::endRun(WPARAM code) {
    // The worker never counts down a continuous run's cycles, so JobFinished comes only from a
    // counted run. Only the stopped branch has a cycling timer to kill. A stopped run's buttons
    // and lock were already reset by onStop.
    if (code == JobFinished) {
        if (m_running) {
            m_host.setStartButton(icon::Idle, str(sid::StartDiagnose));
            m_running = false;
            m_host.enableControl(ctl::Stop, false);
            if (!m_runContinuous) m_host.setProgressPos(0);
        }
        clearStatusColumn();
        if (m_entered) endDiagnostics();
        if (!m_closing) lockInterface(false);
    } else {
        m_host.setProgressPos(0);
        if (m_runContinuous) m_host.killTimer(timer::Progress);
        clearStatusColumn();
        if (m_entered) endDiagnostics();  // a refused Begin entered nothing to end
    }
    m_currentRow = -1;
    showDriverTests();
    // After a run with the cable-link row, a link recheck follows 4 s later. A refused run skips
    // it.
    if ((m_runMask & (1u << RowCableLink)) && m_refusal.empty()) {
        m_host.killTimer(timer::LinkRecheck);
        m_host.startTimer(timer::LinkRecheck, timer::LinkRecheckMs);
    }
    // A refused run measured nothing: the adapter keeps the results of its last real run.
    if (m_refusal.empty())
        copyToRecord(m_record && m_record->kind == NicRecord::KindAdapter);
    else if (m_record)
        m_preRun.store(*m_record);
    // From here workerFinishing is false and a new run may start.
    m_runEnded = true;
    if (!m_closing && !m_netTestRunning) m_host.enableControl(ctl::Start, true);

    HistoryRecord h;
    h.time = utcNow();
    if (m_record) {
        h.adapter = m_record->displayName;
        h.service = m_record->serviceName;
    }
    h.tests = m_runMask;
    h.continuous = m_runContinuous;
    // A continuous run records 0 times. "Stopped" means stopped by the user; a refused run says so
    // through refused instead.
    h.times = m_runContinuous ? 0 : m_params.times;
    for (int row = 0; row < RowCount; ++row) {
        h.pass[row] = m_pass[row];
        h.fail[row] = m_fail[row];
        if (m_fail[row] > 0) h.faults.push_back(kRowFaultName[row]);
        if (m_unsupported[row]) h.notSupported.push_back(kRowTestName[row]);
    }
    h.elapsed = m_elapsed;
    h.refused = m_refusal;
    h.stopped = code == JobStopped && m_refusal.empty();
    std::string message;
    // The history write may throw. Catching it still lets the run reach onRunEnded.
    try {
        appendHistory(historyPath(), h, message);
    } catch (const std::exception& e) {
        kDiagnosticsLog.caught("run not added to the history");
        message = e.what();
    }
    // A repaired history also leaves a message, so the user hears of it even though the record was
    // added.
    if (!message.empty() && onHistoryMessage) onHistoryMessage(message);
    if (onRunEnded) onRunEnded(h);
}

void DiagnosticsPageCore::showDriverTests() {
    // The heading appears only when the driver's tests ran or reported something. Each test line
    // also joins its row's tip, separated by "; ". Rows that were unchecked or unsupported keep
    // their own tip.
    const DriverTestRows::Report r = driverTestRows().report(m_params.run);
    std::vector<std::string> lines;
    if (r.ran || !r.message.empty()) {
        char heading[256];
        std::snprintf(heading, sizeof heading, loadString(sid::DriverTestsHeading),
                      m_record ? m_record->displayName : "");
        lines.push_back(heading);
    }
    if (!r.message.empty()) lines.push_back(r.message);
    // The rows the driver's tests stand for say which tests and, failing, their codes.
    std::string tips[RowCount];
    for (const auto& item : r.items) {
        const std::string line = driverTestLine(item, r.offline);
        lines.push_back(line);
        const int row = rowOfDriverTest(item.name);
        if (row >= 0) tips[row] += (tips[row].empty() ? "" : "; ") + line;
    }
    for (int row = 0; row < RowCount; ++row) {
        if (tips[row].empty() || m_unsupported[row] || !(m_runMask & (1u << row))) continue;
        char tip[512];
        std::snprintf(tip, sizeof tip, loadString(sid::DriverTestRowTip), tips[row].c_str());
        m_host.setRowTip(row, tip);
    }
    m_host.setDriverTests(lines);
}

void DiagnosticsPageCore::onTimer(unsigned id) {
    // During a run the link recheck is pushed back another 4 s. After the run it sends the recheck
    // request and ignores its answer.
    if (id == timer::Progress) {
        m_host.stepProgress();
    } else if (id == timer::LinkRecheck) {
        m_host.killTimer(timer::LinkRecheck);
        if (m_running) {
            m_host.startTimer(timer::LinkRecheck, timer::LinkRecheckMs);
        } else {
            std::uint32_t ignored = 0;
            AdapterSession::QueryDword(ndis::OID_CUSTOM_LINK_RECHECK, ignored);
        }
    }
}

void DiagnosticsPageCore::onDestroy() {
    // The order matters: stop the run, then wait for the worker, then cut it from the host so a
    // worker that outlives the wait posts nothing. The adapter is left only when no worker is
    // still using it.
    if (m_closing) return;
    m_closing = true;
    onStop();
    m_job->waitForEnd(kDestroyWaitMs);
    m_job->detachOwner();
    m_host.killTimer(timer::LinkRecheck);
    m_host.killTimer(timer::Progress);
    // A run the page no longer hears the end of still must give the adapter back.
    if (!m_runEnded) {
        if (!m_job->running() && m_entered) endDiagnostics();
        m_runEnded = true;
    }
    if (m_locked) {
        // Busy is cleared directly, without lockInterface, which would also unlock the frame.
        m_locked = false;
        m_busy.set(false);
    }
}

std::string DiagnosticsPageCore::tooltip(unsigned control) const {
    switch (control) {
        case ctl::Start:
            // While running, Start's tip says the run is in progress instead of how to start one.
            return m_running ? str(sid::Processing) : tooltipOf(sid::StartTip);
        case ctl::Stop:
            return tooltipOf(sid::StopTip);
        case ctl::Slider:
            return tooltipOf(sid::SliderTip);
        case ctl::Continuous:
            return tooltipOf(sid::ContinuousTip);
        default:
            return {};
    }
}

}  // namespace qora::diag
