// The messages behind a host interface's loopback switch, cable test and driver self-test,
// built here from the kernel's uapi layout and read back; truncated and malformed replies
// are refused with a reason, and what a veth pair answers reads as "not supported".
#include <gtest/gtest.h>
#include <linux/ethtool.h>
#include <linux/ethtool_netlink.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "sim/host/DriverSelfTest.h"
#include "sim/host/EthtoolDiagMessages.h"
#include "tests/hostnet/NetlinkTestMessages.h"

using namespace qora::host;
using qora::test::errorAnswer;
using qora::test::Msg;

namespace {

// Appends a string attribute with its terminating zero (size() + 1 bytes), the form in which the
// kernel sends names.
Msg& text(Msg& m, std::uint16_t type, const std::string& s) {
    return m.attr(type, s.c_str(), s.size() + 1);
}

// A bit set in the list form the kernel sends without the compact flag: without a mask the
// listed bits are the set ones.
Msg& namedBits(Msg& m, std::uint16_t set, const std::vector<std::pair<unsigned, std::string>>& bits) {
    // The size of 64 covers every index these tests list, up to 31. No BIT gets a VALUE flag,
    // since NOMASK already makes every listed bit a set one.
    m.begin(set).flag(ETHTOOL_A_BITSET_NOMASK).u32(ETHTOOL_A_BITSET_SIZE, 64).begin(ETHTOOL_A_BITSET_BITS);
    for (const auto& [index, name] : bits) {
        m.begin(ETHTOOL_A_BITSET_BITS_BIT).u32(ETHTOOL_A_BITSET_BIT_INDEX, index);
        text(m, ETHTOOL_A_BITSET_BIT_NAME, name).end();
    }
    // The BITS_BIT nests were closed inside the loop, so the two ends close BITS and then the set
    // opened at the top.
    return m.end().end();
}

// The same with a mask: every listed bit is known, the set ones carry the VALUE flag.
Bytes maskedFeatures(bool loopbackOn) {
    Msg m(ETHTOOL_MSG_FEATURES_GET_REPLY);
    // Only HW and ACTIVE, with no header and no WANTED set. These replies still parse, so the
    // reader needs neither.
    for (std::uint16_t set : {ETHTOOL_A_FEATURES_HW, ETHTOOL_A_FEATURES_ACTIVE}) {
        m.begin(set).u32(ETHTOOL_A_BITSET_SIZE, 64).begin(ETHTOOL_A_BITSET_BITS);
        m.begin(ETHTOOL_A_BITSET_BITS_BIT).u32(ETHTOOL_A_BITSET_BIT_INDEX, 25);
        text(m, ETHTOOL_A_BITSET_BIT_NAME, "loopback");
        // HW marks loopback set in both variants, so it is always offered. ACTIVE marks it only
        // when loopbackOn is true, which gives the on and off expectations of the two masked
        // cases.
        if (set == ETHTOOL_A_FEATURES_HW || loopbackOn) m.flag(ETHTOOL_A_BITSET_BIT_VALUE);
        // Closes BITS_BIT, BITS and the set, in that order.
        m.end().end().end();
    }
    return m.done();
}

Bytes features(const std::vector<std::pair<unsigned, std::string>>& hw,
               const std::vector<std::pair<unsigned, std::string>>& active) {
    Msg m(ETHTOOL_MSG_FEATURES_GET_REPLY);
    // The expectations below do not depend on the interface index 3.
    m.begin(ETHTOOL_A_FEATURES_HEADER).u32(ETHTOOL_A_HEADER_DEV_INDEX, 3).end();
    namedBits(m, ETHTOOL_A_FEATURES_HW, hw);
    // WANTED repeats the active list, so a reader that takes its state from either set sees the
    // same bits.
    namedBits(m, ETHTOOL_A_FEATURES_WANTED, active);
    namedBits(m, ETHTOOL_A_FEATURES_ACTIVE, active);
    return m.done();
}

// The top-level attributes of a built request, read with the kernel's layout (the request's
// bytes are kept: the attributes point into them).
struct Request {
    Bytes b;
    nlmsghdr h{};
    genlmsghdr g{};
    std::vector<Attr> attrs;
    // The headers are copied out with memcpy rather than cast in place, because the byte buffer
    // gives no alignment for nlmsghdr. Attributes are then read from just past both headers, and a
    // length that disagrees with the buffer size fails the test.
    explicit Request(Bytes bytes) : b(std::move(bytes)) {
        std::memcpy(&h, b.data(), sizeof h);
        std::memcpy(&g, b.data() + NLMSG_HDRLEN, sizeof g);
        EXPECT_EQ(h.nlmsg_len, b.size());
        EXPECT_TRUE(attributes(b.data() + NLMSG_HDRLEN + GENL_HDRLEN, b.size() - NLMSG_HDRLEN - GENL_HDRLEN, attrs));
    }
    // A missing attribute is reported as a test failure and yields an empty list rather than
    // stopping the test. A present one has its payload parsed as attributes.
    std::vector<Attr> nested(const std::vector<Attr>& in, std::uint16_t type) const {
        std::vector<Attr> out;
        const Attr* a = find(in, type);
        EXPECT_TRUE(a) << "attribute " << type;
        if (a) EXPECT_TRUE(attributes(a->data, a->size, out));
        return out;
    }
};

// A cable-test notice: status, then per pair its result code and (optionally) fault length.
struct PairResult {
    std::uint8_t pair, code;
    std::int64_t cm;  // < 0: no fault length
};
// The header names the interface both by index 2 and by name, and the status is one byte.
Bytes cableNotice(std::uint8_t status, const std::vector<PairResult>& pairs, const char* ifname = "eth0") {
    Msg m(ETHTOOL_MSG_CABLE_TEST_NTF);
    m.begin(ETHTOOL_A_CABLE_TEST_NTF_HEADER).u32(ETHTOOL_A_HEADER_DEV_INDEX, 2);
    text(m, ETHTOOL_A_HEADER_DEV_NAME, ifname).end();
    m.u8(ETHTOOL_A_CABLE_TEST_NTF_STATUS, status);
    // The results nest is written only for a non-empty list, so a STARTED notice carries no NEST
    // at all.
    if (!pairs.empty()) {
        m.begin(ETHTOOL_A_CABLE_TEST_NTF_NEST);
        for (const auto& p : pairs) {
            // A result and its fault length are siblings inside the nest, each tagged with the
            // same pair, rather than one nested in the other.
            m.begin(ETHTOOL_A_CABLE_NEST_RESULT)
                .u8(ETHTOOL_A_CABLE_RESULT_PAIR, p.pair)
                .u8(ETHTOOL_A_CABLE_RESULT_CODE, p.code)
                .end();
            // A negative cm leaves out the fault-length nest, so the cast is reached only for cm
            // >= 0; for example, 1250 becomes the u32 1250.
            if (p.cm >= 0)
                m.begin(ETHTOOL_A_CABLE_NEST_FAULT_LENGTH)
                    .u8(ETHTOOL_A_CABLE_FAULT_LENGTH_PAIR, p.pair)
                    .u32(ETHTOOL_A_CABLE_FAULT_LENGTH_CM, static_cast<std::uint32_t>(p.cm))
                    .end();
        }
        m.end();
    }
    return m.done();
}

}  // namespace

