// The echo test between two real processes on one wire segment: this process runs one
// side on the "default" machine, qoractl runs the other on "peer".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "adapter/AdapterName.h"
#include "adapter/driver/W32N.h"
#include "remote/NetTestQueueSink.h"
#include "remote/NetTestRuntime.h"
#include "remote/RemoteIds.h"
#include "sim/qorapkt/SimControls.h"
#include "sim/qorapkt/WireTaps.h"
#include "tests/qorapkt/PktFixture.h"
#include "tests/support/ShippedProfiles.h"
#include "tests/support/TempMachine.h"

extern char** environ;

// Allocations of a receive record's size can be made to fail: the one after the next
// g_recordAllocsLeft of them fails once (-1: none fails).
namespace {
std::atomic<int> g_recordAllocsLeft{-1};
bool receiveRecordSized(std::size_t n) {
    return n >= W32N_RECV_HEADER_SIZE + 1514 && n < W32N_RECV_HEADER_SIZE + 1514 + 128;
}
}  // namespace

void* operator new(std::size_t n) {
    if (receiveRecordSized(n) && g_recordAllocsLeft.load() >= 0 && g_recordAllocsLeft.fetch_sub(1) == 0)
        throw std::bad_alloc();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// The non-throwing form the runtime allocates with goes through the same allocator, so that
// what it allocates meets the deletes above.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

using namespace qora;
using namespace qora::nettest;
namespace note = qora::remote::note;

namespace {

using test::kDefaultGigabit;
using test::kDefaultMac;
using test::kPeerGigabit;
using test::kPeerMac;

// qoractl beside this program, on the peer machine, stdout into a file.
pid_t startPeerQoractl(const std::string& stateDir, const std::vector<std::string>& words, const std::string& outFile) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "QORA_MACHINE=", 13) && std::strncmp(*e, "QORA_STATE_DIR=", 15)) env.push_back(*e);
    env.push_back("QORA_MACHINE=peer");
    env.push_back("QORA_STATE_DIR=" + stateDir);
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/qoractl"};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

int waitExit(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<nlohmann::json> jsonLines(const std::string& path) {
    std::vector<nlohmann::json> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] == '{') out.push_back(nlohmann::json::parse(line));
    return out;
}

// The two machines share a private wire. With Scale > 1 their clocks run fast, so idle
// limits and discovery rounds pass quickly while frames still travel at host speed; the
// exchange itself runs at scale 1, where the client's last second of listening for late
// echoes is a real second even on a busy host.
template <int Scale>
class RuntimeFixture : public ::testing::Test {
protected:
    test::TempDir wire, peerState, scratch;
    test::ScopedEnv wireEnv{"QORA_WIRE_DIR", wire.path()};
    test::ScopedEnv scaleEnv{"QORA_TIME_SCALE", std::to_string(Scale)};
    test::TempMachine machine{"default"};
    QueueSink sink;
    std::vector<int> seen;

    StartParams params(const char* service, const std::uint8_t* mac) {
        StartParams p;
        p.serviceName = service;
        std::memcpy(p.localMac.data(), mac, 6);
        p.localIp = {192, 168, 10, 21};
        p.computerName = "QORA-XP1";
        p.sink = &sink;
        return p;
    }
    // Waits (host time) for a notification with this code; false on timeout.
    bool waitFor(int code, int hostMs, std::uint32_t* value = nullptr) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(hostMs);
        QueueSink::Note n;
        while (std::chrono::steady_clock::now() < end) {
            if (!sink.take(n, std::chrono::milliseconds(50))) continue;
            seen.push_back(n.first);
            if (n.first == code) {
                if (value) *value = n.second;
                return true;
            }
        }
        return false;
    }
    void TearDown() override {
        NetTestContext::client().teardown();
        NetTestContext::server().teardown();
    }
};

using NetTestExchange = RuntimeFixture<1>;
using NetTestRuntime = RuntimeFixture<10>;

// Frames the segment carries besides the test: sent from the machine's second adapter.
struct Injector {
    W32N_HANDLE h = W32N_OpenAdapterA(AdapterOpenName("{6A3B0F21-7C41-4E55-9B1D-2F8C0A1E1002}").c_str());
    ~Injector() { W32N_CloseAdapter(h); }
    void send(const std::uint8_t* dst, std::vector<std::uint8_t> f) {
        std::memcpy(f.data(), dst, 6);
        const std::uint8_t src[6] = {0x00, 0x1F, 0x3D, 0x10, 0x02, 0x02};
        std::memcpy(f.data() + 6, src, 6);
        std::uint32_t sent = 0;
        W32N_OVERLAPPED ov{};
        ASSERT_EQ(W32N_PacketSend(h, f.data(), static_cast<std::uint32_t>(f.size()), &sent, &ov), 1);
    }
};

