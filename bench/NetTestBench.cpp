// The echo test's speed between two processes: echo round trips per second of the client
// runtime on the default machine against `qoractl nettest server` on the peer machine,
// through the packet driver, beside the bare datagram ping-pong floor in the same run.
// Windows alternate (one second of echo test, one second of floor) so both see the same
// machine; the counters give both rates, their ratio and the round-trip percentiles.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/DatagramFloor.h"
#include "remote/NetTestQueueSink.h"
#include "remote/NetTestRuntime.h"
#include "remote/RemoteIds.h"
#include "tests/support/ShippedProfiles.h"
#include "tests/support/TempMachine.h"

// The process environment, which startServer copies into the server's.
extern char** environ;

using namespace qora;
using namespace qora::nettest;
using Clock = std::chrono::steady_clock;

namespace {

// Built once through setup()'s function-local static, so the wire directory and default machine
// last for every row; QORA_WIRE_DIR is set before the machine is made.
struct Setup {
    test::TempDir wire, peerState;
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

// Spawns the qoractl beside this executable as the peer-machine server. The environment is copied
// without QORA_MACHINE and QORA_STATE_DIR (a nonzero strncmp means the prefix differs), those two
// are set for the peer, and stdout goes to /dev/null. Returns -1 when the spawn fails.
pid_t startServer(const std::string& stateDir) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "QORA_MACHINE=", 13) && std::strncmp(*e, "QORA_STATE_DIR=", 15)) env.push_back(*e);
    env.push_back("QORA_MACHINE=peer");
    env.push_back("QORA_STATE_DIR=" + stateDir);
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/qoractl",
                                  "nettest", "server", test::kPeerGigabit};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Takes notes in 50 ms slices, dropping those with other codes, until one with code arrives or
// hostMs passes; the deadline is checked only between takes, so the wait can run up to 50 ms over.
bool waitFor(QueueSink& sink, int code, int hostMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(hostMs);
    QueueSink::Note n;
    while (Clock::now() < end)
        if (sink.take(n, std::chrono::milliseconds(50)) && n.first == code) return true;
    return false;
}

// The vector is taken by value, so the caller's order is kept. The index is q times the size,
// clamped to the last element: 10 values give v[5] for 0.5 and v[9] for 0.99.
double at(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

void BM_EchoTestBesideFloor(benchmark::State& state) {
    const bool pinned = state.range(0) != 0;
    state.SetLabel(pinned ? "one cpu each" : "scheduler places");
    bench::Placement placement;
    if (pinned && placement.processors() < 2) return state.SkipWithError("needs two processors");
    setup();
    // The server and the floor's echo child inherit the mask at their start, so both run on
    // processor 1; pinning to 0 afterwards leaves this process on processor 0. The guard restores
    // the mask and stops the server on return.
    if (pinned) placement.pin(1);  // the server and the floor's echo start on the second processor
    const pid_t server = startServer(setup().peerState.path());
    placement.stopOnExit(server);
    bench::DatagramEcho floorEcho;
    const bool floorStarted = floorEcho.start();
    if (pinned) placement.pin(0);
    // Checked only after pin(0); on return, floorEcho's destructor kills its child and the guard
    // stops the server.
    if (server <= 0 || !floorStarted) return state.SkipWithError("cannot start the server or the floor");

    std::vector<double> echoRates, floorRates, rttUs, floorUs;
    std::vector<std::uint8_t> frame(1514, 0x5A), back(2048);
    for (auto _ : state) {
        QueueSink sink;
        StartParams p;
        p.serviceName = test::kDefaultGigabit;
        std::memcpy(p.localMac.data(), test::kDefaultMac, 6);
        p.computerName = "BENCH";
        p.sink = &sink;
        NetTestContext& client = NetTestContext::client();
        if (!client.start(p)) return state.SkipWithError("client did not start");
        if (!waitFor(sink, remote::note::ClientConnected, 20000)) {
            client.teardown();
            return state.SkipWithError("no server answered");
        }
        client.releaseDetails();
        // Warm-up, then one second of echo test.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Replies are counted over the measured window only, after the warm-up; unsigned
        // subtraction keeps the difference right even if the counter wraps.
        const std::uint32_t b0 = client.clientCounters().back;
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const std::uint32_t b1 = client.clientCounters().back;
        const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        echoRates.push_back((b1 - b0) / secs);
        client.requestStop();
        // Its result is not checked: teardown follows after at most 10 s either way.
        waitFor(sink, remote::note::ClientFinished, 10000);
        client.teardown();
        const auto r = client.roundTripsUs();
        rttUs.insert(rttUs.end(), r.begin(), r.end());

        // One second of floor.
        std::uint64_t trips = 0;
        const auto f0 = Clock::now();
        // Each trip is one blocking send and recv on the socket pair, timed on its own; the rate
        // divides by the real elapsed time, which overshoots one second by the last trip.
        while (Clock::now() - f0 < std::chrono::seconds(1)) {
            const auto s = Clock::now();
            (void)!::send(floorEcho.fd, frame.data(), frame.size(), 0);
            (void)!::recv(floorEcho.fd, back.data(), back.size(), 0);
            floorUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - s).count());
            ++trips;
        }
        floorRates.push_back(static_cast<double>(trips) / std::chrono::duration<double>(Clock::now() - f0).count());
    }
    // Medians over the five windows of each kind; ratio is 0 when no floor rate was measured.
    const double echo = at(echoRates, 0.5), floor = at(floorRates, 0.5);
    state.counters["echo_rt_per_s"] = echo;
    state.counters["floor_rt_per_s"] = floor;
    state.counters["ratio"] = floor > 0 ? echo / floor : 0;
    state.counters["echo_median_us"] = at(rttUs, 0.5);
    state.counters["echo_p99_us"] = at(rttUs, 0.99);
    state.counters["floor_median_us"] = at(floorUs, 0.5);
    state.counters["floor_p99_us"] = at(floorUs, 0.99);
}
// Row 0 lets the scheduler place the processes and row 1 pins them; each row runs five iterations,
// in wall time, since the loop mostly sleeps.
BENCHMARK(BM_EchoTestBesideFloor)->Arg(0)->Arg(1)->Iterations(5)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
