/*
 * Answers the simulated adapter's OID requests from one table of rows, each pairing an OID with a
 * query handler and a set handler. The handlers in OidHandlers read the HardwareModel's
 * configuration, counters, profile entry and shared state, or the per-handle HandleCounters, and
 * write their answer through the OidCall helpers. A numeric answer goes into a fixed 8-byte array,
 * and any other answer goes into an owned vector. The rows are copied and sorted once, on first
 * use. They are grouped by OID with the low byte cleared, so a lookup scans the few groups and
 * then indexes an array by that low byte.
 */
#include "sim/qorapkt/OidTable.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "adapter/driver/Ndis.h"
#include "sim/qorapkt/HardwareModel.h"

namespace qora::pkt {

using namespace qora::ndis;

// Writes v least significant byte first: 8 bytes for Counter64, 4 otherwise. A Dword or ShortDword
// keeps only the low 32 bits of v. For example, v = 0x0102 as a Dword gives 02 01 00 00. minLength
// lets a shorter buffer take the low half: 4 bytes for Counter64 and 2 for ShortDword. For Dword
// it is left as it is, and the declared default of 0 means the whole answer is required.
std::uint32_t OidCall::number(std::uint64_t v) {
    const bool wide = size == AnswerSize::Counter64;
    length = wide ? 8 : 4;
    for (std::uint32_t i = 0; i < length; ++i) numberBytes[i] = static_cast<std::uint8_t>(v >> (8 * i));
    data = numberBytes.data();
    if (wide) minLength = 4;
    if (size == AnswerSize::ShortDword) minLength = 2;
    return NDIS_STATUS_SUCCESS;
}

// Copies the answer into otherBytes so that data points at storage this call owns. That pointer
// stays valid until the next bytes or text call on the same OidCall replaces the vector's
// contents.
std::uint32_t OidCall::bytes(const std::uint8_t* p, std::size_t n) {
    otherBytes.assign(p, p + n);
    data = otherBytes.data();
    length = static_cast<std::uint32_t>(otherBytes.size());
    return NDIS_STATUS_SUCCESS;
}

// The terminating zero is counted in length: "abc" gives 4 bytes.
std::uint32_t OidCall::text(const std::string& s) {
    otherBytes.assign(s.begin(), s.end());
    otherBytes.push_back(0);
    data = otherBytes.data();
    length = static_cast<std::uint32_t>(otherBytes.size());
    return NDIS_STATUS_SUCCESS;
}

// Reads the first 4 bytes of the caller's buffer in host byte order, using memcpy so the buffer
// needs no alignment. A shorter buffer reports 4 in bytesNeeded and fails with INVALID_LENGTH,
// leaving out untouched. On success bytesDone is set to 4 before the caller checks the value, so a
// set that then rejects the value still shows 4 bytes done.
std::uint32_t OidCall::inputU32(std::uint32_t& out) {
    if (r.bufferLength < 4) {
        r.bytesNeeded = 4;
        return NDIS_STATUS_INVALID_LENGTH;
    }
    std::memcpy(&out, buf, 4);
    r.bytesDone = 4;
    return NDIS_STATUS_SUCCESS;
}

// The handlers read the model's own state: a friend of HardwareModel.
struct OidHandlers {
    using M = HardwareModel;
    using C = OidCall;

    // The model's own count for counter K, passed through withProfileCount together with the
    // request's OID. The same OID therefore always gets the same profile addition.
    template <Counter K>
    static std::uint32_t counter(M& m, C& c) {
        return c.number(m.withProfileCount(c.r.oid, m.counterValue(K)));
    }
    // A counter the model does not keep: only what the profile adds to it.
    static std::uint32_t uncounted(M& m, C& c) { return c.number(m.withProfileCount(c.r.oid, 0)); }
    // Field is a pointer to a member of the model's HardwareConfig, so each configured value needs
    // only one instantiation and no handler of its own.
    template <auto Field>
    static std::uint32_t config(M& m, C& c) {
        return c.number(m.m_config.*Field);
    }
    // Field names an atomic member of the requesting handle's counters. The answer is that
    // handle's own value, not the adapter's, and it is read with an atomic load.
    template <auto Field>
    static std::uint32_t perHandle(M&, C& c) {
        return c.number((c.handle.*Field).load());
    }
    // The 6-byte MAC of the profile entry. Both the permanent and the current address rows use it,
    // and neither row has a set handler, so the answer cannot change through a request.
    static std::uint32_t stationAddress(M& m, C& c) { return c.bytes(m.m_entry.mac.data(), m.m_entry.mac.size()); }
    template <std::uint32_t V>
    static std::uint32_t constant(M&, C& c) {
        return c.number(V);
    }