std::vector<std::uint8_t> testTypeFrame(std::size_t length, char tagDigit, std::uint16_t testId) {
    std::vector<std::uint8_t> f(length, 0x5A);
    f[12] = 0x50, f[13] = 0x47;
    if (length >= 26) {
        std::memcpy(f.data() + 14, "ZEBNICPG0", 9);
        f[23] = static_cast<std::uint8_t>(tagDigit);
        f[24] = static_cast<std::uint8_t>(testId), f[25] = static_cast<std::uint8_t>(testId >> 8);
    }
    return f;
}

TEST_F(NetTestExchange, ClientAndServerExchangeCleanlyWhileGarbageIsIgnoredAndCounted) {
    const std::string out = scratch.path() + "/server.json";
    pid_t server =
        startPeerQoractl(peerState.path(), {"nettest", "server", kPeerGigabit, "--seconds", "30", "--json"}, out);
    ASSERT_GT(server, 0);
    NetTestContext& client = NetTestContext::client();
    ASSERT_TRUE(client.start(params(kDefaultGigabit, kDefaultMac)));
    EXPECT_FALSE(client.start(params(kDefaultGigabit, kDefaultMac))) << "a second Connect starts nothing";
    ASSERT_TRUE(waitFor(note::ClientConnected, 10000));
    std::array<std::uint8_t, kDetailsLength> details{};
    ASSERT_TRUE(client.takeDetails(details));
    const PeerDetails peer = detailsFromReply(details.data());
    EXPECT_EQ(peer.mac, "00:1F:3D:20:01:01");
    EXPECT_EQ(peer.name, "QORA-XP2");

    {
        Injector inject;
        const std::uint64_t malformedBefore = QORAPKT_MalformedDropped();
        inject.send(kDefaultMac, testTypeFrame(200, '7', 255));   // unknown tag
        inject.send(kDefaultMac, testTypeFrame(1514, '5', 254));  // an echo of another test
        inject.send(kDefaultMac, testTypeFrame(20, '5', 255));    // too short for a test id
        inject.send(kPeerMac, testTypeFrame(20, '4', 255));       // too short to echo
        // A datagram far over any frame size, straight onto the segment.
        const std::int32_t tap = QORAPKT_TapOpen("lab");
        std::vector<std::uint8_t> huge(4000, 0xEE);
        EXPECT_EQ(QORAPKT_TapSendRaw(tap, huge.data(), static_cast<std::uint32_t>(huge.size())), 1);
        QORAPKT_TapClose(tap);
        // Let the exchange run on for two (platform) seconds of counters, and on until it has
        // made some way: a loaded machine (the thread checker's) sends fewer in that time.
        std::uint32_t dummy;
        (void)waitFor(-1, 200, &dummy);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (client.clientCounters().sent <= 100 && std::chrono::steady_clock::now() < until)
            (void)waitFor(-1, 50, &dummy);
        EXPECT_GT(QORAPKT_MalformedDropped(), malformedBefore);
    }
    client.requestStop();
    ASSERT_TRUE(waitFor(note::ClientFinished, 10000));
    client.teardown();

    const ClientCounters c = client.clientCounters();
    EXPECT_GT(c.sent, 100u);
    EXPECT_EQ(c.back, c.sent) << "no loss";
    EXPECT_EQ(c.errors, 0u) << "no corruption";
    EXPECT_EQ(client.stats().framesIgnored, 3u);
    EXPECT_EQ(client.roundTripsUs().size(), c.back);
    const std::set<int> codes(seen.begin(), seen.end());
    for (int code : {note::ClientSearching, note::ClientSent, note::ClientBack, note::ClientErrors})
        EXPECT_TRUE(codes.count(code)) << code;

    kill(server, SIGTERM);
    EXPECT_EQ(waitExit(server), 0);
    const auto lines = jsonLines(out);
    ASSERT_FALSE(lines.empty());
    std::set<std::string> events;
    for (const auto& j : lines) events.insert(j["event"].get<std::string>());
    EXPECT_TRUE(events.count("connected") && events.count("client-stopped")) << lines.size();
    EXPECT_EQ(lines.back()["echoes"], c.sent);
    EXPECT_EQ(lines.back()["ignored"], 1);
}