// The first loop checks reading the feature, the second the set request, and the last the get
// request.
TEST(EthtoolDiagMessages, LoopbackFeatureFoundByNameAndSwitchedAlone) {
    const struct {
        const char* name;
        Bytes reply;
        bool offered, active;
    } cases[] = {
        {"offered, off", features({{1, "rx-checksum"}, {25, "loopback"}}, {{1, "rx-checksum"}}), true, false},
        {"offered, on", features({{25, "loopback"}}, {{25, "loopback"}}), true, true},
        // The bit's number differs between kernels: only its name counts.
        {"another number", features({{31, "loopback"}}, {}), true, false},
        {"not offered (veth)", features({{1, "rx-checksum"}, {2, "tx-checksum-ip-generic"}}, {}), false, false},
        {"with a mask, on", maskedFeatures(true), true, true},
        {"with a mask, off", maskedFeatures(false), true, false},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE adds the case name to every failure reported inside this iteration.
        SCOPED_TRACE(c.name);
        FeatureState f;
        // The feature is looked up by the name "loopback", so the case at bit 31 must read the
        // same as the ones at bit 25.
        const ParseResult r = parseFeature(c.reply.data(), c.reply.size(), "loopback", f);
        ASSERT_TRUE(r.ok) << r.problem;
        EXPECT_EQ(f.offered, c.offered);
        EXPECT_EQ(f.active, c.active);
    }

    // The switch: only the named bit, with a mask (no NOMASK), its value as the VALUE flag.
    for (const bool on : {true, false}) {
        // 21 is the family id, expected back as the netlink message type.
        const Request q(buildFeatureSet(21, "eth0", 9, "loopback", on));
        EXPECT_EQ(q.h.nlmsg_type, 21);
        // The ACK flag makes the kernel answer even on success, so a switch that fails comes back
        // as an error message.
        EXPECT_TRUE(q.h.nlmsg_flags & NLM_F_ACK);
        EXPECT_EQ(q.g.cmd, ETHTOOL_MSG_FEATURES_SET);
        const auto header = q.nested(q.attrs, ETHTOOL_A_FEATURES_HEADER);
        ASSERT_TRUE(find(header, ETHTOOL_A_HEADER_DEV_NAME));
        EXPECT_EQ(qora::host::text(*find(header, ETHTOOL_A_HEADER_DEV_NAME)), "eth0");
        std::uint32_t flags = 0;
        EXPECT_TRUE(value(find(header, ETHTOOL_A_HEADER_FLAGS), flags));
        // OMIT_REPLY, and no other flag, asks the kernel to skip the features reply after the set,
        // so only the acknowledgement comes back.
        EXPECT_EQ(flags, static_cast<std::uint32_t>(ETHTOOL_FLAG_OMIT_REPLY));
        const auto wanted = q.nested(q.attrs, ETHTOOL_A_FEATURES_WANTED);
        // Without NOMASK the set is a mask plus values, so bits not listed are left as they were;
        // that is why it holds just the one bit.
        EXPECT_FALSE(find(wanted, ETHTOOL_A_BITSET_NOMASK)) << "other features must stay as they are";
        const auto bits = q.nested(wanted, ETHTOOL_A_BITSET_BITS);
        ASSERT_EQ(bits.size(), 1u);
        const auto bit = q.nested(bits, ETHTOOL_A_BITSET_BITS_BIT);
        EXPECT_EQ(qora::host::text(*find(bit, ETHTOOL_A_BITSET_BIT_NAME)), "loopback");
        // The switch's value is whether the VALUE flag is present: on sends it, and off sends the
        // same bit without it.
        EXPECT_EQ(find(bit, ETHTOOL_A_BITSET_BIT_VALUE) != nullptr, on);
    }
    // A read without names: the feature list is named, never numbered.
    const Request get(buildFeaturesGet(21, "eth0", 1));
    const auto header = get.nested(get.attrs, ETHTOOL_A_FEATURES_HEADER);
    // With no flags attribute the compact bit-set flag is not asked for, so the kernel answers in
    // the named list form that parseFeature needs.
    EXPECT_FALSE(find(header, ETHTOOL_A_HEADER_FLAGS)) << "the compact form carries no names";
}