    // Fifteen OIDs of 4 bytes each give a 60-byte answer, in host byte order. Several OIDs the
    // table answers are not in this list.
    static std::uint32_t supportedList(M&, C& c) {
        static const std::uint32_t list[] = {OID_GEN_SUPPORTED_LIST,
                                             OID_GEN_HARDWARE_STATUS,
                                             OID_GEN_MEDIA_SUPPORTED,
                                             OID_GEN_MEDIA_IN_USE,
                                             OID_GEN_MAXIMUM_LOOKAHEAD,
                                             OID_GEN_MAXIMUM_FRAME_SIZE,
                                             OID_GEN_LINK_SPEED,
                                             OID_GEN_VENDOR_ID,
                                             OID_GEN_VENDOR_DESCRIPTION,
                                             OID_GEN_CURRENT_PACKET_FILTER,
                                             OID_GEN_MAXIMUM_TOTAL_SIZE,
                                             OID_GEN_MEDIA_CONNECT_STATUS,
                                             OID_GEN_XMIT_OK,
                                             OID_GEN_RCV_OK,
                                             OID_802_3_CURRENT_ADDRESS};
        return c.bytes(reinterpret_cast<const std::uint8_t*>(list), sizeof list);
    }
    // A failing inputU32 status is returned as is; the `if` relies on NDIS_STATUS_SUCCESS being
    // zero. Any bit outside 0xF0FF makes the filter unsupported: 0x1000 is stored, 0x0100 is
    // refused. The filter is stored per handle, so other openers of the adapter keep theirs.
    static std::uint32_t setPacketFilter(M&, C& c) {
        std::uint32_t v = 0;
        if (auto s = c.inputU32(v)) return s;
        if (v & ~0xF0FFu) return NDIS_STATUS_NOT_SUPPORTED;
        c.handle.packetFilter.store(v);
        return NDIS_STATUS_SUCCESS;
    }
    // Lookahead is per handle and may be at most 1500. A larger value is refused with
    // INVALID_DATA, and the stored value stays as it was.
    static std::uint32_t setLookahead(M&, C& c) {
        std::uint32_t v = 0;
        if (auto s = c.inputU32(v)) return s;
        if (v > 1500) return NDIS_STATUS_INVALID_DATA;
        c.handle.lookahead.store(v);
        return NDIS_STATUS_SUCCESS;
    }
    // The list is only checked and never stored. Its length must be a whole number of 6-byte
    // addresses, at most 32 of them (192 bytes), which matches the answer of
    // OID_802_3_MAXIMUM_LIST_SIZE. An empty buffer passes.
    static std::uint32_t setMulticastList(M&, C& c) {
        if (c.r.bufferLength % 6 != 0 || c.r.bufferLength / 6 > 32) return NDIS_STATUS_INVALID_LENGTH;
        c.r.bytesDone = c.r.bufferLength;
        return NDIS_STATUS_SUCCESS;
    }
    // Unlike the packet filter, the loopback mode lives in the model's shared state, so a set from
    // one handle applies to the whole adapter. Any 4-byte value is accepted.
    static std::uint32_t loopbackMode(M& m, C& c) {
        std::uint32_t v = 0;
        if (auto s = c.inputU32(v)) return s;
        m.state()->loopbackMode.store(v);
        return NDIS_STATUS_SUCCESS;
    }
    // A short buffer fails here with BUFFER_TOO_SHORT, not with inputU32's INVALID_LENGTH. The
    // buffer is passed to the model, which interprets it, and bytesDone is set only when the model
    // reports success.
    static std::uint32_t registerAccess(M& m, C& c) {
        if (c.r.bufferLength < 4) {
            c.r.bytesNeeded = 4;
            return NDIS_STATUS_BUFFER_TOO_SHORT;
        }
        const std::uint32_t s = m.registerAccess(c.buf);
        if (s == NDIS_STATUS_SUCCESS) c.r.bytesDone = 4;
        return s;
    }
    // The buffer must hold one or more whole 4-byte IDs, at most 64 and at most vlanMax + 1. IDs
    // above 4094 fail the whole request. Zero IDs are skipped, so {5, 0, 7} stores 5 and 7 and
    // sets a count of 2. An ID over 4094 returns before the count is written, and any earlier IDs
    // have already replaced slots by then.
    static std::uint32_t vlanIdList(M& m, C& c) {
        if (c.r.bufferLength < 4 || c.r.bufferLength % 4 != 0) {
            c.r.bytesNeeded = 4;
            return NDIS_STATUS_INVALID_LENGTH;
        }
        const std::uint32_t n = c.r.bufferLength / 4;
        if (n > 64 || n > m.m_config.vlanMax + 1) return NDIS_STATUS_INVALID_DATA;
        std::uint32_t stored = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint32_t id = 0;
            std::memcpy(&id, c.buf + 4 * i, 4);
            if (id > 4094) return NDIS_STATUS_INVALID_DATA;
            if (id != 0) m.state()->vlanIds[stored++].store(id);
        }
        m.state()->vlanCount.store(stored);
        c.r.bytesDone = c.r.bufferLength;
        return NDIS_STATUS_SUCCESS;
    }
    // Stores On (0 or 1) into the model's shared enabled flag. It affects every handle of the
    // adapter and takes no data from the buffer.
    template <std::uint32_t On>
    static std::uint32_t service(M& m, C&) {
        m.state()->enabled.store(On);
        return NDIS_STATUS_SUCCESS;
    }
    // Requests the model has nothing to do for: the driver accepts them.
    static std::uint32_t accepted(M&, C&) { return NDIS_STATUS_SUCCESS; }