// Echoes that come back twice are no success: the client counts each frame back once, by its
// sequence, reports the duplicates and fails. Here a tap on the segment sends a second copy of
// the first echoes it sees (from the server's adapter, as a faulty switch or link flap would).
TEST_F(NetTestExchange, DuplicatedEchoesAreCountedApartAndFailTheClient) {
    const char* serverService = "{6A3B0F21-7C41-4E55-9B1D-2F8C0A1E1002}";
    const std::uint8_t serverMac[6] = {0x00, 0x1F, 0x3D, 0x10, 0x02, 0x02};
    NetTestContext& server = NetTestContext::server();
    StartParams p = params(serverService, serverMac);
    ASSERT_TRUE(server.start(p));
    std::atomic<bool> done{false};
    std::atomic<int> injected{0};
    std::thread duplicator([&] {
        const std::int32_t tap = QORAPKT_TapOpen("lab");
        Injector inject;
        std::set<std::uint32_t> copied;
        std::uint8_t f[2048];
        while (!done.load()) {
            const std::int32_t n = QORAPKT_TapRead(tap, f, sizeof f, 50);
            if (n < 30 || f[12] != 0x50 || f[13] != 0x47 || f[23] != '5' || copied.size() >= 200) continue;
            std::uint32_t seq;
            std::memcpy(&seq, f + 26, 4);
            if (!copied.insert(seq).second) continue;  // the copy itself, seen on the tap
            inject.send(f, std::vector<std::uint8_t>(f, f + n));
            injected.fetch_add(1);
        }
        QORAPKT_TapClose(tap);
    });
    const std::string out = scratch.path() + "/client.json";
    pid_t client =
        startPeerQoractl(peerState.path(), {"nettest", "client", kPeerGigabit, "--seconds", "2", "--json"}, out);
    ASSERT_GT(client, 0);
    const int code = waitExit(client);
    done.store(true);
    duplicator.join();
    server.requestStop();
    (void)waitFor(-1, 1500);
    server.teardown();

    const auto lines = jsonLines(out);
    ASSERT_FALSE(lines.empty());
    const nlohmann::json& summary = lines.back();
    ASSERT_EQ(summary["event"], "summary") << summary.dump();
    EXPECT_GT(injected.load(), 0);
    EXPECT_GT(summary["duplicates"].get<int>(), 0) << summary.dump();
    EXPECT_LE(summary["duplicates"].get<int>(), injected.load()) << summary.dump();
    EXPECT_LE(summary["back"].get<std::uint32_t>(), summary["sent"].get<std::uint32_t>()) << summary.dump();
    EXPECT_EQ(summary["lost"].get<std::uint32_t>(),
              summary["sent"].get<std::uint32_t>() - summary["back"].get<std::uint32_t>());
    EXPECT_TRUE(summary.contains("out_of_order")) << summary.dump();
    EXPECT_EQ(code, 1) << "duplicates fail the test\n" << summary.dump();
    bool countersShowDuplicates = false;
    for (const auto& j : lines)
        if (j["event"] == "counters") countersShowDuplicates |= j["counters"].contains("duplicate_packets");
    EXPECT_TRUE(countersShowDuplicates);
}

TEST_F(NetTestRuntime, ServerDropsAVanishedClientAndWaitsForTheNext) {
    NetTestContext& server = NetTestContext::server();
    ASSERT_TRUE(server.start(params(kDefaultGigabit, kDefaultMac)));
    ASSERT_TRUE(waitFor(note::Status, 5000));
    const std::string out = scratch.path() + "/client.json";
    pid_t client = startPeerQoractl(peerState.path(), {"nettest", "client", kPeerGigabit, "--json"}, out);
    ASSERT_GT(client, 0);
    ASSERT_TRUE(waitFor(note::ServerClientConnected, 10000));
    std::array<std::uint8_t, kDetailsLength> details{};
    ASSERT_TRUE(server.takeDetails(details));
    EXPECT_EQ(detailsFromDiscovery(details.data()).name, "QORA-XP2");
    // The client vanishes without a stop frame: dropped after the idle limit (5 platform s).
    while (server.serverCounters().echoes < 50) ASSERT_TRUE(server.running());
    kill(client, SIGKILL);
    waitExit(client);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor(note::ServerClientLost, 3000));
    const double hostS = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GT(hostS, 0.3);  // about 5 s at ten times speed
    std::uint32_t status = 0;
    ASSERT_TRUE(waitFor(note::Status, 1000, &status));
    EXPECT_EQ(status, note::StatusWaiting);
    EXPECT_EQ(server.protocolState(), Waiting);
    EXPECT_GE(server.serverCounters().echoes, 50u) << "kept";

    server.requestStop();
    std::uint32_t echoes = 0;
    ASSERT_TRUE(waitFor(note::ServerEchoes, 5000, &echoes));
    EXPECT_EQ(echoes, server.serverCounters().echoes);
    ASSERT_TRUE(waitFor(note::ServerFinished, 5000));
}