TEST(EthtoolDiagMessages, CableTestNoticeGivesEachPairsStateAndFaultDistance) {
    // Pair A has no fault length (-1), while B, C and D carry 1250, 300 and 2000 cm.
    const Bytes done = cableNotice(ETHTOOL_A_CABLE_TEST_NTF_STATUS_COMPLETED,
                                   {{ETHTOOL_A_CABLE_PAIR_A, ETHTOOL_A_CABLE_RESULT_CODE_OK, -1},
                                    {ETHTOOL_A_CABLE_PAIR_B, ETHTOOL_A_CABLE_RESULT_CODE_OPEN, 1250},
                                    {ETHTOOL_A_CABLE_PAIR_C, ETHTOOL_A_CABLE_RESULT_CODE_CROSS_SHORT, 300},
                                    {ETHTOOL_A_CABLE_PAIR_D, 5, 2000}});  // newer kernels: impedance mismatch
    CableTestReport rep;
    ParseResult r = parseCableTestNtf(done.data(), done.size(), rep);
    ASSERT_TRUE(r.ok) << r.problem;
    EXPECT_TRUE(rep.completed);
    EXPECT_EQ(rep.ifname, "eth0");
    EXPECT_EQ(rep.ifindex, 2u);
    // Indexed by pair, from slot 0 for pair A to slot 3 for pair D.
    const PairState states[4] = {PairState::Ok, PairState::Open, PairState::Short, PairState::ImpedanceMismatch};
    const std::optional<std::uint32_t> cm[4] = {std::nullopt, 1250u, 300u, 2000u};
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(rep.pairs[p].state, states[p]) << p;
        EXPECT_EQ(rep.pairs[p].faultCm, cm[p]) << p;
    }
    EXPECT_STREQ(pairStateName(rep.pairs[3].state), "impedance mismatch");

    // A pair without a result, or with one that says nothing, is not measured: never "OK".
    const Bytes partial = cableNotice(
        ETHTOOL_A_CABLE_TEST_NTF_STATUS_COMPLETED,
        {{ETHTOOL_A_CABLE_PAIR_A, ETHTOOL_A_CABLE_RESULT_CODE_UNSPEC, -1}, {ETHTOOL_A_CABLE_PAIR_B, 6, -1}});  // noise
    // rep still holds the first report here, so this also checks that each parse resets all four
    // pairs. C and D, absent from this notice, must not keep Short and ImpedanceMismatch.
    ASSERT_TRUE(parseCableTestNtf(partial.data(), partial.size(), rep).ok);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(rep.pairs[p].state, PairState::NotMeasured) << p;

    // With an empty list no NEST is written, and completed, true after the previous parse, must
    // come back false.
    const Bytes started = cableNotice(ETHTOOL_A_CABLE_TEST_NTF_STATUS_STARTED, {});
    ASSERT_TRUE(parseCableTestNtf(started.data(), started.size(), rep).ok);
    EXPECT_FALSE(rep.completed);

    // The request: the interface by name, an acknowledgement asked.
    const Request act(buildCableTestAct(21, "eth0", 4));
    EXPECT_EQ(act.g.cmd, ETHTOOL_MSG_CABLE_TEST_ACT);
    EXPECT_TRUE(act.h.nlmsg_flags & NLM_F_ACK);
    const auto header = act.nested(act.attrs, ETHTOOL_A_CABLE_TEST_HEADER);
    EXPECT_EQ(qora::host::text(*find(header, ETHTOOL_A_HEADER_DEV_NAME)), "eth0");
}

