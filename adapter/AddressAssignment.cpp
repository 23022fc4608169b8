/*
 * Reads an adapter's IPv4 assignment from its TCP/IP parameters key under the service name.
 * `EnableDHCP` decides between fixed and DHCP. For DHCP, the leased `DhcpIPAddress` decides
 * whether an address is held.
 */
#include "adapter/AddressAssignment.h"

#include <cstring>

#include "adapter/NicRecord.h"
#include "platform/Platform.h"

namespace qora {

std::optional<AddressAssignment> AdapterAddressAssignment(const NicRecord& record) {
    // The service name is a fixed-size array that may fill it completely, so `strnlen` bounds the
    // copy.
    const std::string service(record.serviceName, strnlen(record.serviceName, sizeof record.serviceName));
    const std::string key = "System\\CurrentControlSet\\Services\\" + service + "\\Parameters\\Tcpip";
    IRegistry& r = platform().registry();
    DWORD dhcp = 0;
    if (!reg::readDword(r, Hive::LocalMachine, key, "EnableDHCP", dhcp)) return std::nullopt;
    // Any `EnableDHCP` value other than 1 counts as fixed.
    if (dhcp != 1) return AddressAssignment::Fixed;
    std::string address;
    if (!reg::readString(r, Hive::LocalMachine, key, "DhcpIPAddress", address, 128))
        return AddressAssignment::DhcpWithoutAddress;
    if (iequals(address, "0.0.0.0")) return AddressAssignment::DhcpWithoutAddress;
    return AddressAssignment::DhcpWithAddress;
}

}  // namespace qora
