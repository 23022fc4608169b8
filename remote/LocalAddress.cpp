/*
 * Collects the local adapter's MAC address, its IPv4 address and the computer name that the remote
 * tools put into their frames. Each one falls back to zeros or a fixed name instead of reporting
 * an error.
 */
#include "remote/LocalAddress.h"

#include <cstring>

#include "adapter/LookupAdapterIpAddress.h"
#include "adapter/driver/Ndis.h"
#include "adapter/ProcessMibTable.h"
#include "adapter/QueryAdapterOnce.h"
#include "platform/Platform.h"
#include "remote/WakeUpFrames.h"
#include "shell/osinfo/OSInfo.h"

namespace qora::remote {

Mac stationAddressOf(const std::string& serviceName) {
    Mac mac{};
    std::uint32_t needed = 0;
    // On failure the buffer is zeroed, so the caller gets an all-zero MAC whatever the query left
    // in it.
    if (!QueryAdapterOnce(serviceName, ndis::OID_802_3_CURRENT_ADDRESS, mac.data(), 6, needed)) mac.fill(0);
    return mac;
}

Ipv4 localIpv4(const std::string& serviceName, const Mac& mac) {
    Ipv4 ip{};
    IpLookupRecord record;
    // At most size − 1 bytes are copied, so a long service name is cut short.
    std::strncpy(record.serviceName, serviceName.c_str(), sizeof record.serviceName - 1);
    std::memcpy(record.stationAddress, mac.data(), 6);
    // An answer from the IP helper that does not parse as dotted IPv4 falls through to the MIB
    // table.
    if (LookupAdapterIpAddress(record, osInfo()) && wake::parseDottedIpv4(record.result, ip)) return ip;
    ip.fill(0);
    if (!ProcessMibTableAddressOf(mac.data(), ip.data())) ip.fill(0);
    return ip;
}

std::string testComputerName() {
    std::string name;
    if (!platform().system().computerName(name) || name.empty()) return "UnKnown";
    // Names are cut to 15 characters, the room Identity::setName keeps for a name.
    return name.substr(0, 15);
}

}  // namespace qora::remote