TEST(EthtoolDiagMessages, TruncatedAndMalformedRepliesAreRefusedWithAReason) {
    // A well-formed notice that the first three cases cut or corrupt.
    const Bytes good = cableNotice(ETHTOOL_A_CABLE_TEST_NTF_STATUS_COMPLETED,
                                   {{ETHTOOL_A_CABLE_PAIR_A, ETHTOOL_A_CABLE_RESULT_CODE_OPEN, 100}});
    // A result nest that holds a pair but no code.
    Msg noCode(ETHTOOL_MSG_CABLE_TEST_NTF);
    noCode.begin(ETHTOOL_A_CABLE_TEST_NTF_HEADER).u32(ETHTOOL_A_HEADER_DEV_INDEX, 2).end();
    noCode.u8(ETHTOOL_A_CABLE_TEST_NTF_STATUS, ETHTOOL_A_CABLE_TEST_NTF_STATUS_COMPLETED)
        .begin(ETHTOOL_A_CABLE_TEST_NTF_NEST)
        .begin(ETHTOOL_A_CABLE_NEST_RESULT)
        .u8(ETHTOOL_A_CABLE_RESULT_PAIR, 0)
        .end()
        .end();
    Msg noHeader(ETHTOOL_MSG_CABLE_TEST_NTF);
    noHeader.u8(ETHTOOL_A_CABLE_TEST_NTF_STATUS, ETHTOOL_A_CABLE_TEST_NTF_STATUS_COMPLETED);
    Bytes overlong = good;  // the header attribute claims more than the message holds
    // Overwrites the first byte of the length field of the header attribute, which sits just past
    // the netlink and generic headers.
    overlong[NLMSG_HDRLEN + GENL_HDRLEN] = 0xF0;
    // In the cases below, 10 bytes are fewer than the 16 of an nlmsghdr, and cutting 8 bytes
    // leaves nlmsg_len claiming them. Pair index 4 lies past pair D, status 9 must be refused, and
    // a message of another type is refused whatever it carries.
    const struct {
        const char* name;
        Bytes reply;
        const char* problem;  // part of the reason
    } cableCases[] = {
        {"cut in its header", Bytes(good.begin(), good.begin() + 10), "shorter than a netlink header"},
        {"cut in its results", Bytes(good.begin(), good.end() - 8), "truncated"},
        {"attribute past the end", overlong, "runs past"},
        {"pair E", cableNotice(ETHTOOL_A_CABLE_TEST_NTF_STATUS_COMPLETED, {{4, ETHTOOL_A_CABLE_RESULT_CODE_OK, -1}}),
         "no pair A-D"},
        {"result without a code", noCode.done(), "no code"},
        {"no status", cableNotice(9, {}), "no valid status"},
        {"no header", noHeader.done(), "no header"},
        {"another message", Msg(ETHTOOL_MSG_FEATURES_GET_REPLY).done(), "another request"},
    };
    for (const auto& c : cableCases) {
        SCOPED_TRACE(c.name);
        CableTestReport rep;
        const ParseResult r = parseCableTestNtf(c.reply.data(), c.reply.size(), rep);
        EXPECT_FALSE(r.ok);
        // Only a fragment of the reason is checked, so the wording around it can change.
        EXPECT_NE(r.problem.find(c.problem), std::string::npos) << r.problem;
    }
    // What a veth pair answers: the PHY has no cable test, the driver no such feature.
    const Bytes refused = errorAnswer(EOPNOTSUPP);
    CableTestReport rep;
    // A kernel error comes back as its errno in kernelError, from the notice reader and from
    // parseAck alike.
    EXPECT_EQ(parseCableTestNtf(refused.data(), refused.size(), rep).kernelError, EOPNOTSUPP);
    EXPECT_EQ(parseAck(refused.data(), refused.size()).kernelError, EOPNOTSUPP);

    // Features: the compact form has no names to find the feature by; a missing set.
    Msg compact(ETHTOOL_MSG_FEATURES_GET_REPLY);
    for (std::uint16_t set : {ETHTOOL_A_FEATURES_HW, ETHTOOL_A_FEATURES_ACTIVE}) {
        // Two 32-bit words hold the 64 bits that SIZE declares. Bit 25 is set in the first word,
        // yet the reply must be refused because no bit carries a name.
        const std::uint32_t word[2] = {1u << 25, 0};
        compact.begin(set).u32(ETHTOOL_A_BITSET_SIZE, 64).flag(ETHTOOL_A_BITSET_NOMASK);
        compact.attr(ETHTOOL_A_BITSET_VALUE, word, 8).end();
    }
    // HW alone, while the reader needs the ACTIVE set too.
    Msg noActive(ETHTOOL_MSG_FEATURES_GET_REPLY);
    namedBits(noActive, ETHTOOL_A_FEATURES_HW, {{25, "loopback"}});
    Msg namelessBit(ETHTOOL_MSG_FEATURES_GET_REPLY);
    // Each set has a bit with an index but no name, and no SIZE.
    for (std::uint16_t set : {ETHTOOL_A_FEATURES_HW, ETHTOOL_A_FEATURES_ACTIVE})
        namelessBit.begin(set)
            .begin(ETHTOOL_A_BITSET_BITS)
            .begin(ETHTOOL_A_BITSET_BITS_BIT)
            .u32(ETHTOOL_A_BITSET_BIT_INDEX, 25)
            .end()
            .end()
            .end();
    // Cut by 12 bytes below, this reply leaves nlmsg_len claiming more than the bytes hold.
    const Bytes whole = features({{25, "loopback"}}, {});
    const struct {
        const char* name;
        Bytes reply;
        const char* problem;
    } featureCases[] = {
        {"compact", compact.done(), "no names"},
        {"no active set", noActive.done(), "lacks"},
        {"bit without a name", namelessBit.done(), "no names"},
        {"truncated", Bytes(whole.begin(), whole.end() - 12), "truncated"},
    };
    for (const auto& c : featureCases) {
        SCOPED_TRACE(c.name);
        FeatureState f;
        const ParseResult r = parseFeature(c.reply.data(), c.reply.size(), "loopback", f);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.problem.find(c.problem), std::string::npos) << r.problem;
    }
}

