// The echo test's frames on the wire and both sides' protocol steps, without threads.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "remote/NetTestProtocol.h"
#include "tests/remote/HexBytes.h"

using namespace qora::nettest;
using qora::test::hexBytes;
using qora::test::zeros;

namespace {

Identity identity(std::uint8_t last, const char* name, std::array<std::uint8_t, 4> ip) {
    Identity id;
    id.mac = {0x00, 0x1F, 0x3D, 0x10, 0x01, last};
    id.ip = ip;
    id.setName(name);
    return id;
}

const Identity kClient = identity(0x01, "QORA-XP1", {192, 168, 10, 21});
const Identity kServer = identity(0x02, "QORA-XP2", {192, 168, 10, 22});

// A frame built into a buffer of its own, cut to the length the builder returns.
template <class Build>
std::vector<std::uint8_t> built(Build build) {
    std::vector<std::uint8_t> f(kMaxFrame);
    f.resize(build(f.data()));
    return f;
}

TEST(NetTestFrames, ControlFramesByteForByte) {
    const std::string tagHex = "5A45424E49435047303";  // "ZEBNICPG0", then the digit's low half
    const std::string name1 = "514F52412D585031" + zeros(8), name2 = "514F52412D585032" + zeros(8);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> frame;
        std::string hex;
    } cases[] = {
        {"discovery", built([](std::uint8_t* o) { return buildDiscovery(o, kClient, kClientFrameSize); }),
         "FFFFFFFFFFFF 001F3D100101 0806 " + tagHex + "1 FF00 001F3D100101 C0A80A15 EA05 " + name1 + zeros(112)},
        {"reply", built([](std::uint8_t* o) { return buildReply(o, kServer, kClient.mac); }),
         "001F3D100101 001F3D100102 5047 " + tagHex + "2 FF00 001F3D100102 C0A80A16 " + name2 + zeros(112)},
        {"stop", built([](std::uint8_t* o) { return buildStop(o, kClient, kServer.mac); }),
         "001F3D100102 001F3D100101 5047 " + tagHex + "3 FF00" + zeros(34)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.frame, hexBytes(c.hex)) << c.what;
    EXPECT_EQ(cases[0].frame.size(), kDiscoveryLength);
    EXPECT_EQ(cases[1].frame.size(), kReplyLength);

    // What the panels show of the peer: names at 38 (discovery) and 36 (reply), colons in the address.
    const PeerDetails client = detailsFromDiscovery(cases[0].frame.data() + kDetailsOffset);
    const PeerDetails server = detailsFromReply(cases[1].frame.data() + kDetailsOffset);
    EXPECT_EQ(client.name + " " + client.mac + " " + client.ip, "QORA-XP1 00:1F:3D:10:01:01 192:168:10:21");
    EXPECT_EQ(server.name + " " + server.mac + " " + server.ip, "QORA-XP2 00:1F:3D:10:01:02 192:168:10:22");
}

TEST(NetTestFrames, TestFramePayloadFollowsTheSequencesLowByte) {
    std::vector<std::uint8_t> a(kMaxFrame), b(kMaxFrame);
    ASSERT_EQ(buildTestFrame(a.data(), kClient, kServer.mac, 256, kClientFrameSize), 1514u);
    buildTestFrame(b.data(), kClient, kServer.mac, 0, kClientFrameSize);
    EXPECT_EQ(std::vector<std::uint8_t>(a.begin(), a.begin() + 26),
              hexBytes("001F3D100102 001F3D100101 5047 5A45424E49435047 3034 FF00"));
    EXPECT_EQ(sequenceOf(a.data()), 256u);
    EXPECT_EQ(a[26], 0x00);
    EXPECT_EQ(a[27], 0x01);  // little-endian
    EXPECT_TRUE(std::equal(a.begin() + 30, a.end(), b.begin() + 30));
    buildTestFrame(b.data(), kClient, kServer.mac, 7, kClientFrameSize);
    EXPECT_EQ(b[30], 7);
    EXPECT_EQ(b[1513], static_cast<std::uint8_t>((7 + 1483) % 256));
    EXPECT_TRUE(payloadIntact(b.data(), 1514));
}

TEST(NetTestFrames, EchoSwapsAddressesAndKeepsTheRest) {
    std::vector<std::uint8_t> in(kMaxFrame), out(kMaxFrame);
    buildTestFrame(in.data(), kClient, kServer.mac, 42, kClientFrameSize);
    ASSERT_EQ(buildEcho(out.data(), in.data(), 1514, kServer.mac), 1514u);
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 24),
              hexBytes("001F3D100101 001F3D100102 5047 5A45424E49435047 3035"));
    EXPECT_TRUE(std::equal(in.begin() + 24, in.end(), out.begin() + 24));
    // Built in place, from the receive buffer itself.
    std::vector<std::uint8_t> same = in;
    buildEcho(same.data(), same.data(), 1514, kServer.mac);
    EXPECT_EQ(same, out);
}

