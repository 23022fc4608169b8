// qoractl diag: the Diagnostics page's run, headless (the same worker and page logic), and
// the history of runs.
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <vector>

#include "adapter/AdapterSession.h"
#include "adapter/driver/Ndis.h"
#include "diagnostics/DiagHistory.h"
#include "diagnostics/DiagnosticsIds.h"
#include "diagnostics/DiagnosticsPageCore.h"
#include "diagnostics/DriverSelfTest.h"
#include "platform/Platform.h"
#include "resources/StringTable.h"
#include "tools/qoractl/AdapterArg.h"
#include "tools/qoractl/Commands.h"
#include "tools/qoractl/JsonOut.h"

namespace {

using namespace qora;
using namespace qora::diag;

// Set by the SIGINT handler and read by the run loop and by finishLinkRecheck. It is atomic
// because the handler can fire at any point, and run resets it before installing the handler.
std::atomic<bool> g_interrupted{false};
extern "C" void onInterrupt(int) {
    g_interrupted.store(true);
}

// String ids of the row labels, indexed by row in the same order as the names table in run: mac,
// phy, loopback, cable.
const unsigned kRowLabels[RowCount] = {sid::RowMac, sid::RowPhy, sid::RowLoopback, sid::RowCable};

// Looks up the string and replaces only its first "%s" with value. A string without "%s" comes
// back unchanged and value is dropped.
std::string formatted(unsigned id, const std::string& value) {
    std::string s = str(id);
    if (auto at = s.find("%s"); at != std::string::npos) s.replace(at, 2, value);
    return s;
}

// The page's host without a window: the worker's messages go through a queue that the
// command's own thread empties; with --verbose the selected rows' counts go to standard error
// as they change.
class ConsoleHost : public IDiagnosticsPageHost, public IJobOwner {
public:
    ConsoleHost(std::ostream& err, bool verbose, std::uint32_t mask) : m_err(err), m_verbose(verbose), m_mask(mask) {}

    // Only code and value are queued, in arrival order, and the message id is discarded. The mutex
    // and notify let a sender on another thread wake the command's thread waiting in next.
    void postJobMessage(UINT, WPARAM code, LPARAM value) override {
        std::lock_guard lock(m_mutex);
        m_queue.emplace_back(code, value);
        m_ready.notify_one();
    }
    // Waits up to 50 ms (host time) for the next message.
    bool next(WPARAM& code, LPARAM& value) {
        std::unique_lock lock(m_mutex);
        // On timeout it returns false with nothing taken, so the run loop can still check for an
        // interrupt or the end of the run while no message arrives. The predicate also covers
        // spurious wakeups.
        if (!m_ready.wait_for(lock, std::chrono::milliseconds(50), [&] { return !m_queue.empty(); })) return false;
        std::tie(code, value) = m_queue.front();
        m_queue.pop_front();
        return true;
    }

    void setRowText(int row, int column, const std::string& text) override {
        // Column 0 keeps the row's label for the count lines. Column 2 text is printed only when
        // it is non-empty, with --verbose, once m_printCounts is on, and for rows in the mask.
        if (column == 0) m_labels[row] = text;
        if (column == 2 && !text.empty() && m_verbose && m_printCounts && ((m_mask >> row) & 1u))
            m_err << "qoractl diag: " << m_labels[row] << ": " << text << " (passed / failed)\n" << std::flush;
    }
    void setDriverTests(const std::vector<std::string>& lines) override { m_driverTests = lines; }
    void setProgressCycling(bool) override {}
    void setProgressRange(int, int) override {}
    void setProgressPos(int) override {}
    void setProgressStep(int) override {}
    void stepProgress() override {}
    // The page's timers, due on the platform clock; only the link recheck outlives a run.
    void startTimer(unsigned id, unsigned ms) override { m_timers[id] = platform().clock().nowMs() + ms; }
    void killTimer(unsigned id) override { m_timers.erase(id); }
    // Waits for the link recheck the page sends after a run with the cable-link row, and
    // sends it (at once when interrupted: the link must be rechecked either way).
    void finishLinkRecheck(DiagnosticsPageCore& page) {
        auto it = m_timers.find(timer::LinkRecheck);
        // With no link recheck pending, nothing is sent and m_recheckSent stays false.
        if (it == m_timers.end()) return;
        IClock& clock = platform().clock();
        while (!g_interrupted.load() && clock.nowMs() < it->second) clock.sleepMs(50);
        page.onTimer(timer::LinkRecheck);
        m_recheckSent = true;
    }
    void setStartButton(unsigned, const std::string&) override {}
    void enableControl(unsigned, bool) override {}
    void showControl(unsigned, bool) override {}
    void setSlider(int, int, int, int) override {}
    void setTimesText(int) override {}
    void setElapsedText(const std::string&) override {}
    void lockFrame(bool) override {}
    IJobOwner& jobOwner() override { return *this; }