TEST_F(NetTestRuntime, ClientWithoutServerGivesUpAfterThirtyDiscoveries) {
    // On the wire: thirty discoveries, then a stop frame to the (never learned) server. The
    // tap is read while the test runs: a segment socket queues only a few datagrams.
    // Opened before the client starts, so that its first discovery cannot go by unseen.
    std::atomic<bool> done{false};
    int discoveries = 0, stops = 0;
    const std::int32_t tap = QORAPKT_TapOpen("lab");
    std::thread reader([&] {
        std::uint8_t f[2048];
        while (!done.load()) {
            const std::int32_t n = QORAPKT_TapRead(tap, f, sizeof f, 100);
            if (n >= 26 && f[12] == 0x08 && f[13] == 0x06 && f[23] == '1') ++discoveries;
            if (n >= 26 && f[12] == 0x50 && f[23] == '3') ++stops;
        }
        QORAPKT_TapClose(tap);
    });
    NetTestContext& client = NetTestContext::client();
    ASSERT_TRUE(client.start(params(kDefaultGigabit, kDefaultMac)));
    ASSERT_TRUE(waitFor(note::ClientNoServer, 10000));
    EXPECT_EQ(client.protocolState(), Idle);
    ASSERT_TRUE(waitFor(note::ClientFinished, 5000));
    client.teardown();
    EXPECT_FALSE(client.running());
    done.store(true);
    reader.join();
    EXPECT_EQ(discoveries, 30);
    EXPECT_EQ(stops, 1);
}

TEST_F(NetTestRuntime, TeardownFromEveryStateLeavesTheSideReusable) {
    NetTestContext& client = NetTestContext::client();
    NetTestContext& server = NetTestContext::server();
    // Owner gone while searching / while waiting: torn down at once, without a stop first.
    ASSERT_TRUE(client.start(params(kDefaultGigabit, kDefaultMac)));
    ASSERT_TRUE(server.start(params("{6A3B0F21-7C41-4E55-9B1D-2F8C0A1E1002}", kDefaultMac)));
    client.teardown();
    server.teardown();
    EXPECT_FALSE(client.running());
    EXPECT_FALSE(server.running());
    // An adapter that cannot be opened: nothing starts, nothing stays marked running.
    EXPECT_FALSE(client.start(params("{NO-SUCH-ADAPTER}", kDefaultMac)));
    EXPECT_FALSE(client.running());
    // And both start again afterwards, finding each other in one process.
    StartParams s = params("{6A3B0F21-7C41-4E55-9B1D-2F8C0A1E1002}", kDefaultMac);
    s.localMac = {0x00, 0x1F, 0x3D, 0x10, 0x02, 0x02};
    ASSERT_TRUE(server.start(s));
    ASSERT_TRUE(client.start(params(kDefaultGigabit, kDefaultMac)));
    ASSERT_TRUE(waitFor(note::ClientConnected, 10000));
    client.releaseDetails();
    server.releaseDetails();
    while (client.clientCounters().back < 20) ASSERT_TRUE(client.running());
    // Connected: owner gone on both sides at once.
    client.teardown();
    server.teardown();
    EXPECT_FALSE(client.running());
    EXPECT_FALSE(server.running());
}

