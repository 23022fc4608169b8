/*
 * Holds the rows of the three statistics tabs and the rules that turn a raw OID value into list
 * text. Each OidEntry ties an OID to its tooltip name, its label string id, its read width and a
 * Format. tabEntries hands a table out as a span, findByLabel and oidNameFor search a table by
 * label, and formatValue dispatches on the Format to one formatter. Formatters give empty text for
 * values they have no name for, and the flag formatters join bracketed names, each followed by a
 * space. Helpers for the General page items and the Statistics header's version line are also
 * here.
 */
#include "info/OidCatalogue.h"

#include <cstdio>

#include "adapter/driver/Ndis.h"
#include "info/InfoIds.h"
#include "resources/StringTable.h"

namespace qora::info {

namespace {

using F = Format;

// The General tab's rows in display order. Entries of width 64 are read as 64-bit counters by the
// statistics page, the others as DWORDs.
constexpr OidEntry kGeneral[] = {
    {0x00020101, "OID_GEN_XMIT_OK", 670, 32, F::Decimal},
    {0x00020102, "OID_GEN_RCV_OK", 671, 32, F::Decimal},
    {0x00020103, "OID_GEN_XMIT_ERROR", 672, 32, F::Decimal},
    {0x00020104, "OID_GEN_RCV_ERROR", 673, 32, F::Decimal},
    {0x00020105, "OID_GEN_RCV_NO_BUFFER", 674, 32, F::Decimal},
    // Totals of drivers that count bytes only so; a driver without them loses the rows.
    {0x0002021A, "OID_GEN_BYTES_XMIT", 21990, 64, F::Decimal},
    {0x00020219, "OID_GEN_BYTES_RCV", 21991, 64, F::Decimal},
    {0x00020201, "OID_GEN_DIRECTED_BYTES_XMIT", 675, 64, F::Decimal},
    {0x00020202, "OID_GEN_DIRECTED_FRAMES_XMIT", 676, 64, F::Decimal},
    {0x00020203, "OID_GEN_MULTICAST_BYTES_XMIT", 677, 64, F::Decimal},
    {0x00020204, "OID_GEN_MULTICAST_FRAMES_XMIT", 678, 64, F::Decimal},
    {0x00020205, "OID_GEN_BROADCAST_BYTES_XMIT", 679, 64, F::Decimal},
    {0x00020206, "OID_GEN_BROADCAST_FRAMES_XMIT", 680, 64, F::Decimal},
    {0x00020207, "OID_GEN_DIRECTED_BYTES_RCV", 681, 64, F::Decimal},
    {0x00020208, "OID_GEN_DIRECTED_FRAMES_RCV", 682, 64, F::Decimal},
    {0x00020209, "OID_GEN_MULTICAST_BYTES_RCV", 683, 64, F::Decimal},
    {0x0002020A, "OID_GEN_MULTICAST_FRAMES_RCV", 684, 64, F::Decimal},
    {0x0002020B, "OID_GEN_BROADCAST_BYTES_RCV", 685, 64, F::Decimal},
    {0x0002020C, "OID_GEN_BROADCAST_FRAMES_RCV", 686, 64, F::Decimal},
    {0x0002020D, "OID_GEN_RCV_CRC_ERROR", 687, 32, F::Decimal},
    {0x0002020E, "OID_GEN_TRANSMIT_QUEUE_LENGTH", 688, 32, F::Decimal},
};

// Entries with oid 0 are in the table, so buildList creates their rows, but refresh removes those
// rows without ever reading them.
constexpr OidEntry kIeee[] = {
    {0x01020101, "OID_802_3_RCV_ERROR_ALIGNMENT", 690, 32, F::Decimal},
    {0x01020102, "OID_802_3_XMIT_ONE_COLLISION", 691, 32, F::Decimal},
    {0x01020103, "OID_802_3_XMIT_MORE_COLLISIONS", 692, 32, F::Decimal},
    {0, "OID_802_3_XMIT_DEFERRED", 693, 32, F::Decimal},
    {0, "OID_802_3_XMIT_MAX_COLLISIONS", 694, 32, F::Decimal},
    {0x01020203, "OID_802_3_RCV_OVERRUN", 695, 32, F::Decimal},
    {0x01020204, "OID_802_3_XMIT_UNDERRUN", 696, 32, F::Decimal},
    {0x01020205, "OID_802_3_XMIT_HEARTBEAT_FAILURE", 697, 32, F::Decimal},
    {0x01020206, "OID_802_3_XMIT_TIMES_CRS_LOST", 698, 32, F::Decimal},
    {0, "OID_802_3_XMIT_LATE_COLLISIONS", 699, 32, F::Decimal},
};

// Label ids here also identify rows. The statistics page treats several as constant during
// periodic refresh, and handles link speed (705), vendor driver version (712), packet filter (713)
// and SQE (1193) specially. The Text entry has width 0 and is read as text.
constexpr OidEntry kOthers[] = {
    {0x00010102, "OID_GEN_HARDWARE_STATUS", 700, 32, F::HardwareStatus},
    {0x00010103, "OID_GEN_MEDIA_SUPPORTED", 701, 32, F::Medium},
    {0x00010104, "OID_GEN_MEDIA_IN_USE", 702, 32, F::Medium},
    {0x00010105, "OID_GEN_MAXIMUM_LOOKAHEAD", 703, 32, F::Decimal},
    {0x00010106, "OID_GEN_MAXIMUM_FRAME_SIZE", 704, 32, F::Decimal},
    {0x00010107, "OID_GEN_LINK_SPEED", 705, 32, F::Speed},
    {0x00010108, "OID_GEN_TRANSMIT_BUFFER_SPACE", 706, 32, F::Decimal},
    {0x00010109, "OID_GEN_RECEIVE_BUFFER_SPACE", 707, 32, F::Decimal},
    {0x0001010A, "OID_GEN_TRANSMIT_BLOCK_SIZE", 708, 32, F::Decimal},
    {0x0001010B, "OID_GEN_RECEIVE_BLOCK_SIZE", 709, 32, F::Decimal},
    {0x0001010C, "OID_GEN_VENDOR_ID", 710, 32, F::VendorId},
    {0x0001010D, "OID_GEN_VENDOR_DESCRIPTION", 711, 0, F::Text},
    {0x00010116, "OID_GEN_VENDOR_DRIVER_VERSION", 712, 32, F::VersionA},
    {0x0001010E, "OID_GEN_CURRENT_PACKET_FILTER", 713, 32, F::PacketFilter},
    {0x0001010F, "OID_GEN_CURRENT_LOOKAHEAD", 714, 32, F::Decimal},
    {0x00010110, "OID_GEN_DRIVER_VERSION", 715, 32, F::NdisVersion},
    {0x00010111, "OID_GEN_MAXIMUM_TOTAL_SIZE", 716, 32, F::Decimal},
    {0x00010113, "OID_GEN_MAC_OPTIONS", 717, 32, F::MacOptions},
    {0x00010114, "OID_GEN_MEDIA_CONNECT_STATUS", 718, 32, F::ConnectStatus},
    {0x00010115, "OID_GEN_MAXIMUM_SEND_PACKETS", 719, 32, F::Decimal},
    {0xFF1F3D32, "OID_CUSTOM_RXPKTS", 1182, 32, F::Decimal},
    {0xFF1F3D5F, "OID_CUSTOM_RXOKPKTS", 1183, 32, F::Decimal},
    {0xFF1F3D60, "OID_CUSTOM_TXOKPKTS", 1184, 32, F::Decimal},
    {0xFF1F3D61, "OID_CUSTOM_RXERRORPKTS", 1185, 32, F::Decimal},
    {0xFF1F3D34, "OID_CUSTOM_UNDERSIZEPKTS", 1186, 32, F::Decimal},
    {0xFF1F3D36, "OID_CUSTOM_FRAGEMENTS", 1187, 32, F::Decimal},
    {0xFF1F3D38, "OID_CUSTOM_COLLISIONS", 1188, 32, F::Decimal},
    {0xFF1F3D33, "OID_CUSTOM_CRCALIGNERRORS", 1189, 32, F::Decimal},
    {0xFF1F3D54, "OID_CUSTOM_RXJUMBOPKTS", 1165, 32, F::Decimal},
    {0xFF1F3D55, "OID_CUSTOM_TXJUMBOPKTS", 1166, 32, F::Decimal},
    {0xFF1F3D56, "OID_CUSTOM_RXPAUSEFRAMES", 1167, 32, F::Decimal},
    {0xFF1F3D57, "OID_CUSTOM_TXPAUSEFRAMES", 1168, 32, F::Decimal},
    {0xFF1F3D62, "OID_CUSTOM_RXPKTFAE", 1190, 32, F::Decimal},
    {0xFF1F3D35, "OID_CUSTOM_OVERSIZEPKTS", 1191, 32, F::Decimal},
    {0xFF1F3D37, "OID_CUSTOM_JABBERS", 1192, 32, F::Decimal},
    {0xFF1F3D63, "OID_CUSTOM_TXSQEERRORS", 1193, 32, F::Decimal},
    {0xFF1F3D40, "OID_CUSTOM_RXDROPFRAMES", 1194, 32, F::Decimal},
    {0xFF1F3D64, "OID_CUSTOM_RXSYMBOLERRORS", 1195, 32, F::Decimal},
    {0xFF1F3D58, "OID_CUSTOM_RXINLENGTHERR", 1169, 32, F::Decimal},
    {0xFF1F3D65, "OID_CUSTOM_TXLATECOLLISIONS", 1196, 32, F::Decimal},
    {0xFF1F3D39, "OID_CUSTOM_RXPKT64OCTETS", 1176, 32, F::Decimal},
    {0xFF1F3D3A, "OID_CUSTOM_RXPKT65TO127OCTETS", 1177, 32, F::Decimal},
    {0xFF1F3D3B, "OID_CUSTOM_RXPKT128TO255OCTETS", 1178, 32, F::Decimal},
    {0xFF1F3D3C, "OID_CUSTOM_RXPKT256TO511OCTETS", 1179, 32, F::Decimal},
    {0xFF1F3D3D, "OID_CUSTOM_RXPKT512TO1023OCTETS", 1180, 32, F::Decimal},
    {0xFF1F3D3E, "OID_CUSTOM_RXPKT1024TO1518OCTETS", 1181, 32, F::Decimal},
    {0xFF1F3D59, "OID_CUSTOM_TXPKT64OCTETS", 1170, 32, F::Decimal},
    {0xFF1F3D5A, "OID_CUSTOM_TXPKT65TO127OCTETS", 1171, 32, F::Decimal},
    {0xFF1F3D5B, "OID_CUSTOM_TXPKT128TO255OCTETS", 1172, 32, F::Decimal},
    {0xFF1F3D5C, "OID_CUSTOM_TXPKT256TO511OCTETS", 1173, 32, F::Decimal},
    {0xFF1F3D5D, "OID_CUSTOM_TXPKT512TO1023OCTETS", 1174, 32, F::Decimal},
    {0xFF1F3D5E, "OID_CUSTOM_TXPKT1024TO1518OCTETS", 1175, 32, F::Decimal},
    {0xFF1F3D66, "OID_CUSTOM_PCI66MHZ", 1197, 32, F::YesNo},
    {0xFF1F3D67, "OID_CUSTOM_PCI64BIT", 1198, 32, F::YesNo},
    {0xFF1F3D69, "OID_CUSTOM_PCIBUSCAPABILITY", 61264, 32, F::BusCapability},
    {0xFF1F3D6A, "OID_CUSTOM_RX_FLOWCTRL", 61261, 32, F::YesNo},
    {0xFF1F3D6B, "OID_CUSTOM_TX_FLOWCTRL", 61262, 32, F::YesNo},
    {0xFF1F3D6C, "OID_CUSTOM_SEREEP_PATH", 61263, 32, F::YesNo},
};

// Takes one unsigned long long, so the uint32 values callers pass are widened first. The 32-byte
// buffer fits the 20 digits of the largest value and the unit texts.
std::string printf1(const char* format, unsigned long long a) {
    char buf[32];
    std::snprintf(buf, sizeof buf, format, a);
    return buf;
}

std::string printf2(const char* format, unsigned a, unsigned b) {
    char buf[32];
    std::snprintf(buf, sizeof buf, format, a, b);
    return buf;
}

struct FlagName {
    std::uint32_t bit;
    const char* name;
};

// Names come out in table order, not bit order. For example, 0x0009 with kFilterNames gives
// "[NDIS_PACKET_TYPE_DIRECTED] [NDIS_PACKET_TYPE_BROADCAST] ". Bits missing from the table are
// dropped, and zero gives empty text.
std::string joinFlags(std::uint32_t value, std::span<const FlagName> names) {
    std::string s;
    for (const FlagName& f : names)
        if (value & f.bit) (s += f.name) += ' ';
    return s;
}

// The high bits are listed from 0x8000 down to 0x1000, so their names appear in that order after
// the low ones.
constexpr FlagName kFilterNames[] = {
    {0x0001, "[NDIS_PACKET_TYPE_DIRECTED]"},
    {0x0002, "[NDIS_PACKET_TYPE_MULTICAST]"},
    {0x0004, "[NDIS_PACKET_TYPE_ALL_MULTICAST]"},
    {0x0008, "[NDIS_PACKET_TYPE_BROADCAST]"},
    {0x0010, "[NDIS_PACKET_TYPE_SOURCE_ROUTING]"},
    {0x0020, "[NDIS_PACKET_TYPE_PROMISCUOUS]"},
    {0x0040, "[NDIS_PACKET_TYPE_SMT]"},
    {0x0080, "[NDIS_PACKET_TYPE_ALL_LOCAL]"},
    {0x8000, "[NDIS_PACKET_TYPE_MAC_FRAME]"},
    {0x4000, "[NDIS_PACKET_TYPE_FUNCTIONAL]"},
    {0x2000, "[NDIS_PACKET_TYPE_ALL_FUNCTIONAL]"},
    {0x1000, "[NDIS_PACKET_TYPE_GROUP]"},
};

constexpr FlagName kMacOptionNames[] = {
    {0x01, "[NDIS_MAC_OPTION_COPY_LOOKAHEAD_DATA]"}, {0x02, "[NDIS_MAC_OPTION_RECEIVE_SERIALIZED]"},
    {0x04, "[NDIS_MAC_OPTION_TRANSFERS_NOT_PEND]"},  {0x08, "[NDIS_MAC_OPTION_NO_LOOPBACK]"},
    {0x10, "[NDIS_MAC_OPTION_FULL_DUPLEX]"},         {0x20, "[NDIS_MAC_OPTION_EOTX_INDICATION]"},
    {0x40, "[NDIS_MAC_OPTION_8021P_PRIORITY]"},
};

}  // namespace

// Others, and any value outside the enum, both fall through to kOthers.
std::span<const OidEntry> tabEntries(Tab tab) {
    switch (tab) {
        case Tab::General:
            return kGeneral;
        case Tab::Ieee:
            return kIeee;
        case Tab::Others:
            break;
    }
    return kOthers;
}

// A linear scan that returns the first entry with that label.
const OidEntry* findByLabel(Tab tab, unsigned labelId) {
    for (const OidEntry& e : tabEntries(tab))
        if (e.labelId == labelId) return &e;
    return nullptr;
}

std::string oidNameFor(Tab tab, unsigned labelId) {
    const OidEntry* e = findByLabel(tab, labelId);
    return e ? e->name : std::string();
}

std::string formatDecimal(std::uint64_t value) {
    return printf1("%llu", value);
}

// Values 0 to 4 map to strings 720 to 724. Larger values give empty text.
std::string formatHardwareStatus(std::uint32_t value) {
    return value <= 4 ? str(sid::FirstHardwareStatus + value) : std::string();
}

// Values 0 to 13, except 11, map to FirstMediumName plus the value, e.g. 0 gives string 21960.
// Both 11 and anything above 13 give empty text.
std::string formatMedium(std::uint32_t value) {
    if (value == 11 || value > 13) return {};
    return str(sid::FirstMediumName + value);
}

// The value is in units of 100 bit/s. For example 1000000 gives "100 Mbps", 10000000 reaches 1000
// Mbps and gives "1 Gbps", and 25000000 gives "2 Gbps" because the division truncates.
std::string formatSpeed(std::uint32_t value) {
    const std::uint32_t mbps = value / 10000;
    if (mbps < 1000) return printf1("%llu Mbps", mbps);
    return printf1("%llu Gbps", value / 10000000);
}

// Upper-case hex with no padding, e.g. 0x1F3D gives "0x1F3D".
std::string formatVendorId(std::uint32_t value) {
    return printf1("0x%llX", value);
}

// A value above 16 bits prints as high word dot low word, e.g. 0x00020005 gives "2.5". Otherwise
// it prints as the two bytes of the low word, e.g. 0x0105 gives "1.5".
std::string formatVersionA(std::uint32_t value) {
    if (value > 0xFFFF) return printf2("%d.%d", value >> 16, value & 0xFFFF);
    return printf2("%d.%d", (value >> 8) & 0xFF, value & 0xFF);
}

// Zero, or only unnamed bits, gives "0" rather than empty text.
std::string formatPacketFilter(std::uint32_t value) {
    std::string s = joinFlags(value, kFilterNames);
    return s.empty() ? std::string("0") : s;
}

// Prints the two bytes of the low word and ignores the upper 16 bits, e.g. 0x0501 gives "5.1".
std::string formatNdisVersion(std::uint32_t value) {
    return printf2("%d.%d", (value >> 8) & 0xFF, value & 0xFF);
}

std::string formatMacOptions(std::uint32_t value) {
    return joinFlags(value, kMacOptionNames);
}

// 0 gives connected and 1 disconnected. Any other value gives empty text.
std::string formatConnectStatus(std::uint32_t value) {
    if (value == 0) return str(sid::MediaConnected);
    if (value == 1) return str(sid::MediaDisconnected);
    return {};
}

std::string formatYesNo(std::uint32_t value) {
    return str(value ? sid::Yes : sid::No);
}

std::string formatBusCapability(std::uint32_t value) {
    // Clock list, then width list; a "/" only joins two entries of the same list, so a
    // 64-bit-only bus reads "64 Bit" rather than "/64 Bit".
    std::string clock;
    if (value & 0x100) clock += str(sid::Clock33);
    if (value & 0x1000) {
        if (!clock.empty()) clock += "/";
        clock += str(sid::Clock66);
    }
    // Bits 0x100 and 0x1000 choose the clock strings and bits 0x01 and 0x10 the width strings. A
    // value with only clock bits ends with the "  ~~  " separator, and 0 gives empty text.
    std::string s = clock.empty() ? std::string() : clock + " MHz  ~~  ";
    std::string width;
    if (value & 0x01) width += str(sid::Width32);
    if (value & 0x10) {
        if (!width.empty()) width += "/";
        width += str(sid::Width64);
    }
    if (!width.empty()) s += width + " Bit";
    return s;
}

// Every format except Decimal sees only the low 32 bits. Text rows have no numeric form here, so
// they give empty text; their text comes from the query itself.
std::string formatValue(Format format, std::uint64_t value) {
    const auto v32 = static_cast<std::uint32_t>(value);
    switch (format) {
        case F::Decimal:
            return formatDecimal(value);
        case F::HardwareStatus:
            return formatHardwareStatus(v32);
        case F::Medium:
            return formatMedium(v32);
        case F::Speed:
            return formatSpeed(v32);
        case F::VendorId:
            return formatVendorId(v32);
        case F::VersionA:
            return formatVersionA(v32);
        case F::PacketFilter:
            return formatPacketFilter(v32);
        case F::NdisVersion:
            return formatNdisVersion(v32);
        case F::MacOptions:
            return formatMacOptions(v32);
        case F::ConnectStatus:
            return formatConnectStatus(v32);
        case F::YesNo:
            return formatYesNo(v32);
        case F::BusCapability:
            return formatBusCapability(v32);
        case F::Text:
            break;
    }
    return {};
}

// Six bytes as upper-case hex pairs joined by colons, inside brackets. That is 19 characters, well
// within the buffer.
std::string formatStationAddress(const std::uint8_t m[6]) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "[%02X:%02X:%02X:%02X:%02X:%02X]", m[0], m[1], m[2], m[3], m[4], m[5]);
    return buf;
}

// Always in Mbps, unlike formatSpeed: 10000000 gives "1000 Mbps".
std::string formatGeneralSpeed(std::uint32_t value) {
    return printf1("%llu Mbps", value / 10000);
}

std::string formatDuplex(std::uint32_t value) {
    return value ? "FULL" : "HALF";
}

std::string formatDriverVersionLine(bool versionRead, std::uint32_t version, bool buildRead, std::uint32_t build) {
    if (!versionRead) return "0.0.0.0";
    std::string s = formatVersionA(version);
    if (buildRead) s += ".0." + formatDecimal(build);
    return s;
}

}  // namespace qora::info
