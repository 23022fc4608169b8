#pragma once
// The local adapter's addresses as the remote tools put them into frames.

#include <array>
#include <cstdint>
#include <string>

namespace qora {

namespace remote {

using Mac = std::array<std::uint8_t, 6>;
using Ipv4 = std::array<std::uint8_t, 4>;

// OID_802_3_CURRENT_ADDRESS of an adapter that is not the current one; all zero on failure.
Mac stationAddressOf(const std::string& serviceName);

// The adapter's IPv4 address (wire order): the IP helper by name or MAC, else the entry of
// the program's MIB-II table with this MAC (when the program loaded it), else 0.0.0.0.
Ipv4 localIpv4(const std::string& serviceName, const Mac& mac);

// The system's computer name for the echo test's frames; "UnKnown" when it cannot be had.
std::string testComputerName();

}  // namespace remote
}  // namespace qora
