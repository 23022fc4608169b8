#include "diagnostics/DiagnosticsJob.h"

#include "diagnostics/DriverSelfTestRows.h"
#include "diagnostics/LoopbackTest.h"
#include "diagnostics/RegisterTests.h"
#include "platform/Platform.h"

namespace qora::diag {

namespace {
constexpr DWORD kStartPauseMs = 1000;
constexpr DWORD kNoPhyRowPauseMs = 200;
constexpr int kContinuousCycles = 10;
// How long the worker waits for the owner to take the adapter into diagnostics before it
// tests anyway (the tests then fail on their own).
constexpr DWORD kBeginWaitMs = 15000;
}  // namespace

RowTests hardwareRowTests() {
    // The driver's own test for a row, where it names one, before the row's own test.
    auto driverFirst = [](int row, int (*own)(const DiagnosticsParams&)) -> RowTest {
        return [row, own](const DiagnosticsParams& p) {
            if (const auto driver = driverTestRows().rowResult(row, p)) return *driver;
            return own(p);
        };
    };
    return {
        driverFirst(RowMacRegisters, [](const DiagnosticsParams& p) { return MacRegisterTest(p.makersAdapter); }),
        driverFirst(RowPhyRegisters, [](const DiagnosticsParams& p) { return PhyRegisterTest(p.makersAdapter); }),
        driverFirst(RowLoopback,
                    [](const DiagnosticsParams& p) { return LoopbackItem(p.serviceName, p.makersAdapter); }),
        driverFirst(RowCableLink, [](const DiagnosticsParams& p) { return CableLinkTest(p.makersAdapter); }),
    };
}

CDiagnosticsJob::CDiagnosticsJob(RowTests tests) : m_tests(std::move(tests)), m_begun(createEvent(true, false)) {}

CDiagnosticsJob::~CDiagnosticsJob() {
    // The base joins the thread, but Run uses members of this class: end it here first.
    detachOwner();
    Stop(1);
    waitForEnd(60 * 60 * 1000);
}

bool CDiagnosticsJob::Start(IJobOwner* owner, UINT message, JobParams* params) {
    if (running()) return false;
    m_begun->reset();
    return CThreadJob::Start(owner, message, params);
}

void CDiagnosticsJob::beginDone() {
    m_begun->set();
}

void CDiagnosticsJob::Stop(int value) {
    CThreadJob::Stop(value);
    if (value) m_begun->set();  // a worker waiting for the owner's go-ahead gives up
}

int CDiagnosticsJob::Run(JobParams* base) {
    const auto& p = *static_cast<DiagnosticsParams*>(base);
    IClock& clock = platform().clock();
    post(JobStarted, 0);
    post(JobElapsed, 0);
    clock.sleepMs(kStartPauseMs);
    // The owner enters diagnostics on JobStarted; on a fast clock the pause alone may not
    // cover that, and a test must not race the owner's requests.
    if (hasOwner()) waitForSingleObject(*m_begun, kBeginWaitMs);
    const bool continuous = p.continuous != 0;
    int remaining = continuous ? kContinuousCycles : p.times;
    const std::uint64_t t0 = clock.nowMs();
    auto elapsed = [&] { return static_cast<LPARAM>(clock.nowMs() - t0); };
    LPARAM step = 0;
    std::uint32_t unsupported = 0;  // rows the adapter cannot run: asked once per run
    std::uint32_t ran = 0;          // rows that gave a result in this run
    while (stopFlag() == 0 && remaining > 0) {
        for (int row = 0; row < RowCount; ++row) {
            if ((p.itemMask & (1u << row)) && stopFlag() == 0) {
                if (unsupported & (1u << row)) {
                    post(JobProgress, ++step);
                    continue;
                }
                post(JobRowStarts, row);
                int result = hasOwner() && m_tests[row] ? m_tests[row](p) : 0;
                // A driver that ran the row before in this run and now cannot: a failure.
                if (result < 0 && (ran & (1u << row))) result = 0;
                if (result >= 0) ran |= 1u << row;
                if (result < 0) {
                    unsupported |= 1u << row;
                    post(JobRowUnsupported, (static_cast<LPARAM>(row) << 16) | ((-result) & 0xFFFF));
                } else {
                    post(JobRowResult, (static_cast<LPARAM>(row) << 16) | (result & 0xFFFF));
                }
                post(JobProgress, ++step);
                post(JobElapsed, elapsed());
            }
            if (row == RowPhyRegisters && !(p.itemMask & (1u << row)) && stopFlag() == 0)
                clock.sleepMs(kNoPhyRowPauseMs);
        }
        if (!continuous) --remaining;
    }
    post(stopFlag() ? JobStopped : JobFinished, elapsed());
    return 0;
}

}  // namespace qora::diag