    static std::span<const OidRow> rows();
};

// The rows may be written in any order here, because SortedRows sorts them. A row that leaves out
// the sixth field gets inputOnQuery = false.
std::span<const OidRow> OidHandlers::rows() {
    using A = AnswerSize;
    using HC = HardwareConfig;
    using M = HardwareModel;
    constexpr auto D = A::Dword;
    constexpr auto Q = A::Counter64;
    // Being static, the array outlives every span returned for it. The lambdas capture nothing, so
    // they convert to the plain function pointers that OidHandler requires.
    static constexpr OidRow kRows[] = {
        // General.
        {OID_GEN_SUPPORTED_LIST, "OID_GEN_SUPPORTED_LIST", A::Bytes, &supportedList, nullptr},
        {OID_GEN_HARDWARE_STATUS, "OID_GEN_HARDWARE_STATUS", D,
         [](M& m, C& c) { return c.number(m.enabled() ? 0 : 4); }, nullptr},
        {OID_GEN_MEDIA_SUPPORTED, "OID_GEN_MEDIA_SUPPORTED", D, &config<&HC::medium>, nullptr},
        {OID_GEN_MEDIA_IN_USE, "OID_GEN_MEDIA_IN_USE", D, &config<&HC::medium>, nullptr},
        {OID_GEN_MAXIMUM_LOOKAHEAD, "OID_GEN_MAXIMUM_LOOKAHEAD", D,
         [](M& m, C& c) { return c.number(m.m_config.maxTotalSize - 14); }, nullptr},
        {OID_GEN_MAXIMUM_FRAME_SIZE, "OID_GEN_MAXIMUM_FRAME_SIZE", D,
         [](M& m, C& c) { return c.number(m.m_config.maxTotalSize - 14); }, nullptr},
        {OID_GEN_LINK_SPEED, "OID_GEN_LINK_SPEED", D, [](M& m, C& c) { return c.number(m.linkSpeed()); }, nullptr},
        {OID_GEN_TRANSMIT_BUFFER_SPACE, "OID_GEN_TRANSMIT_BUFFER_SPACE", D,
         [](M& m, C& c) { return c.number(m.m_config.maxTotalSize * 64); }, nullptr},
        {OID_GEN_RECEIVE_BUFFER_SPACE, "OID_GEN_RECEIVE_BUFFER_SPACE", D,
         [](M& m, C& c) { return c.number(m.m_config.maxTotalSize * 64); }, nullptr},
        {OID_GEN_TRANSMIT_BLOCK_SIZE, "OID_GEN_TRANSMIT_BLOCK_SIZE", D, &config<&HC::maxTotalSize>, nullptr},
        {OID_GEN_RECEIVE_BLOCK_SIZE, "OID_GEN_RECEIVE_BLOCK_SIZE", D, &config<&HC::maxTotalSize>, nullptr},
        {OID_GEN_VENDOR_ID, "OID_GEN_VENDOR_ID", D,
         [](M& m, C& c) {
             // The first three MAC bytes with mac[0] as the lowest byte. A MAC starting 0A-0B-0C
             // answers 0x0C0B0A.
             const auto& mac = m.m_entry.mac;
             return c.number(mac[0] | (mac[1] << 8) | (mac[2] << 16));
         },
         nullptr},
        {OID_GEN_VENDOR_DESCRIPTION, "OID_GEN_VENDOR_DESCRIPTION", A::Bytes,
         [](M& m, C& c) { return c.text(m.m_entry.description); }, nullptr},
        {OID_GEN_CURRENT_PACKET_FILTER, "OID_GEN_CURRENT_PACKET_FILTER", D, &perHandle<&HandleCounters::packetFilter>, &setPacketFilter},
        {OID_GEN_CURRENT_LOOKAHEAD, "OID_GEN_CURRENT_LOOKAHEAD", D, &perHandle<&HandleCounters::lookahead>, &setLookahead},
        {OID_GEN_DRIVER_VERSION, "OID_GEN_DRIVER_VERSION", A::ShortDword,
         [](M& m, C& c) { return c.number(m.m_config.ndisVersion & 0xFFFF); }, nullptr},
        {OID_GEN_MAXIMUM_TOTAL_SIZE, "OID_GEN_MAXIMUM_TOTAL_SIZE", D, &config<&HC::maxTotalSize>, nullptr},
        {OID_GEN_MAC_OPTIONS, "OID_GEN_MAC_OPTIONS", D,
         [](M& m, C& c) { return c.number(m.m_config.macOptions | (m.fullDuplex() ? 0x10 : 0)); }, nullptr},
        {OID_GEN_MEDIA_CONNECT_STATUS, "OID_GEN_MEDIA_CONNECT_STATUS", D,
         [](M& m, C& c) { return c.number(m.linkUp() ? 0 : 1); }, nullptr},
        {OID_GEN_MAXIMUM_SEND_PACKETS, "OID_GEN_MAXIMUM_SEND_PACKETS", D, &constant<32>, nullptr},
        {OID_GEN_VENDOR_DRIVER_VERSION, "OID_GEN_VENDOR_DRIVER_VERSION", D, &config<&HC::driverVersion>, nullptr},
        {OID_GEN_PHYSICAL_MEDIUM, "OID_GEN_PHYSICAL_MEDIUM", D, &config<&HC::physicalMedium>, nullptr},
        // General statistics.
        {OID_GEN_XMIT_OK, "OID_GEN_XMIT_OK", D, &counter<TxOk>, nullptr},
        {OID_GEN_RCV_OK, "OID_GEN_RCV_OK", D, &counter<RxOk>, nullptr},
        {OID_GEN_XMIT_ERROR, "OID_GEN_XMIT_ERROR", D, &counter<TxError>, nullptr},
        {OID_GEN_RCV_ERROR, "OID_GEN_RCV_ERROR", D,
         [](M& m, C& c) {
             // Malformed frames count as receive errors here, and the profile's addition is
             // applied to the sum, not to each counter.
             return c.number(m.withProfileCount(c.r.oid, m.counterValue(RxError) + m.counterValue(RxMalformed)));
         },
         nullptr},
        {OID_GEN_RCV_NO_BUFFER, "OID_GEN_RCV_NO_BUFFER", D, &counter<RxNoBuffer>, nullptr},
        {OID_GEN_DIRECTED_BYTES_XMIT, "OID_GEN_DIRECTED_BYTES_XMIT", Q, &counter<TxDirectedBytes>, nullptr},
        {OID_GEN_DIRECTED_FRAMES_XMIT, "OID_GEN_DIRECTED_FRAMES_XMIT", Q, &counter<TxDirectedFrames>, nullptr},
        {OID_GEN_MULTICAST_BYTES_XMIT, "OID_GEN_MULTICAST_BYTES_XMIT", Q, &counter<TxMulticastBytes>, nullptr},
        {OID_GEN_MULTICAST_FRAMES_XMIT, "OID_GEN_MULTICAST_FRAMES_XMIT", Q, &counter<TxMulticastFrames>, nullptr},
        {OID_GEN_BROADCAST_BYTES_XMIT, "OID_GEN_BROADCAST_BYTES_XMIT", Q, &counter<TxBroadcastBytes>, nullptr},
        {OID_GEN_BROADCAST_FRAMES_XMIT, "OID_GEN_BROADCAST_FRAMES_XMIT", Q, &counter<TxBroadcastFrames>, nullptr},
        {OID_GEN_DIRECTED_BYTES_RCV, "OID_GEN_DIRECTED_BYTES_RCV", Q, &counter<RxDirectedBytes>, nullptr},
        {OID_GEN_DIRECTED_FRAMES_RCV, "OID_GEN_DIRECTED_FRAMES_RCV", Q, &counter<RxDirectedFrames>, nullptr},
        {OID_GEN_MULTICAST_BYTES_RCV, "OID_GEN_MULTICAST_BYTES_RCV", Q, &counter<RxMulticastBytes>, nullptr},
        {OID_GEN_MULTICAST_FRAMES_RCV, "OID_GEN_MULTICAST_FRAMES_RCV", Q, &counter<RxMulticastFrames>, nullptr},
        {OID_GEN_BROADCAST_BYTES_RCV, "OID_GEN_BROADCAST_BYTES_RCV", Q, &counter<RxBroadcastBytes>, nullptr},
        {OID_GEN_BROADCAST_FRAMES_RCV, "OID_GEN_BROADCAST_FRAMES_RCV", Q, &counter<RxBroadcastFrames>, nullptr},
        {OID_GEN_RCV_CRC_ERROR, "OID_GEN_RCV_CRC_ERROR", D, &counter<RxCrcError>, nullptr},
        {OID_GEN_TRANSMIT_QUEUE_LENGTH, "OID_GEN_TRANSMIT_QUEUE_LENGTH", D, &constant<0>, nullptr},
        // 802.3.
        {OID_802_3_PERMANENT_ADDRESS, "OID_802_3_PERMANENT_ADDRESS", A::Bytes, &stationAddress, nullptr},
        {OID_802_3_CURRENT_ADDRESS, "OID_802_3_CURRENT_ADDRESS", A::Bytes, &stationAddress, nullptr},
        {OID_802_3_MULTICAST_LIST, "OID_802_3_MULTICAST_LIST", A::Bytes, nullptr, &setMulticastList},
        {OID_802_3_MAXIMUM_LIST_SIZE, "OID_802_3_MAXIMUM_LIST_SIZE", D, &constant<32>, nullptr},
        {OID_802_3_RCV_ERROR_ALIGNMENT, "OID_802_3_RCV_ERROR_ALIGNMENT", D, &counter<RxCrcError>, nullptr},
        {OID_802_3_XMIT_ONE_COLLISION, "OID_802_3_XMIT_ONE_COLLISION", D, &uncounted, nullptr},
        {OID_802_3_XMIT_MORE_COLLISIONS, "OID_802_3_XMIT_MORE_COLLISIONS", D, &uncounted, nullptr},
        {OID_802_3_XMIT_DEFERRED, "OID_802_3_XMIT_DEFERRED", D, &uncounted, nullptr},
        {OID_802_3_XMIT_MAX_COLLISIONS, "OID_802_3_XMIT_MAX_COLLISIONS", D, &uncounted, nullptr},
        {OID_802_3_RCV_OVERRUN, "OID_802_3_RCV_OVERRUN", D, &uncounted, nullptr},
        {OID_802_3_XMIT_UNDERRUN, "OID_802_3_XMIT_UNDERRUN", D, &uncounted, nullptr},
        {OID_802_3_XMIT_HEARTBEAT_FAILURE, "OID_802_3_XMIT_HEARTBEAT_FAILURE", D, &uncounted, nullptr},
        {OID_802_3_XMIT_TIMES_CRS_LOST, "OID_802_3_XMIT_TIMES_CRS_LOST", D, &uncounted, nullptr},
        {OID_802_3_XMIT_LATE_COLLISIONS, "OID_802_3_XMIT_LATE_COLLISIONS", D, &uncounted, nullptr},
        // The packet driver's own per-handle counters.
        {OID_PKT_FRAMES_DELIVERED, "OID_PKT_FRAMES_DELIVERED", D, &perHandle<&HandleCounters::delivered>, nullptr},
        {OID_PKT_FRAMES_SENT, "OID_PKT_FRAMES_SENT", D, &perHandle<&HandleCounters::sent>, nullptr},
        {OID_PKT_FRAMES_FILTERED, "OID_PKT_FRAMES_FILTERED", D, &perHandle<&HandleCounters::filtered>, nullptr},
        {OID_PKT_FRAMES_NO_READ, "OID_PKT_FRAMES_NO_READ", D, &perHandle<&HandleCounters::noRead>, nullptr},
        {OID_PKT_FRAMES_TRUNCATED, "OID_PKT_FRAMES_TRUNCATED", D, &perHandle<&HandleCounters::truncated>, nullptr},
        // Vendor-private: what a driver of the maker can know (the profile says which it does).
        {OID_CUSTOM_DUPLEX_MODE, "OID_CUSTOM_DUPLEX_MODE", D, [](M& m, C& c) { return c.number(m.fullDuplex() ? 1 : 0); },
         nullptr},
        {OID_CUSTOM_LEGACY_SERVICE, "OID_CUSTOM_LEGACY_SERVICE", A::Bytes, nullptr, &accepted, true},
        {OID_CUSTOM_LOOPBACK_SETTLE, "OID_CUSTOM_LOOPBACK_SETTLE", A::Bytes, nullptr, &accepted, true},
        {OID_CUSTOM_MEDIA_TYPE, "OID_CUSTOM_MEDIA_TYPE", D, &config<&HC::mediaType>, nullptr},
        {OID_CUSTOM_CHIP_REVISION, "OID_CUSTOM_CHIP_REVISION", D, &config<&HC::chipRevision>, nullptr},
        {OID_CUSTOM_REGISTER_ACCESS, "OID_CUSTOM_REGISTER_ACCESS", A::Bytes, nullptr, &registerAccess, true},
        {OID_CUSTOM_ADAPTER_DISABLE, "OID_CUSTOM_ADAPTER_DISABLE", A::Bytes, nullptr, &service<0>, true},
        {OID_CUSTOM_ADAPTER_ENABLE, "OID_CUSTOM_ADAPTER_ENABLE", A::Bytes, nullptr, &service<1>, true},
        {OID_CUSTOM_LINK_RECHECK, "OID_CUSTOM_LINK_RECHECK", A::Bytes, nullptr, &accepted, true},
        {OID_CUSTOM_DRIVER_NAME, "OID_CUSTOM_DRIVER_NAME", A::Bytes,
         [](M& m, C& c) { return c.text(m.m_config.driverName); }, nullptr},
        {OID_CUSTOM_DRIVER_BUILD, "OID_CUSTOM_DRIVER_BUILD", D, &config<&HC::driverBuild>, nullptr},
        {OID_CUSTOM_MAX_LINK_SPEED, "OID_CUSTOM_MAX_LINK_SPEED", D,
         [](M& m, C& c) {
             // A profile that marks the maximum speed unsupported makes the query fail with no
             // answer written, instead of answering zero.
             if (m.m_config.maxSpeedKind == HC::MaxSpeed::Unsupported) return NDIS_STATUS_NOT_SUPPORTED;
             return c.number(m.m_config.maxLinkSpeed);
         },
         nullptr},
        {OID_CUSTOM_VLAN_ID_LIST, "OID_CUSTOM_VLAN_ID_LIST", A::Bytes, nullptr, &vlanIdList, true},
        {OID_CUSTOM_RXPKTS, "OID_CUSTOM_RXPKTS", D,
         [](M& m, C& c) {
             // Counts every received frame, good or bad; malformed frames are not included here.
             return c.number(m.withProfileCount(c.r.oid, m.counterValue(RxOk) + m.counterValue(RxError)));
         },
         nullptr},
        {OID_CUSTOM_CRCALIGNERRORS, "OID_CUSTOM_CRCALIGNERRORS", D, &counter<RxCrcError>, nullptr},
        {OID_CUSTOM_UNDERSIZEPKTS, "OID_CUSTOM_UNDERSIZEPKTS", D, &uncounted, nullptr},
        {OID_CUSTOM_OVERSIZEPKTS, "OID_CUSTOM_OVERSIZEPKTS", D, &uncounted, nullptr},
        {OID_CUSTOM_FRAGEMENTS, "OID_CUSTOM_FRAGEMENTS", D, &uncounted, nullptr},
        {OID_CUSTOM_JABBERS, "OID_CUSTOM_JABBERS", D, &uncounted, nullptr},
        {OID_CUSTOM_COLLISIONS, "OID_CUSTOM_COLLISIONS", D, &uncounted, nullptr},
        {OID_CUSTOM_RXPKT64OCTETS, "OID_CUSTOM_RXPKT64OCTETS", D, &counter<RxBucket0>, nullptr},
        {OID_CUSTOM_RXPKT64OCTETS + 1, "OID_CUSTOM_RXPKT65TO127OCTETS", D, &counter<RxBucket1>, nullptr},
        {OID_CUSTOM_RXPKT64OCTETS + 2, "OID_CUSTOM_RXPKT128TO255OCTETS", D, &counter<RxBucket2>, nullptr},
        {OID_CUSTOM_RXPKT64OCTETS + 3, "OID_CUSTOM_RXPKT256TO511OCTETS", D, &counter<RxBucket3>, nullptr},
        {OID_CUSTOM_RXPKT64OCTETS + 4, "OID_CUSTOM_RXPKT512TO1023OCTETS", D, &counter<RxBucket4>, nullptr},
        {OID_CUSTOM_RXPKT64OCTETS + 5, "OID_CUSTOM_RXPKT1024TO1518OCTETS", D, &counter<RxBucket5>, nullptr},
        {OID_CUSTOM_RXDROPFRAMES, "OID_CUSTOM_RXDROPFRAMES", D, &counter<RxNoBuffer>, nullptr},
        {OID_CUSTOM_RXJUMBOPKTS, "OID_CUSTOM_RXJUMBOPKTS", D, &uncounted, nullptr},
        {OID_CUSTOM_TXJUMBOPKTS, "OID_CUSTOM_TXJUMBOPKTS", D, &uncounted, nullptr},
        {OID_CUSTOM_RXPAUSEFRAMES, "OID_CUSTOM_RXPAUSEFRAMES", D, &uncounted, nullptr},
        {OID_CUSTOM_TXPAUSEFRAMES, "OID_CUSTOM_TXPAUSEFRAMES", D, &uncounted, nullptr},
        {OID_CUSTOM_RXINLENGTHERR, "OID_CUSTOM_RXINLENGTHERR", D, &uncounted, nullptr},
        {OID_CUSTOM_TXPKT64OCTETS, "OID_CUSTOM_TXPKT64OCTETS", D, &counter<TxBucket0>, nullptr},
        {OID_CUSTOM_TXPKT64OCTETS + 1, "OID_CUSTOM_TXPKT65TO127OCTETS", D, &counter<TxBucket1>, nullptr},
        {OID_CUSTOM_TXPKT64OCTETS + 2, "OID_CUSTOM_TXPKT128TO255OCTETS", D, &counter<TxBucket2>, nullptr},
        {OID_CUSTOM_TXPKT64OCTETS + 3, "OID_CUSTOM_TXPKT256TO511OCTETS", D, &counter<TxBucket3>, nullptr},
        {OID_CUSTOM_TXPKT64OCTETS + 4, "OID_CUSTOM_TXPKT512TO1023OCTETS", D, &counter<TxBucket4>, nullptr},
        {OID_CUSTOM_TXPKT64OCTETS + 5, "OID_CUSTOM_TXPKT1024TO1518OCTETS", D, &counter<TxBucket5>, nullptr},
        {OID_CUSTOM_RXOKPKTS, "OID_CUSTOM_RXOKPKTS", D, &counter<RxOk>, nullptr},
        {OID_CUSTOM_TXOKPKTS, "OID_CUSTOM_TXOKPKTS", D, &counter<TxOk>, nullptr},
        {OID_CUSTOM_RXERRORPKTS, "OID_CUSTOM_RXERRORPKTS", D,
         [](M& m, C& c) {
             // The same sum as OID_GEN_RCV_ERROR, so the two answers agree for any counter values
             // the model holds.
             return c.number(m.withProfileCount(c.r.oid, m.counterValue(RxError) + m.counterValue(RxMalformed)));
         },
         nullptr},
        {OID_CUSTOM_RXPKTFAE, "OID_CUSTOM_RXPKTFAE", D, &uncounted, nullptr},
        {OID_CUSTOM_TXSQEERRORS, "OID_CUSTOM_TXSQEERRORS", D, &uncounted, nullptr},
        {OID_CUSTOM_RXSYMBOLERRORS, "OID_CUSTOM_RXSYMBOLERRORS", D, &uncounted, nullptr},
        {OID_CUSTOM_TXLATECOLLISIONS, "OID_CUSTOM_TXLATECOLLISIONS", D, &uncounted, nullptr},
        {OID_CUSTOM_PCI66MHZ, "OID_CUSTOM_PCI66MHZ", D, &config<&HC::pci66>, nullptr},
        {OID_CUSTOM_PCI64BIT, "OID_CUSTOM_PCI64BIT", D, &config<&HC::pci64>, nullptr},
        {OID_CUSTOM_VLAN_MAX, "OID_CUSTOM_VLAN_MAX", D, &config<&HC::vlanMax>, nullptr},
        {OID_CUSTOM_PCIBUSCAPABILITY, "OID_CUSTOM_PCIBUSCAPABILITY", D, &config<&HC::pciBusCapability>, nullptr},
        {OID_CUSTOM_RX_FLOWCTRL, "OID_CUSTOM_RX_FLOWCTRL", D, &config<&HC::rxFlowControl>, nullptr},
        {OID_CUSTOM_TX_FLOWCTRL, "OID_CUSTOM_TX_FLOWCTRL", D, &config<&HC::txFlowControl>, nullptr},
        {OID_CUSTOM_SEREEP_PATH, "OID_CUSTOM_SEREEP_PATH", D, &config<&HC::eepromPath>, nullptr},
        {OID_CUSTOM_LOOPBACK_MODE, "OID_CUSTOM_LOOPBACK_MODE", A::Bytes, nullptr, &loopbackMode, true},
    };
    // Converts to a span over every row, in the order written above.
    return kRows;
}

