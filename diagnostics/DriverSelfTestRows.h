#pragma once
// The adapter driver's own self-test behind the Diagnostics page's rows, where the driver has
// one and names a test for the row: its register test for MAC Registers, its loopback tests
// for Loopback, its link test for Cable link. One run of the driver's test serves a cycle of
// the rows; its other tests (memory, interrupt, ...) are reported beside the rows. Rows the
// driver names no test for keep their own tests.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/DiagnosticsJob.h"
#include "diagnostics/DriverSelfTest.h"

namespace qora::diag {

// The row a driver's test stands for, by its name (as the driver gives it), or -1.
int rowOfDriverTest(const std::string& name);
// Whether a test of that name runs only in the offline part (which takes the link down).
bool driverTestNeedsOffline(const std::string& name);

class DriverTestRows {
public:
    // How the driver is asked: its tests named only (list) or run (offline part or not).
    struct Driver {
        std::function<DriverSelfTestOutcome(const std::string& adapterName)> list = listDriverSelfTests;
        std::function<DriverSelfTestOutcome(bool offline, const std::string& adapterName)> run = runDriverSelfTest;
    };
    DriverTestRows();
    explicit DriverTestRows(Driver driver) : m_driver(std::move(driver)) {}

    // A row's result from the driver's self-test (1 pass, 0 fail, or a RowUnsupported
    // reason), or nullopt when the driver names no test for the row. Worker thread; the
    // driver's test runs again when a row comes round a second time (the next cycle).
    std::optional<int> rowResult(int row, const DiagnosticsParams& p);
    // Whether the rows of mask would run the driver's offline part (the current adapter's
    // tests are named, nothing runs). For the confirmation before a run.
    bool needsOffline(std::uint32_t mask, const std::string& adapterName);

    struct Report {
        bool ran = false;
        bool offline = false;
        std::vector<DriverSelfTestOutcome::Item> items;  // the last run's, every test
        std::string message;                             // why it did not run
    };
    // The driver's self-test of run number run (empty when it had none).
    Report report(std::uint64_t run) const;

private:
    void probe(std::uint64_t run, const std::string& adapterName);

    Driver m_driver;
    mutable std::mutex m_mutex;
    std::uint64_t m_run = 0;
    bool m_probed = false;
    std::vector<std::string> m_names;  // the driver's tests, named only
    bool m_have = false;               // m_last belongs to the current cycle
    DriverSelfTestOutcome m_last;
    std::uint32_t m_taken = 0;  // rows that took their result from m_last
};

// The program's one (one diagnostics run at a time).
DriverTestRows& driverTestRows();

// A driver test's line for the page and qoractl: "<name>: passed", "...: failed (code N)".
std::string driverTestLine(const DriverSelfTestOutcome::Item& item, bool offlineRan);

}  // namespace qora::diag
