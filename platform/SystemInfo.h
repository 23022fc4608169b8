#pragma once
// System information: version queries, names, workstation info, the IP-helper
// adapter list, the MIB-II agent, directories and reboot requests.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace qora {

// What the extended version query returns (platform id: 0 Win32s, 1 9x, 2 NT, 3 CE).
struct OsVersionInfoEx {
    DWORD majorVersion = 0;
    DWORD minorVersion = 0;
    DWORD buildNumber = 0;  // full value; on 9x the high word holds major/minor
    DWORD platformId = 0;
    std::string csdVersion;  // service-pack text, up to 127 chars
};

// The IP-helper adapter list entry.
struct IpAdapterInfo {
    std::string adapterName;  // service name (braced GUID on 2000+), may be empty on 9x
    std::string description;
    std::vector<std::uint8_t> address;  // hardware address
    DWORD index = 0;
    std::string ipAddress;  // first IP address text, "0.0.0.0" when none
    std::string ipMask;
    bool dhcpEnabled = false;
};

// MIB-II variable for the SNMP extension agent.
struct SnmpVarBind {
    std::vector<std::uint32_t> oid;
    enum Kind { Null, Integer, OctetString, IpAddress, ObjectId, EndOfMib } kind = Null;
    std::int64_t integer = 0;
    std::vector<std::uint8_t> bytes;  // octet string or 4-byte IP address
};

class ISnmpAgent {
public:
    virtual ~ISnmpAgent() = default;
    virtual bool init(DWORD tickCount) = 0;
    // Get-next (PDU 0xA1): replaces vb with the next variable in lexicographic order;
    // kind EndOfMib past the last one. Returns false on a failed request.
    virtual bool getNext(SnmpVarBind& vb) = 0;
};

class ISystemInfo {
public:
    virtual ~ISystemInfo() = default;

    virtual bool hasExtendedVersionQuery() const = 0;
    virtual bool getVersionEx(OsVersionInfoEx& out) = 0;
    // Plain query: low byte major, next byte minor, high word build (bit 31 set on 9x).
    virtual DWORD getVersion() = 0;

    virtual bool computerName(std::string& out) = 0;  // at most 15 chars
    virtual bool userName(std::string& out) = 0;
    // Workstation info level 100: LAN group. Missing library/function: nullopt.
    virtual std::optional<std::string> workstationLanGroup() = 0;

    // IP helper; err::Success or an error (err::NotSupported when the library is absent).
    virtual DWORD adaptersInfo(std::vector<IpAdapterInfo>& out) = 0;
    // MIB-II extension agent; nullptr when "inetmib1.dll" is absent.
    virtual ISnmpAgent* snmpAgent() = 0;

    // Windows-style directories without trailing backslash: "C:\WINDOWS", "C:\WINDOWS\system32".
    virtual std::string windowsDirectory() = 0;
    virtual std::string systemDirectory() = 0;
    // Full Windows-style path of the running program ("Z:\...\QORADiag.exe").
    virtual std::string moduleFileName() = 0;
    virtual std::string currentDirectory() = 0;  // Windows-style, no trailing backslash
    // Windows-style folder (trailing backslash allowed); false when it does not exist.
    virtual bool setCurrentDirectory(const std::string& dir) = 0;

    virtual bool adjustShutdownPrivilege() = 0;
    // Recorded by the simulated machine; never acted on by the host.
    virtual bool exitWindows(DWORD flags) = 0;

    virtual DWORD tickCount() = 0;
};

}  // namespace qora
