// One Prometheus scrape of "qoractl metrics --listen": a GET of /metrics answered with every
// adapter's link state, Statistics counters and self-test results, on a simulated workstation
// of 10 to 1,000 adapters (each read through the packet driver as on the host), and on the
// host's own interfaces (row /0). The goal: under 200 ms for 1,000 adapters. Besides the
// wall time, server_cpu_ms is the processor time the server spent per scrape, which holds
// on a machine busy with other work. The second argument is the number of connections left
// open without a request all along (clients that stall a listener with too few workers): the
// goal there is the same scrape well under a second; rss_change_kb is what the server's
// resident memory grew by over the row's scrapes.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/qorapkt/PktFixture.h"
#include "tests/support/TempDir.h"

namespace {

using namespace qora;

// qoractl metrics --listen on a free loopback port, for the life of the benchmark row.
class Listener {
public:
    Listener(const std::string& machine, const std::string& stateDir, const std::string& wireDir) {
        const std::string qoractl = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "qoractl";
        int out[2];
        if (::pipe(out) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::setenv("QORA_MACHINE", machine.c_str(), 1);
            ::setenv("QORA_STATE_DIR", stateDir.c_str(), 1);
            ::setenv("QORA_WIRE_DIR", wireDir.c_str(), 1);
            ::execl(qoractl.c_str(), "qoractl", "metrics", "--all", "--listen", "0", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        FILE* f = ::fdopen(out[0], "r");
        char line[256] = {};
        if (f && std::fgets(line, sizeof line, f)) std::sscanf(line, "serving http://127.0.0.1:%d/metrics", &m_port);
        if (f) std::fclose(f);
    }
    ~Listener() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    int port() const { return m_port; }
    // The server's resident memory now, in kB.
    double rssKb() const {
        std::ifstream f("/proc/" + std::to_string(m_pid) + "/status");
        for (std::string line; std::getline(f, line);)
            if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6));
        return 0;
    }
    // The server's processor time so far (user and system), in milliseconds.
    double cpuMs() const {
        std::ifstream f("/proc/" + std::to_string(m_pid) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) return 0;
        std::istringstream fields(stat.substr(close + 2));
        std::string skip;
        for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
        double utime = 0, stime = 0;
        fields >> utime >> stime;
        return (utime + stime) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

// A connection to the listener on loopback; -1 when it cannot be made.
int connectTo(int port) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
    ::close(s);
    return -1;
}

// The whole answer to GET /metrics (headers and body); empty on failure.
std::string scrape(int port) {
    const int s = connectTo(port);
    std::string answer;
    if (s >= 0) {
        const char request[] = "GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (::send(s, request, sizeof request - 1, 0) == static_cast<ssize_t>(sizeof request - 1)) {
            char buf[65536];
            for (ssize_t n; (n = ::recv(s, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(s);
    return answer;
}

void BM_MetricsScrape(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    test::TempDir dir;
    std::string machine = "host";
    if (n > 0) {
        machine = dir.path() + "/generated.json";
        std::ofstream(machine) << test::generatedProfile(n).dump();
    }
    std::filesystem::create_directories(dir.path() + "/wire");
    Listener listener(machine, dir.path() + "/state", dir.path() + "/wire");
    if (listener.port() == 0) return state.SkipWithError("qoractl metrics --listen did not start");
    // The first scrape also reads the adapter tree, which a server keeps for a while.
    if (scrape(listener.port()).find(" 200 ") == std::string::npos) return state.SkipWithError("the scrape failed");
    // Idle connections, opened again as the listener closes them (it gives a request 5 s).
    std::vector<int> idle;
    const auto openIdle = [&] {
        for (int& fd : idle) {
            char byte;
            if (fd >= 0 && ::recv(fd, &byte, 1, MSG_DONTWAIT) != 0) continue;  // still open
            if (fd >= 0) ::close(fd);
            fd = connectTo(listener.port());
        }
    };
    idle.assign(static_cast<std::size_t>(state.range(1)), -1);
    openIdle();
    const double rssBefore = listener.rssKb();
    std::vector<double> ms;
    std::size_t series = 0, bytes = 0;
    const double cpuBefore = listener.cpuMs();
    for (auto _ : state) {
        state.PauseTiming();
        openIdle();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const std::string answer = scrape(listener.port());
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        if (answer.find(" 200 ") == std::string::npos) return state.SkipWithError("the scrape failed");
        bytes = answer.size();
        series = static_cast<std::size_t>(std::count(answer.begin(), answer.end(), '\n'));
    }
    state.counters["server_cpu_ms"] = (listener.cpuMs() - cpuBefore) / static_cast<double>(ms.size());
    state.counters["rss_change_kb"] = listener.rssKb() - rssBefore;
    state.counters["max_ms"] = *std::max_element(ms.begin(), ms.end());
    for (int fd : idle)
        if (fd >= 0) ::close(fd);
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p90_ms"] = ms[ms.size() * 9 / 10];
    state.counters["lines"] = static_cast<double>(series);
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_MetricsScrape)
    ->Args({0, 0})
    ->Args({10, 0})
    ->Args({100, 0})
    ->Args({1000, 0})
    ->Args({10, 200})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);

}  // namespace

BENCHMARK_MAIN();