TEST(EthtoolDiagMessages, MonitorGroupFromTheControllersAnswer) {
    Msg m(CTRL_CMD_NEWFAMILY, GENL_ID_CTRL);
    const std::uint16_t id = 21;
    // The family id is a 16-bit attribute, hence 2 bytes.
    m.attr(CTRL_ATTR_FAMILY_ID, &id, 2);
    text(m, CTRL_ATTR_FAMILY_NAME, ETHTOOL_GENL_NAME).begin(CTRL_ATTR_MCAST_GROUPS);
    // The group nests are numbered 1 and 2. Groups are matched by name, and only the matching
    // one's id, 9, is returned.
    m.begin(1).u32(CTRL_ATTR_MCAST_GRP_ID, 4);
    text(m, CTRL_ATTR_MCAST_GRP_NAME, "other").end();
    m.begin(2).u32(CTRL_ATTR_MCAST_GRP_ID, 9);
    text(m, CTRL_ATTR_MCAST_GRP_NAME, ETHTOOL_MCGRP_MONITOR_NAME).end();
    const Bytes reply = m.end().done();
    EXPECT_EQ(parseMulticastGroup(reply.data(), reply.size(), ETHTOOL_MCGRP_MONITOR_NAME), 9u);
    EXPECT_EQ(parseMulticastGroup(reply.data(), reply.size(), "absent"), std::nullopt);
    // A reply cut by 6 bytes gives no group rather than a wrong one.
    EXPECT_EQ(parseMulticastGroup(reply.data(), reply.size() - 6, ETHTOOL_MCGRP_MONITOR_NAME), std::nullopt);
}

