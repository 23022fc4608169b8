/*
 * Checks how the host side answers NDIS requests for a Linux interface. answerFromHost turns a
 * HostLinkState snapshot into results, and readHostLink and hostMii are tried on the real loopback
 * interface. answerRegisterAccess reaches PHY registers through a MiiPort, and parseHostLinkAnswer
 * reads RTM_NEWLINK messages built byte by byte. query() wraps each request in an
 * NdisRequestRecord over a buffer of the chosen capacity, so a short-buffer case only needs a
 * smaller capacity.
 */
#include <gtest/gtest.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "adapter/driver/Ndis.h"
#include "sim/qorapkt/HostLink.h"

using namespace qora;
using namespace qora::ndis;
using qora::pkt::answerFromHost;
using qora::pkt::HostLinkState;

namespace {

// An up, connected interface with every optional field set; the failure cases copy it and clear or
// change single fields.
HostLinkState sampleState() {
    HostLinkState s;
    s.exists = s.up = s.carrier = true;
    s.mtu = 1500;
    const std::uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    std::memcpy(s.mac, mac, 6);
    s.rxPackets = 0x1'0000'0010;  // past 32 bits: the 4-byte answer is the low half
    s.txPackets = 700;
    s.rxBytes = 123456789012;
    s.multicast = 10;
    s.rxCrc = 3;
    s.rxDropped = 4;
    s.rxMissed = 1;
    s.txWindow = 2;
    s.speedMbps = 10000;
    s.fullDuplex = true;
    s.driver = "veth";
    s.driverVersion = "1.0";
    s.wolSupported = 0x21;  // link change, magic frame
    s.wolActive = 0x20;
    return s;
}

// An empty status means answerFromHost left the request unanswered; bytes holds only what the
// answer wrote, and needed the size it asked for.
struct Answer {
    std::optional<std::uint32_t> status;
    std::vector<std::uint8_t> bytes;
    std::uint32_t needed = 0;
};

Answer query(std::uint32_t oid, std::uint32_t capacity, const HostLinkState& s, std::uint32_t type = 0) {
    NdisRequestRecord r{};
    std::vector<std::uint8_t> buf(capacity);
    r.prepare(type, oid, buf.data(), capacity);
    Answer a;
    a.status = answerFromHost(r, s);
    a.bytes.assign(buf.begin(), buf.begin() + r.bytesDone);
    a.needed = r.bytesNeeded;
    return a;
}

// Reads up to eight bytes low byte first, so {0x21,0,0,0,0x20,0,0,0} gives 0x00000020'00000021 and
// a shorter answer is zero-extended.
std::uint64_t number(const std::vector<std::uint8_t>& b) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < b.size() && i < 8; ++i) v |= std::uint64_t{b[i]} << (8 * i);
    return v;
}

}  // namespace