struct Pair {
    ClientProtocol client{kClient};
    ServerProtocol server{kServer};
    std::vector<std::uint8_t> buf = std::vector<std::uint8_t>(kMaxFrame);

    // Discovery, reply: both connected.
    void connect() {
        server.listen();
        std::vector<std::uint8_t> d(kMaxFrame), r(kReplyLength);
        const std::size_t dl = client.start(d.data());
        std::size_t rl = 0;
        ASSERT_EQ(server.onFrame(d.data(), dl, r.data(), &rl), ServerProtocol::Step::Connected);
        ASSERT_EQ(client.onFrame(r.data(), rl), ClientProtocol::Step::Connected);
    }
    // One test frame through the server and back; mutate may spoil the echo on the way.
    ClientProtocol::Step roundTrip(void (*mutate)(std::vector<std::uint8_t>&) = nullptr, bool* corrupt = nullptr) {
        std::vector<std::uint8_t> t(kMaxFrame), e(kMaxFrame);
        const std::size_t tl = client.nextTestFrame(t.data());
        EXPECT_EQ(server.onFrame(t.data(), tl), ServerProtocol::Step::Echo);
        e.resize(server.echoFor(e.data(), t.data(), tl));
        if (mutate) mutate(e);
        return client.onFrame(e.data(), e.size(), corrupt);
    }
};

TEST(NetTestProtocol, ClientCountsEchoesAndCorruption) {
    Pair p;
    p.connect();
    EXPECT_EQ(p.client.serverMac(), kServer.mac);
    bool corrupt = true;
    EXPECT_EQ(p.roundTrip(nullptr, &corrupt), ClientProtocol::Step::Echo);
    EXPECT_FALSE(corrupt);
    EXPECT_EQ(p.roundTrip([](std::vector<std::uint8_t>& e) { e[700] ^= 1; }, &corrupt), ClientProtocol::Step::Echo);
    EXPECT_TRUE(corrupt);
    EXPECT_EQ(p.roundTrip([](std::vector<std::uint8_t>& e) { e.resize(600); }, &corrupt), ClientProtocol::Step::Echo);
    EXPECT_TRUE(corrupt);  // cut short: back, but wrong
    EXPECT_EQ(p.roundTrip([](std::vector<std::uint8_t>& e) { e[11] = 0x77; }), ClientProtocol::Step::Ignored);
    const ClientCounters c = p.client.counters();
    EXPECT_EQ(c.sequence, 4u);
    EXPECT_EQ(c.sent, 4u);
    EXPECT_EQ(c.back, 3u);
    EXPECT_EQ(c.errors, 2u);
    EXPECT_EQ(p.client.ignored(), 1u);
    p.client.nextTestFrame(p.buf.data());
    p.client.sendRefused();
    EXPECT_EQ(p.client.counters().sent, 4u);
    EXPECT_EQ(p.client.counters().sequence, 4u);
}

