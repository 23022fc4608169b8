// Adapter access speed: one 32-bit query through the session, a page refresh of 60
// queries, the adapter enumeration on the default machine, and a two-process round trip of
// a full-size frame through the packet driver beside a bare datagram ping-pong (its floor),
// and one in-process cycle of the loopback self-test.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "adapter/AdapterChannel.h"
#include "adapter/AdapterSession.h"
#include "adapter/EnumerateAdapters.h"
#include "adapter/NicRecord.h"
#include "adapter/PacketFilters.h"
#include "adapter/driver/Ndis.h"
#include "adapter/driver/W32N.h"
#include "bench/DatagramFloor.h"
#include "diagnostics/LoopbackTest.h"
#include "diagnostics/RegisterAccess.h"
#include "platform/Sync.h"
#include "shell/osinfo/OSInfo.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ShippedProfiles.h"
#include "tests/support/TempMachine.h"

using namespace qora;

namespace {

using test::kDefaultGigabit;
using test::kDefaultMac;
using test::kPeerMac;

// One machine and wire folder for the whole run.
struct Setup {
    test::TempDir wire, peerState, scratch;
    std::unique_ptr<test::TempMachine> machine;
    Setup() {
        ::setenv("QORA_WIRE_DIR", wire.path().c_str(), 1);
        machine = std::make_unique<test::TempMachine>("default");
    }
};
Setup& setup() {
    static Setup s;
    return s;
}

// Median and 90th percentile of timed samples, as counters named prefix + "median_us" and
// prefix + "p90_us"; returns the median.
double reportPercentiles(benchmark::State& state, std::vector<double>& us, const std::string& prefix = {}) {
    if (us.empty()) return 0;
    std::sort(us.begin(), us.end());
    state.counters[prefix + "median_us"] = us[us.size() / 2];
    state.counters[prefix + "p90_us"] = us[us.size() * 9 / 10];
    return us[us.size() / 2];
}

// A session record for the default machine's gigabit adapter.
NicRecord gigabitRecord() {
    NicRecord rec;
    rec.kind = NicRecord::KindAdapter;
    NicRecord::setText(rec.serviceName, kDefaultGigabit);
    return rec;
}

void BM_SessionQueryDword(benchmark::State& state) {
    setup();
    NicRecord rec = gigabitRecord();
    if (!AdapterSession::Open(rec)) return state.SkipWithError("cannot open the adapter");
    std::uint32_t v = 0;
    for (auto _ : state) {
        AdapterSession::QueryDword(ndis::OID_GEN_MEDIA_CONNECT_STATUS, v);
        benchmark::DoNotOptimize(v);
    }
    AdapterSession::Close(rec);
}
BENCHMARK(BM_SessionQueryDword);

// What the statistics tabs read each second: 60 requests of mixed widths.
void BM_RefreshSixtyQueries(benchmark::State& state) {
    setup();
    NicRecord rec = gigabitRecord();
    if (!AdapterSession::Open(rec)) return state.SkipWithError("cannot open the adapter");
    std::vector<std::uint32_t> oids;
    for (std::uint32_t o = 0x00020101; o <= 0x00020105; ++o) oids.push_back(o);
    for (std::uint32_t o = 0x00020201; o <= 0x0002020E; ++o) oids.push_back(o);
    for (std::uint32_t o = 0xFF1F3D32; oids.size() < 60; ++o) oids.push_back(o);
    std::vector<double> us;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (std::uint32_t oid : oids) {
            std::uint64_t v = 0;
            std::uint32_t needed = 0;
            AdapterSession::Query(oid, &v, (oid & 0xFFFFFF00) == 0x00020200 ? 8 : 4, needed);
            benchmark::DoNotOptimize(v);
        }
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    reportPercentiles(state, us);
    AdapterSession::Close(rec);
}
BENCHMARK(BM_RefreshSixtyQueries);

void BM_EnumerateAdaptersDefault(benchmark::State& state) {
    setup();
    AdapterTreeModel tree;
    EnumerateOptions options;
    options.os = osInfo();
    for (auto _ : state) benchmark::DoNotOptimize(EnumerateAdapters(tree, options));
}
BENCHMARK(BM_EnumerateAdaptersDefault)->Unit(benchmark::kMillisecond);

// --- round trips ---------------------------------------------------------------------
// A full-size frame to the peer machine's echo and back through the packet driver with
// completion routines, and beside it the floor: the same frame passed back and forth between
// two processes over a bare datagram socket pair. The two alternate in short runs, so both
// see the same machine; the counters give each one's median and their ratio.
//
// Where the processes run changes the floor tenfold (a wake-up on the same processor is a
// few microseconds, one that must rouse an idle processor tens), so each placement is
// measured: as the scheduler places them, all on one processor, one processor each.
enum PlacementKind { kSchedulerPlaces, kOneCpu, kOneCpuEach };

struct Read {
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(W32N_RECV_HEADER_SIZE + 1514);
    std::uint32_t count = 0;
    W32N_OVERLAPPED ov{};
    std::atomic<int>* done = nullptr;
};
void onRead(std::uint32_t, std::uint32_t, W32N_OVERLAPPED* ov) {
    reinterpret_cast<Read*>(ov->OffsetHigh)->done->fetch_add(1);
}
std::atomic<int> g_sendsDone{0};
void onSent(std::uint32_t, std::uint32_t, W32N_OVERLAPPED*) {
    g_sendsDone.fetch_add(1);
}

void BM_RoundTrip1514BesideFloor(benchmark::State& state) {
    const auto kind = static_cast<PlacementKind>(state.range(0));
    const char* labels[] = {"scheduler places", "one cpu", "one cpu each"};
    state.SetLabel(labels[kind]);
    bench::Placement placement;
    if (kind == kOneCpuEach && placement.processors() < 2) return state.SkipWithError("needs two processors");
    setup();
    const std::string ready = setup().scratch.path() + "/echo-ready";
    std::filesystem::remove(ready);
    // The helpers start where they are to run: all on the first processor, or on the second.
    if (kind != kSchedulerPlaces) placement.pin(kind == kOneCpu ? 0 : 1);
    const pid_t echo = test::startPeerEcho(setup().peerState.path(), ready, 1000000000, 3);
    placement.stopOnExit(echo);
    const bool echoReady = echo > 0 && test::waitForFile(ready, 10000);
    bench::DatagramEcho floorEcho;
    const bool floorStarted = floorEcho.start();
    if (kind != kSchedulerPlaces) placement.pin(0);
    if (!echoReady || !floorStarted) return state.SkipWithError("cannot start the echoes");

    W32N_HANDLE h = W32N_OpenAdapterA((std::string("\\Device\\") + kDefaultGigabit).c_str());
    W32N_OVERLAPPED ov{};
    InstallReceiveFilter(h, {12});
    SuppressOwnFrames(h, kDefaultMac);
    RunFilterChain(h, &ov, FilterChain::NetTestClient);
    std::atomic<int> received{0};
    Read r;
    r.done = &received;
    r.ov.OffsetHigh = reinterpret_cast<std::uintptr_t>(&r);
    std::vector<std::uint8_t> frame(1514, 0x5A), back(2048);
    std::memcpy(frame.data(), kPeerMac, 6);
    std::memcpy(frame.data() + 6, kDefaultMac, 6);
    frame[12] = 0x50, frame[13] = 0x47;
    auto idle = createEvent(false, false);
    W32N_OVERLAPPED sendOv{};
    std::vector<double> driverUs, floorUs;
    // The two alternate in short runs, not trip for trip: what a process still does after it
    // answered (going back to its wait) then falls in the next trip of its own kind, where it
    // belongs, not in the other's. The first trip of each run, which would carry the other
    // kind's tail on a shared processor, is not counted.
    constexpr int kRun = 8;
    for (auto _ : state) {
        for (int i = 0; i < kRun; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            const std::uint32_t cap = 1514;
            std::memcpy(r.buffer.data() + W32N_RECV_CAPACITY, &cap, 4);
            const int before = received.load();
            W32N_PacketReadEx(h, r.buffer.data(), &r.count, &r.ov, &onRead);
            std::uint32_t sent = 0;
            W32N_PacketSendEx(h, frame.data(), 1514, &sent, &sendOv, &onSent);
            while (received.load() == before)
                if (waitForSingleObject(*idle, 1000, true) == WaitTimeout) return state.SkipWithError("echo lost");
            auto t1 = std::chrono::steady_clock::now();
            if (i > 0) driverUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
        for (int i = 0; i < kRun; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            (void)!::send(floorEcho.fd, frame.data(), frame.size(), 0);
            (void)!::recv(floorEcho.fd, back.data(), back.size(), 0);
            auto t1 = std::chrono::steady_clock::now();
            if (i > 0) floorUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
    }
    W32N_CloseAdapter(h);
    const double driver = reportPercentiles(state, driverUs, "driver_");
    const double floor = reportPercentiles(state, floorUs, "floor_");
    state.counters["ratio"] = floor > 0 ? driver / floor : 0;
}
BENCHMARK(BM_RoundTrip1514BesideFloor)
    ->Arg(kSchedulerPlaces)
    ->Arg(kOneCpu)
    ->Arg(kOneCpuEach)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// --- loopback ------------------------------------------------------------------------
// One cycle of the loopback self-test, per frame: the 128-byte test frame sent through the
// current adapter in loopback mode, received on a second handle through the loopback
// receive filter by a completion routine, and checked. Never leaves the process.
struct LoopRead {
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(W32N_RECV_HEADER_SIZE + 1514);
    std::uint32_t count = 0;
    W32N_OVERLAPPED ov{};
    int sequence = -2;  // set by the routine
};
void onLoopRead(std::uint32_t, std::uint32_t, W32N_OVERLAPPED* ov) {
    auto* r = reinterpret_cast<LoopRead*>(ov->OffsetHigh);
    std::uint32_t length = 0;
    std::memcpy(&length, r->buffer.data() + W32N_RECV_LENGTH, 4);
    r->sequence = diag::loopbackFrameSequence(r->buffer.data() + W32N_RECV_HEADER_SIZE, length);
}

void BM_LoopbackCycle(benchmark::State& state) {
    setup();
    NicRecord rec = gigabitRecord();
    if (!AdapterSession::Open(rec)) return state.SkipWithError("cannot open the adapter");
    AdapterChannel* channel = AdapterChannel::open(kDefaultGigabit);
    if (!channel || diag::setLoopbackMode(diag::LoopbackOn) != 0) {
        AdapterChannel::close(channel);
        AdapterSession::Close(rec);
        return state.SkipWithError("no loopback");
    }
    channel->setLoopbackReceiveMode({});
    LoopRead r;
    r.ov.OffsetHigh = reinterpret_cast<std::uintptr_t>(&r);
    const std::uint32_t cap = 1514;
    auto idle = createEvent(false, false);
    std::uint16_t seq = 0;
    std::vector<double> us;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        const auto frame = diag::buildLoopbackFrame(kDefaultMac, seq);
        std::memcpy(r.buffer.data() + W32N_RECV_CAPACITY, &cap, 4);
        r.sequence = -2;
        W32N_PacketReadEx(channel->handle(), r.buffer.data(), &r.count, &r.ov, &onLoopRead);
        std::uint32_t sent = 0;
        W32N_PacketSend(AdapterSession::handle(), frame.data(), diag::LoopbackFrameLength, &sent,
                        AdapterSession::overlapped());
        while (r.sequence == -2)
            if (waitForSingleObject(*idle, 1000, true) == WaitTimeout) return state.SkipWithError("frame lost");
        if (r.sequence != seq) return state.SkipWithError("frame came back altered");
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        seq = static_cast<std::uint16_t>((seq + 1) % diag::LoopbackFrameCount);
    }
    diag::setLoopbackMode(diag::LoopbackOff);
    AdapterChannel::close(channel);
    AdapterSession::Close(rec);
    reportPercentiles(state, us);
}
BENCHMARK(BM_LoopbackCycle)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
