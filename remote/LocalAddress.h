#pragma once
// The local adapter's addresses as the remote tools put them into frames.

#include <array>
#include <cstdint>
#include <string>

namespace qora {

class SnmpInterfaceTable;

namespace remote {

using Mac = std::array<std::uint8_t, 6>;
using Ipv4 = std::array<std::uint8_t, 4>;

// The MIB-II interface table the main frame holds, or nullptr while it holds none. The
// frame sets it when it has read the table and clears it before dropping it.
const SnmpInterfaceTable* mainFrameMib2Table();
void setMainFrameMib2Table(const SnmpInterfaceTable* table);

// OID_802_3_CURRENT_ADDRESS of an adapter that is not the current one; all zero on failure.
Mac stationAddressOf(const std::string& serviceName);

// The adapter's IPv4 address (wire order): the IP helper by name or MAC, else the first
// entry of the MIB-II table with this MAC, else 0.0.0.0.
Ipv4 localIpv4(const std::string& serviceName, const Mac& mac, const SnmpInterfaceTable* table);

// The system's computer name for the echo test's frames; "UnKnown" when it cannot be had.
std::string testComputerName();

}  // namespace remote
}  // namespace qora
