/*
 * Builds ethtool generic-netlink requests (GET with compact bit sets, the link-mode, pause and
 * ring SETs, STRSET_GET) and parses their replies into the settings structures. Every parser
 * passes through open(), which checks the netlink and generic headers, turns a kernel error answer
 * into kernelError, and confirms that the reply answers the expected command. bitset decodes both
 * the compact and the list encodings of ethtool bit sets into mask and value vectors. parseAck,
 * refusalText and wakeModeNames cover acknowledgements, user-facing refusal messages and
 * wake-on-LAN mode names.
 */
#include "sim/host/EthtoolMessages.h"

#include <linux/ethtool.h>
#include <linux/ethtool_netlink.h>
#include <linux/genetlink.h>
#include <linux/netlink.h>

#include <algorithm>
#include <cstring>

#include "sim/host/NetlinkAttributes.h"

namespace qora::host {

namespace {

// The ethtool family's requests: the version is the family's.
class Writer : public GenlWriter {
public:
    // Every request uses the ethtool family's own version number.
    Writer(std::uint16_t family, std::uint8_t command, std::uint16_t flags, std::uint32_t seq)
        : GenlWriter(family, command, ETHTOOL_GENL_VERSION, flags, seq) {}
    void header(std::uint16_t type, const std::string& ifname, std::uint32_t flags) {
        const std::size_t h = begin(type);
        // The length counts the terminating NUL, so the kernel receives a terminated string.
        put(ETHTOOL_A_HEADER_DEV_NAME, ifname.c_str(), ifname.size() + 1);
        if (flags) u32(ETHTOOL_A_HEADER_FLAGS, flags);
        end(h);
    }
};

// Checks the netlink and generic headers; on success the top-level attributes are in attrs.
ParseResult open(const std::uint8_t* msg, std::size_t length, std::uint8_t replyCommand, std::vector<Attr>& attrs) {
    ParseResult r;
    nlmsghdr h{};
    // The comma expressions set problem and then return r, with ok still unset.
    if (!msg || length < sizeof h) return r.problem = "the reply is shorter than a netlink header", r;
    std::memcpy(&h, msg, sizeof h);
    if (h.nlmsg_len < sizeof h || h.nlmsg_len > length) return r.problem = "the reply is truncated", r;
    if (h.nlmsg_type == NLMSG_ERROR) {
        nlmsgerr e{};
        if (h.nlmsg_len < NLMSG_HDRLEN + sizeof(int)) return r.problem = "the error answer is truncated", r;
        std::memcpy(&e.error, msg + NLMSG_HDRLEN, sizeof(int));
        // An error code of 0 is an acknowledgement. It is rejected because a data reply was
        // expected.
        if (e.error == 0) return r.problem = "an acknowledgement instead of the settings", r;
        // Netlink carries the errno negated, so it is flipped back to a positive value.
        r.kernelError = -e.error;
        return r;
    }
    if (h.nlmsg_len < NLMSG_HDRLEN + GENL_HDRLEN) return r.problem = "the reply has no generic header", r;
    genlmsghdr g{};
    std::memcpy(&g, msg + NLMSG_HDRLEN, sizeof g);
    if (g.cmd != replyCommand) return r.problem = "the reply answers another request", r;
    const std::size_t off = NLMSG_HDRLEN + GENL_HDRLEN;
    // Only the bytes within nlmsg_len are parsed, so any later messages in the buffer are ignored.
    if (!attributes(msg + off, h.nlmsg_len - off, attrs)) return r.problem = "an attribute runs past the reply", r;
    r.ok = true;
    return r;
}

// The bits of a bitset attribute: its mask (what the device offers) and its value.
// Compact form: SIZE, VALUE and MASK arrays; list form: BITS of BIT { INDEX, VALUE flag }.
bool bitset(const Attr& set, std::vector<bool>& mask, std::vector<bool>& val) {
    std::vector<Attr> top;
    if (!attributes(set.data, set.size, top)) return false;
    mask.clear();
    val.clear();
    const bool noMask = find(top, ETHTOOL_A_BITSET_NOMASK) != nullptr;
    if (const Attr* bits = find(top, ETHTOOL_A_BITSET_BITS)) {
        std::vector<Attr> list, fields;
        if (!attributes(bits->data, bits->size, list)) return false;
        for (const auto& b : list) {
            if (b.type != ETHTOOL_A_BITSET_BITS_BIT) continue;
            if (!attributes(b.data, b.size, fields)) return false;
            std::uint32_t index = 0;
            // Indexes above 4096 reject the set, which keeps the resize below bounded.
            if (!value(find(fields, ETHTOOL_A_BITSET_BIT_INDEX), index) || index > 4096) return false;
            if (mask.size() <= index) mask.resize(index + 1), val.resize(index + 1);
            const bool on = find(fields, ETHTOOL_A_BITSET_BIT_VALUE) != nullptr;
            // Without a mask, a bit counts as offered only when it is set. With a mask, every
            // listed bit is offered.
            mask[index] = noMask ? on : true;
            val[index] = on;
        }
        return true;
    }
    std::uint32_t size = 0;
    if (!value(find(top, ETHTOOL_A_BITSET_SIZE), size) || size > 4096) return false;
    // The size is rounded up to 32-bit words: 92 bits gives 3 words, so each array needs at least
    // 12 bytes.
    const std::size_t words = (size + 31) / 32;
    const Attr* v = find(top, ETHTOOL_A_BITSET_VALUE);
    // In NOMASK form, the value array also serves as the mask.
    const Attr* m = noMask ? v : find(top, ETHTOOL_A_BITSET_MASK);
    if (!v || !m || v->size < words * 4 || m->size < words * 4) return false;
    mask.assign(size, false);
    val.assign(size, false);
    for (std::uint32_t i = 0; i < size; ++i) {
        std::uint32_t mw, vw;
        // Bit i is taken from word i/32 at position i%32, with each word read in host byte order.
        std::memcpy(&mw, m->data + (i / 32) * 4, 4);
        std::memcpy(&vw, v->data + (i / 32) * 4, 4);
        mask[i] = (mw >> (i % 32)) & 1;
        val[i] = (vw >> (i % 32)) & 1;
    }
    return true;
}

struct ModeBit {
    unsigned bit;
    LinkMode mode;
};
// Only these six twisted-pair modes can appear in supported; every other link mode bit is ignored.
constexpr ModeBit kTwistedPair[] = {
    {ETHTOOL_LINK_MODE_10baseT_Half_BIT, {10, false}},     {ETHTOOL_LINK_MODE_10baseT_Full_BIT, {10, true}},
    {ETHTOOL_LINK_MODE_100baseT_Half_BIT, {100, false}},   {ETHTOOL_LINK_MODE_100baseT_Full_BIT, {100, true}},
    {ETHTOOL_LINK_MODE_1000baseT_Half_BIT, {1000, false}}, {ETHTOOL_LINK_MODE_1000baseT_Full_BIT, {1000, true}},
};

ParseResult malformed(const char* what) {
    ParseResult r;
    r.problem = what;
    return r;
}

}  // namespace

ParseResult openReply(const std::uint8_t* msg, std::size_t length, std::uint8_t replyCommand,
                      std::vector<Attr>& attrs) {
    return open(msg, length, replyCommand, attrs);
}

Bytes buildGetRequest(std::uint16_t family, std::uint8_t command, const std::string& ifname, std::uint32_t seq) {
    Writer w(family, command, NLM_F_REQUEST, seq);
    // The header attribute has the same number (1) in every ethtool message.
    w.header(ETHTOOL_A_LINKMODES_HEADER, ifname, ETHTOOL_FLAG_COMPACT_BITSETS);
    return w.done();
}

Bytes buildLinkModesSet(std::uint16_t family, const std::string& ifname, std::uint32_t seq,
                        std::optional<LinkMode> forced) {
    Writer w(family, ETHTOOL_MSG_LINKMODES_SET, NLM_F_REQUEST | NLM_F_ACK, seq);
    w.header(ETHTOOL_A_LINKMODES_HEADER, ifname, 0);
    // Without a forced mode, only autonegotiation is switched on. With one, autonegotiation is
    // switched off and the speed and duplex are sent with it.
    w.u8(ETHTOOL_A_LINKMODES_AUTONEG, forced ? AUTONEG_DISABLE : AUTONEG_ENABLE);
    if (forced) {
        w.u32(ETHTOOL_A_LINKMODES_SPEED, forced->speedMbps);
        w.u8(ETHTOOL_A_LINKMODES_DUPLEX, forced->fullDuplex ? DUPLEX_FULL : DUPLEX_HALF);
    }
    return w.done();
}

Bytes buildPauseSet(std::uint16_t family, const std::string& ifname, std::uint32_t seq, bool rx, bool tx) {
    Writer w(family, ETHTOOL_MSG_PAUSE_SET, NLM_F_REQUEST | NLM_F_ACK, seq);
    w.header(ETHTOOL_A_PAUSE_HEADER, ifname, 0);
    w.u8(ETHTOOL_A_PAUSE_RX, rx ? 1 : 0);
    w.u8(ETHTOOL_A_PAUSE_TX, tx ? 1 : 0);
    return w.done();
}

Bytes buildRingsSet(std::uint16_t family, const std::string& ifname, std::uint32_t seq, std::optional<std::uint32_t> rx,
                    std::optional<std::uint32_t> tx) {
    Writer w(family, ETHTOOL_MSG_RINGS_SET, NLM_F_REQUEST | NLM_F_ACK, seq);
    w.header(ETHTOOL_A_RINGS_HEADER, ifname, 0);
    // Only the rings that were given are written into the request.
    if (rx) w.u32(ETHTOOL_A_RINGS_RX, *rx);
    if (tx) w.u32(ETHTOOL_A_RINGS_TX, *tx);
    return w.done();
}

Bytes buildStringSetRequest(std::uint16_t family, const std::string& ifname, std::uint32_t seq, std::uint32_t setId) {
    Writer w(family, ETHTOOL_MSG_STRSET_GET, NLM_F_REQUEST, seq);
    w.header(ETHTOOL_A_STRSET_HEADER, ifname, 0);
    const std::size_t sets = w.begin(ETHTOOL_A_STRSET_STRINGSETS);
    const std::size_t set = w.begin(ETHTOOL_A_STRINGSETS_STRINGSET);
    w.u32(ETHTOOL_A_STRINGSET_ID, setId);
    w.end(set);
    w.end(sets);
    return w.done();
}

ParseResult parseLinkModes(const std::uint8_t* msg, std::size_t length, LinkModes& out) {
    std::vector<Attr> a;
    ParseResult r = open(msg, length, ETHTOOL_MSG_LINKMODES_GET_REPLY, a);
    if (!r.ok) return r;
    // out is reset, so any attribute left out of the reply keeps its default.
    out = LinkModes{};
    std::uint8_t u8 = 0;
    std::uint32_t u32 = 0;
    if (value(find(a, ETHTOOL_A_LINKMODES_AUTONEG), u8)) out.autoneg = u8 == AUTONEG_ENABLE;
    // A speed of 0 or SPEED_UNKNOWN leaves speedMbps at its default.
    if (value(find(a, ETHTOOL_A_LINKMODES_SPEED), u32) && u32 != 0 && u32 != static_cast<std::uint32_t>(SPEED_UNKNOWN))
        out.speedMbps = u32;
    // Any duplex other than full or half, such as unknown, leaves fullDuplex at its default.
    if (value(find(a, ETHTOOL_A_LINKMODES_DUPLEX), u8) && (u8 == DUPLEX_FULL || u8 == DUPLEX_HALF))
        out.fullDuplex = u8 == DUPLEX_FULL;
    if (const Attr* ours = find(a, ETHTOOL_A_LINKMODES_OURS)) {
        std::vector<bool> mask, val;
        if (!bitset(*ours, mask, val)) return malformed("the link-mode bit set is malformed");
        for (const auto& m : kTwistedPair)
            if (m.bit < mask.size() && mask[m.bit]) out.supported.push_back(m.mode);
    }
    return r;
}

ParseResult parsePause(const std::uint8_t* msg, std::size_t length, PauseSettings& out) {
    std::vector<Attr> a;
    ParseResult r = open(msg, length, ETHTOOL_MSG_PAUSE_GET_REPLY, a);
    if (!r.ok) return r;
    std::uint8_t an = 0, rx = 0, tx = 0;
    if (!value(find(a, ETHTOOL_A_PAUSE_RX), rx) || !value(find(a, ETHTOOL_A_PAUSE_TX), tx))
        return malformed("the pause reply lacks the receive or send setting");
    // The autonegotiation setting is optional and reads as off when absent. Receive and send must
    // both be present.
    value(find(a, ETHTOOL_A_PAUSE_AUTONEG), an);
    out = {an != 0, rx != 0, tx != 0};
    return r;
}

ParseResult parseRings(const std::uint8_t* msg, std::size_t length, RingSizes& out) {
    std::vector<Attr> a;
    ParseResult r = open(msg, length, ETHTOOL_MSG_RINGS_GET_REPLY, a);
    if (!r.ok) return r;
    RingSizes s;
    if (!value(find(a, ETHTOOL_A_RINGS_RX_MAX), s.rxMax) || !value(find(a, ETHTOOL_A_RINGS_RX), s.rx))
        return malformed("the ring reply lacks the receive ring");
    // The send ring is optional, so an absent one keeps the RingSizes default.
    value(find(a, ETHTOOL_A_RINGS_TX_MAX), s.txMax);
    value(find(a, ETHTOOL_A_RINGS_TX), s.tx);
    out = s;
    return r;
}

ParseResult parseWakeOnLan(const std::uint8_t* msg, std::size_t length, WakeOnLan& out) {
    std::vector<Attr> a;
    ParseResult r = open(msg, length, ETHTOOL_MSG_WOL_GET_REPLY, a);
    if (!r.ok) return r;
    const Attr* modes = find(a, ETHTOOL_A_WOL_MODES);
    std::vector<bool> mask, val;
    if (!modes || !bitset(*modes, mask, val)) return malformed("the wake-on-LAN reply lacks its modes");
    out = {};
    // Only the first 32 bits are folded in: mask[5] and val[5] set give bit 0x20 in both supported
    // and active.
    for (std::size_t i = 0; i < mask.size() && i < 32; ++i) {
        if (mask[i]) out.supported |= 1u << i;
        if (val[i]) out.active |= 1u << i;
    }
    return r;
}

ParseResult parseStringSet(const std::uint8_t* msg, std::size_t length, std::uint32_t setId,
                           std::vector<std::string>& out) {
    std::vector<Attr> a;
    ParseResult r = open(msg, length, ETHTOOL_MSG_STRSET_GET_REPLY, a);
    if (!r.ok) return r;
    std::vector<std::string> strings;
    std::vector<Attr> sets, fields, list, one;
    const Attr* all = find(a, ETHTOOL_A_STRSET_STRINGSETS);
    // A driver without the set: the kernel leaves it out, or gives it with no count.
    if (all && !attributes(all->data, all->size, sets)) return malformed("the string-set list is malformed");
    for (const auto& s : sets) {
        if (s.type != ETHTOOL_A_STRINGSETS_STRINGSET) continue;
        std::uint32_t id = 0, count = 0;
        if (!attributes(s.data, s.size, fields) || !value(find(fields, ETHTOOL_A_STRINGSET_ID), id))
            return malformed("a string set of the reply is malformed");
        if (id != setId) continue;
        // A missing count reads as 0, which gives an empty list.
        value(find(fields, ETHTOOL_A_STRINGSET_COUNT), count);
        if (count > kMaxStringSetCount) return malformed("the string set claims more strings than can be taken");
        // Reset for each matching set, so if the id appears twice the later set wins.
        strings.assign(count, {});
        const Attr* given = find(fields, ETHTOOL_A_STRINGSET_STRINGS);
        if (given && !attributes(given->data, given->size, list)) return malformed("the strings are malformed");
        for (const auto& str : given ? list : std::vector<Attr>{}) {
            if (str.type != ETHTOOL_A_STRINGS_STRING) continue;
            std::uint32_t index = 0;
            if (!attributes(str.data, str.size, one) || !value(find(one, ETHTOOL_A_STRING_INDEX), index))
                return malformed("a string of the set is malformed");
            // Strings may arrive in any order and with gaps. Count 3 with indexes 0 and 2 leaves
            // slot 1 empty, and so does a string without a value.
            if (index >= count) return malformed("a string's index lies beyond the set's count");
            if (const Attr* v = find(one, ETHTOOL_A_STRING_VALUE)) strings[index] = text(*v);
        }
    }
    out = std::move(strings);
    return r;
}

ParseResult parseAck(const std::uint8_t* msg, std::size_t length) {
    ParseResult r;
    nlmsghdr h{};
    if (!msg || length < sizeof h) return malformed("the answer is shorter than a netlink header");
    std::memcpy(&h, msg, sizeof h);
    if (h.nlmsg_len > length || h.nlmsg_type != NLMSG_ERROR || h.nlmsg_len < NLMSG_HDRLEN + sizeof(int))
        return malformed("the answer is not an acknowledgement");
    int error = 0;
    std::memcpy(&error, msg + NLMSG_HDRLEN, sizeof error);
    // ok holds only for error 0; kernelError is then 0 as well.
    r.ok = error == 0;
    r.kernelError = -error;
    return r;
}

std::string refusalText(const std::string& what, const std::string& ifname, int kernelError) {
    // The message depends on the code: unsupported, a missing capability, or the system's own text
    // for any other errno.
    if (kernelError == EOPNOTSUPP || kernelError == ENOTSUP)
        return what + " is not supported by the driver of " + ifname + ".";
    if (kernelError == EPERM || kernelError == EACCES)
        return "Changing " + what + " on " + ifname +
               " needs the CAP_NET_ADMIN capability: run as root, or grant it once with "
               "'setcap cap_net_admin+ep <program>'.";
    return "The kernel refused " + what + " on " + ifname + ": " + std::strerror(kernelError) + ".";
}

std::vector<std::string> wakeModeNames(std::uint32_t bits) {
    // Names are given by bit position, and bits 8 and above are ignored. For example, bits 0x21
    // give {"phy", "magic"}.
    static const char* names[] = {"phy", "unicast", "multicast", "broadcast", "arp", "magic", "magicsecure", "filter"};
    std::vector<std::string> out;
    for (unsigned i = 0; i < 8; ++i)
        if (bits & (1u << i)) out.push_back(names[i]);
    return out;
}

}  // namespace qora::host