// The self-test's ioctl buffers, filled as the kernel fills them.
TEST(DriverSelfTestBuffers, CountNamesAndResults) {
    IoctlBuffer info = buildTestCountRequest();
    // The buffer is an ethtool_sset_info followed by at least one 32-bit count slot for the kernel
    // to fill.
    ASSERT_GE(info.size(), sizeof(ethtool_sset_info) + 4);
    std::uint32_t cmd = 0;
    std::memcpy(&cmd, info.data(), 4);
    EXPECT_EQ(cmd, static_cast<std::uint32_t>(ETHTOOL_GSSET_INFO));
    const std::uint32_t three = 3;
    // Plays the kernel by writing a count of 3 into the first slot after the struct.
    std::memcpy(info.data() + sizeof(ethtool_sset_info), &three, 4);
    std::uint32_t count = 0;
    std::string problem;
    ASSERT_TRUE(parseTestCount(info, count, problem)) << problem;
    EXPECT_EQ(count, 3u);
    // The kernel clears the set's bit when the driver has no tests (veth).
    IoctlBuffer none = buildTestCountRequest();
    // Clears the 8-byte sset_mask, and the reader then reports zero tests as a success rather than
    // a failure.
    std::memset(none.data() + offsetof(ethtool_sset_info, sset_mask), 0, 8);
    ASSERT_TRUE(parseTestCount(none, count, problem));
    EXPECT_EQ(count, 0u);

    IoctlBuffer names = buildTestNamesRequest(3);
    // The gstrings header followed by 3 slots of ETH_GSTRING_LEN (32) bytes each.
    ASSERT_EQ(names.size(), sizeof(ethtool_gstrings) + 3 * ETH_GSTRING_LEN);
    const char* given[3] = {"Register test  (offline)", "Link test   (on/offline)", nullptr};
    // Names are copied without their zero. read[1] equals given[1] only because the rest of each
    // slot is zero in the built buffer.
    for (int i = 0; i < 2; ++i)
        std::memcpy(names.data() + sizeof(ethtool_gstrings) + i * ETH_GSTRING_LEN, given[i], std::strlen(given[i]));
    std::memset(names.data() + sizeof(ethtool_gstrings) + 2 * ETH_GSTRING_LEN, 'x', ETH_GSTRING_LEN);  // no zero
    std::vector<std::string> read;
    ASSERT_TRUE(parseTestNames(names, 3, read, problem)) << problem;
    EXPECT_EQ(read[1], given[1]);
    // A slot with no zero is read as exactly its 32 bytes, never past them.
    EXPECT_EQ(read[2], std::string(ETH_GSTRING_LEN, 'x'));

    IoctlBuffer test = buildTestRequest(3, true);
    std::uint32_t flags = 0;
    std::memcpy(&flags, test.data() + offsetof(ethtool_test, flags), 4);
    // Asking for the offline tests sets ETH_TEST_FL_OFFLINE and only that flag.
    EXPECT_EQ(flags, static_cast<std::uint32_t>(ETH_TEST_FL_OFFLINE));
    const std::uint64_t results[3] = {0, 0, 0};
    std::memcpy(test.data() + sizeof(ethtool_test), results, sizeof results);
    DriverSelfTestResult out;
    // The names read above are passed in and paired with the results by position.
    ASSERT_TRUE(parseTestReply(test, 3, read, out, problem)) << problem;
    EXPECT_FALSE(out.failed);
    EXPECT_TRUE(out.offline);
    ASSERT_EQ(out.items.size(), 3u);
    EXPECT_EQ(out.items[0].name, given[0]);
    // One result nonzero: failed, even when the driver left its overall flag clear.
    const std::uint64_t bad = 4;
    // The second result, 8 bytes past the struct's end, is set to 4, while the flags field still
    // lacks the failure flag.
    std::memcpy(test.data() + sizeof(ethtool_test) + 8, &bad, 8);
    ASSERT_TRUE(parseTestReply(test, 3, read, out, problem));
    EXPECT_TRUE(out.failed);
    EXPECT_EQ(out.items[1].result, 4u);
}

