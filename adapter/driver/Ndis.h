#pragma once
// NDIS status codes, object identifiers and packet-type bits the suite uses, and the
// maker's vendor-private identifiers (0xFF, vendor ID 0x1F3D, an 8-bit code).

#include <cstdint>

namespace qora::ndis {

// Status codes of adapter requests.
constexpr std::uint32_t NDIS_STATUS_SUCCESS = 0;
constexpr std::uint32_t NDIS_STATUS_FAILURE = 0xC0000001;
constexpr std::uint32_t NDIS_STATUS_NOT_SUPPORTED = 0xC00000BB;
constexpr std::uint32_t NDIS_STATUS_INVALID_LENGTH = 0xC0010014;
constexpr std::uint32_t NDIS_STATUS_INVALID_DATA = 0xC0010015;
constexpr std::uint32_t NDIS_STATUS_BUFFER_TOO_SHORT = 0xC0010016;
constexpr std::uint32_t NDIS_STATUS_INVALID_OID = 0xC0010017;
constexpr std::uint32_t NDIS_STATUS_ADAPTER_NOT_READY = 0xC0010011;
constexpr std::uint32_t NDIS_STATUS_INVALID_HANDLE = 0xC0010023;  // what a request on handle -1 gets
// The driver would do it, but not for this caller (it lacks the privilege).
constexpr std::uint32_t NDIS_STATUS_ACCESS_DENIED = 0xC0000022;
// The driver counts these frames only together with others (in a total), not apart: the
// value was not measured. The maker's own code (customer bit, vendor ID 0x1F3D).
constexpr std::uint32_t NDIS_STATUS_NOT_COUNTED_APART = 0xE01F3D01;

inline bool isBufferTooSmall(std::uint32_t s) {
    return s == NDIS_STATUS_INVALID_LENGTH || s == NDIS_STATUS_BUFFER_TOO_SHORT;
}

// General characteristics.
constexpr std::uint32_t OID_GEN_SUPPORTED_LIST = 0x00010101;
constexpr std::uint32_t OID_GEN_HARDWARE_STATUS = 0x00010102;
constexpr std::uint32_t OID_GEN_MEDIA_SUPPORTED = 0x00010103;
constexpr std::uint32_t OID_GEN_MEDIA_IN_USE = 0x00010104;
constexpr std::uint32_t OID_GEN_MAXIMUM_LOOKAHEAD = 0x00010105;
constexpr std::uint32_t OID_GEN_MAXIMUM_FRAME_SIZE = 0x00010106;
constexpr std::uint32_t OID_GEN_LINK_SPEED = 0x00010107;
constexpr std::uint32_t OID_GEN_TRANSMIT_BUFFER_SPACE = 0x00010108;
constexpr std::uint32_t OID_GEN_RECEIVE_BUFFER_SPACE = 0x00010109;
constexpr std::uint32_t OID_GEN_TRANSMIT_BLOCK_SIZE = 0x0001010A;
constexpr std::uint32_t OID_GEN_RECEIVE_BLOCK_SIZE = 0x0001010B;
constexpr std::uint32_t OID_GEN_VENDOR_ID = 0x0001010C;
constexpr std::uint32_t OID_GEN_VENDOR_DESCRIPTION = 0x0001010D;
constexpr std::uint32_t OID_GEN_CURRENT_PACKET_FILTER = 0x0001010E;
constexpr std::uint32_t OID_GEN_CURRENT_LOOKAHEAD = 0x0001010F;
constexpr std::uint32_t OID_GEN_DRIVER_VERSION = 0x00010110;
constexpr std::uint32_t OID_GEN_MAXIMUM_TOTAL_SIZE = 0x00010111;
constexpr std::uint32_t OID_GEN_MAC_OPTIONS = 0x00010113;
constexpr std::uint32_t OID_GEN_MEDIA_CONNECT_STATUS = 0x00010114;
constexpr std::uint32_t OID_GEN_MAXIMUM_SEND_PACKETS = 0x00010115;
constexpr std::uint32_t OID_GEN_VENDOR_DRIVER_VERSION = 0x00010116;
constexpr std::uint32_t OID_GEN_PHYSICAL_MEDIUM = 0x00010202;

// General statistics.
constexpr std::uint32_t OID_GEN_XMIT_OK = 0x00020101;
constexpr std::uint32_t OID_GEN_RCV_OK = 0x00020102;
constexpr std::uint32_t OID_GEN_XMIT_ERROR = 0x00020103;
constexpr std::uint32_t OID_GEN_RCV_ERROR = 0x00020104;
constexpr std::uint32_t OID_GEN_RCV_NO_BUFFER = 0x00020105;
constexpr std::uint32_t OID_GEN_DIRECTED_BYTES_XMIT = 0x00020201;
constexpr std::uint32_t OID_GEN_DIRECTED_FRAMES_XMIT = 0x00020202;
constexpr std::uint32_t OID_GEN_MULTICAST_BYTES_XMIT = 0x00020203;
constexpr std::uint32_t OID_GEN_MULTICAST_FRAMES_XMIT = 0x00020204;
constexpr std::uint32_t OID_GEN_BROADCAST_BYTES_XMIT = 0x00020205;
constexpr std::uint32_t OID_GEN_BROADCAST_FRAMES_XMIT = 0x00020206;
constexpr std::uint32_t OID_GEN_DIRECTED_BYTES_RCV = 0x00020207;
constexpr std::uint32_t OID_GEN_DIRECTED_FRAMES_RCV = 0x00020208;
constexpr std::uint32_t OID_GEN_MULTICAST_BYTES_RCV = 0x00020209;
constexpr std::uint32_t OID_GEN_MULTICAST_FRAMES_RCV = 0x0002020A;
constexpr std::uint32_t OID_GEN_BROADCAST_BYTES_RCV = 0x0002020B;
constexpr std::uint32_t OID_GEN_BROADCAST_FRAMES_RCV = 0x0002020C;
constexpr std::uint32_t OID_GEN_RCV_CRC_ERROR = 0x0002020D;
constexpr std::uint32_t OID_GEN_TRANSMIT_QUEUE_LENGTH = 0x0002020E;
// Bytes of all frames received and sent, whatever their destination.
constexpr std::uint32_t OID_GEN_BYTES_RCV = 0x00020219;
constexpr std::uint32_t OID_GEN_BYTES_XMIT = 0x0002021A;

// IEEE 802.3.
constexpr std::uint32_t OID_802_3_PERMANENT_ADDRESS = 0x01010101;
constexpr std::uint32_t OID_802_3_CURRENT_ADDRESS = 0x01010102;
constexpr std::uint32_t OID_802_3_MULTICAST_LIST = 0x01010103;
constexpr std::uint32_t OID_802_3_MAXIMUM_LIST_SIZE = 0x01010104;
constexpr std::uint32_t OID_802_3_RCV_ERROR_ALIGNMENT = 0x01020101;
constexpr std::uint32_t OID_802_3_XMIT_ONE_COLLISION = 0x01020102;
constexpr std::uint32_t OID_802_3_XMIT_MORE_COLLISIONS = 0x01020103;
constexpr std::uint32_t OID_802_3_XMIT_DEFERRED = 0x01020201;
constexpr std::uint32_t OID_802_3_XMIT_MAX_COLLISIONS = 0x01020202;
constexpr std::uint32_t OID_802_3_RCV_OVERRUN = 0x01020203;
constexpr std::uint32_t OID_802_3_XMIT_UNDERRUN = 0x01020204;
constexpr std::uint32_t OID_802_3_XMIT_HEARTBEAT_FAILURE = 0x01020205;
constexpr std::uint32_t OID_802_3_XMIT_TIMES_CRS_LOST = 0x01020206;
constexpr std::uint32_t OID_802_3_XMIT_LATE_COLLISIONS = 0x01020207;

// Vendor-private identifiers.
constexpr std::uint32_t OID_CUSTOM_DUPLEX_MODE = 0xFF1F3D01;
constexpr std::uint32_t OID_CUSTOM_LEGACY_SERVICE = 0xFF1F3D03;
constexpr std::uint32_t OID_CUSTOM_LOOPBACK_SETTLE = 0xFF1F3D04;
constexpr std::uint32_t OID_CUSTOM_MEDIA_TYPE = 0xFF1F3D05;
constexpr std::uint32_t OID_CUSTOM_CHIP_REVISION = 0xFF1F3D06;
constexpr std::uint32_t OID_CUSTOM_REGISTER_ACCESS = 0xFF1F3D07;
constexpr std::uint32_t OID_CUSTOM_ADAPTER_DISABLE = 0xFF1F3D08;
constexpr std::uint32_t OID_CUSTOM_ADAPTER_ENABLE = 0xFF1F3D09;
constexpr std::uint32_t OID_CUSTOM_LINK_RECHECK = 0xFF1F3D0A;
constexpr std::uint32_t OID_CUSTOM_DRIVER_NAME = 0xFF1F3D11;
constexpr std::uint32_t OID_CUSTOM_DRIVER_BUILD = 0xFF1F3D13;
constexpr std::uint32_t OID_CUSTOM_MAX_LINK_SPEED = 0xFF1F3D15;
constexpr std::uint32_t OID_CUSTOM_VLAN_ID_LIST = 0xFF1F3D20;
constexpr std::uint32_t OID_CUSTOM_RXPKTS = 0xFF1F3D32;
constexpr std::uint32_t OID_CUSTOM_CRCALIGNERRORS = 0xFF1F3D33;
constexpr std::uint32_t OID_CUSTOM_UNDERSIZEPKTS = 0xFF1F3D34;
constexpr std::uint32_t OID_CUSTOM_OVERSIZEPKTS = 0xFF1F3D35;
constexpr std::uint32_t OID_CUSTOM_FRAGEMENTS = 0xFF1F3D36;
constexpr std::uint32_t OID_CUSTOM_JABBERS = 0xFF1F3D37;
constexpr std::uint32_t OID_CUSTOM_COLLISIONS = 0xFF1F3D38;
constexpr std::uint32_t OID_CUSTOM_RXPKT64OCTETS = 0xFF1F3D39;  // .. 0xFF1F3D3E, six buckets
constexpr std::uint32_t OID_CUSTOM_RXDROPFRAMES = 0xFF1F3D40;
constexpr std::uint32_t OID_CUSTOM_RXJUMBOPKTS = 0xFF1F3D54;
constexpr std::uint32_t OID_CUSTOM_TXJUMBOPKTS = 0xFF1F3D55;
constexpr std::uint32_t OID_CUSTOM_RXPAUSEFRAMES = 0xFF1F3D56;
constexpr std::uint32_t OID_CUSTOM_TXPAUSEFRAMES = 0xFF1F3D57;
constexpr std::uint32_t OID_CUSTOM_RXINLENGTHERR = 0xFF1F3D58;
constexpr std::uint32_t OID_CUSTOM_TXPKT64OCTETS = 0xFF1F3D59;  // .. 0xFF1F3D5E, six buckets
constexpr std::uint32_t OID_CUSTOM_RXOKPKTS = 0xFF1F3D5F;
constexpr std::uint32_t OID_CUSTOM_TXOKPKTS = 0xFF1F3D60;
constexpr std::uint32_t OID_CUSTOM_RXERRORPKTS = 0xFF1F3D61;
constexpr std::uint32_t OID_CUSTOM_RXPKTFAE = 0xFF1F3D62;
constexpr std::uint32_t OID_CUSTOM_TXSQEERRORS = 0xFF1F3D63;
constexpr std::uint32_t OID_CUSTOM_RXSYMBOLERRORS = 0xFF1F3D64;
constexpr std::uint32_t OID_CUSTOM_TXLATECOLLISIONS = 0xFF1F3D65;
constexpr std::uint32_t OID_CUSTOM_PCI66MHZ = 0xFF1F3D66;
constexpr std::uint32_t OID_CUSTOM_PCI64BIT = 0xFF1F3D67;
constexpr std::uint32_t OID_CUSTOM_VLAN_MAX = 0xFF1F3D68;
constexpr std::uint32_t OID_CUSTOM_PCIBUSCAPABILITY = 0xFF1F3D69;
constexpr std::uint32_t OID_CUSTOM_RX_FLOWCTRL = 0xFF1F3D6A;
constexpr std::uint32_t OID_CUSTOM_TX_FLOWCTRL = 0xFF1F3D6B;
constexpr std::uint32_t OID_CUSTOM_SEREEP_PATH = 0xFF1F3D6C;
constexpr std::uint32_t OID_CUSTOM_LOOPBACK_MODE = 0xFF1F3D70;
// Wake-on-LAN modes: two 32-bit masks, those the device offers and those on (bit 0 link
// change, 1 unicast, 2 multicast, 3 broadcast, 4 ARP, 5 magic frame, 6 secured magic
// frame, 7 filter). NDIS_STATUS_NOT_SUPPORTED: the driver has no wake-on-LAN.
constexpr std::uint32_t OID_CUSTOM_WAKE_ON_LAN = 0xFF1F3D71;
// The driver's own self-test (a query). In: 32-bit flags, bit 0 = with the offline part,
// which takes the link down; bit 1 = only name the tests, run nothing. Out: 32-bit flags
// (bit 0 the offline part ran, bit 1 failed, bit 2 named only), 32-bit count, then per test
// a 32-byte name (zero-padded) and a 64-bit result (0 passed; 0 when named only).
// The buffer must hold DriverSelfTestMaxItems results. NDIS_STATUS_NOT_SUPPORTED: the
// driver has no self-test; NDIS_STATUS_ACCESS_DENIED: the caller may not run it.
constexpr std::uint32_t OID_CUSTOM_DRIVER_SELF_TEST = 0xFF1F3D72;
constexpr std::uint32_t DriverSelfTestOffline = 1, DriverSelfTestListOnly = 2;  // in
constexpr std::uint32_t DriverSelfTestFailed = 2, DriverSelfTestListed = 4;     // out, with the first
constexpr std::uint32_t DriverSelfTestMaxItems = 256;
constexpr std::uint32_t DriverSelfTestNameLength = 32;
constexpr std::uint32_t DriverSelfTestBufferSize = 8 + DriverSelfTestMaxItems * (DriverSelfTestNameLength + 8);
// The PHY's cable test (a query, several seconds; the link drops meanwhile). Out: per pair
// A-D a 32-bit signed state (CablePair* below) and a 32-bit float fault distance in metres
// (negative: no fault located). NDIS_STATUS_NOT_SUPPORTED: the PHY has no cable test.
constexpr std::uint32_t OID_CUSTOM_CABLE_TEST = 0xFF1F3D73;
constexpr std::uint32_t CableTestBufferSize = 4 * 8;
// The driver's own named counters (a query), in its order. Out: 32-bit count, then per counter
// a 32-byte name (zero-padded; a name of 32 characters has no zero) and a 64-bit value. Too
// small a buffer: NDIS_STATUS_BUFFER_TOO_SHORT with the size needed. NDIS_STATUS_NOT_SUPPORTED:
// the driver keeps no counters of its own.
constexpr std::uint32_t OID_CUSTOM_DRIVER_STATISTICS = 0xFF1F3D74;
constexpr std::uint32_t DriverCounterNameLength = 32;
constexpr std::int32_t CablePairNotMeasured = -1;
constexpr std::int32_t CablePairOk = 0;
constexpr std::int32_t CablePairShort = 1;
constexpr std::int32_t CablePairOpen = 2;
constexpr std::int32_t CablePairMismatch = 3;

// Counters the packet-driver library keeps per open handle (private requests).
constexpr std::uint32_t OID_PKT_FRAMES_DELIVERED = 0xF0020101;  // frames handed to completed reads
constexpr std::uint32_t OID_PKT_FRAMES_SENT = 0xF0020102;       // frames sent through the handle
constexpr std::uint32_t OID_PKT_FRAMES_FILTERED = 0xF0020103;   // frames refused by the receive filter
constexpr std::uint32_t OID_PKT_FRAMES_NO_READ = 0xF0020104;    // frames lost: no read posted
constexpr std::uint32_t OID_PKT_FRAMES_TRUNCATED = 0xF0020105;  // frames longer than the read's buffer

// Register-access operations (first byte of the 4-byte record).
namespace regop {
constexpr std::uint8_t StartQueryMode = 1;
constexpr std::uint8_t LeaveQueryMode = 2;
constexpr std::uint8_t ReadMac = 3;
constexpr std::uint8_t WriteMac = 4;
constexpr std::uint8_t ReadPhy = 5;
constexpr std::uint8_t WritePhy = 6;
}  // namespace regop

// Packet-type bits of OID_GEN_CURRENT_PACKET_FILTER.
constexpr std::uint32_t NDIS_PACKET_TYPE_DIRECTED = 0x0001;
constexpr std::uint32_t NDIS_PACKET_TYPE_MULTICAST = 0x0002;
constexpr std::uint32_t NDIS_PACKET_TYPE_ALL_MULTICAST = 0x0004;
constexpr std::uint32_t NDIS_PACKET_TYPE_BROADCAST = 0x0008;
constexpr std::uint32_t NDIS_PACKET_TYPE_PROMISCUOUS = 0x0020;
constexpr std::uint32_t NDIS_PACKET_TYPE_ALL_LOCAL = 0x0080;

// NDIS medium codes.
constexpr std::uint32_t NdisMedium802_3 = 0;
constexpr std::uint32_t NdisMedium802_5 = 1;
constexpr std::uint32_t NdisMediumLocalTalk = 4;
constexpr std::uint32_t NdisMediumDix = 5;
// Physical medium: wireless LAN.
constexpr std::uint32_t NdisPhysicalMediumWirelessLan = 1;

constexpr std::uint16_t MakerVendorId = 0x1F3D;

}  // namespace qora::ndis
