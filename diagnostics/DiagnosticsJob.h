#pragma once
// The diagnostics worker: runs the chosen test items a number of cycles or until stopped,
// and tells the page what happens through (code, value) messages.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "diagnostics/CThreadJob.h"
#include "platform/Sync.h"

namespace qora::diag {

// Rows of the page, in order; a row's bit in the item mask is 1 << row.
enum DiagRow : int { RowMacRegisters = 0, RowPhyRegisters = 1, RowLoopback = 2, RowCableLink = 3, RowCount = 4 };
constexpr std::uint32_t AllRowsMask = 0x0F;

// Codes the worker posts (wParam) with their values (lParam).
enum JobCode : WPARAM {
    JobStarted = 16,    // 0
    JobFinished = 17,   // elapsed ms
    JobStopped = 18,    // elapsed ms
    JobRowStarts = 32,  // row
    JobRowResult = 33,  // (row << 16) | (result & 0xFFFF)
    JobProgress = 34,   // item tests done in this run
    JobElapsed = 35,    // ms since the loop began
    // The adapter cannot run a row's test: it is not counted and not run again in this run.
    JobRowUnsupported = 36,  // (row << 16) | reason (RowUnsupported, negated)
};

// What a row's test returns besides 1 (pass) and 0 (fail): why the adapter's driver cannot
// run it. Such a row measured nothing, so it is neither a pass nor a fail. Only another
// maker's adapter (a host interface, say) is excused so: the maker's own adapters have these
// requests, and one that refuses them fails the row.
enum RowUnsupported : int {
    UnsupportedMacAccess = -1,  // no MAC register access
    UnsupportedPhyAccess = -2,  // no PHY register access
    UnsupportedPhyWrites = -3,  // PHY registers readable, not writable
    UnsupportedLoopback = -4,   // no loopback mode
    UnsupportedDenied = -5,     // the driver would, but not for this program (a privilege)
};

struct DiagnosticsParams : JobParams {
    std::uint32_t itemMask = AllRowsMask;
    std::int32_t continuous = 0;
    std::int32_t times = 5;
    std::string serviceName;  // the adapter under test (the loopback channel opens it)
    // The adapter is the maker's: a vendor request it refuses fails the row instead of making
    // it "not supported".
    bool makersAdapter = true;
    std::uint64_t run = 0;  // counts the runs: what a run learnt of the driver is not reused
};

// One test per row; each returns 1 pass, 0 fail, or a RowUnsupported reason.
using RowTest = std::function<int(const DiagnosticsParams&)>;
using RowTests = std::array<RowTest, RowCount>;
// The real tests.
RowTests hardwareRowTests();

class CDiagnosticsJob : public CThreadJob {
public:
    explicit CDiagnosticsJob(RowTests tests = hardwareRowTests());
    ~CDiagnosticsJob() override;

    int Run(JobParams* params) override;
    bool Start(IJobOwner* owner, UINT message, JobParams* params) override;
    void Stop(int value) override;

    // The owner has taken the adapter into diagnostics (after JobStarted): tests may begin.
    void beginDone();

private:
    RowTests m_tests;
    EventPtr m_begun;  // set by beginDone
};

}  // namespace qora::diag
