// Replies of the kernel's ethtool family, built here from the uapi attribute layout (not with
// the code under test), read back; malformed and truncated ones are refused with a reason.
#include <gtest/gtest.h>
#include <linux/ethtool.h>
#include <linux/ethtool_netlink.h>
#include <linux/genetlink.h>
#include <linux/netlink.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "sim/host/EthtoolMessages.h"
#include "tests/hostnet/NetlinkTestMessages.h"

using namespace qora::host;
using qora::test::errorAnswer;
using qora::test::Msg;

namespace {

// A link-mode bit set in the compact form (SIZE, VALUE = advertised, MASK = supported).
Msg& compactModes(Msg& m, std::uint32_t supported, std::uint32_t advertised) {
    // Two 32-bit words hold the 40 bits that SIZE declares, rounded up. VALUE carries the
    // advertised modes and MASK the supported ones, each using only the first word.
    std::uint32_t words[2] = {advertised, 0}, mask[2] = {supported, 0};
    return m.begin(ETHTOOL_A_LINKMODES_OURS)
        .u32(ETHTOOL_A_BITSET_SIZE, 40)
        .attr(ETHTOOL_A_BITSET_VALUE, words, 8)
        .attr(ETHTOOL_A_BITSET_MASK, mask, 8)
        .end();
}

}  // namespace

TEST(EthtoolMessages, LinkModesInBothBitSetForms) {
    // A gigabit copper PHY: 10/100 both duplexes, 1000 full; link at 1000 full, autonegotiated.
    const std::uint32_t supported =
        (1u << ETHTOOL_LINK_MODE_10baseT_Half_BIT) | (1u << ETHTOOL_LINK_MODE_10baseT_Full_BIT) |
        (1u << ETHTOOL_LINK_MODE_100baseT_Half_BIT) | (1u << ETHTOOL_LINK_MODE_100baseT_Full_BIT) |
        (1u << ETHTOOL_LINK_MODE_1000baseT_Full_BIT) | (1u << ETHTOOL_LINK_MODE_TP_BIT);
    Msg compact(ETHTOOL_MSG_LINKMODES_GET_REPLY);
    compact.begin(ETHTOOL_A_LINKMODES_HEADER).u32(ETHTOOL_A_HEADER_DEV_INDEX, 2).end();
    compact.u8(ETHTOOL_A_LINKMODES_AUTONEG, AUTONEG_ENABLE)
        .u32(ETHTOOL_A_LINKMODES_SPEED, 1000)
        .u8(ETHTOOL_A_LINKMODES_DUPLEX, DUPLEX_FULL);
    // Advertised equals supported here, so the compact form cannot show which of the two the
    // reader takes.
    compactModes(compact, supported, supported);
    // TP is supported too but is absent here, so only modes with a speed and duplex may appear.
    const std::vector<LinkMode> expected = {{10, false}, {10, true}, {100, false}, {100, true}, {1000, true}};

    // The same in the verbose form: one BIT per supported mode, VALUE on the advertised ones.
    Msg verbose(ETHTOOL_MSG_LINKMODES_GET_REPLY);
    verbose.u8(ETHTOOL_A_LINKMODES_AUTONEG, AUTONEG_ENABLE).begin(ETHTOOL_A_LINKMODES_OURS);
    verbose.u32(ETHTOOL_A_BITSET_SIZE, 40).begin(ETHTOOL_A_BITSET_BITS);
    // Bits 0 to 3 and 5 are the same five speed modes, and TP is left out of this form.
    for (unsigned bit : {0u, 1u, 2u, 3u, 5u}) {
        verbose.begin(ETHTOOL_A_BITSET_BITS_BIT).u32(ETHTOOL_A_BITSET_BIT_INDEX, bit);
        // Every name is "x", so each mode must be recovered from its index, not its name.
        verbose.attr(ETHTOOL_A_BITSET_BIT_NAME, "x", 2);
        // Bit 0 has no VALUE (supported, not advertised) yet is expected in m.supported, so
        // supported comes from the listed bits.
        if (bit != 0) verbose.flag(ETHTOOL_A_BITSET_BIT_VALUE);
        verbose.end();
    }
    verbose.end().end();

    // Both forms must give the same list. The verbose one carries no speed or duplex, so those are
    // checked on the compact form alone below.
    for (const Bytes& reply : {compact.done(), verbose.done()}) {
        LinkModes m;
        const ParseResult r = parseLinkModes(reply.data(), reply.size(), m);
        ASSERT_TRUE(r.ok) << r.problem;
        EXPECT_EQ(m.supported, expected);
        EXPECT_EQ(m.autoneg, true);
    }
    LinkModes m;
    const Bytes c = compact.done();
    ASSERT_TRUE(parseLinkModes(c.data(), c.size(), m).ok);
    EXPECT_EQ(m.speedMbps, 1000u);
    EXPECT_EQ(m.fullDuplex, true);

    // No link: speed unknown and duplex unknown are not values.
    Msg down(ETHTOOL_MSG_LINKMODES_GET_REPLY);
    // SPEED_UNKNOWN is negative and is cast to fit the u32 attribute.
    down.u32(ETHTOOL_A_LINKMODES_SPEED, static_cast<std::uint32_t>(SPEED_UNKNOWN))
        .u8(ETHTOOL_A_LINKMODES_DUPLEX, DUPLEX_UNKNOWN);
    const Bytes d = down.done();
    // m still holds the compact reply's values, so this checks that a parse clears the speed, the
    // duplex and the mode list rather than keeping them.
    ASSERT_TRUE(parseLinkModes(d.data(), d.size(), m).ok);
    EXPECT_FALSE(m.speedMbps);
    EXPECT_FALSE(m.fullDuplex);
    EXPECT_TRUE(m.supported.empty());
}