// A side whose receive records cannot all be had could receive nothing: it has not started.
// start says so, undoes everything (the records had so far included), and the failed start
// leaves no trace: no frame on the wire, no notification; the side starts again afterwards.
TEST_F(NetTestRuntime, StartFailsWhenTheReceiveRecordsCannotBeAllocated) {
    std::atomic<bool> done{false};
    std::atomic<int> frames{0};
    const std::int32_t tap = QORAPKT_TapOpen("lab");  // before any start: nothing goes by unseen
    std::thread reader([&] {
        std::uint8_t f[2048];
        while (!done.load())
            if (QORAPKT_TapRead(tap, f, sizeof f, 50) >= 14 && std::memcmp(f + 6, kDefaultMac, 6) == 0) ++frames;
        QORAPKT_TapClose(tap);
    });
    for (Side side : {Side::Client, Side::Server}) {
        NetTestContext& ctx = side == Side::Client ? NetTestContext::client() : NetTestContext::server();
        g_recordAllocsLeft.store(1000);
        EXPECT_FALSE(ctx.start(params(kDefaultGigabit, kDefaultMac)));
        g_recordAllocsLeft.store(-1);
        EXPECT_FALSE(ctx.running());
        EXPECT_FALSE(waitFor(-1, 300)) << "a notification after a failed start";
        EXPECT_TRUE(seen.empty());
    }
    done.store(true);
    reader.join();
    EXPECT_EQ(frames.load(), 0);
    NetTestContext& client = NetTestContext::client();
    ASSERT_TRUE(client.start(params(kDefaultGigabit, kDefaultMac)));
    EXPECT_TRUE(waitFor(note::ClientSearching, 5000));
    client.teardown();
}

TEST_F(NetTestRuntime, LinkDownMidTestCostsFramesTheClientCountsWhileTheServerDropsItsClient) {
    // Both sides in this process on two adapters of one segment; the server's own notifications
    // go to a sink of their own (the two sides' codes overlap).
    const char* serverService = "{6A3B0F21-7C41-4E55-9B1D-2F8C0A1E1002}";
    QueueSink serverSink;
    auto serverNote = [&](int code, int hostMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(hostMs);
        QueueSink::Note n;
        while (std::chrono::steady_clock::now() < end)
            if (serverSink.take(n, std::chrono::milliseconds(50)) && n.first == code) return true;
        return false;
    };
    NetTestContext& client = NetTestContext::client();
    NetTestContext& server = NetTestContext::server();
    StartParams s = params(serverService, kDefaultMac);
    s.localMac = {0x00, 0x1F, 0x3D, 0x10, 0x02, 0x02};
    s.sink = &serverSink;
    ASSERT_TRUE(server.start(s));
    ASSERT_TRUE(client.start(params(kDefaultGigabit, kDefaultMac)));
    ASSERT_TRUE(waitFor(note::ClientConnected, 10000));
    client.releaseDetails();
    server.releaseDetails();
    while (client.clientCounters().back < 20) ASSERT_TRUE(client.running());

    pkt::AdapterEntry adapter;
    ASSERT_TRUE(pkt::findSimAdapter(serverService, adapter));
    pkt::prepareLink(adapter, "down")();
    // Every frame sent from here on meets a dead link. Those already sent may still be echoed:
    // under load more than one can be in flight, as the client sends again after a second
    // (a tenth of a second here) without an echo.
    const std::uint32_t sentAtDown = client.clientCounters().sent;
    // Silence: the server drops its client after the idle limit and waits for the next; the
    // client goes on sending one frame a second into the dead link.
    ASSERT_TRUE(serverNote(note::ServerClientLost, 3000));
    ASSERT_TRUE(serverNote(note::Status, 1000));
    EXPECT_EQ(server.protocolState(), Waiting);
    EXPECT_LE(server.serverCounters().echoes, sentAtDown) << "a frame sent after the link went down was echoed";
    const ClientCounters during = client.clientCounters();
    EXPECT_GE(during.sent - during.back, 2u) << "one frame a second goes unanswered";
    EXPECT_EQ(client.protocolState(), Connected);

    // Back up, the frames reach a server that no longer knows the client: still no echo, and
    // both sides stop cleanly with the losses counted.
    pkt::prepareLink(adapter, "up")();
    client.requestStop();
    ASSERT_TRUE(waitFor(note::ClientFinished, 5000));
    client.teardown();
    const ClientCounters c = client.clientCounters();
    EXPECT_GT(c.sent, c.back);
    EXPECT_EQ(c.errors, 0u);
    server.requestStop();
    ASSERT_TRUE(serverNote(note::ServerFinished, 5000));
    server.teardown();
    EXPECT_FALSE(client.running());
    EXPECT_FALSE(server.running());
}

}  // namespace