TEST(DriverSelfTestBuffers, AnswersClaimingMoreThanTheyHoldAreRefused) {
    std::string problem;
    std::uint32_t count = 0;
    IoctlBuffer huge = buildTestCountRequest();
    // One more than kMaxSelfTests is refused, as is an 8-byte buffer too short for the struct.
    const std::uint32_t many = kMaxSelfTests + 1;
    std::memcpy(huge.data() + sizeof(ethtool_sset_info), &many, 4);
    EXPECT_FALSE(parseTestCount(huge, count, problem));
    EXPECT_FALSE(parseTestCount(IoctlBuffer(8), count, problem));
    EXPECT_NE(problem.find("truncated"), std::string::npos);

    std::vector<std::string> names;
    IoctlBuffer strings = buildTestNamesRequest(2);
    const std::uint32_t five = 5;
    // A len of 5 when 2 names were asked for claims more than the buffer holds.
    std::memcpy(strings.data() + offsetof(ethtool_gstrings, len), &five, 4);
    EXPECT_FALSE(parseTestNames(strings, 2, names, problem));
    EXPECT_FALSE(parseTestNames(IoctlBuffer(4), 2, names, problem));

    DriverSelfTestResult out;
    IoctlBuffer test = buildTestRequest(2, false);
    // The same holds for the results: 5 are claimed, with room for 2.
    std::memcpy(test.data() + offsetof(ethtool_test, len), &five, 4);
    EXPECT_FALSE(parseTestReply(test, 2, names, out, problem));
    EXPECT_NE(problem.find("more results"), std::string::npos);
    EXPECT_FALSE(parseTestReply(IoctlBuffer(10), 2, names, out, problem));
}
