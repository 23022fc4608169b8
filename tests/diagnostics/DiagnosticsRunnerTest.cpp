// The worker and the page logic together: messages, counts, progress, the record's copy of
// the counts, the interface lock, Times and the slider, and ending mid-run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "adapter/QueryMode.h"
#include "adapter/driver/Ndis.h"
#include "diagnostics/DiagnosticsIds.h"
#include "diagnostics/DiagnosticsResults.h"
#include "platform/Platform.h"
#include "shell/BusyState.h"
#include "tests/diagnostics/DiagFixture.h"

namespace {

using namespace qora;
using namespace qora::diag;
using qora::test::DiagMachine;

// The busy flag the program's services would hold.
BusyState& testBusy() {
    static BusyState busy;
    return busy;
}
using qora::test::FakeHost;

// Row tests with fixed results that count their calls (on the worker thread).
struct FakeTests {
    std::array<int, 4> results{1, 0, 1, 0};
    std::array<std::atomic<int>, 4> calls{};
    RowTests tests() {
        RowTests t;
        for (int row = 0; row < 4; ++row)
            t[row] = [this, row](const DiagnosticsParams&) {
                calls[row].fetch_add(1);
                return results[row];
            };
        return t;
    }
};

bool has(const std::vector<WPARAM>& codes, WPARAM c) {
    return std::find(codes.begin(), codes.end(), c) != codes.end();
}

TEST(DiagnosticsRunner, CountedRunReportsRowsProgressAndKeepsCountsInTheRecord) {
    DiagMachine m;
    FakeHost host;
    FakeTests fake;
    DiagnosticsPageCore page(host, testBusy(), fake.tests());
    page.showFor(&m.record, false);
    page.onTimesEdited(2);
    std::vector<bool> busySeen;
    const int listener = testBusy().addListener([&](bool b) { busySeen.push_back(b); });
    ASSERT_TRUE(page.onStart(false));
    EXPECT_TRUE(testBusy().busy());
    EXPECT_EQ(host.startText, "Processing ...");
    ASSERT_TRUE(host.pumpUntil(page, [&] { return page.runEnded(); }));
    testBusy().removeListener(listener);

    EXPECT_EQ(host.codes.front(), JobStarted);
    EXPECT_EQ(host.codes.back(), JobFinished);
    EXPECT_EQ(host.progressRange, (std::pair<int, int>{0, 8}));
    EXPECT_EQ(host.progressPos, 0);
    const char* expected[4] = {" 2 / 0", " 0 / 2", " 2 / 0", " 0 / 2"};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(host.rows[row][2], expected[row]);
        EXPECT_EQ(host.rows[row][1], "") << "status column cleared at the end";
    }
    EXPECT_EQ(busySeen, (std::vector<bool>{true, false}));
    EXPECT_FALSE(page.running());
    EXPECT_EQ(host.startText, "Start Diagnose");
    EXPECT_TRUE(host.timers[timer::LinkRecheck]) << "cable-link row ran: recheck timer started";
    const DiagnosticsResults r = DiagnosticsResults::load(m.record);
    EXPECT_EQ(r.pass[0], 2);
    EXPECT_EQ(r.fail[3], 2);
    EXPECT_GT(r.elapsed, 0.0f);
    // The run gave the adapter back.
    std::uint32_t status = 1;
    EXPECT_EQ(AdapterSession::QueryDword(ndis::OID_GEN_HARDWARE_STATUS, status), 0u);
    EXPECT_EQ(status, 0u);
    EXPECT_FALSE(queryModeFlag());
    // Another page on the same record shows its counts.
    FakeHost other;
    DiagnosticsPageCore again(other, testBusy(), fake.tests());
    again.showFor(&m.record, false);
    EXPECT_EQ(other.rows[1][2], " 0 / 2");
    // And the history has the run.
    const HistoryLoad h = loadHistory(historyPath());
    ASSERT_EQ(h.records.size(), 1u);
    EXPECT_EQ(h.records[0].faults, (std::vector<std::string>{"PHY Registers", "Cable link"}));
    EXPECT_EQ(h.records[0].times, 2);
}

