#pragma once
// The OIDs the information pages read: for each its width, the label it is listed under,
// the name shown as its tooltip and the rule that turns the raw value into the list text.
// One table per statistics tab, in the tab's row order; the pages and qoractl share it.

#include <cstdint>
#include <span>
#include <string>

namespace qora::info {

enum class Format {
    Decimal,         // "%lu" / "%I64u"
    HardwareStatus,  // status text
    Medium,          // NDIS medium name
    Speed,           // Mbps below 1000, else Gbps
    VendorId,        // "0x" + upper-case hex
    Text,            // driver text, 260 bytes, retried once at the size asked for
    VersionA,        // vendor driver version
    PacketFilter,    // packet-type flag names
    NdisVersion,     // "%d.%d" of the low 16 bits' bytes
    MacOptions,      // MAC option flag names
    ConnectStatus,   // connected / disconnected
    YesNo,
    BusCapability,
};

enum class Tab { General = 0, Ieee = 1, Others = 2 };
constexpr int TabCount = 3;

struct OidEntry {
    std::uint32_t oid;  // 0: the row is listed but never read
    const char* name;   // NDIS or vendor name (tooltip)
    unsigned labelId;   // string-table id of the label
    unsigned width;     // 32 or 64 bits; text rows 0
    Format format;
};

// Rows of a tab in their order.
std::span<const OidEntry> tabEntries(Tab tab);
// The entry of a tab with this label, or nullptr.
const OidEntry* findByLabel(Tab tab, unsigned labelId);
// Tooltip name of a row's label in a tab; empty when the label is not the tab's.
std::string oidNameFor(Tab tab, unsigned labelId);

// The value rules.
std::string formatValue(Format format, std::uint64_t value);
std::string formatDecimal(std::uint64_t value);
std::string formatHardwareStatus(std::uint32_t value);
std::string formatMedium(std::uint32_t value);
std::string formatSpeed(std::uint32_t value);  // units of 100 bit/s
std::string formatVendorId(std::uint32_t value);
std::string formatVersionA(std::uint32_t value);
std::string formatPacketFilter(std::uint32_t value);
std::string formatNdisVersion(std::uint32_t value);
std::string formatMacOptions(std::uint32_t value);
std::string formatConnectStatus(std::uint32_t value);
std::string formatYesNo(std::uint32_t value);
std::string formatBusCapability(std::uint32_t value);
// "[00:1F:3D:10:01:01]".
std::string formatStationAddress(const std::uint8_t mac[6]);
// The General page's speed: "%d Mbps" of value / 10000.
std::string formatGeneralSpeed(std::uint32_t value);
// Vendor duplex value: nonzero "FULL", zero "HALF".
std::string formatDuplex(std::uint32_t value);
// The Statistics header's version line: version A, with the build appended when known.
std::string formatDriverVersionLine(bool versionRead, std::uint32_t version, bool buildRead, std::uint32_t build);

}  // namespace qora::info
