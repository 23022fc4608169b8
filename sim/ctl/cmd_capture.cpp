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
#include "tools/qoractl/AdapterArg.h"
#include "tools/qoractl/Command.h"
#include "tools/qoractl/JsonOut.h"

namespace {

std::atomic<bool> g_interrupted{false};

void onInterrupt(int) {
    g_interrupted.store(true);
}

int run(const qoractl::Args& args, std::ostream& out, std::ostream& err) {
    if (args.positional.size() != 1) throw qoractl::UsageError{"needs the SEGMENT name"};
    long long count = -1, timeoutMs = -1;
    if (args.has("--count")) count = static_cast<long long>(qoractl::numberArg(args.get("--count"), "--count", 0, 1u << 30));
    if (args.has("--timeout"))
        timeoutMs = static_cast<long long>(qoractl::numberArg(args.get("--timeout"), "--timeout", 0, 86400000));
    const std::int32_t tap = QORAPKT_TapOpen(args.positional[0].c_str());
    if (tap < 0) {
        err << "qoractl capture: cannot attach to segment '" << args.positional[0]
            << "' (names: letters, digits, '-', '_', '.')\n";
        return 1;
    }
    g_interrupted.store(false);
    // An interrupt or a termination ends the capture as --count would: the file is closed whole.
    auto previous = std::signal(SIGINT, onInterrupt);
    auto previousTerm = std::signal(SIGTERM, onInterrupt);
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
            std::signal(SIGINT, previous);
            std::signal(SIGTERM, previousTerm);
            QORAPKT_TapClose(tap);
            return 1;
        }
        // The header on disk at once: a capture stopped before its first frame still leaves a
        // pcap file.
        pcap_dump_flush(dump);
    }
    err << "qoractl capture: listening on segment '" << args.positional[0] << "'"
        << (dump ? ", writing " + args.get("--write") : std::string()) << "; Ctrl-C stops\n"
        << std::flush;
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
            qoractl::printJsonLine(out, nlohmann::json{{"length", n}, {"hex", hex}});
        else
            out << hex << std::endl;
        ++seen;
    }
    std::signal(SIGINT, previous);
    std::signal(SIGTERM, previousTerm);
    if (dump) pcap_dump_close(dump);
    if (dead) pcap_close(dead);
    QORAPKT_TapClose(tap);
    return 0;
}

qoractl::Registrar reg{
    {.name = "capture",
     .summary = "Frames of a simulated wire segment, as text or pcap",
     .forms = {"SEGMENT [--count N] [--timeout MS] [--write FILE.pcap] [--json]"},
     .options = {{"--count", "N", "stop after N frames", ""},
                 {"--timeout", "MS", "stop after waiting MS milliseconds in all", ""},
                 {"--write", "FILE.pcap", "also write the frames as a pcap file", ""}},
     .json = true,
     .details = "Prints each frame in hex on a line; says on standard error where it listens.\n"
                "The pcap header is written at once: an interrupted capture leaves a valid file.",
     .exits = "0 the capture ended; 1 the segment or the file cannot be opened",
     .example = "qoractl capture lab --count 10 --write lab.pcap",
     .run = run}};

}  // namespace
