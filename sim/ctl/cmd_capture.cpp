// qoractl capture: prints the frames seen on a segment of the simulated wire, one per line in
// hex, and with --write also stores them in a standard pcap file (Ethernet link type).
#include <pcap/pcap.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <ostream>

#include "remote/RemoteIds.h"
#include "resources/StringTable.h"
#include "sim/qorapkt/WireTaps.h"
#include "tools/qoractl/Command.h"

namespace {

std::atomic<bool> g_interrupted{false};

void onInterrupt(int) {
    g_interrupted.store(true);
}

bool parseCount(const std::string& s, long long& out) {
    try {
        std::size_t pos = 0;
        out = std::stoll(s, &pos, 0);
        return pos == s.size() && out >= 0;
    } catch (...) {
        return false;
    }
}

int run(const qoractl::Args& args, std::ostream& out, std::ostream& err) {
    if (args.positional.size() != 1) throw qoractl::UsageError{"needs the SEGMENT name"};
    long long count = -1, timeoutMs = -1;
    if (args.has("--count") && !parseCount(args.get("--count"), count))
        throw qoractl::UsageError{"--count must be a number"};
    if (args.has("--timeout") && !parseCount(args.get("--timeout"), timeoutMs))
        throw qoractl::UsageError{"--timeout must be milliseconds"};
    const std::int32_t tap = QORAPKT_TapOpen(args.positional[0].c_str());
    if (tap < 0) {
        err << "qoractl capture: cannot attach to segment '" << args.positional[0]
            << "' (names: letters, digits, '-', '_', '.')\n";
        return 1;
    }
    g_interrupted.store(false);
    auto previous = std::signal(SIGINT, onInterrupt);
    const bool json = args.has("--json");
    // The pcap writer: a dead handle of link type Ethernet gives the file header.
    pcap_t* dead = nullptr;
    pcap_dumper_t* dump = nullptr;
    if (args.has("--write")) {
        const std::string path = args.get("--write");
        dead = pcap_open_dead(DLT_EN10MB, 65535);
        dump = dead ? pcap_dump_open(dead, path.c_str()) : nullptr;
        if (!dump) {
            std::string text = qora::str(qora::remote::sid::CaptureWriteFailed);
            if (auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, path);
            err << "qoractl capture: " << text << "\n";
            if (dead) pcap_close(dead);
            QORAPKT_TapClose(tap);
            return 1;
        }
    }
    std::uint8_t frame[2048];
    long long seen = 0, waited = 0;
    out << std::flush;
    while (!g_interrupted.load() && (count < 0 || seen < count) && (timeoutMs < 0 || waited < timeoutMs)) {
        std::int32_t n = QORAPKT_TapRead(tap, frame, sizeof frame, 200);
        if (n < 0) break;
        if (n == 0) {
            waited += 200;
            continue;
        }
        if (dump) {
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
            pcap_pkthdr h{};
            h.ts.tv_sec = static_cast<time_t>(us / 1000000);
            h.ts.tv_usec = static_cast<suseconds_t>(us % 1000000);
            h.caplen = h.len = static_cast<bpf_u_int32>(n);
            pcap_dump(reinterpret_cast<u_char*>(dump), &h, frame);
            pcap_dump_flush(dump);
        }
        std::string hex;
        hex.reserve(static_cast<std::size_t>(n) * 2);
        for (std::int32_t i = 0; i < n; ++i) {
            char b[3];
            std::snprintf(b, sizeof b, "%02X", frame[i]);
            hex += b;
        }
        if (json)
            out << nlohmann::json{{"length", n}, {"hex", hex}}.dump() << std::endl;
        else
            out << hex << std::endl;
        ++seen;
    }
    std::signal(SIGINT, previous);
    if (dump) pcap_dump_close(dump);
    if (dead) pcap_close(dead);
    QORAPKT_TapClose(tap);
    return 0;
}

qoractl::Registrar reg{{"capture",
                        "capture SEGMENT [--count N] [--timeout MS] [--write FILE] [--json]",
                        {"--count", "--timeout", "--write"},
                        {"--json"},
                        run}};

}  // namespace
