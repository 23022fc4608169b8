#pragma once
// The MIB-II interface table that the main window loads once at start. Pages fall back on
// it for an adapter's IP address when the IP helper does not know the adapter (Windows 95,
// NT 4). Safe to use from any thread.

#include <cstdint>
#include <string>

#include "shell/osinfo/OSInfo.h"

namespace qora {

class SnmpInterfaceTable;

// Loads the agent and walks the table; true when the table is available.
bool LoadProcessMibTable();
bool ProcessMibTableAvailable();
// The table as last walked, for lookups of the pages' own; nullptr when not available.
// Not to be kept across a call of AdapterIpAddressText, which may walk it again.
const SnmpInterfaceTable* ProcessMibTable();

// An adapter's IP address as the pages show it: the IP helper's dotted text by service
// name or station address; else, with the table loaded, the matching interface's address
// ("%d:%d:%d:%d", or "00:00:00:00" when no interface has that station address); else "".
// The IPv4 address (wire order) of the table's interface with this station address; false
// when the table is not loaded or has no such interface.
bool ProcessMibTableAddressOf(const std::uint8_t stationAddress[6], std::uint8_t ip[4]);

std::string AdapterIpAddressText(const std::string& serviceName, const std::uint8_t stationAddress[6],
                                 const OSInfo& os);

}  // namespace qora