// Each test frame counts back once, by its sequence, whatever order and how often its echoes
// arrive; lost is what never came back.
TEST(NetTestProtocol, ClientCountsEachFrameBackOnceByItsSequence) {
    Pair p;
    p.connect();
    // Frames 1-6 sent; the server's echoes are held and delivered in the order of the table.
    std::vector<std::vector<std::uint8_t>> echoes(7);
    for (int seq = 1; seq <= 6; ++seq) {
        std::vector<std::uint8_t> t(kMaxFrame), e(kMaxFrame);
        const std::size_t tl = p.client.nextTestFrame(t.data());
        e.resize(p.server.echoFor(e.data(), t.data(), tl));
        echoes[static_cast<std::size_t>(seq)] = e;
    }
    const struct {
        int seq;
        ClientProtocol::Step step;
    } arrivals[] = {
        {1, ClientProtocol::Step::Echo},      {1, ClientProtocol::Step::Uncounted},  // a duplicate
        {3, ClientProtocol::Step::Echo},      {2, ClientProtocol::Step::Echo},       // 2 out of order
        {3, ClientProtocol::Step::Uncounted}, {2, ClientProtocol::Step::Uncounted},  // late duplicates
        {6, ClientProtocol::Step::Echo},      {5, ClientProtocol::Step::Echo},       // 4 never comes
    };
    for (const auto& a : arrivals) {
        const auto& e = echoes[static_cast<std::size_t>(a.seq)];
        EXPECT_EQ(p.client.onFrame(e.data(), e.size()), a.step) << a.seq;
    }
    ClientCounters c = p.client.counters();
    EXPECT_EQ(c.sent, 6u);
    EXPECT_EQ(c.back, 5u);
    EXPECT_EQ(c.lost(), 1u);
    EXPECT_EQ(c.duplicates, 3u);
    EXPECT_EQ(c.outOfOrder, 2u);
    EXPECT_EQ(c.errors, 0u);

    // Far more frames later, the window has moved on: an echo of frame 4 is too late to tell
    // from a duplicate and is not counted back; a new connection starts every count afresh.
    for (std::uint32_t i = 0; i < ClientProtocol::kSeenWindow + 10; ++i)
        ASSERT_EQ(p.roundTrip(), ClientProtocol::Step::Echo);
    std::vector<std::uint8_t> t4(kMaxFrame), e4(kMaxFrame);
    const std::size_t t4l = buildTestFrame(t4.data(), kClient, kServer.mac, 4, kClientFrameSize);
    e4.resize(p.server.echoFor(e4.data(), t4.data(), t4l));
    EXPECT_EQ(p.client.onFrame(e4.data(), e4.size()), ClientProtocol::Step::Uncounted);
    c = p.client.counters();
    EXPECT_EQ(c.lost(), 1u);
    EXPECT_EQ(c.outOfOrder, 3u);
    EXPECT_EQ(c.duplicates, 3u);
    // An echo whose sequence this run cannot have sent (0, or above the last one sent) came
    // back damaged: it is back and an error, every time, and neither a duplicate nor late.
    const std::uint32_t next = c.sequence + 1;
    for (std::uint32_t seq : {next, 0u, next}) {
        std::vector<std::uint8_t> t(kMaxFrame), e(kMaxFrame);
        const std::size_t tl = buildTestFrame(t.data(), kClient, kServer.mac, seq, kClientFrameSize);
        e.resize(p.server.echoFor(e.data(), t.data(), tl));
        bool corrupt = false;
        EXPECT_EQ(p.client.onFrame(e.data(), e.size(), &corrupt), ClientProtocol::Step::Echo) << seq;
        EXPECT_TRUE(corrupt) << seq;
    }
    const ClientCounters after = p.client.counters();
    EXPECT_EQ(after.back, c.back + 3);
    EXPECT_EQ(after.errors, c.errors + 3);
    EXPECT_EQ(after.duplicates, c.duplicates);
    EXPECT_EQ(after.outOfOrder, c.outOfOrder);
    // The frame with that sequence, once sent, is counted in its own right.
    EXPECT_EQ(p.roundTrip(), ClientProtocol::Step::Echo);
    EXPECT_EQ(p.client.counters().back, after.back + 1);
    EXPECT_EQ(p.client.counters().duplicates, c.duplicates);
    p.client.setIdle();
    p.connect();
    c = p.client.counters();
    EXPECT_EQ(c.sent + c.back + c.duplicates + c.outOfOrder, 0u);
    EXPECT_EQ(p.roundTrip(), ClientProtocol::Step::Echo) << "sequence 1 again, in a new run";
}

TEST(NetTestProtocol, ClientGivesUpAfterThirtyDiscoveries) {
    ClientProtocol c(kClient);
    std::vector<std::uint8_t> d(kMaxFrame);
    c.start(d.data());
    int sent = 1;
    while (!c.searchExhausted() && c.searchAgain(d.data())) ++sent;
    EXPECT_EQ(sent, 30);
    EXPECT_EQ(c.searchAgain(d.data()), 0u);
}

