// qoractl nettest: runs the echo test's server or client headless, printing the panel's
// counters once a second and, for the client, a summary with round-trip times and losses.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <nlohmann/json.hpp>
#include <ostream>

#include "adapter/NicRecord.h"
#include "adapter/ProcessMibTable.h"
#include "platform/Platform.h"
#include "remote/NetTestQueueSink.h"
#include "remote/NetTestRuntime.h"
#include "remote/NetTestSession.h"
#include "remote/RemoteIds.h"
#include "resources/StringTable.h"
#include "tools/qoractl/AdapterArg.h"
#include "tools/qoractl/Commands.h"
#include "tools/qoractl/JsonOut.h"

namespace {

using namespace qora;
using namespace qora::nettest;
namespace sid = remote::sid;

// Set only by the signal handler and polled by the loop in run; it is cleared before the handlers
// are installed, so an interrupt from an earlier run cannot stop this one.
std::atomic<bool> g_interrupted{false};
void onInterrupt(int) {
    g_interrupted.store(true);
}

// Picks the sorted element at index p·(n−1) rounded to nearest, clamped to the last. With 5
// values, p 0.5 gives 2.5, index 2 (the middle), and p 0.99 gives 4.46, index 4 (the largest). It
// returns 0 for no values and sorts its own copy.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

// Writes each event either as one JSON line or as plain text; text lines end with std::endl, so
// they are flushed as they happen.
class Printer {
public:
    Printer(std::ostream& out, bool json) : m_out(out), m_json(json) {}
    void status(unsigned textId, const char* event) {
        if (m_json)
            qoractl::printJsonLine(m_out, nlohmann::json{{"event", event}, {"text", str(textId)}});
        else
            m_out << str(textId) << std::endl;
    }
    // In text form the peer's name, MAC and IP follow the status on indented lines.
    void peer(unsigned textId, const char* event, const PeerDetails& d) {
        if (m_json) {
            qoractl::printJsonLine(m_out, nlohmann::json{{"event", event},
                                                         {"text", str(textId)},
                                                         {"peer", {{"name", d.name}, {"mac", d.mac}, {"ip", d.ip}}}});
        } else {
            m_out << str(textId) << "\n  " << str(sid::ComputerName) << " : " << d.name << "\n  "
                  << str(sid::MacAddress) << " : " << d.mac << "\n  " << str(sid::IpAddress) << " : " << d.ip
                  << std::endl;
        }
    }
    // In JSON the counters are keyed by their label text, so two labels with the same text would
    // leave one key; in text they share one line, two spaces apart.
    void counters(const std::vector<std::pair<unsigned, std::uint32_t>>& values) {
        if (m_json) {
            nlohmann::json j = nlohmann::json::object();
            for (auto& [id, v] : values) j[str(id)] = v;
            qoractl::printJsonLine(m_out, nlohmann::json{{"event", "counters"}, {"counters", j}});
        } else {
            std::string line;
            for (auto& [id, v] : values) line += (line.empty() ? "" : "  ") + str(id) + " " + std::to_string(v);
            m_out << line << std::endl;
        }
    }

private:
    std::ostream& m_out;
    bool m_json;
};

// Needs "server" or "client" and an adapter. --seconds (1 to 31536000) bounds the run, and --json
// switches every event and the summary to JSON lines. It returns 1 when the adapter is unknown,
// the session fails to start, or the run fails.
int run(const qoractl::Args& args, std::ostream& out, std::ostream& err) {
    if (args.positional.size() != 2 || (args.positional[0] != "server" && args.positional[0] != "client"))
        throw qoractl::UsageError{"needs server or client, and ADAPTER"};
    const bool isClient = args.positional[0] == "client";
    // -1 leaves the run unbounded: the stop check below needs seconds > 0.
    long long seconds = -1;
    if (args.has("--seconds")) {
        seconds = static_cast<long long>(qoractl::numberArg(args.get("--seconds"), "--seconds", 1, 31536000));
    }
    NicRecord rec;
    if (!qoractl::resolveAdapter(args.positional[1], rec)) {
        err << "qoractl nettest: " << qoractl::noAdapterText(args.positional[1]) << "\n";
        return 1;
    }

    QueueSink sink;
    NetTestSession session(isClient ? Side::Client : Side::Server);
    NetTestContext& ctx = session.context();
    LoadProcessMibTable();  // the address source where the IP helper has none, as in the main window
    // Returning here happens before any signal handler is replaced, so there is nothing to
    // restore.
    if (!session.start(rec.serviceName, sink)) {
        err << "qoractl nettest: " << str(sid::NetTestStartFailed) << "\n";
        return 1;
    }

    g_interrupted.store(false);
    // The old handlers are kept and put back once the session is torn down.
    auto previous = std::signal(SIGINT, onInterrupt);
    auto previousTerm = std::signal(SIGTERM, onInterrupt);
    Printer print(out, args.has("--json"));
    IClock& clock = platform().clock();
    std::uint64_t nextTick = clock.nowMs() + remote::timer::CountersMs;  // as often as the panels copy them
    // A client's runFrom stays 0 until Connected, and the time check needs it nonzero, so
    // searching for a server does not use up --seconds.
    std::uint64_t runFrom = isClient ? 0 : clock.nowMs();                // the client counts from the connection
    bool noServer = false, failed = false, stopping = false;
    auto printCounters = [&] {
        const std::array<unsigned, 5>& labels = counterLabels(session.side());
        const std::array<std::uint32_t, 5> values = session.counters();
        std::vector<std::pair<unsigned, std::uint32_t>> shown;
        // Labels stop at the first zero entry, so a side with fewer than five counters shows only
        // its own.
        for (std::size_t i = 0; i < labels.size() && labels[i]; ++i) shown.emplace_back(labels[i], values[i]);
        print.counters(shown);
    };
    for (bool done = false; !done;) {
        // A stop is requested once. The loop keeps reading notifications until the session reports
        // Finished or Failed, so the closing events are still printed.
        if (!stopping &&
            (g_interrupted.load() || (seconds > 0 && runFrom && clock.nowMs() >= runFrom + 1000 * seconds))) {
            stopping = true;
            ctx.requestStop();
        }
        const std::uint64_t now = clock.nowMs();
        if (now >= nextTick) {
            // nextTick advances by a fixed step, not from now: after a stall, later passes print
            // once each until it catches up.
            nextTick += remote::timer::CountersMs;
            if (ctx.protocolState() == Connected) printCounters();
        }
        std::pair<int, std::uint32_t> n;
        // Waits until the next tick but at most 200 ms, so interrupts and the time limit are
        // checked at least five times a second. min(nextTick, now) keeps the subtraction from
        // wrapping: with nextTick 1000 and now 1050 the wait is 0.
        const auto wait =
            clock.toHost(std::chrono::milliseconds(std::min<std::uint64_t>(nextTick - std::min(nextTick, now), 200)));
        // A timeout only goes round the loop again.
        if (!sink.take(n, wait)) continue;
        const SessionStep step = session.interpret(n.first, n.second);
        const unsigned text = statusText(session.side(), step.event);
        switch (step.event) {
            case SessionEvent::Searching:
                print.status(text, "searching");
                break;
            case SessionEvent::Waiting:
                print.status(text, "waiting");
                break;
            case SessionEvent::Connected:
                print.peer(text, "connected", step.peer);
                if (isClient) runFrom = clock.nowMs();
                break;
            case SessionEvent::NoServer:
                // Remembered so the client's exit status can fail after its summary is printed.
                noServer = true;
                print.status(text, "no-server");
                break;
            case SessionEvent::ClientLost:
                // The last counters are printed before the loss or stop is reported.
                printCounters();
                print.status(text, "client-lost");
                break;
            case SessionEvent::ClientStopped:
                printCounters();
                print.status(text, "client-stopped");
                break;
            case SessionEvent::Finished:
                done = true;
                break;
            case SessionEvent::Failed:
                // Failure ends the loop and makes the exit status 1 for either side.
                failed = done = true;
                break;
            default:
                break;
        }
    }
    // Teardown comes before the handlers are restored, so a signal during it still only sets the
    // flag.
    ctx.teardown();
    std::signal(SIGINT, previous);
    std::signal(SIGTERM, previousTerm);

    const RuntimeStats st = ctx.stats();
    if (st.adapterLost) err << "qoractl nettest: " << str(sid::NetTestAdapterLost) << "\n";
    if (isClient) {
        const ClientCounters c = ctx.clientCounters();
        const std::vector<double> rtt = ctx.roundTripsUs();
        const std::uint32_t lost = c.lost();
        // 0 when no frame came back.
        const double maxUs = rtt.empty() ? 0 : *std::max_element(rtt.begin(), rtt.end());
        // A message from keeping the last echo result goes to the error stream but does not change
        // the exit status.
        if (const std::string message = session.keepLastEcho(rec.serviceName); !message.empty())
            err << "qoractl nettest: " << message << "\n";
        if (args.has("--json")) {
            qoractl::printJsonLine(
                out,
                nlohmann::json{
                    {"event", "summary"},
                    {"sent", c.sent},
                    {"back", c.back},
                    {"errors", c.errors},
                    {"lost", lost},
                    {"duplicates", c.duplicates},
                    {"out_of_order", c.outOfOrder},
                    {"corrupted", c.errors},
                    {"ignored", st.framesIgnored},
                    {"oversized", st.framesOversized},
                    {"adapter_lost", st.adapterLost},
                    {"rtt_us", {{"median", percentile(rtt, 0.5)}, {"p99", percentile(rtt, 0.99)}, {"max", maxUs}}}});
        } else {
            out << str(sid::PacketsSend) << " " << c.sent << "  " << str(sid::PacketsBack) << " " << c.back << "  "
                << str(sid::ClientErrorPackets) << " " << c.errors << "\nlost " << lost << "  corrupted " << c.errors
                << "  ignored " << st.framesIgnored << "  oversized " << st.framesOversized << "\nduplicates "
                << c.duplicates << "\nout of order " << c.outOfOrder << "\nround trip us: median "
                << percentile(rtt, 0.5) << "  p99 " << percentile(rtt, 0.99) << "  max " << maxUs << std::endl;
        }
        // A missing server fails the run even though its summary has already been printed.
        if (noServer) {
            err << "qoractl nettest: " << str(sid::NetTestNoServer) << "\n";
            return 1;
        }
        // Every frame back exactly once and intact: a loss or a duplicate fails the path.
        return !failed && c.sent > 0 && lost == 0 && c.errors == 0 && c.duplicates == 0 ? 0 : 1;
    }
    // The server's summary has no loss or round-trip figures, and only a session failure makes its
    // exit status 1.
    const ServerCounters c = ctx.serverCounters();
    if (args.has("--json"))
        qoractl::printJsonLine(out, nlohmann::json{{"event", "summary"},
                                                   {"echoes", c.echoes},
                                                   {"errors", c.errors},
                                                   {"ignored", st.framesIgnored},
                                                   {"oversized", st.framesOversized},
                                                   {"adapter_lost", st.adapterLost}});
    else
        out << str(sid::EchoPackets) << " " << c.echoes << "  " << str(sid::ServerErrorPackets) << " " << c.errors
            << "\nignored " << st.framesIgnored << "  oversized " << st.framesOversized << std::endl;
    return failed ? 1 : 0;
}

}  // namespace

namespace qoractl::cmd {
int nettest(const Args& args, std::ostream& out, std::ostream& err) {
    return run(args, out, err);
}
}  // namespace qoractl::cmd