TEST(DiagnosticsRunner, NothingToTestEndsWithoutItemMessages) {
    const struct {
        const char* what;
        std::uint32_t mask;
        int times;
    } cases[] = {{"no row checked", 0, 2}, {"times 0", AllRowsMask, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DiagMachine m;
        FakeHost host;
        FakeTests fake;
        DiagnosticsPageCore page(host, testBusy(), fake.tests());
        page.showFor(&m.record, false);
        for (int row = 0; row < 4; ++row) page.setRowChecked(row, (c.mask >> row) & 1u);
        page.onTimesEdited(c.times);
        ASSERT_TRUE(page.onStart(false));
        ASSERT_TRUE(host.pumpUntil(page, [&] { return page.runEnded(); }));
        EXPECT_FALSE(has(host.codes, JobRowStarts) || has(host.codes, JobRowResult) || has(host.codes, JobProgress));
        EXPECT_EQ(host.codes.back(), JobFinished);
        EXPECT_EQ(host.progressRange, (std::pair<int, int>{0, 0}));
        for (auto& n : fake.calls) EXPECT_EQ(n.load(), 0);
    }
}

TEST(DiagnosticsRunner, ContinuousRunsUntilStopAndStartActsAsStop) {
    DiagMachine m;
    FakeHost host;
    FakeTests fake;
    DiagnosticsPageCore page(host, testBusy(), fake.tests());
    page.showFor(&m.record, false);
    page.onContinuousToggled(true);
    EXPECT_FALSE(host.enabled[ctl::Slider]);
    EXPECT_FALSE(host.enabled[ctl::Times]);
    ASSERT_TRUE(page.onStart(false));
    // Well past the ten cycles a counted run would do.
    ASSERT_TRUE(host.pumpUntil(page, [&] { return page.pass(0) >= 12; }));
    EXPECT_TRUE(host.cycling);
    EXPECT_TRUE(host.timers[timer::Progress]);
    const int cyclesReached = page.pass(0);
    EXPECT_FALSE(page.onStart(false)) << "Start while running stops";
    EXPECT_FALSE(testBusy().busy()) << "the interface is given back at once";
    EXPECT_FALSE(host.enabled[ctl::Stop]);
    EXPECT_FALSE(host.enabled[ctl::Slider]) << "continuous still on: slider stays off";
    EXPECT_TRUE(host.enabled[ctl::Continuous]);
    ASSERT_TRUE(host.pumpUntil(page, [&] { return page.runEnded(); }));
    EXPECT_EQ(host.codes.back(), JobStopped);
    EXPECT_FALSE(host.timers[timer::Progress]);
    // The stop may land between the first and the second test of a cycle.
    EXPECT_GE(page.fail(1), cyclesReached - 1);
    EXPECT_FALSE(queryModeFlag());
}

TEST(DiagnosticsRunner, ShowingThePageAgainMidRunKeepsTheLiveCounts) {
    DiagMachine m;
    FakeHost host;
    FakeTests fake;
    DiagnosticsPageCore page(host, testBusy(), fake.tests());
    page.showFor(&m.record, false);
    page.onContinuousToggled(true);
    ASSERT_TRUE(page.onStart(false));
    ASSERT_TRUE(host.pumpUntil(page, [&] { return page.pass(0) >= 3; }));
    const int live = page.pass(0);
    page.showFor(&m.record, false);  // the Diagnostics tab brought up again
    EXPECT_EQ(page.pass(0), live);
    EXPECT_EQ(host.rows[0][2], DiagnosticsPageCore::countsText(live, 0));
    page.onStop();
    ASSERT_TRUE(host.pumpUntil(page, [&] { return page.runEnded(); }));
    // Once ended, the record has them.
    FakeHost other;
    DiagnosticsPageCore again(other, testBusy(), fake.tests());
    again.showFor(&m.record, false);
    EXPECT_EQ(again.pass(0), page.pass(0));
}

TEST(DiagnosticsRunner, RunTheAdapterRefusesTestsNothingAndIsRecordedWithItsReason) {
    const struct {
        const char* fault;
        const char* reason;
    } cases[] = {{"query-mode-refused", "StartQueryMode() return error code: c0000001"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        DiagMachine m;
        m.fault(c.fault);
        DiagnosticsResults last;  // of an earlier run that did test
        last.pass[0] = 4;
        last.fail[3] = 1;
        last.elapsed = 2.5f;
        last.store(m.record);
        FakeHost host;
        FakeTests fake;
        DiagnosticsPageCore page(host, testBusy(), fake.tests());
        std::vector<HistoryRecord> ended;
        page.onRunEnded = [&](const HistoryRecord& h) { ended.push_back(h); };
        page.showFor(&m.record, false);
        ASSERT_TRUE(page.onStart(false));
        ASSERT_TRUE(host.pumpUntil(page, [&] { return page.runEnded(); }));
        for (auto& n : fake.calls) EXPECT_EQ(n.load(), 0);
        EXPECT_NE(page.refusal().find(c.reason), std::string::npos) << page.refusal();
        EXPECT_FALSE(testBusy().busy());
        EXPECT_FALSE(host.timers[timer::LinkRecheck]) << "nothing to recheck after a run that did not happen";
        for (int row = 0; row < 4; ++row) EXPECT_EQ(host.rows[row][2], "") << "no counts for what was not measured";
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].refused, page.refusal());
        EXPECT_FALSE(ended[0].stopped);
        EXPECT_TRUE(ended[0].faults.empty());
        const HistoryLoad h = loadHistory(historyPath());
        ASSERT_EQ(h.records.size(), 1u);
        EXPECT_EQ(h.records[0].refused, page.refusal());
        EXPECT_EQ(h.records[0].pass[0], 0);
        const DiagnosticsResults kept = DiagnosticsResults::load(m.record);
        EXPECT_EQ(kept.pass[0], 4);
        EXPECT_EQ(kept.fail[3], 1);
        EXPECT_EQ(kept.elapsed, 2.5f);
    }
}