// Worked values: 10000 Mbit/s is 10^10 bit/s, or 100000000 units of 100 bit/s. Total size 1514 is
// the MTU 1500 plus 14. No-buffer 5 is rxDropped 4 plus rxMissed 1, and late collisions come from
// txWindow 2. Version "1.0" becomes 0x00010000, and a connected medium reads 0.
TEST(HostLink, AnswersFromTheKernelsView) {
    const HostLinkState s = sampleState();
    struct Case {
        std::uint32_t oid;
        std::uint32_t capacity;
        std::uint64_t expected;
    } cases[] = {
        {OID_GEN_LINK_SPEED, 4, 100000000},  // 10 Gbit/s in units of 100 bit/s
        {OID_GEN_MEDIA_CONNECT_STATUS, 4, 0},
        {OID_GEN_MAXIMUM_FRAME_SIZE, 4, 1500},
        {OID_GEN_MAXIMUM_TOTAL_SIZE, 4, 1514},
        {OID_GEN_RCV_OK, 4, 0x10},
        {OID_GEN_XMIT_OK, 8, 700},
        {OID_GEN_BYTES_RCV, 8, 123456789012},
        {OID_GEN_BYTES_RCV, 4, 123456789012 & 0xFFFFFFFF},
        {OID_GEN_MULTICAST_FRAMES_RCV, 8, 10},
        {OID_GEN_RCV_CRC_ERROR, 4, 3},
        {OID_GEN_RCV_NO_BUFFER, 4, 5},
        {OID_802_3_XMIT_LATE_COLLISIONS, 4, 2},
        {OID_CUSTOM_DUPLEX_MODE, 4, 1},
        {OID_GEN_VENDOR_DRIVER_VERSION, 4, 0x00010000},
        {OID_CUSTOM_WAKE_ON_LAN, 8, 0x00000020'00000021},  // offered, then enabled
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "oid 0x" << c.oid << " capacity " << std::dec << c.capacity);
        const Answer a = query(c.oid, c.capacity, s);
        ASSERT_EQ(a.status, NDIS_STATUS_SUCCESS);
        EXPECT_EQ(number(a.bytes), c.expected);
    }
    // The MAC comes back as its six bytes and the driver name as a zero-terminated string within
    // the 32-byte buffer.
    const Answer mac = query(OID_802_3_CURRENT_ADDRESS, 6, s);
    EXPECT_EQ(mac.bytes, std::vector<std::uint8_t>(s.mac, s.mac + 6));
    const Answer name = query(OID_CUSTOM_DRIVER_NAME, 32, s);
    EXPECT_STREQ(reinterpret_cast<const char*>(name.bytes.data()), "veth");
}