TEST(NetTestProtocol, GarbageIsIgnoredAndCountedOnBothSides) {
    Pair p;
    p.connect();
    std::vector<std::uint8_t> echo(kMaxFrame), test(kMaxFrame);
    p.client.nextTestFrame(test.data());
    p.server.echoFor(echo.data(), test.data(), 1514);
    struct Case {
        const char* what;
        std::size_t offset;  // byte to spoil (or the length to cut to)
        bool cut;
    } cases[] = {
        {"wrong tag", 23, false}, {"no tag", 14, false}, {"wrong test id", 24, false},
        {"short", 20, true},      {"tiny", 13, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> bad = echo;
        if (c.cut)
            bad.resize(c.offset);
        else
            bad[c.offset] ^= 0x40;
        const std::uint32_t before = p.client.ignored();
        EXPECT_EQ(p.client.onFrame(bad.data(), bad.size()), ClientProtocol::Step::Ignored);
        EXPECT_EQ(p.client.ignored(), before + 1);
    }
    // The server echoes any test-type frame of a connected client's segment, but not a
    // frame too short to carry the test id, nor a discovery while it serves a client.
    std::vector<std::uint8_t> shortFrame(test.begin(), test.begin() + 20), d(kMaxFrame);
    EXPECT_EQ(p.server.onFrame(shortFrame.data(), shortFrame.size()), ServerProtocol::Step::Ignored);
    ClientProtocol other(identity(0x09, "OTHER", {1, 2, 3, 4}));
    const std::size_t dl = other.start(d.data());
    EXPECT_EQ(p.server.onFrame(d.data(), dl), ServerProtocol::Step::Ignored);
    EXPECT_EQ(p.server.ignored(), 2u);
    EXPECT_EQ(p.client.counters().back, 0u);
}

TEST(NetTestProtocol, ServerServesOneClientUntilItStopsOrFallsSilent) {
    Pair p;
    p.connect();
    ASSERT_EQ(p.roundTrip(), ClientProtocol::Step::Echo);
    p.server.echoSent();

    // A test-type frame from another machine is echoed back to that machine.
    const Identity stranger = identity(0x09, "OTHER", {1, 2, 3, 4});
    std::vector<std::uint8_t> f(kMaxFrame), e(kMaxFrame);
    const std::size_t fl = buildTestFrame(f.data(), stranger, kServer.mac, 5, 200);
    EXPECT_EQ(p.server.onFrame(f.data(), fl), ServerProtocol::Step::Echo);
    p.server.echoFor(e.data(), f.data(), fl);
    EXPECT_TRUE(std::equal(e.begin(), e.begin() + 6, stranger.mac.begin()));

    // Its stop frame is only echoed; the client's own stop ends the session.
    const std::size_t sl = buildStop(f.data(), stranger, kServer.mac);
    EXPECT_EQ(p.server.onFrame(f.data(), sl), ServerProtocol::Step::Echo);
    std::vector<std::uint8_t> stop(kStopLength);
    p.client.stopFrame(stop.data());
    EXPECT_EQ(p.server.onFrame(stop.data(), stop.size()), ServerProtocol::Step::ClientStopped);
    EXPECT_EQ(p.server.state(), Waiting);
    EXPECT_EQ(p.server.counters().echoes, 1u);  // kept

    // Reconnected, then silent: dropped on the fifth idle second, not before.
    ClientProtocol again(kClient);
    std::vector<std::uint8_t> d(kMaxFrame);
    const std::size_t dl = again.start(d.data());
    ASSERT_EQ(p.server.onFrame(d.data(), dl), ServerProtocol::Step::Connected);
    EXPECT_EQ(p.server.counters().echoes, 0u);
    p.server.echoSent();
    EXPECT_FALSE(p.server.idleSecond());  // the count moved
    for (int i = 1; i < ServerProtocol::kIdleLimitSeconds; ++i) EXPECT_FALSE(p.server.idleSecond()) << i;
    EXPECT_TRUE(p.server.idleSecond());
    EXPECT_EQ(p.server.state(), Waiting);
    EXPECT_EQ(p.server.counters().echoes, 1u);
}

}  // namespace