// Two cycles of every row on the machine's adapter with a driver that refuses the vendor
// requests (and the link down, or not); the history records of the run.
std::vector<HistoryRecord> runWithoutVendorRequests(DiagMachine& m, FakeHost& host, DiagnosticsPageCore& page,
                                                    bool linkUp) {
    m.fault("no-vendor-requests");
    if (!linkUp) m.fault("link-down");
    std::vector<HistoryRecord> ended;
    page.onRunEnded = [&ended](const HistoryRecord& h) { ended.push_back(h); };
    page.showFor(&m.record, false);
    page.onTimesEdited(2);
    EXPECT_TRUE(page.onStart(false));
    EXPECT_TRUE(host.pumpUntil(page, [&] { return page.runEnded(); }));
    page.onRunEnded = nullptr;
    return ended;
}

// The maker's adapter whose driver refuses the vendor requests (register access, loopback
// mode, media type): every row that needs them fails, in the counts and the history; the
// cable-link row runs no other check, so it fails with the link up too.
TEST(DiagnosticsRunner, MakersAdapterRefusingTheVendorRequestsFailsThoseRows) {
    for (const bool linkUp : {true, false}) {
        SCOPED_TRACE(linkUp ? "link up" : "link down");
        DiagMachine m;
        FakeHost host;
        DiagnosticsPageCore page(host, testBusy());
        const std::vector<HistoryRecord> ended = runWithoutVendorRequests(m, host, page, linkUp);
        EXPECT_FALSE(has(host.codes, JobRowUnsupported));
        for (int row = 0; row < RowCount; ++row) {
            EXPECT_EQ(page.unsupported(row), 0) << row;
            EXPECT_EQ(page.pass(row), 0) << row;
            EXPECT_EQ(page.fail(row), 2) << row;
            EXPECT_EQ(host.rows[row][1], "") << row;
            EXPECT_EQ(host.rows[row][2], " 0 / 2") << row;
        }
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].faults,
                  (std::vector<std::string>{"MAC Registers", "PHY Registers", "Loopback", "Cable link"}));
        EXPECT_TRUE(ended[0].notSupported.empty());
        EXPECT_FALSE(queryModeFlag());
    }
}