namespace {

// Sorted once. A lookup indexes the OID's low byte within its family (the OID less that byte):
// a refresh asks dozens of OIDs, and a search through every row costs more than the answer.
struct SortedRows {
    // One group of OIDs that share all but the low byte. Slot i holds the row whose OID ends in
    // byte i, or null when there is none.
    struct Family {
        std::uint32_t prefix;
        std::array<const OidRow*, 256> rows{};
    };
    // The sorted copy that every pointer in families points into. It is filled once in the
    // constructor and must not grow afterwards, because growing could move the rows.
    std::vector<OidRow> rows;
    std::vector<Family> families;
    // Ascending, because it is filled while the sorted rows are walked.
    std::vector<std::uint32_t> vendor;
    SortedRows() {
        const auto all = OidHandlers::rows();
        rows.assign(all.begin(), all.end());
        // After sorting, rows that share a prefix sit next to each other. A new family therefore
        // starts only when the prefix changes, and each prefix gets exactly one Family.
        std::sort(rows.begin(), rows.end(), [](const OidRow& a, const OidRow& b) { return a.oid < b.oid; });
        for (const OidRow& r : rows) {
            const std::uint32_t prefix = r.oid & 0xFFFFFF00;
            if (families.empty() || families.back().prefix != prefix) families.push_back(Family{prefix, {}});
            // Two rows with the same OID would share a slot, and whichever comes later after the
            // sort would win.
            families.back().rows[r.oid & 0xFF] = &r;
            if (prefix == 0xFF1F3D00) vendor.push_back(r.oid);
        }
    }
};

// A function-local static, built on the first call. C++ makes that construction happen once, even
// when several threads make the first call at the same time.
const SortedRows& sorted() {
    static const SortedRows s;
    return s;
}

}  // namespace

// The sorted copy, so a caller sees ascending OIDs whatever the order in rows().
std::span<const OidRow> oidTable() {
    return sorted().rows;
}

// A linear walk over the families, which are few, then one array index. For example, OID
// 0x00010107 looks for prefix 0x00010100 and returns slot 7 of that family. The result is nullptr
// when no family has the prefix or the slot is empty.
const OidRow* findOidRow(std::uint32_t oid) {
    const std::uint32_t prefix = oid & 0xFFFFFF00;
    for (const auto& f : sorted().families)
        if (f.prefix == prefix) return f.rows[oid & 0xFF];
    return nullptr;
}

// A reference to the vector built once, so it stays valid for the rest of the program.
const std::vector<std::uint32_t>& vendorOidRows() {
    return sorted().vendor;
}

}  // namespace qora::pkt