TEST(EthtoolMessages, PauseRingsAndWakeOnLan) {
    // Each pause setting is one byte, with 1 for on.
    const Bytes pause = Msg(ETHTOOL_MSG_PAUSE_GET_REPLY)
                            .u8(ETHTOOL_A_PAUSE_AUTONEG, 1)
                            .u8(ETHTOOL_A_PAUSE_RX, 1)
                            .u8(ETHTOOL_A_PAUSE_TX, 0)
                            .done();
    PauseSettings p;
    ASSERT_TRUE(parsePause(pause.data(), pause.size(), p).ok);
    EXPECT_TRUE(p.autoneg);
    EXPECT_TRUE(p.rx);
    EXPECT_FALSE(p.tx);

    const Bytes rings = Msg(ETHTOOL_MSG_RINGS_GET_REPLY)
                            .u32(ETHTOOL_A_RINGS_RX_MAX, 4096)
                            .u32(ETHTOOL_A_RINGS_TX_MAX, 2048)
                            .u32(ETHTOOL_A_RINGS_RX, 512)
                            .u32(ETHTOOL_A_RINGS_TX, 256)
                            .done();
    RingSizes s;
    ASSERT_TRUE(parseRings(rings.data(), rings.size(), s).ok);
    EXPECT_EQ(s.rxMax, 4096u);
    EXPECT_EQ(s.txMax, 2048u);
    EXPECT_EQ(s.rx, 512u);
    EXPECT_EQ(s.tx, 256u);

    Msg wol(ETHTOOL_MSG_WOL_GET_REPLY);
    // Three modes are supported and one is active, in a bit set of SIZE 8 with a 4-byte value and
    // a 4-byte mask.
    const std::uint32_t active = WAKE_MAGIC, supported = WAKE_MAGIC | WAKE_PHY | WAKE_UCAST;
    wol.begin(ETHTOOL_A_WOL_MODES)
        .u32(ETHTOOL_A_BITSET_SIZE, 8)
        .attr(ETHTOOL_A_BITSET_VALUE, &active, 4)
        .attr(ETHTOOL_A_BITSET_MASK, &supported, 4)
        .end();
    const Bytes w = wol.done();
    WakeOnLan modes;
    ASSERT_TRUE(parseWakeOnLan(w.data(), w.size(), modes).ok);
    EXPECT_EQ(modes.supported, supported);
    EXPECT_EQ(modes.active, active);
    // Names come in ascending bit order: WAKE_PHY, WAKE_UCAST, then WAKE_MAGIC.
    EXPECT_EQ(wakeModeNames(modes.supported), (std::vector<std::string>{"phy", "unicast", "magic"}));
}

