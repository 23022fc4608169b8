/*
 * Sends the driver's start and leave register-access requests through a custom query OID and keeps
 * an atomic process-wide flag. The analysis helpers change the flag only after the driver reports
 * success.
 */
#include "adapter/QueryMode.h"

#include <atomic>

#include "adapter/AdapterSession.h"
#include "adapter/driver/Ndis.h"

namespace qora {

namespace {
// Read by page timers on the user-interface thread and by the diagnostics worker.
std::atomic<bool> g_queryMode{false};

std::uint32_t registerOperation(std::uint8_t op) {
    // The operation code goes in the first byte of a four-byte record; the rest are zero.
    std::uint8_t record[4] = {op, 0, 0, 0};
    std::uint32_t needed = 0;
    return AdapterSession::Query(ndis::OID_CUSTOM_REGISTER_ACCESS, record, sizeof record, needed);
}
}  // namespace

bool queryModeFlag() {
    return g_queryMode.load(std::memory_order_acquire);
}
void setQueryModeFlag(bool on) {
    g_queryMode.store(on, std::memory_order_release);
}

std::uint32_t startQueryMode() {
    return registerOperation(ndis::regop::StartQueryMode);
}
std::uint32_t leaveQueryMode() {
    return registerOperation(ndis::regop::LeaveQueryMode);
}

std::uint32_t analysisBegin() {
    const std::uint32_t status = startQueryMode();
    if (status == 0) setQueryModeFlag(true);
    return status;
}

bool analysisEnd() {
    // A failed leave keeps the flag set, so other readers still treat the mode as held.
    if (leaveQueryMode() != 0) return false;
    setQueryModeFlag(false);
    return true;
}

}  // namespace qora