// Another maker's adapter (a host interface, say) whose driver has none of the vendor
// requests: the rows that need them say "not supported" with the reason, count nothing and
// are asked once; the cable-link row is judged from the driver's link state.
TEST(DiagnosticsRunner, RowsAnotherMakersDriverCannotRunAreNotSupportedNotPassed) {
    for (const bool linkUp : {true, false}) {
        SCOPED_TRACE(linkUp ? "link up" : "link down");
        DiagMachine m;
        m.record.vendorId = 0x7A11;
        FakeHost host;
        DiagnosticsPageCore page(host, testBusy());
        const std::vector<HistoryRecord> ended = runWithoutVendorRequests(m, host, page, linkUp);
        EXPECT_TRUE(page.refusal().empty()) << page.refusal();
        const int expected[3] = {UnsupportedMacAccess, UnsupportedPhyAccess, UnsupportedLoopback};
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(page.unsupported(row), expected[row]) << row;
            EXPECT_EQ(page.pass(row) + page.fail(row), 0) << "row " << row << " counted";
            EXPECT_EQ(host.rows[row][1], "Not supported") << "status kept after the run";
            EXPECT_EQ(host.rows[row][2], "") << "no counts for what was not measured";
            EXPECT_EQ(std::count(host.codes.begin(), host.codes.end(), JobRowUnsupported), 3) << "asked once a run";
        }
        EXPECT_NE(page.unsupportedText(2).find("has no loopback mode"), std::string::npos) << page.unsupportedText(2);
        EXPECT_EQ(page.unsupported(RowCableLink), 0);
        EXPECT_EQ(host.rows[3][2], linkUp ? " 2 / 0" : " 0 / 2");
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].notSupported, (std::vector<std::string>{"mac", "phy", "loopback"}));
        EXPECT_EQ(ended[0].faults.empty(), linkUp);
        EXPECT_FALSE(queryModeFlag()) << "nothing was entered, nothing left behind";
        // Another adapter shown on the page: its rows do not inherit the reasons.
        NicRecord other;
        other.kind = NicRecord::KindAdapter;
        NicRecord::setText(other.displayName, "Adapter OTHER");
        page.showFor(&other, false);
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(page.unsupported(row), 0);
            EXPECT_EQ(host.rows[row][1], "");
            EXPECT_EQ(host.tips[row], "");
            EXPECT_EQ(host.rows[row][2], " 0 / 0");
        }
        // Back on the first adapter, and on a page made anew for it: its rows say so again,
        // with the reason, and still count nothing.
        FakeHost fresh;
        DiagnosticsPageCore again(fresh, testBusy());
        for (auto [h, p] : {std::pair{&host, &page}, std::pair{&fresh, &again}}) {
            p->showFor(&m.record, false);
            for (int row = 0; row < 3; ++row) {
                EXPECT_EQ(p->unsupported(row), expected[row]) << row;
                EXPECT_EQ(h->rows[row][1], "Not supported") << row;
                EXPECT_EQ(h->tips[row], p->unsupportedText(row)) << row;
                EXPECT_EQ(h->rows[row][2], "") << row;
            }
            EXPECT_NE(h->tips[2].find("has no loopback mode"), std::string::npos) << h->tips[2];
            EXPECT_EQ(h->rows[3][2], linkUp ? " 2 / 0" : " 0 / 2");
        }
        // A later run that can run the rows takes their reasons out of the record.
        m.fault("none");
        ASSERT_TRUE(page.onStart(false));
        ASSERT_TRUE(host.pumpUntil(page, [&] { return page.runEnded(); }));
        page.showFor(&other, false);
        page.showFor(&m.record, false);
        for (int row = 0; row < RowCount; ++row) {
            EXPECT_EQ(page.unsupported(row), 0) << row;
            EXPECT_EQ(host.rows[row][1], "") << row;
            EXPECT_EQ(host.tips[row], "") << row;
            EXPECT_EQ(host.rows[row][2], " 2 / 0") << row;
        }
    }
}