// Missing speed or duplex gives NOT_SUPPORTED, and counters kept only in the totals give
// NOT_COUNTED_APART. A deleted interface fails its counters with ADAPTER_NOT_READY but still
// answers the medium. Requests that belong to the driver come back with no status at all.
TEST(HostLink, WhatTheHostCannotAnswer) {
    HostLinkState noSettings = sampleState();
    noSettings.speedMbps.reset();
    noSettings.fullDuplex.reset();
    HostLinkState gone;  // a deleted interface
    HostLinkState noWake = sampleState(), wakeUnread = sampleState();
    noWake.wolError = EOPNOTSUPP;  // what a veth pair answers
    wakeUnread.wolError = EPROTO;
    struct Case {
        const char* what;
        std::uint32_t oid, type, capacity;
        // Bound to the states declared above, which outlive the array.
        const HostLinkState& state;
        std::optional<std::uint32_t> status;
    } cases[] = {
        {"speed unknown", OID_GEN_LINK_SPEED, 0, 4, noSettings, NDIS_STATUS_NOT_SUPPORTED},
        {"duplex unknown", OID_CUSTOM_DUPLEX_MODE, 0, 4, noSettings, NDIS_STATUS_NOT_SUPPORTED},
        {"loopback mode", OID_CUSTOM_LOOPBACK_MODE, 1, 4, noSettings, NDIS_STATUS_NOT_SUPPORTED},
        {"register write", OID_CUSTOM_REGISTER_ACCESS, 1, 4, noSettings, NDIS_STATUS_NOT_SUPPORTED},
        {"short buffer", OID_802_3_CURRENT_ADDRESS, 0, 4, noSettings, NDIS_STATUS_BUFFER_TOO_SHORT},
        {"packet filter: the driver's", OID_GEN_CURRENT_PACKET_FILTER, 1, 4, noSettings, std::nullopt},
        {"per-handle counter: the driver's", OID_PKT_FRAMES_SENT, 0, 4, noSettings, std::nullopt},
        // Only in the totals: the rows stay, empty (a zero would claim that none passed).
        {"broadcast received", OID_GEN_BROADCAST_FRAMES_RCV, 0, 8, noSettings, NDIS_STATUS_NOT_COUNTED_APART},
        {"multicast sent", OID_GEN_MULTICAST_FRAMES_XMIT, 0, 8, noSettings, NDIS_STATUS_NOT_COUNTED_APART},
        {"directed received", OID_GEN_DIRECTED_FRAMES_RCV, 0, 8, noSettings, NDIS_STATUS_NOT_COUNTED_APART},
        {"directed bytes sent", OID_GEN_DIRECTED_BYTES_XMIT, 0, 8, noSettings, NDIS_STATUS_NOT_COUNTED_APART},
        {"directed, interface gone", OID_GEN_DIRECTED_FRAMES_XMIT, 0, 8, gone, NDIS_STATUS_ADAPTER_NOT_READY},
        {"deferred: not counted", OID_802_3_XMIT_DEFERRED, 0, 4, noSettings, NDIS_STATUS_NOT_SUPPORTED},
        {"no wake-on-LAN in the driver", OID_CUSTOM_WAKE_ON_LAN, 0, 8, noWake, NDIS_STATUS_NOT_SUPPORTED},
        {"wake-on-LAN unreadable", OID_CUSTOM_WAKE_ON_LAN, 0, 8, wakeUnread, NDIS_STATUS_FAILURE},
        {"wake-on-LAN, short buffer", OID_CUSTOM_WAKE_ON_LAN, 0, 4, noSettings, NDIS_STATUS_BUFFER_TOO_SHORT},
        {"gone: counters fail", OID_GEN_RCV_OK, 0, 4, gone, NDIS_STATUS_ADAPTER_NOT_READY},
        {"gone: medium disconnected", OID_GEN_MEDIA_CONNECT_STATUS, 0, 4, gone, NDIS_STATUS_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer a = query(c.oid, c.capacity, c.state, c.type);
        EXPECT_EQ(a.status, c.status);
    }
    // A 4-byte buffer for the MAC asks for 6, and a deleted interface reports its medium as 1,
    // against the connected 0 earlier.
    EXPECT_EQ(query(OID_802_3_CURRENT_ADDRESS, 4, noSettings).needed, 6u);
    EXPECT_EQ(number(query(OID_GEN_MEDIA_CONNECT_STATUS, 4, gone).bytes), 1u);
}

TEST(HostLink, ReadsARealInterfaceThroughNetlink) {
    // The loopback interface is in every network namespace.
    const HostLinkState lo = qora::pkt::readHostLink("lo");
    ASSERT_TRUE(lo.exists);
    EXPECT_GT(lo.mtu, 0u);
    // A name with no interface yields exists false rather than an error.
    EXPECT_FALSE(qora::pkt::readHostLink("qoranosuch0").exists);
    // Its driver has no wake-on-LAN: the kernel's answer is kept, not taken for "no modes".
    EXPECT_EQ(lo.wolError, EOPNOTSUPP);
}

namespace {

// A PHY at address 1 with a few registers, or a driver without MII access.
struct FakeMii : qora::pkt::MiiPort {
    // With offered false, phyAddress fails with EOPNOTSUPP. A nonzero readError is returned by
    // every read, and any PHY other than 1 gives ENXIO. Registers 0 to 3 are seeded and the rest
    // read 0.
    bool offered = true;
    int readError = 0;
    std::uint16_t regs[32] = {0x1140, 0x796D, 0x0022, 0x1622};
    int phyAddress(const std::string&, std::uint16_t& phy) override {
        if (!offered) return EOPNOTSUPP;
        phy = 1;
        return 0;
    }
    int readRegister(const std::string&, std::uint16_t phy, std::uint16_t reg, std::uint16_t& value) override {
        if (readError || phy != 1) return readError ? readError : ENXIO;
        value = regs[reg];
        return 0;
    }
};

struct RegisterAnswer {
    std::uint32_t status;
    std::uint8_t op[4];
    std::uint32_t done;
};

// Sends one OID_CUSTOM_REGISTER_ACCESS query over op and returns its status and bytesDone. The
// four bytes of op are the operation code, the register number and 0xAA 0x55 filler. A successful
// read overwrites all four bytes.
RegisterAnswer registerAccess(std::uint8_t code, std::uint8_t reg, qora::pkt::MiiPort& mii,
                              const std::string& ifname = "eth9") {
    RegisterAnswer a{0, {code, reg, 0xAA, 0x55}, 0};
    NdisRequestRecord r{};
    r.prepare(NdisRequestRecord::Query, OID_CUSTOM_REGISTER_ACCESS, a.op, 4);
    a.status = qora::pkt::answerRegisterAccess(r, ifname, mii);
    a.done = r.bytesDone;
    return a;
}

}  // namespace

TEST(HostLink, PhyRegistersThroughTheMiiIoctls) {
    FakeMii mii;
    EXPECT_EQ(registerAccess(regop::StartQueryMode, 0, mii).status, NDIS_STATUS_SUCCESS);
    // ReadPhy 3 returns regs[3], 0x1622, in the first two bytes low byte first, with the other two
    // zeroed and bytesDone 4.
    const RegisterAnswer id = registerAccess(regop::ReadPhy, 3, mii);
    ASSERT_EQ(id.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(id.done, 4u);
    EXPECT_EQ(id.op[0] | id.op[1] << 8, 0x1622);
    EXPECT_EQ(id.op[2] | id.op[3] << 8, 0);
    EXPECT_EQ(registerAccess(regop::LeaveQueryMode, 0, mii).status, NDIS_STATUS_SUCCESS);

    // What the host cannot or must not do, and a driver without MII access.
    FakeMii none;
    none.offered = false;
    FakeMii failing;
    failing.readError = EIO;
    // Writes and MAC access are refused, and a register past 31 or an unknown code is invalid
    // data. A failing read gives FAILURE. Without MII every operation answers INVALID_OID, and no
    // case writes any bytes.
    struct Case {
        const char* what;
        std::uint8_t code, reg;
        FakeMii& port;
        std::uint32_t status;
    } cases[] = {
        {"PHY write", regop::WritePhy, 4, mii, NDIS_STATUS_NOT_SUPPORTED},
        {"MAC read", regop::ReadMac, 0x13, mii, NDIS_STATUS_NOT_SUPPORTED},
        {"MAC write", regop::WriteMac, 0x13, mii, NDIS_STATUS_NOT_SUPPORTED},
        {"register past 31", regop::ReadPhy, 32, mii, NDIS_STATUS_INVALID_DATA},
        {"unknown operation", 9, 0, mii, NDIS_STATUS_INVALID_DATA},
        {"read fails", regop::ReadPhy, 2, failing, NDIS_STATUS_FAILURE},
        {"no MII: query mode", regop::StartQueryMode, 0, none, NDIS_STATUS_INVALID_OID},
        {"no MII: read", regop::ReadPhy, 2, none, NDIS_STATUS_INVALID_OID},
        {"no MII: write", regop::WritePhy, 4, none, NDIS_STATUS_INVALID_OID},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RegisterAnswer a = registerAccess(c.code, c.reg, c.port);
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.done, 0u);
    }
}

TEST(HostLink, InterfaceWithoutMiiAccessAnswersAsADriverWithoutTheRequest) {
    // The loopback interface's driver offers no MII access (nor does a veth pair's).
    EXPECT_EQ(registerAccess(regop::StartQueryMode, 0, qora::pkt::hostMii(), "lo").status, NDIS_STATUS_INVALID_OID);
    // A missing interface answers the same way as one without MII access.
    EXPECT_EQ(registerAccess(regop::ReadPhy, 2, qora::pkt::hostMii(), "qoranosuch0").status, NDIS_STATUS_INVALID_OID);
}

namespace {

// An RTM_NEWLINK answer built from the kernel's layout: the interface record, then attributes.
struct LinkAnswer {
    std::vector<std::uint8_t> b;
    // Starts with an nlmsghdr of type RTM_NEWLINK and an ifinfomsg carrying flags; parsed() fills
    // in the header's length once all attributes are added.
    explicit LinkAnswer(unsigned flags) {
        b.resize(NLMSG_LENGTH(sizeof(ifinfomsg)));
        nlmsghdr h{};
        h.nlmsg_type = RTM_NEWLINK;
        std::memcpy(b.data(), &h, sizeof h);
        ifinfomsg i{};
        i.ifi_flags = flags;
        std::memcpy(b.data() + NLMSG_HDRLEN, &i, sizeof i);
    }
    // Appends an attribute padded with RTA_ALIGN; a nonzero claimed is written as rta_len in place
    // of the true length, to build an attribute that claims more than the message holds.
    LinkAnswer& attr(std::uint16_t type, const void* data, std::size_t n, std::size_t claimed = 0) {
        const std::size_t at = b.size();
        b.resize(at + RTA_ALIGN(RTA_LENGTH(n)));
        rtattr a{};
        a.rta_len = static_cast<unsigned short>(claimed ? claimed : RTA_LENGTH(n));
        a.rta_type = type;
        std::memcpy(&b[at], &a, sizeof a);
        if (n) std::memcpy(&b[at + RTA_LENGTH(0)], data, n);
        return *this;
    }
    HostLinkState parsed() {
        // nlmsg_len is the first four bytes of the header, set here to the final size.
        const auto len = static_cast<std::uint32_t>(b.size());
        std::memcpy(b.data(), &len, 4);
        HostLinkState s;
        qora::pkt::parseHostLinkAnswer(b.data(), b.size(), s);
        return s;
    }
};

}  // namespace

TEST(HostLink, ParsesTheKernelsLinkAnswer) {
    const std::uint32_t mtu = 9000;
    const std::uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x07}, carrier = 1;
    rtnl_link_stats64 s64{};
    s64.rx_packets = 0x1'0000'0005;
    s64.tx_bytes = 77;
    s64.rx_missed_errors = 3;
    s64.tx_window_errors = 4;
    rtnl_link_stats s32{};
    s32.rx_packets = 9;
    s32.collisions = 2;

    // Every attribute read; the 64-bit counters win over the 32-bit ones in either order.
    const HostLinkState all = LinkAnswer(IFF_UP)
                                  .attr(IFLA_STATS, &s32, sizeof s32)
                                  .attr(IFLA_MTU, &mtu, 4)
                                  .attr(IFLA_ADDRESS, mac, 6)
                                  .attr(IFLA_CARRIER, &carrier, 1)
                                  .attr(IFLA_STATS64, &s64, sizeof s64)
                                  .parsed();
    EXPECT_TRUE(all.exists && all.up && all.carrier);
    EXPECT_EQ(all.mtu, 9000u);
    EXPECT_EQ(std::memcmp(all.mac, mac, 6), 0);
    EXPECT_EQ(all.rxPackets, 0x1'0000'0005u);
    EXPECT_EQ(all.txBytes, 77u);
    EXPECT_EQ(all.rxMissed, 3u);
    EXPECT_EQ(all.txWindow, 4u);
    // Zero because the 64-bit block's collisions, left 0, override the 32-bit 2.
    EXPECT_EQ(all.collisions, 0u);

    // A kernel with only the 32-bit counters; down: no carrier, whatever the lower layer says.
    const HostLinkState old = LinkAnswer(0).attr(IFLA_CARRIER, &carrier, 1).attr(IFLA_STATS, &s32, sizeof s32).parsed();
    EXPECT_TRUE(old.exists);
    EXPECT_FALSE(old.up || old.carrier);
    EXPECT_EQ(old.rxPackets, 9u);
    // Without IFLA_STATS64 the 32-bit values are taken, collisions 2 included.
    EXPECT_EQ(old.collisions, 2u);

    // An address that is not six bytes is not taken; an attribute claiming more than the message
    // holds ends the reading, and what came before it stays.
    const std::uint8_t longAddress[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const HostLinkState bad = LinkAnswer(IFF_UP)
                                  .attr(IFLA_ADDRESS, longAddress, 8)
                                  .attr(IFLA_MTU, &mtu, 4)
                                  .attr(IFLA_STATS64, &s64, 8, 400)
                                  .parsed();
    // The 8-byte address is skipped but the MTU after it is read; STATS64 claims 400 bytes while
    // holding 8, so reading stops there and rxPackets stays 0.
    EXPECT_EQ(bad.mtu, 9000u);
    EXPECT_EQ(bad.mac[0], 0);
    EXPECT_EQ(bad.rxPackets, 0u);

    // Shorter than an interface record: nothing read.
    HostLinkState none;
    // NLMSG_HDRLEN + 4 bytes cannot hold an ifinfomsg, so exists stays false.
    const std::uint8_t shortMessage[NLMSG_HDRLEN + 4] = {};
    qora::pkt::parseHostLinkAnswer(shortMessage, sizeof shortMessage, none);
    EXPECT_FALSE(none.exists);
}
