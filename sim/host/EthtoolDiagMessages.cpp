/*
 * Builds and reads the ethtool generic-netlink messages for one named netdev feature and for the
 * PHY cable test, and finds a multicast group id in the controller's family answer. Requests are
 * written through GenlWriter, opening with a nested header that names the interface. Replies go
 * through openReply for the netlink and generic headers before their nested attributes are walked
 * with the attributes, find, value and text helpers. Each parser writes its output only after the
 * whole message has been checked, so on failure the caller's object is unchanged.
 */
#include "sim/host/EthtoolDiagMessages.h"

#include <linux/ethtool.h>
#include <linux/ethtool_netlink.h>

namespace qora::host {

namespace {

// Result codes newer kernels add after the four this header knows.
constexpr std::uint8_t kCodeImpedanceMismatch = 5;

// Builds a failure result that carries only a description of what went wrong.
ParseResult malformed(const char* what) {
    ParseResult r;
    r.problem = what;
    return r;
}

// Writes the nested request header: the device name, plus the flags attribute only when flags is
// nonzero.
void header(GenlWriter& w, std::uint16_t type, const std::string& ifname, std::uint32_t flags) {
    const std::size_t h = w.begin(type);
    w.string(ETHTOOL_A_HEADER_DEV_NAME, ifname);
    if (flags) w.u32(ETHTOOL_A_HEADER_FLAGS, flags);
    w.end(h);
}

// Whether the named bit is set in a bit set given as a list with names. Without a mask
// (NOMASK) the listed bits are the set ones; with one, a listed bit is set when it carries
// the VALUE flag. False in ok when the set is malformed or carries no names.
bool namedBit(const Attr& set, const std::string& name, bool& ok) {
    // ok stays false on every early return, so a false result alone cannot tell "bit clear" from
    // "set unreadable".
    ok = false;
    std::vector<Attr> top, list, fields;
    if (!attributes(set.data, set.size, top)) return false;
    const bool noMask = find(top, ETHTOOL_A_BITSET_NOMASK) != nullptr;
    const Attr* bits = find(top, ETHTOOL_A_BITSET_BITS);
    if (!bits) return false;  // the compact form: no names to find it by
    if (!attributes(bits->data, bits->size, list)) return false;
    bool on = false;
    for (const auto& b : list) {
        if (b.type != ETHTOOL_A_BITSET_BITS_BIT) continue;
        if (!attributes(b.data, b.size, fields)) return false;
        const Attr* n = find(fields, ETHTOOL_A_BITSET_BIT_NAME);
        // Every listed bit must carry both a name and an index; a single incomplete entry rejects
        // the whole set.
        if (!n || !find(fields, ETHTOOL_A_BITSET_BIT_INDEX)) return false;
        // The scan does not stop at a match, so the last entry with this name decides. A name that
        // is never listed gives ok true and false.
        if (text(*n) == name) on = noMask || find(fields, ETHTOOL_A_BITSET_BIT_VALUE) != nullptr;
    }
    ok = true;
    return on;
}

// Both kinds of short map to Short. Any other code, including unspecified or unknown ones, maps to
// NotMeasured.
PairState stateOf(std::uint8_t code) {
    switch (code) {
        case ETHTOOL_A_CABLE_RESULT_CODE_OK:
            return PairState::Ok;
        case ETHTOOL_A_CABLE_RESULT_CODE_OPEN:
            return PairState::Open;
        case ETHTOOL_A_CABLE_RESULT_CODE_SAME_SHORT:
        case ETHTOOL_A_CABLE_RESULT_CODE_CROSS_SHORT:
            return PairState::Short;
        case kCodeImpedanceMismatch:
            return PairState::ImpedanceMismatch;
        default:
            return PairState::NotMeasured;
    }
}

}  // namespace

Bytes buildFeaturesGet(std::uint16_t family, const std::string& ifname, std::uint32_t seq) {
    GenlWriter w(family, ETHTOOL_MSG_FEATURES_GET, ETHTOOL_GENL_VERSION, NLM_F_REQUEST, seq);
    // Flags 0 asks for the list form with names, which is the only form namedBit can read.
    header(w, ETHTOOL_A_FEATURES_HEADER, ifname, 0);  // not compact: the bits come with their names
    return w.done();
}

ParseResult parseFeature(const std::uint8_t* msg, std::size_t length, const std::string& name, FeatureState& out) {
    std::vector<Attr> a;
    ParseResult r = openReply(msg, length, ETHTOOL_MSG_FEATURES_GET_REPLY, a);
    if (!r.ok) return r;
    const Attr* hw = find(a, ETHTOOL_A_FEATURES_HW);
    const Attr* active = find(a, ETHTOOL_A_FEATURES_ACTIVE);
    // Both the HW and the ACTIVE sets are required: offered comes from HW, and active from ACTIVE.
    if (!hw || !active) return malformed("the feature reply lacks the offered or the active features");
    bool okHw = false, okActive = false;
    FeatureState s;
    s.offered = namedBit(*hw, name, okHw);
    s.active = namedBit(*active, name, okActive);
    if (!okHw || !okActive) return malformed("a feature bit set is malformed or has no names");
    out = s;
    return r;
}

Bytes buildFeatureSet(std::uint16_t family, const std::string& ifname, std::uint32_t seq, const std::string& name,
                      bool on) {
    GenlWriter w(family, ETHTOOL_MSG_FEATURES_SET, ETHTOOL_GENL_VERSION, NLM_F_REQUEST | NLM_F_ACK, seq);
    // OMIT_REPLY together with NLM_F_ACK makes the kernel answer only with an acknowledgement.
    header(w, ETHTOOL_A_FEATURES_HEADER, ifname, ETHTOOL_FLAG_OMIT_REPLY);
    // With a mask (no NOMASK flag) only the listed bit changes.
    const std::size_t wanted = w.begin(ETHTOOL_A_FEATURES_WANTED);
    const std::size_t bits = w.begin(ETHTOOL_A_BITSET_BITS);
    const std::size_t bit = w.begin(ETHTOOL_A_BITSET_BITS_BIT);
    w.string(ETHTOOL_A_BITSET_BIT_NAME, name);
    // The bit is listed under WANTED → BITS → BIT; leaving out the VALUE flag asks for the feature
    // to be switched off.
    if (on) w.flag(ETHTOOL_A_BITSET_BIT_VALUE);
    w.end(bit);
    w.end(bits);
    w.end(wanted);
    return w.done();
}

Bytes buildCableTestAct(std::uint16_t family, const std::string& ifname, std::uint32_t seq) {
    GenlWriter w(family, ETHTOOL_MSG_CABLE_TEST_ACT, ETHTOOL_GENL_VERSION, NLM_F_REQUEST | NLM_F_ACK, seq);
    header(w, ETHTOOL_A_CABLE_TEST_HEADER, ifname, 0);
    return w.done();
}

ParseResult parseCableTestNtf(const std::uint8_t* msg, std::size_t length, CableTestReport& out) {
    std::vector<Attr> a;
    ParseResult r = openReply(msg, length, ETHTOOL_MSG_CABLE_TEST_NTF, a);
    if (!r.ok) return r;
    CableTestReport rep;
    std::vector<Attr> h;
    const Attr* head = find(a, ETHTOOL_A_CABLE_TEST_NTF_HEADER);
    if (!head || !attributes(head->data, head->size, h)) return malformed("the cable-test notice has no header");
    if (const Attr* n = find(h, ETHTOOL_A_HEADER_DEV_NAME)) rep.ifname = text(*n);
    value(find(h, ETHTOOL_A_HEADER_DEV_INDEX), rep.ifindex);
    // An interface must be identified by name or by index; a missing index leaves it at 0.
    if (rep.ifname.empty() && rep.ifindex == 0) return malformed("the cable-test notice names no interface");
    std::uint8_t status = 0;
    if (!value(find(a, ETHTOOL_A_CABLE_TEST_NTF_STATUS), status) ||
        (status != ETHTOOL_A_CABLE_TEST_NTF_STATUS_STARTED && status != ETHTOOL_A_CABLE_TEST_NTF_STATUS_COMPLETED))
        return malformed("the cable-test notice has no valid status");
    rep.completed = status == ETHTOOL_A_CABLE_TEST_NTF_STATUS_COMPLETED;
    // The results nest is optional. Without it, every pair stays NotMeasured with no fault
    // distance.
    if (const Attr* nest = find(a, ETHTOOL_A_CABLE_TEST_NTF_NEST)) {
        std::vector<Attr> items, fields;
        if (!attributes(nest->data, nest->size, items)) return malformed("the cable-test results run past the notice");
        for (const auto& item : items) {
            // Nests other than results and fault lengths are skipped without error.
            if (item.type != ETHTOOL_A_CABLE_NEST_RESULT && item.type != ETHTOOL_A_CABLE_NEST_FAULT_LENGTH) continue;
            if (!attributes(item.data, item.size, fields)) return malformed("a cable-test result is malformed");
            const bool result = item.type == ETHTOOL_A_CABLE_NEST_RESULT;
            // Both nests number the pair with attribute 1.
            std::uint8_t pair = 0xFF;
            // Pair numbers run from PAIR_A (0) to PAIR_D (3), so this check keeps the index inside
            // the four-entry pairs array. A later entry for the same pair overwrites an earlier
            // one.
            if (!value(find(fields, ETHTOOL_A_CABLE_RESULT_PAIR), pair) || pair > ETHTOOL_A_CABLE_PAIR_D)
                return malformed("a cable-test result names no pair A-D");
            if (result) {
                std::uint8_t code = 0;
                if (!value(find(fields, ETHTOOL_A_CABLE_RESULT_CODE), code))
                    return malformed("a cable-test result has no code");
                rep.pairs[pair].state = stateOf(code);
            } else {
                std::uint32_t cm = 0;
                if (!value(find(fields, ETHTOOL_A_CABLE_FAULT_LENGTH_CM), cm))
                    return malformed("a fault length has no distance");
                rep.pairs[pair].faultCm = cm;
            }
        }
    }
    out = rep;
    return r;
}

const char* pairStateName(PairState s) {
    switch (s) {
        case PairState::Ok:
            return "OK";
        case PairState::Open:
            return "open";
        case PairState::Short:
            return "short";
        case PairState::ImpedanceMismatch:
            return "impedance mismatch";
        // The default covers NotMeasured.
        default:
            return "not measured";
    }
}

}  // namespace qora::host