// Stop while the worker is in an item: Start stays disabled until the worker has ended, a
// Start meanwhile asks nothing and does nothing; once it has ended, Start runs again.
TEST(DiagnosticsRunner, StartWaitsForTheStoppedWorkerToEnd) {
    DiagMachine m;
    FakeHost host;
    std::atomic<bool> inItem{false}, release{false};
    RowTests tests;
    for (int row = 0; row < RowCount; ++row)
        tests[row] = [&](const DiagnosticsParams&) {
            inItem = true;
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return 1;
        };
    DiagnosticsPageCore page(host, testBusy(), tests);
    page.showFor(&m.record, false);
    page.onTimesEdited(1);
    ASSERT_TRUE(page.onStart(false));
    ASSERT_TRUE(host.pumpUntil(page, [&] { return inItem.load(); }));
    EXPECT_FALSE(page.onStart(false)) << "Start while running acts as Stop";
    EXPECT_FALSE(page.running());
    EXPECT_TRUE(page.workerFinishing());
    EXPECT_FALSE(host.enabled[ctl::Start]);
    EXPECT_EQ(host.startText, "Start Diagnose");
    EXPECT_FALSE(page.onStart(true)) << "nothing is asked while the worker finishes";
    EXPECT_TRUE(page.workerFinishing());
    release = true;
    ASSERT_TRUE(host.pumpUntil(page, [&] { return page.runEnded(); }));
    EXPECT_EQ(host.codes.back(), JobStopped);
    EXPECT_FALSE(page.workerFinishing());
    EXPECT_TRUE(host.enabled[ctl::Start]);
    host.codes.clear();
    ASSERT_TRUE(page.onStart(false)) << "the worker has ended: the run starts";
    ASSERT_TRUE(host.pumpUntil(page, [&] { return page.runEnded(); }));
    EXPECT_EQ(host.codes.front(), JobStarted);
    EXPECT_EQ(host.codes.back(), JobFinished);
    EXPECT_EQ(page.pass(0), 1);
}

TEST(DiagnosticsRunner, TimesAndSliderRules) {
    FakeHost host;
    DiagnosticsPageCore page(host, testBusy(), FakeTests{}.tests());
    page.showFor(nullptr, false);
    EXPECT_EQ(host.slider, (std::array<int, 4>{1, 100, 10, 5}));
    // Reaching the right end grows the range by 100.
    page.onSliderMoved(100);
    EXPECT_EQ(host.slider, (std::array<int, 4>{1, 200, 20, 100}));
    page.onSliderMoved(150);
    EXPECT_EQ(host.slider, (std::array<int, 4>{1, 200, 20, 150}));
    // Typed values: above the range widen it; above 100000 are cut and written back.
    page.onTimesEdited(250000);
    EXPECT_EQ(page.times(), 100000);
    EXPECT_EQ(host.timesText, 100000);
    EXPECT_EQ(host.slider, (std::array<int, 4>{1, 100000, 10000, 100000}));
    page.onSliderMoved(100000);
    EXPECT_EQ(host.slider[1], 100000) << "no growth past 100000";
    page.onTimesEdited(-3);
    EXPECT_EQ(page.times(), 0);
}