TEST(EthtoolMessages, RefusalsAndMalformedRepliesSayWhy) {
    // What veth answers to the ethtool facilities it lacks.
    const Bytes notSupported = errorAnswer(EOPNOTSUPP);
    RingSizes s;
    ParseResult r = parseRings(notSupported.data(), notSupported.size(), s);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.kernelError, EOPNOTSUPP);
    // For EOPNOTSUPP the whole sentence is checked. The other errors are checked only for a
    // fragment: the capability for EPERM, and the errno's description for EINVAL.
    EXPECT_EQ(refusalText("Receive/send ring sizes", "veth0", r.kernelError),
              "Receive/send ring sizes is not supported by the driver of veth0.");
    EXPECT_NE(refusalText("Flow control", "eth0", EPERM).find("CAP_NET_ADMIN"), std::string::npos);
    EXPECT_NE(refusalText("Link speed", "eth0", EINVAL).find("Invalid argument"), std::string::npos);
    // An error message with code 0 is an acknowledgement and reads as success.
    EXPECT_TRUE(parseAck(errorAnswer(0).data(), errorAnswer(0).size()).ok);
    EXPECT_EQ(parseAck(errorAnswer(EBUSY).data(), errorAnswer(EBUSY).size()).kernelError, EBUSY);

    const Bytes good =
        Msg(ETHTOOL_MSG_RINGS_GET_REPLY).u32(ETHTOOL_A_RINGS_RX_MAX, 4096).u32(ETHTOOL_A_RINGS_RX, 512).done();
    Bytes overlong = good;  // an attribute claiming more bytes than the message holds
    // Sets the first byte of the first attribute's length to 200, more than the whole message
    // holds.
    overlong[NLMSG_HDRLEN + GENL_HDRLEN] = 200;
    Bytes shortAttr = Msg(ETHTOOL_MSG_RINGS_GET_REPLY)  // a u32 attribute of two bytes
                          .attr(ETHTOOL_A_RINGS_RX_MAX, "\x01\x02", 2)
                          .u32(ETHTOOL_A_RINGS_RX, 512)
                          .done();
    // A pause reply carrying a rings attribute, which its message type alone must get refused.
    Bytes otherReply = Msg(ETHTOOL_MSG_PAUSE_GET_REPLY).u32(ETHTOOL_A_RINGS_RX_MAX, 1).done();
    Msg badSet(ETHTOOL_MSG_LINKMODES_GET_REPLY);  // a compact bit set without its mask
    badSet.begin(ETHTOOL_A_LINKMODES_OURS)
        .u32(ETHTOOL_A_BITSET_SIZE, 40)
        .attr(ETHTOOL_A_BITSET_VALUE, "\0\0\0\0\0\0\0", 8)
        .end();
    const Bytes bitsetWithoutMask = badSet.done();
    // length is kept apart from bytes so that a case can read a prefix of a full buffer.
    struct Case {
        const char* name;
        Bytes bytes;
        std::size_t length;
        bool links;  // read as a link-mode reply, else as rings
    } cases[] = {
        {"truncated to a part of the header", good, 10, false},
        {"cut inside an attribute", good, good.size() - 2, false},
        {"attribute past the end", overlong, overlong.size(), false},
        {"attribute too short for its value", shortAttr, shortAttr.size(), false},
        {"reply to another request", otherReply, otherReply.size(), false},
        {"bit set without its mask", bitsetWithoutMask, bitsetWithoutMask.size(), true},
        {"empty", {}, 0, false},
    };
    for (const auto& c : cases) {
        LinkModes m;
        const ParseResult p =
            c.links ? parseLinkModes(c.bytes.data(), c.length, m) : parseRings(c.bytes.data(), c.length, s);
        EXPECT_FALSE(p.ok) << c.name;
        // kernelError stays 0 because these are faults in the bytes, not refusals by the kernel,
        // and each must still give a reason.
        EXPECT_EQ(p.kernelError, 0) << c.name;
        EXPECT_FALSE(p.problem.empty()) << c.name;
    }
}