namespace qora::host {

// Reads the controller's GETFAMILY answer. Any other message type, including a netlink error,
// yields nullopt.
std::optional<std::uint32_t> parseMulticastGroup(const std::uint8_t* msg, std::size_t length,
                                                 const std::string& group) {
    nlmsghdr h{};
    if (!msg || length < NLMSG_HDRLEN + GENL_HDRLEN) return std::nullopt;
    std::memcpy(&h, msg, sizeof h);
    if (h.nlmsg_type != GENL_ID_CTRL || h.nlmsg_len > length || h.nlmsg_len < NLMSG_HDRLEN + GENL_HDRLEN)
        return std::nullopt;
    std::vector<Attr> top, groups, fields;
    const std::size_t off = NLMSG_HDRLEN + GENL_HDRLEN;
    // Attributes are read only within nlmsg_len, so any bytes after the first message are ignored.
    if (!attributes(msg + off, h.nlmsg_len - off, top)) return std::nullopt;
    const Attr* list = find(top, CTRL_ATTR_MCAST_GROUPS);
    if (!list || !attributes(list->data, list->size, groups)) return std::nullopt;
    for (const auto& g : groups) {
        // One malformed group entry abandons the whole search.
        if (!attributes(g.data, g.size, fields)) return std::nullopt;
        const Attr* name = find(fields, CTRL_ATTR_MCAST_GRP_NAME);
        std::uint32_t id = 0;
        // The first group with a matching name and an id wins. A matching name without an id lets
        // the search go on.
        if (name && text(*name) == group && value(find(fields, CTRL_ATTR_MCAST_GRP_ID), id)) return id;
    }
    return std::nullopt;
}

}  // namespace qora::host
