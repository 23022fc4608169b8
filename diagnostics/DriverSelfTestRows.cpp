/*
 * Maps the driver's named self-tests onto the page's rows by words in their names, and answers
 * each row from a shared driver run. DriverTestRows caches, per run number, the listed test names
 * and the last driver outcome. The first row asked in a new run re-lists the names. Later rows
 * reuse the same driver run until a row is asked a second time, which starts a fresh one.
 * rowResult and report hold the mutex, and driverTestRows hands out one process-wide instance.
 */
#include "diagnostics/DriverSelfTestRows.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "adapter/driver/Ndis.h"
#include "diagnostics/DiagnosticsIds.h"
#include "resources/StringTable.h"

namespace qora::diag {

namespace {

std::string lower(const std::string& s) {
    std::string out = s;
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool has(const std::string& s, const char* part) {
    return s.find(part) != std::string::npos;
}

// Any of the driver's tests that stands for a row of mask runs only offline.
bool offlineFor(const std::vector<std::string>& names, std::uint32_t mask) {
    for (const auto& n : names) {
        const int row = rowOfDriverTest(n);
        if (row >= 0 && (mask & (1u << row)) && driverTestNeedsOffline(n)) return true;
    }
    return false;
}

}  // namespace

// The checks run in order, so "loopback" wins: "mac loopback test" gives the loopback row,
// "Register test (offline)" gives MAC registers, "phy reg" gives PHY registers, "link_test
// (online)" gives cable link, and any other name gives -1.
int rowOfDriverTest(const std::string& name) {
    const std::string n = lower(name);
    // Drivers name them "Register test  (offline)", "mac loopback test", "link_test (online)", ...
    if (has(n, "loopback")) return RowLoopback;
    if (has(n, "reg")) return has(n, "phy") ? RowPhyRegisters : RowMacRegisters;
    if (has(n, "link")) return RowCableLink;
    return -1;
}

// "Register test (offline)" is true, but a name also containing "online" or "on/off" is false.
bool driverTestNeedsOffline(const std::string& name) {
    const std::string n = lower(name);
    return has(n, "offline") && !has(n, "on/off") && !has(n, "online");
}

std::string driverTestLine(const DriverSelfTestOutcome::Item& item, bool offlineRan) {
    std::string name = item.name;
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
    char buf[160];
    // An offline test whose offline part did not run is shown as not run, whatever its result.
    if (!offlineRan && driverTestNeedsOffline(item.name))
        std::snprintf(buf, sizeof buf, loadString(sid::DriverTestNotRun), name.c_str());
    else if (item.result == 0)
        std::snprintf(buf, sizeof buf, loadString(sid::DriverTestPassed), name.c_str());
    else
        std::snprintf(buf, sizeof buf, loadString(sid::DriverTestFailed), name.c_str(),
                      static_cast<unsigned long long>(item.result));
    return buf;
}

DriverTestRows::DriverTestRows() = default;

// Called only under the mutex from rowResult; it clears the previous run's outcome and taken rows.
void DriverTestRows::probe(std::uint64_t run, const std::string& adapterName) {
    m_run = run;
    m_probed = true;
    m_have = false;
    m_taken = 0;
    m_last = {};
    m_names.clear();
    const DriverSelfTestOutcome listed = m_driver.list(adapterName);
    for (const auto& item : listed.items) m_names.push_back(item.name);
}

std::optional<int> DriverTestRows::rowResult(int row, const DiagnosticsParams& p) {
    std::lock_guard lock(m_mutex);
    if (!m_probed || m_run != p.run) probe(p.run, p.serviceName);
    if (std::none_of(m_names.begin(), m_names.end(), [&](const std::string& n) { return rowOfDriverTest(n) == row; }))
        return std::nullopt;
    const std::uint32_t bit = 1u << row;
    // For example, rows 0 and 1 asked in turn share one driver run; asking row 0 again finds its
    // bit taken, so the driver runs anew and the taken bits restart.
    if (!m_have || (m_taken & bit)) {
        // The offline part runs when any listed test that maps to a checked row needs it.
        m_last = m_driver.run(offlineFor(m_names, p.itemMask), p.serviceName);
        m_have = true;
        m_taken = 0;
    }
    m_taken |= bit;
    // The result is 1 for pass and 0 for fail; a denied request yields UnsupportedDenied, and any
    // other failure to run fails the row.
    if (!m_last.message.empty()) return m_last.status == ndis::NDIS_STATUS_ACCESS_DENIED ? UnsupportedDenied : 0;
    bool found = false;
    for (const auto& item : m_last.items) {
        if (rowOfDriverTest(item.name) != row) continue;
        found = true;
        // A failure code fails the row; an offline test the driver skipped measured nothing.
        if (item.result != 0 || (driverTestNeedsOffline(item.name) && !m_last.offline)) return 0;
    }
    // The row was listed but the run returned no item for it, which counts as a fail.
    return found ? 1 : 0;
}

// Lists the names afresh without the mutex and leaves the cached run untouched.
bool DriverTestRows::needsOffline(std::uint32_t mask, const std::string& adapterName) {
    std::vector<std::string> names;
    for (const auto& item : m_driver.list(adapterName).items) names.push_back(item.name);
    return offlineFor(names, mask);
}

DriverTestRows::Report DriverTestRows::report(std::uint64_t run) const {
    std::lock_guard lock(m_mutex);
    Report r;
    // An empty Report unless the cache belongs to this run and the driver actually ran.
    if (m_run != run || !m_have) return r;
    r.ran = m_last.message.empty();
    r.offline = m_last.offline;
    r.items = m_last.items;
    r.message = m_last.message;
    return r;
}

DriverTestRows& driverTestRows() {
    static DriverTestRows rows;
    return rows;
}

}  // namespace qora::diag