TEST(EthtoolMessages, RequestsCarryTheInterfaceAndTheValues) {
    // Read back with the reply reader's own layout: the header nest names the interface.
    const Bytes get = buildGetRequest(27, ETHTOOL_MSG_RINGS_GET, "eth7", 9);
    nlmsghdr h;
    std::memcpy(&h, get.data(), sizeof h);
    EXPECT_EQ(h.nlmsg_len, get.size());
    // 27 comes back as the message type and 9 as the sequence number.
    EXPECT_EQ(h.nlmsg_type, 27);
    EXPECT_EQ(h.nlmsg_seq, 9u);
    // The first byte after the netlink header is the generic command.
    EXPECT_EQ(get[NLMSG_HDRLEN], ETHTOOL_MSG_RINGS_GET);
    const std::string text(get.begin(), get.end());
    // The interface name must appear together with its terminating zero.
    EXPECT_NE(text.find(std::string("eth7\0", 5)), std::string::npos);

    const Bytes forced = buildLinkModesSet(27, "eth7", 10, LinkMode{100, false});
    const Bytes autoneg = buildLinkModesSet(27, "eth7", 11, std::nullopt);
    EXPECT_GT(forced.size(), autoneg.size()) << "a forced mode carries speed and duplex";
    std::uint32_t speed = 100;
    // The speed's four bytes, in host order, must appear in the forced request.
    EXPECT_NE(std::string(forced.begin(), forced.end()).find(std::string(reinterpret_cast<char*>(&speed), 4)),
              std::string::npos);
    const Bytes rings = buildRingsSet(27, "eth7", 12, 1024u, std::nullopt);
    const Bytes both = buildRingsSet(27, "eth7", 12, 1024u, 512u);
    // Adding a send ring adds one u32 attribute: 4 header bytes plus 4 value bytes.
    EXPECT_EQ(both.size(), rings.size() + 8);
}

namespace {

// A SET request read back attribute by attribute in the kernel's layout: the command, the
// interface named in the header nest, and every top-level value (type -> its bytes as a number).
struct SetRequest {
    std::uint8_t command = 0;
    std::uint16_t flags = 0;
    std::string ifname;
    std::map<std::uint16_t, std::uint32_t> values;
};

// Only the top level is walked, and the header nest is read as if its first attribute were the
// name.
SetRequest readSet(const Bytes& b) {
    SetRequest r;
    nlmsghdr h;
    std::memcpy(&h, b.data(), sizeof h);
    EXPECT_EQ(h.nlmsg_len, b.size());
    r.flags = h.nlmsg_flags;
    r.command = b[NLMSG_HDRLEN];
    // The loop stops once fewer bytes remain than an attribute header needs.
    for (std::size_t off = NLMSG_HDRLEN + GENL_HDRLEN; off + NLA_HDRLEN <= b.size();) {
        nlattr a;
        std::memcpy(&a, b.data() + off, sizeof a);
        EXPECT_GE(a.nla_len, NLA_HDRLEN);
        EXPECT_LE(off + a.nla_len, b.size());
        const std::uint8_t* d = b.data() + off + NLA_HDRLEN;
        const std::size_t n = a.nla_len - NLA_HDRLEN;
        // Type 1 with the nested flag is the header attribute in the link-mode, pause and rings
        // SET messages.
        if (a.nla_type == (1 | NLA_F_NESTED)) {  // the header: ETHTOOL_A_HEADER_DEV_NAME inside
            nlattr name;
            std::memcpy(&name, d, sizeof name);
            EXPECT_EQ(name.nla_type, ETHTOOL_A_HEADER_DEV_NAME);
            r.ifname = reinterpret_cast<const char*>(d + NLA_HDRLEN);
        } else {
            std::uint32_t v = 0;
            EXPECT_TRUE(n == 1 || n == 4) << "attribute " << a.nla_type << " has " << n << " bytes";
            // A one-byte value lands in the first byte of the zeroed u32.
            std::memcpy(&v, d, n == 1 ? 1 : 4);
            r.values[a.nla_type] = v;
        }
        // Offsets advance by the length rounded up to 4, so a u8 attribute of length 5 advances 8.
        off += NLA_ALIGN(a.nla_len);
    }
    return r;
}

}  // namespace

