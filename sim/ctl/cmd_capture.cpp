// qoractl capture: prints the frames seen on a segment of the simulated wire, one per line in
// hex, and with --write also stores them in a standard pcap file (Ethernet link type). On the
// machine of the host's interfaces the segment is a host interface, read through libpcap.
#include <pcap/pcap.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <ostream>

#include "remote/RemoteIds.h"
#include "resources/StringTable.h"
#include "sim/Machine.h"
#include "sim/qorapkt/WireTaps.h"
#include "tools/qoractl/AdapterArg.h"
#include "tools/qoractl/Command.h"
#include "tools/qoractl/JsonOut.h"

namespace {

// Set by the signal handler and polled by the capture loop between reads; it is atomic so the loop
// sees the handler's store.
std::atomic<bool> g_interrupted{false};

// Installed for SIGINT and SIGTERM while run captures. It only sets the flag, so the loop ends
// after its current read, within about 200 ms.
void onInterrupt(int) {
    g_interrupted.store(true);
}

// Where frames come from: a tap on a simulated segment, or a host interface.
class FrameSource {
public:
    ~FrameSource() {
        if (m_tap >= 0) QORAPKT_TapClose(m_tap);
        if (m_live) pcap_close(m_live);
    }
    // The reason when it cannot attach, empty when it can.
    std::string open(const std::string& segment) {
        // On the host's machine the segment names a host interface opened through libpcap. On any
        // other machine, or with no current machine, it names a simulated segment tap.
        const auto* machine = qora::sim::Machine::current();
        if (machine && machine->isHostMachine()) {
            char error[PCAP_ERRBUF_SIZE] = {};
            m_live = pcap_create(segment.c_str(), error);
            if (m_live) {
                // Keeps up to 65535 bytes per frame. Immediate mode hands each frame over as it
                // arrives instead of holding it until the 200 ms timeout.
                pcap_set_snaplen(m_live, 65535);
                pcap_set_immediate_mode(m_live, 1);
                pcap_set_timeout(m_live, 200);
                const int rc = pcap_activate(m_live);
                // A negative code from pcap_activate is an error: permission denial gets its own
                // hint, and other errors take libpcap's text. Positive codes are warnings and open
                // goes on.
                if (rc < 0) {
                    std::string why = rc == PCAP_ERROR_PERM_DENIED
                                          ? "this program lacks CAP_NET_RAW (run as root, or setcap cap_net_raw+ep)"
                                          : pcap_geterr(m_live);
                    pcap_close(m_live);
                    m_live = nullptr;
                    return "cannot capture on interface '" + segment + "': " + why;
                }
                // Frames are printed and stored as Ethernet, so any other link type is refused
                // here.
                if (pcap_datalink(m_live) != DLT_EN10MB) {
                    pcap_close(m_live);
                    m_live = nullptr;
                    return "interface '" + segment + "' is not an Ethernet interface";
                }
                // Non-blocking, so pcap_next_ex returns 0 at once when nothing is pending and read
                // can measure its own wait.
                pcap_setnonblock(m_live, 1, error);
                return {};
            }
            return "cannot capture on interface '" + segment + "': " + error;
        }
        m_tap = QORAPKT_TapOpen(segment.c_str());
        if (m_tap < 0) return "cannot attach to segment '" + segment + "' (names: letters, digits, '-', '_', '.')";
        return {};
    }
    bool isInterface() const { return m_live != nullptr; }
    // A frame's length, 0 when none came within waitMs, -1 when the source failed.
    std::int32_t read(std::uint8_t* frame, std::size_t size, int waitMs) {
        if (!m_live) return QORAPKT_TapRead(m_tap, frame, static_cast<std::uint32_t>(size), waitMs);
        pcap_pkthdr* h = nullptr;
        const u_char* data = nullptr;
        // Polls every 10 ms. With waitMs 200 it tries at 0, 10, … 200 ms, which is 21 tries and 20
        // sleeps, before returning 0.
        for (int waited = 0;; waited += 10) {
            const int rc = pcap_next_ex(m_live, &h, &data);
            if (rc == 1) {
                // A frame longer than the buffer is cut to fit, and the length returned is the
                // number of bytes copied.
                const std::size_t n = std::min<std::size_t>(h->caplen, size);
                std::memcpy(frame, data, n);
                return static_cast<std::int32_t>(n);
            }
            if (rc < 0) return -1;
            if (waited >= waitMs) return 0;
            ::usleep(10000);
        }
    }

private:
    // open sets either the tap or the live handle, never both, and read uses whichever one is set.
    std::int32_t m_tap = -1;
    pcap_t* m_live = nullptr;
};

int run(const qoractl::Args& args, std::ostream& out, std::ostream& err) {
    if (args.positional.size() != 1) throw qoractl::UsageError{"needs the SEGMENT name"};
    // -1 means no limit on frames or on waiting. --count 0 or --timeout 0 ends the loop before any
    // read.
    long long count = -1, timeoutMs = -1;
    if (args.has("--count"))
        count = static_cast<long long>(qoractl::numberArg(args.get("--count"), "--count", 0, 1u << 30));
    if (args.has("--timeout"))
        timeoutMs = static_cast<long long>(qoractl::numberArg(args.get("--timeout"), "--timeout", 0, 86400000));
    FrameSource source;
    if (const std::string why = source.open(args.positional[0]); !why.empty()) {
        err << "qoractl capture: " << why << "\n";
        return 1;
    }
    // Cleared on each run so that an earlier interrupt does not end this capture at once.
    g_interrupted.store(false);
    // An interrupt or a termination ends the capture as --count would: the file is closed whole.
    auto previous = std::signal(SIGINT, onInterrupt);
    // Both previous handlers are kept and put back on every return after this point.
    auto previousTerm = std::signal(SIGTERM, onInterrupt);
    const bool json = args.has("--json");
    // The pcap writer: a dead handle of link type Ethernet gives the file header.
    pcap_t* dead = nullptr;
    pcap_dumper_t* dump = nullptr;
    if (args.has("--write")) {
        const std::string path = args.get("--write");
        // The dead handle only supplies the link type and snap length for the file header; nothing
        // is captured through it.
        dead = pcap_open_dead(DLT_EN10MB, 65535);
        dump = dead ? pcap_dump_open(dead, path.c_str()) : nullptr;
        if (!dump) {
            // Its first %s, if the text has one, is replaced by the path.
            std::string text = qora::str(qora::remote::sid::CaptureWriteFailed);
            if (auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, path);
            err << "qoractl capture: " << text << "\n";
            if (dead) pcap_close(dead);
            std::signal(SIGINT, previous);
            std::signal(SIGTERM, previousTerm);
            return 1;
        }
        // The header on disk at once: a capture stopped before its first frame still leaves a
        // pcap file.
        pcap_dump_flush(dump);
    }
    // The banner goes to standard error so that standard output carries only frames.
    err << "qoractl capture: listening on " << (source.isInterface() ? "interface '" : "segment '")
        << args.positional[0] << "'" << (dump ? ", writing " + args.get("--write") : std::string())
        << "; Ctrl-C stops\n"
        << std::flush;
    std::uint8_t frame[2048];
    long long seen = 0, waited = 0;
    out << std::flush;
    // Ends on an interrupt, after count frames, or after timeoutMs of empty reads in all. A frame
    // never resets waited, so --timeout 1000 stops after five empty reads however many frames came
    // between them.
    while (!g_interrupted.load() && (count < 0 || seen < count) && (timeoutMs < 0 || waited < timeoutMs)) {
        std::int32_t n = source.read(frame, sizeof frame, 200);
        // A failed source ends the capture; the file is still closed below.
        if (n < 0) break;
        if (n == 0) {
            waited += 200;
            continue;
        }
        if (dump) {
            // The time a frame was read, split into seconds and microseconds: 5000123 µs gives 5 s
            // and 123 µs.
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
            pcap_pkthdr h{};
            h.ts.tv_sec = static_cast<time_t>(us / 1000000);
            h.ts.tv_usec = static_cast<suseconds_t>(us % 1000000);
            // Both lengths are the copied length, so a cut frame is stored as if it were whole.
            h.caplen = h.len = static_cast<bpf_u_int32>(n);
            pcap_dump(reinterpret_cast<u_char*>(dump), &h, frame);
            // Flushed after each frame so the file on disk holds every frame up to the last one
            // even if the process is killed.
            pcap_dump_flush(dump);
        }
        std::string hex;
        hex.reserve(static_cast<std::size_t>(n) * 2);
        // Two uppercase hex digits per byte, with no separators: bytes 0x0A and 0xFF give "0AFF".
        for (std::int32_t i = 0; i < n; ++i) {
            char b[3];
            std::snprintf(b, sizeof b, "%02X", frame[i]);
            hex += b;
        }
        // With --json each frame is one object holding its length and hex. Otherwise the bare hex
        // line goes out, flushed by endl so a reader on a pipe sees it at once.
        if (json)
            qoractl::printJsonLine(out, nlohmann::json{{"length", n}, {"hex", hex}});
        else
            out << hex << std::endl;
        ++seen;
    }
    std::signal(SIGINT, previous);
    std::signal(SIGTERM, previousTerm);
    // The dumper is closed before the dead handle it was opened on.
    if (dump) pcap_dump_close(dump);
    if (dead) pcap_close(dead);
    return 0;
}

qoractl::Registrar reg{{.name = "capture",
                        .summary = "Frames of a wire segment or a host interface, as hex or pcap",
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
