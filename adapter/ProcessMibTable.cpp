/*
 * Holds one process-wide SNMP interface table behind a mutex. LoadProcessMibTable initializes and
 * walks it, and later calls read or rewalk it under the same lock. AdapterIpAddressText asks the
 * IP helper first and falls back on the table only when that fails.
 */
#include "adapter/ProcessMibTable.h"

#include <cstring>
#include <mutex>

#include "adapter/LookupAdapterIpAddress.h"
#include "adapter/NicRecord.h"
#include "adapter/SnmpInterfaceTable.h"

namespace qora {

namespace {

std::mutex g_mutex;
SnmpInterfaceTable g_table;  // guarded by g_mutex
bool g_available = false;    // guarded by g_mutex

}  // namespace

bool LoadProcessMibTable() {
    std::lock_guard lock(g_mutex);
    g_available = g_table.initialize();
    // The first walk's result is not checked; availability depends only on initialize.
    if (g_available) g_table.refresh();
    return g_available;
}

bool ProcessMibTableAvailable() {
    std::lock_guard lock(g_mutex);
    return g_available;
}

const SnmpInterfaceTable* ProcessMibTable() {
    std::lock_guard lock(g_mutex);
    return g_available ? &g_table : nullptr;
}

std::string AdapterIpAddressText(const std::string& serviceName, const std::uint8_t stationAddress[6],
                                 const OSInfo& os) {
    IpLookupRecord lookup;
    NicRecord::setText(lookup.serviceName, serviceName);
    std::memcpy(lookup.stationAddress, stationAddress, 6);
    // The IP-helper lookup runs outside the lock; only the fallback below holds g_mutex.
    if (LookupAdapterIpAddress(lookup, os)) return lookup.result;
    std::lock_guard lock(g_mutex);
    if (!g_available) return {};
    // Walked again so an address given since start is seen; a failed walk keeps the last one.
    SnmpInterfaceTable fresh = g_table;
    if (fresh.refresh()) g_table = std::move(fresh);
    return SnmpInterfaceTable::formatAddress(g_table.findByStationAddress(stationAddress));
}

bool ProcessMibTableAddressOf(const std::uint8_t stationAddress[6], std::uint8_t ip[4]) {
    std::lock_guard lock(g_mutex);
    if (!g_available) return false;
    const SnmpInterfaceEntry* e = g_table.findByStationAddress(stationAddress);
    if (!e) return false;
    // Copies the entry's four address bytes as stored.
    std::memcpy(ip, e->ip, 4);
    return true;
}

}  // namespace qora