TEST(EthtoolMessages, SetRequestsInTheKernelsLayout) {
    using Values = std::map<std::uint16_t, std::uint32_t>;
    struct Case {
        const char* what;
        Bytes request;
        std::uint8_t command;
        Values values;
    } cases[] = {
        {"autonegotiation",
         buildLinkModesSet(27, "eth7", 1, std::nullopt),
         ETHTOOL_MSG_LINKMODES_SET,
         {{ETHTOOL_A_LINKMODES_AUTONEG, AUTONEG_ENABLE}}},
        {"forced 100 half",
         buildLinkModesSet(27, "eth7", 1, LinkMode{100, false}),
         ETHTOOL_MSG_LINKMODES_SET,
         {{ETHTOOL_A_LINKMODES_AUTONEG, AUTONEG_DISABLE},
          {ETHTOOL_A_LINKMODES_SPEED, 100},
          {ETHTOOL_A_LINKMODES_DUPLEX, DUPLEX_HALF}}},
        {"forced 1000 full",
         buildLinkModesSet(27, "eth7", 1, LinkMode{1000, true}),
         ETHTOOL_MSG_LINKMODES_SET,
         {{ETHTOOL_A_LINKMODES_AUTONEG, AUTONEG_DISABLE},
          {ETHTOOL_A_LINKMODES_SPEED, 1000},
          {ETHTOOL_A_LINKMODES_DUPLEX, DUPLEX_FULL}}},
        {"pause receive only",
         buildPauseSet(27, "eth7", 1, true, false),
         ETHTOOL_MSG_PAUSE_SET,
         {{ETHTOOL_A_PAUSE_RX, 1}, {ETHTOOL_A_PAUSE_TX, 0}}},
        {"receive ring only",
         buildRingsSet(27, "eth7", 1, 1024u, std::nullopt),
         ETHTOOL_MSG_RINGS_SET,
         {{ETHTOOL_A_RINGS_RX, 1024}}},
        {"send ring only",
         buildRingsSet(27, "eth7", 1, std::nullopt, 512u),
         ETHTOOL_MSG_RINGS_SET,
         {{ETHTOOL_A_RINGS_TX, 512}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SetRequest r = readSet(c.request);
        EXPECT_EQ(r.command, c.command);
        // Exactly REQUEST and ACK, with no other flags.
        EXPECT_EQ(r.flags, NLM_F_REQUEST | NLM_F_ACK) << "a SET asks for the kernel's answer";
        EXPECT_EQ(r.ifname, "eth7");
        // The maps must match exactly, so any extra attribute fails the case; for example, the
        // autonegotiation request may carry no speed or duplex.
        EXPECT_EQ(r.values, c.values);
    }
}

namespace {

// One string set as the kernel nests it: ID, COUNT, then STRINGS of { INDEX, VALUE }.
Msg& stringSet(Msg& m, std::uint32_t id, std::uint32_t count,
               const std::vector<std::pair<std::uint32_t, std::string>>& s) {
    // Each string value is sent with its terminating zero.
    m.begin(ETHTOOL_A_STRINGSETS_STRINGSET).u32(ETHTOOL_A_STRINGSET_ID, id).u32(ETHTOOL_A_STRINGSET_COUNT, count);
    m.begin(ETHTOOL_A_STRINGSET_STRINGS);
    for (const auto& [index, value] : s)
        m.begin(ETHTOOL_A_STRINGS_STRING)
            .u32(ETHTOOL_A_STRING_INDEX, index)
            .attr(ETHTOOL_A_STRING_VALUE, value.c_str(), value.size() + 1)
            .end();
    // Closes STRINGS and then the STRINGSET.
    return m.end().end();
}

}  // namespace

// A driver's string set by its id, in the driver's order, whatever order the reply gives them
// in and whatever other sets it carries; the request names the interface and the set.
TEST(EthtoolMessages, StringSetsByIdInTheDriversOrder) {
    const Bytes req = buildStringSetRequest(27, "eth7", 3, ETH_SS_TEST);
    EXPECT_EQ(req[NLMSG_HDRLEN], ETHTOOL_MSG_STRSET_GET);
    const std::string raw(req.begin(), req.end());
    EXPECT_NE(raw.find(std::string("eth7\0", 5)), std::string::npos);
    // nla_len 8 is the 4-byte attribute header plus the 4-byte id, searched for as raw bytes.
    nlattr idAttr{8, ETHTOOL_A_STRINGSET_ID};
    std::uint32_t id = ETH_SS_TEST;
    std::string idBytes(reinterpret_cast<char*>(&idAttr), 4);
    idBytes.append(reinterpret_cast<char*>(&id), 4);
    EXPECT_NE(raw.find(idBytes), std::string::npos) << "the set's id nested in STRINGSETS/STRINGSET";

    Msg m(ETHTOOL_MSG_STRSET_GET_REPLY);
    m.begin(ETHTOOL_A_STRSET_STRINGSETS);
    // Another set comes first, so the reader must pick the set by its id.
    stringSet(m, ETH_SS_STATS, 2, {{0, "rx_packets"}, {1, "tx_packets"}});
    // COUNT is 5, with four strings given out of order. The expected names place each string by
    // its INDEX and leave index 2 as an empty string.
    stringSet(m, ETH_SS_TEST, 5,
              {{1, "Eeprom test    (offline)"},
               {0, "Register test  (offline)"},
               {4, "Link test   (on/offline)"},
               {3, "Loopback test  (offline)"}});  // index 2 left out
    const Bytes reply = m.end().done();
    std::vector<std::string> names;
    ASSERT_TRUE(parseStringSet(reply.data(), reply.size(), ETH_SS_TEST, names).ok);
    EXPECT_EQ(names, (std::vector<std::string>{"Register test  (offline)", "Eeprom test    (offline)", "",
                                               "Loopback test  (offline)", "Link test   (on/offline)"}));
    ASSERT_TRUE(parseStringSet(reply.data(), reply.size(), ETH_SS_STATS, names).ok);
    EXPECT_EQ(names, (std::vector<std::string>{"rx_packets", "tx_packets"}));
    // A set the reply does not carry, or carries with no count: the driver has none.
    ASSERT_TRUE(parseStringSet(reply.data(), reply.size(), ETH_SS_PRIV_FLAGS, names).ok);
    EXPECT_TRUE(names.empty());

    // A name filling its 32 bytes comes without a terminating zero.
    const std::string full(ETH_GSTRING_LEN, 'n');
    Msg f(ETHTOOL_MSG_STRSET_GET_REPLY);
    f.begin(ETHTOOL_A_STRSET_STRINGSETS).begin(ETHTOOL_A_STRINGSETS_STRINGSET);
    f.u32(ETHTOOL_A_STRINGSET_ID, ETH_SS_TEST).u32(ETHTOOL_A_STRINGSET_COUNT, 1).begin(ETHTOOL_A_STRINGSET_STRINGS);
    // 32 bytes copied with no zero, and the name must still be read as all 32.
    f.begin(ETHTOOL_A_STRINGS_STRING).u32(ETHTOOL_A_STRING_INDEX, 0).attr(ETHTOOL_A_STRING_VALUE, full.data(), 32);
    // The four ends close STRING, STRINGS, STRINGSET and STRINGSETS.
    const Bytes unterminated = f.end().end().end().end().done();
    ASSERT_TRUE(parseStringSet(unterminated.data(), unterminated.size(), ETH_SS_TEST, names).ok);
    EXPECT_EQ(names, std::vector<std::string>{full});
}

TEST(EthtoolMessages, StringSetRepliesThatCannotBeTrustedAreRefused) {
    // Starts non-empty so that a refusal can be seen to leave it untouched.
    std::vector<std::string> names{"kept"};
    Msg beyond(ETHTOOL_MSG_STRSET_GET_REPLY);
    beyond.begin(ETHTOOL_A_STRSET_STRINGSETS);
    // Index 2 lies past a count of 2, whose indexes are 0 and 1.
    stringSet(beyond, ETH_SS_TEST, 2, {{0, "a"}, {2, "past the count"}});
    const Bytes b = beyond.end().done();
    ParseResult r = parseStringSet(b.data(), b.size(), ETH_SS_TEST, names);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.problem.find("beyond"), std::string::npos);
    EXPECT_EQ(names, std::vector<std::string>{"kept"}) << "nothing written from a refused reply";

    Msg huge(ETHTOOL_MSG_STRSET_GET_REPLY);
    huge.begin(ETHTOOL_A_STRSET_STRINGSETS);
    // One more than kMaxStringSetCount is refused even with no strings given.
    stringSet(huge, ETH_SS_STATS, kMaxStringSetCount + 1, {});
    const Bytes h = huge.end().done();
    EXPECT_FALSE(parseStringSet(h.data(), h.size(), ETH_SS_STATS, names).ok);
    // The same reply as before, cut by 6 bytes.
    EXPECT_FALSE(parseStringSet(b.data(), b.size() - 6, ETH_SS_TEST, names).ok);

    const Bytes refused = errorAnswer(ENODEV);
    // The kernel's refusal is kept as its errno in kernelError.
    r = parseStringSet(refused.data(), refused.size(), ETH_SS_TEST, names);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.kernelError, ENODEV);
}