TEST(DiagnosticsRunner, ControlsFollowTheRecordKind) {
    const struct {
        std::uint8_t kind;
        bool children, diagShown, netShown;
    } cases[] = {{NicRecord::KindAdapter, false, true, true},
                 {NicRecord::KindAdapter, true, true, false},
                 {NicRecord::KindVlan, false, false, true}};
    for (const auto& c : cases) {
        FakeHost host;
        DiagnosticsPageCore page(host, testBusy(), FakeTests{}.tests());
        NicRecord r;
        r.kind = c.kind;
        page.showFor(&r, c.children);
        EXPECT_EQ(host.shown[ctl::Start], c.diagShown);
        EXPECT_EQ(host.shown[ctl::List], c.diagShown);
        EXPECT_EQ(host.shown[ctl::NetTestStart], c.netShown);
    }
}

TEST(DiagnosticsRunner, ANetworkTestOnThePageKeepsTheSelfTestsFromStarting) {
    DiagMachine m;
    FakeHost host;
    FakeTests fake;
    DiagnosticsPageCore page(host, testBusy(), fake.tests());
    page.showFor(&m.record, false);
    page.onContinuousToggled(true);
    page.setNetworkTestRunning(true);
    for (unsigned id : {ctl::List, ctl::Start, ctl::Continuous, ctl::Slider, ctl::Times})
        EXPECT_FALSE(host.enabled[id]) << id;
    EXPECT_FALSE(page.onStart(false)) << "the adapter must stay in service under the echo test";
    EXPECT_FALSE(page.running());
    page.setNetworkTestRunning(false);
    for (unsigned id : {ctl::List, ctl::Start, ctl::Continuous}) EXPECT_TRUE(host.enabled[id]) << id;
    EXPECT_FALSE(host.enabled[ctl::Slider]) << "continuous is still on";
    EXPECT_FALSE(host.enabled[ctl::Times]);
    ASSERT_TRUE(page.onStart(false));
    page.onStop();
    ASSERT_TRUE(host.pumpUntil(page, [&] { return page.runEnded(); }));
}

// Ending mid-run, with the real tests: the page destroyed, or the adapter's driver gone.
TEST(DiagnosticsRunner, PageDestroyedMidRunStopsTheWorkerAndGivesTheAdapterBack) {
    DiagMachine m(nlohmann::json::object(), 50);  // slow enough that the run is surely in an item
    FakeHost host;
    auto page = std::make_unique<DiagnosticsPageCore>(host);
    page->showFor(&m.record, false);
    page->onContinuousToggled(true);
    ASSERT_TRUE(page->onStart(false));
    ASSERT_TRUE(host.pumpUntil(*page, [&] { return has(host.codes, JobRowStarts); }));
    page.reset();
    EXPECT_FALSE(testBusy().busy());
    EXPECT_FALSE(queryModeFlag());
    std::uint32_t status = 1;
    EXPECT_EQ(AdapterSession::QueryDword(ndis::OID_GEN_HARDWARE_STATUS, status), 0u);
    EXPECT_EQ(status, 0u);
}

TEST(DiagnosticsRunner, AdapterGoneMidRunEndsCleanly) {
    DiagMachine m;
    FakeHost host;
    DiagnosticsPageCore page(host);
    page.showFor(&m.record, false);
    page.onTimesEdited(3);
    ASSERT_TRUE(page.onStart(false));
    ASSERT_TRUE(host.pumpUntil(page, [&] { return page.pass(0) + page.fail(0) >= 1; }));
    // The driver stops answering its vendor requests and the cable goes.
    m.fault("no-vendor-requests");
    m.fault("link-down");
    ASSERT_TRUE(host.pumpUntil(page, [&] { return page.runEnded(); }));
    EXPECT_EQ(host.codes.back(), JobFinished);
    EXPECT_GE(page.fail(0), 1);
    EXPECT_GE(page.fail(3), 1);
    EXPECT_TRUE(page.job().waitForEnd(5000)) << "the worker returns after its last message";
    EXPECT_FALSE(testBusy().busy());
}

}  // namespace