    // Public, so run can switch it on only after showFor has restored the record's counts.
    bool m_printCounts = false;  // off while the page restores the record's counts
    // Written as "linkRecheck" in the JSON only when the cable-link row is in the mask.
    bool m_recheckSent = false;
    std::vector<std::string> m_driverTests;  // the driver's own self-test behind the rows

private:
    std::ostream& m_err;
    bool m_verbose;
    std::uint32_t m_mask;
    std::string m_labels[RowCount];
    std::map<unsigned, std::uint64_t> m_timers;  // id -> due time; the command's thread only
    std::mutex m_mutex;                          // guards m_queue
    std::condition_variable m_ready;
    std::deque<std::pair<WPARAM, LPARAM>> m_queue;
};

int history(const qoractl::Args& args, std::ostream& out, std::ostream& err) {
    if (args.positional.size() > 1) throw qoractl::UsageError{"--history takes at most one ADAPTER"};
    if (args.has("--csv") && args.has("--json")) throw qoractl::UsageError{"--csv and --json exclude each other"};
    // A damaged history file is reported but does not stop the command: whatever records loaded
    // are still shown, and the exit code becomes 1.
    HistoryLoad h = loadHistory(historyPath());
    if (h.damaged) err << "qoractl diag: " << h.message << "\n";
    // ADAPTER in any form the other commands take; a name or service of the records themselves
    // still finds the runs of an adapter that has gone since.
    NicRecord rec;
    const bool any = args.positional.empty();
    const bool resolved = !any && qoractl::resolveAdapter(args.positional[0], rec);
    std::vector<HistoryRecord> shown;
    // There are three filters: no ADAPTER shows every record, a resolved adapter matches on
    // service name, and an unresolved name matches the record's adapter or service. All
    // comparisons ignore case.
    for (auto& r : h.records)
        if (any || (resolved && iequals(r.service, rec.serviceName)) ||
            (!resolved && (iequals(r.adapter, args.positional[0]) || iequals(r.service, args.positional[0]))))
            shown.push_back(r);
    // An unresolved name that matches no record is a usage error. A resolved adapter with no runs
    // prints an empty list.
    if (!any && !resolved && shown.empty()) throw qoractl::UsageError{qoractl::noAdapterText(args.positional[0])};
    if (args.has("--json")) {
        std::ostringstream records;
        printHistoryJson(records, shown);
        // The history JSON is parsed back so that it is printed through printJson like the other
        // commands' JSON.
        qoractl::printJson(out, nlohmann::ordered_json::parse(records.str()));
    } else if (args.has("--csv")) {
        printHistoryCsv(out, shown);
    } else {
        printHistoryText(out, shown);
    }
    return h.damaged ? 1 : 0;
}

// The named adapter made the current one; false, said on err, when it cannot be.
bool openAdapter(const std::string& name, NicRecord& rec, std::ostream& err) {
    if (!qoractl::resolveAdapter(name, rec)) {
        err << "qoractl diag: " << qoractl::noAdapterText(name) << "\n";
        return false;
    }
    // On success the session stays open, so every caller must call AdapterSession::Close on each
    // of its paths.
    if (!AdapterSession::Open(rec)) {
        err << "qoractl diag: " << formatted(sid::CannotOpen, rec.serviceName) << "\n";
        return false;
    }
    return true;
}

// The adapter driver's own self-test (online; with --offline also the part that takes the link down).
int driverTest(const qoractl::Args& args, std::ostream& out, std::ostream& err) {
    if (args.positional.size() != 1) throw qoractl::UsageError{"--driver-test needs ADAPTER"};
    // These options belong to the page run or to the history, and they are rejected rather than
    // ignored.
    for (const char* other : {"--tests", "--times", "--continuous", "--history", "--csv"})
        if (args.has(other)) throw qoractl::UsageError{std::string("--driver-test excludes ") + other};
    NicRecord rec;
    if (!openAdapter(args.positional[0], rec, err)) return 1;
    const bool offline = args.has("--offline");
    const DriverSelfTestOutcome o = runDriverSelfTest(offline, rec.displayName);
    // The session is closed before any output, whether or not the self-test ran.
    AdapterSession::Close(rec);
    // An empty message means the test ran; otherwise the message holds the reason it did not, and
    // the exit code is 1.
    const bool ran = o.message.empty();
    if (args.has("--json")) {
        nlohmann::ordered_json j;
        j["adapter"] = rec.displayName;
        j["service"] = rec.serviceName;
        j["offline"] = offline;
        if (ran) {
            j["offlineRan"] = o.offline;
            // "results" comes into being with its first push_back, so with no items the key is
            // absent.
            for (const auto& item : o.items) j["results"].push_back({{"name", item.name}, {"result", item.result}});
            j["result"] = o.failed ? "fail" : "pass";
        } else {
            j["result"] = "not_run";
            j["reason"] = o.message;
        }
        qoractl::printJson(out, j);
    } else if (ran) {
        for (const auto& item : o.items)
            out << item.name << ": " << (item.result == 0 ? "pass" : "fail (" + std::to_string(item.result) + ")")
                << "\n";
        out << "driver self-test" << (o.offline ? " (online and offline)" : " (online)") << ": "
            << (o.failed ? "failed" : "passed") << "\n";
    } else {
        err << "qoractl diag: " << o.message << "\n";
    }
    return ran && !o.failed ? 0 : 1;
}

int run(const qoractl::Args& args, std::ostream& out, std::ostream& err) {
    // The checks run in order: --driver-test is taken first, which is the only place --offline is
    // allowed, then --history, and only then the page run.
    if (args.has("--driver-test")) return driverTest(args, out, err);
    if (args.has("--offline")) throw qoractl::UsageError{"--offline goes with --driver-test"};
    if (args.has("--history")) return history(args, out, err);
    if (args.positional.size() != 1) throw qoractl::UsageError{"needs ADAPTER"};
    // Bit n of the mask selects row n. --tests narrows the mask, and a mask of zero is rejected.
    std::uint32_t mask = AllRowsMask;
    if (args.has("--tests") && (!parseTests(args.get("--tests"), mask) || mask == 0))
        throw qoractl::UsageError{str(sid::BadTests)};
    if (args.has("--times") && args.has("--continuous")) throw qoractl::UsageError{str(sid::TimesAndContinuous)};
    int times = DiagnosticsPageCore::DefaultTimes;
    if (args.has("--times")) {
        // No cycles would test nothing, which must not read as "all passed".
        std::uint64_t t = 0;
        if (!qoractl::parseNumber(args.get("--times"), t) || t < 1 ||
            t > static_cast<std::uint64_t>(DiagnosticsPageCore::MaxTimes))
            throw qoractl::UsageError{str(sid::BadTimes)};
        times = static_cast<int>(t);
    }
    const bool json = args.has("--json");

    NicRecord rec;
    if (!openAdapter(args.positional[0], rec, err)) return 1;

    ConsoleHost host(err, args.has("--verbose"), mask);
    err << "qoractl diag: testing " << testsText(mask) << " on '" << rec.displayName << "', "
        << (args.has("--continuous") ? std::string("until interrupted") : std::to_string(times) + " cycle(s)")
        << "; Ctrl-C stops\n";
    int exitCode = 0;
    {
        DiagnosticsPageCore page(host);
        page.onHistoryMessage = [&](const std::string& m) { err << "qoractl diag: " << m << "\n"; };
        // showFor restores the record's counts while m_printCounts is still off, so those counts
        // are not printed.
        page.showFor(&rec, false);
        host.m_printCounts = true;
        // Rows, continuous mode and cycle count are all set before onStart.
        for (int row = 0; row < RowCount; ++row) page.setRowChecked(row, (mask >> row) & 1u);
        page.onContinuousToggled(args.has("--continuous"));
        page.onTimesEdited(times);

        // The flag is cleared so an earlier interrupt cannot stop this run. The previous handler
        // is put back on the start-failure path and after the run.
        g_interrupted.store(false);
        struct sigaction sa {
        }, old{};
        sa.sa_handler = &onInterrupt;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &old);
        // If the run cannot start, the handler is restored and the session closed before returning
        // 1.
        if (!page.onStart(false)) {
            sigaction(SIGINT, &old, nullptr);
            AdapterSession::Close(rec);
            err << "qoractl diag: the run could not start\n";
            return 1;
        }
        bool stopAsked = false;
        // Drives the page from this thread, one queued message at a time. The first interrupt
        // during a running run calls onStop once, and the loop keeps going until the worker's
        // final messages end the run.
        while (!page.runEnded()) {
            WPARAM code = 0;
            LPARAM value = 0;
            if (host.next(code, value)) page.onJobMessage(code, value);
            if (g_interrupted.load() && !stopAsked && page.running()) {
                stopAsked = true;
                page.onStop();
            }
        }
        // Runs while the SIGINT handler is still installed, so Ctrl-C during the wait sends the
        // recheck at once instead of ending the process.
        host.finishLinkRecheck(page);
        sigaction(SIGINT, &old, nullptr);
        // The adapter refused the run: a failure, reported as "not run".
        const bool notRun = !page.refusal().empty();
        if (notRun) {
            err << "qoractl diag: " << page.refusal() << "\n";
            exitCode = 1;
        }

        bool anyFail = false, anyMeasured = false;
        std::string unsupportedRows;
        nlohmann::ordered_json j;
        j["adapter"] = rec.displayName;
        j["service"] = rec.serviceName;
        j["tests"] = testsText(mask);
        j["continuous"] = args.has("--continuous");
        if (!args.has("--continuous")) j["times"] = times;
        static const char* const names[RowCount] = {"mac", "phy", "loopback", "cable"};
        for (int row = 0; row < RowCount; ++row) {
            if (!((mask >> row) & 1u)) continue;
            if (page.unsupported(row)) {
                // Measured nothing: no counts, and the reason.
                j["rows"][names[row]] = {{"result", "not_supported"}, {"reason", page.unsupportedText(row)}};
                if (!json)
                    out << str(kRowLabels[row]) << ": " << str(sid::NotSupported) << " (" << page.unsupportedText(row)
                        << ")\n";
                unsupportedRows += (unsupportedRows.empty() ? "" : ", ") + str(kRowLabels[row]);
                continue;
            }
            // For example, 7 passed and 3 failed make 10 cycles, giving result "failed" and the
            // reason "failed in 3 of 10 cycle(s)".
            const int passed = page.pass(row), failed = page.fail(row), cycles = passed + failed;
            anyFail = anyFail || failed > 0;
            anyMeasured = anyMeasured || cycles > 0;
            // A row that ran no cycle (stopped or refused first) is no pass either.
            const char* result = failed > 0 ? "failed" : passed > 0 ? "passed" : "not_run";
            j["rows"][names[row]] = {{"result", result}, {"pass", passed}, {"fail", failed}};
            if (failed > 0)
                j["rows"][names[row]]["reason"] =
                    "failed in " + std::to_string(failed) + " of " + std::to_string(cycles) + " cycle(s)";
            if (!json) {
                out << str(kRowLabels[row]) << ": ";
                if (failed > 0)
                    out << "failed (in " << failed << " of " << cycles << " cycles)\n";
                else if (passed > 0)
                    out << "passed (" << passed << " of " << cycles << " cycles)\n";
                else
                    out << "not run\n";
            }
        }
        if (!host.m_driverTests.empty()) {
            j["driver_self_test"] = host.m_driverTests;
            if (!json)
                for (const auto& line : host.m_driverTests) out << line << "\n";
        }
        // For example, 12.34567 s is written as 12.346.
        j["elapsed"] = std::round(page.elapsed() * 1000.0) / 1000.0;  // seconds, to the millisecond
        j["stopped"] = stopAsked;
        if (notRun) j["refused"] = page.refusal();
        if (mask & (1u << RowCableLink)) j["linkRecheck"] = host.m_recheckSent;
        // A 1 already set by a refusal is kept; otherwise any failed row sets it.
        if (exitCode == 0 && anyFail) exitCode = 1;
        // Rows the adapter could not run are no pass: a run that measured nothing else is "not run".
        const bool nothingMeasured = !notRun && !anyMeasured && !unsupportedRows.empty() && !stopAsked;
        if (nothingMeasured) exitCode = 1;
        j["result"] = notRun || nothingMeasured ? "not_run" : exitCode == 0 ? "pass" : "fail";
        if (json) {
            qoractl::printJson(out, j);
        } else {
            out << "elapsed " << page.elapsed() << " s" << (stopAsked ? ", stopped" : "") << ": "
                << (notRun || nothingMeasured ? "not run"
                    : anyFail                 ? "some tests failed"
                    : unsupportedRows.empty() ? "all passed"
                                              : "all tests that ran passed")
                << (unsupportedRows.empty() ? "" : "; not supported: " + unsupportedRows) << "\n";
        }
    }
    // The page is destroyed at the end of the block, before the session closes. The start-failure
    // path has already closed the session and returned.
    AdapterSession::Close(rec);
    return exitCode;
}

}  // namespace

namespace qoractl::cmd {
int diag(const Args& args, std::ostream& out, std::ostream& err) {
    return run(args, out, err);
}
}  // namespace qoractl::cmd