// Wake-on-LAN modes set as one compact bit set without a mask: the modes given on, every
// other one off.
TEST(EthtoolMessages, WakeOnLanSetIsTheWholeSet) {
    // The mode word 0x22 must be sent unchanged as the VALUE word.
    const Bytes b = buildWakeOnLanSet(27, "eth7", 4, 0x22);
    EXPECT_EQ(b[NLMSG_HDRLEN], ETHTOOL_MSG_WOL_SET);
    std::vector<Attr> top, set;
    ASSERT_TRUE(attributes(b.data() + NLMSG_HDRLEN + GENL_HDRLEN, b.size() - NLMSG_HDRLEN - GENL_HDRLEN, top));
    const Attr* modes = find(top, ETHTOOL_A_WOL_MODES);
    ASSERT_NE(modes, nullptr);
    ASSERT_TRUE(attributes(modes->data, modes->size, set));
    // With NOMASK present and MASK absent, the kernel sets each listed mode and clears every other
    // one.
    EXPECT_NE(find(set, ETHTOOL_A_BITSET_NOMASK), nullptr);
    std::uint32_t size = 0, value = 0;
    EXPECT_TRUE(qora::host::value(find(set, ETHTOOL_A_BITSET_SIZE), size));
    EXPECT_TRUE(qora::host::value(find(set, ETHTOOL_A_BITSET_VALUE), value));
    // SIZE is 32, a single word.
    EXPECT_EQ(size, 32u);
    EXPECT_EQ(value, 0x22u);
    EXPECT_EQ(find(set, ETHTOOL_A_BITSET_MASK), nullptr);
}
