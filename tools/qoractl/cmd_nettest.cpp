// qoractl nettest: runs the echo test's server or client headless, printing the panel's
// counters once a second and, for the client, a summary with round-trip times and losses.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <nlohmann/json.hpp>
#include <ostream>

#include "adapter/LastResults.h"
#include "adapter/NicRecord.h"
#include "adapter/ProcessMibTable.h"
#include "platform/Platform.h"
#include "remote/LocalAddress.h"
#include "remote/NetTestQueueSink.h"
#include "remote/NetTestRuntime.h"
#include "remote/RemoteIds.h"
#include "resources/StringTable.h"
#include "tools/qoractl/AdapterArg.h"
#include "tools/qoractl/Command.h"

namespace {

using namespace qora;
using namespace qora::nettest;
namespace sid = remote::sid;
namespace note = remote::note;

std::atomic<bool> g_interrupted{false};
void onInterrupt(int) {
    g_interrupted.store(true);
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

class Printer {
public:
    Printer(std::ostream& out, bool json) : m_out(out), m_json(json) {}
    void status(unsigned textId, const char* event) {
        if (m_json)
            m_out << nlohmann::json{{"event", event}, {"text", str(textId)}}.dump() << std::endl;
        else
            m_out << str(textId) << std::endl;
    }
    void peer(unsigned textId, const char* event, const PeerDetails& d) {
        if (m_json) {
            m_out << nlohmann::json{{"event", event},
                                    {"text", str(textId)},
                                    {"peer", {{"name", d.name}, {"mac", d.mac}, {"ip", d.ip}}}}
                         .dump()
                  << std::endl;
        } else {
            m_out << str(textId) << "\n  " << str(sid::ComputerName) << " : " << d.name << "\n  "
                  << str(sid::MacAddress) << " : " << d.mac << "\n  " << str(sid::IpAddress) << " : " << d.ip
                  << std::endl;
        }
    }
    void counters(const std::vector<std::pair<unsigned, std::uint32_t>>& values) {
        if (m_json) {
            nlohmann::json j = nlohmann::json::object();
            for (auto& [id, v] : values) j[str(id)] = v;
            m_out << nlohmann::json{{"event", "counters"}, {"counters", j}}.dump() << std::endl;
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

int run(const qoractl::Args& args, std::ostream& out, std::ostream& err) {
    if (args.positional.size() != 2 || (args.positional[0] != "server" && args.positional[0] != "client"))
        throw qoractl::UsageError{"needs server or client, and ADAPTER"};
    const bool isClient = args.positional[0] == "client";
    long long seconds = -1;
    if (args.has("--seconds")) {
        try {
            std::size_t pos = 0;
            seconds = std::stoll(args.get("--seconds"), &pos);
            if (pos != args.get("--seconds").size() || seconds <= 0) throw 0;
        } catch (...) {
            throw qoractl::UsageError{"--seconds must be a positive number"};
        }
    }
    NicRecord rec;
    if (!qoractl::resolveAdapter(args.positional[1], rec)) {
        err << "qoractl nettest: " << qoractl::noAdapterText(args.positional[1]) << "\n";
        return 1;
    }

    QueueSink sink;
    StartParams params;
    params.serviceName = rec.serviceName;
    params.localMac = remote::stationAddressOf(params.serviceName);
    LoadProcessMibTable();  // the address source where the IP helper has none, as in the main window
    params.localIp = remote::localIpv4(params.serviceName, params.localMac);
    params.computerName = remote::testComputerName();
    params.sink = &sink;
    NetTestContext& ctx = isClient ? NetTestContext::client() : NetTestContext::server();
    if (!ctx.start(params)) {
        err << "qoractl nettest: " << str(sid::NetTestStartFailed) << "\n";
        return 1;
    }

    g_interrupted.store(false);
    auto previous = std::signal(SIGINT, onInterrupt);
    auto previousTerm = std::signal(SIGTERM, onInterrupt);
    Printer print(out, args.has("--json"));
    IClock& clock = platform().clock();
    std::uint64_t nextTick = clock.nowMs() + 1000;
    std::uint64_t runFrom = isClient ? 0 : clock.nowMs();  // the client counts from the connection
    bool noServer = false, failed = false, stopping = false;
    auto printCounters = [&] {
        if (isClient) {
            const ClientCounters c = ctx.clientCounters();
            print.counters({{sid::PacketsSend, c.sent},
                            {sid::PacketsBack, c.back},
                            {sid::ClientErrorPackets, c.errors},
                            {sid::DuplicatePackets, c.duplicates},
                            {sid::OutOfOrderPackets, c.outOfOrder}});
        } else {
            const ServerCounters c = ctx.serverCounters();
            print.counters({{sid::EchoPackets, c.echoes}, {sid::ServerErrorPackets, c.errors}});
        }
    };
    for (bool done = false; !done;) {
        if (!stopping &&
            (g_interrupted.load() || (seconds > 0 && runFrom && clock.nowMs() >= runFrom + 1000 * seconds))) {
            stopping = true;
            ctx.requestStop();
        }
        const std::uint64_t now = clock.nowMs();
        if (now >= nextTick) {
            nextTick += 1000;
            if (ctx.protocolState() == Connected) printCounters();
        }
        std::pair<int, std::uint32_t> n;
        const auto wait =
            clock.toHost(std::chrono::milliseconds(std::min<std::uint64_t>(nextTick - std::min(nextTick, now), 200)));
        if (!sink.take(n, wait)) continue;
        std::array<std::uint8_t, kDetailsLength> details{};
        if (isClient) {
            switch (n.first) {
                case note::ClientSearching:
                    print.status(sid::SearchingServer, "searching");
                    break;
                case note::ClientConnected:
                    ctx.takeDetails(details);
                    print.peer(sid::ServerConnected, "connected", detailsFromReply(details.data()));
                    runFrom = clock.nowMs();
                    break;
                case note::ClientNoServer:
                    noServer = true;
                    print.status(sid::CannotFindServer, "no-server");
                    break;
                case note::ClientFinished:
                    done = true;
                    break;
                case note::Status:
                    failed = done = true;
                    break;
                default:
                    break;
            }
        } else {
            switch (n.first) {
                case note::Status:
                    if (n.second == note::StatusWaiting)
                        print.status(sid::WaitingForClient, "waiting");
                    else
                        failed = done = true;
                    break;
                case note::ServerClientConnected:
                    ctx.takeDetails(details);
                    print.peer(sid::ClientConnected, "connected", detailsFromDiscovery(details.data()));
                    break;
                case note::ServerClientLost:
                    printCounters();
                    print.status(sid::ClientInformation, "client-lost");
                    break;
                case note::ServerClientStopped:
                    printCounters();
                    print.status(sid::ClientInformation, "client-stopped");
                    break;
                case note::ServerFinished:
                    done = true;
                    break;
                default:
                    break;
            }
        }
    }
    ctx.teardown();
    std::signal(SIGINT, previous);
    std::signal(SIGTERM, previousTerm);

    const RuntimeStats st = ctx.stats();
    if (st.adapterLost) err << "qoractl nettest: " << str(sid::NetTestAdapterLost) << "\n";
    if (isClient) {
        const ClientCounters c = ctx.clientCounters();
        const std::vector<double> rtt = ctx.roundTripsUs();
        const std::uint32_t lost = c.lost();
        const double maxUs = rtt.empty() ? 0 : *std::max_element(rtt.begin(), rtt.end());
        if (c.sent > 0) {  // a client that never sent has no result to keep
            LastEcho echo;
            echo.time = lastResultsNow();
            if (!rtt.empty()) echo.roundTripMedianSeconds = percentile(rtt, 0.5) / 1e6;
            echo.sent = c.sent;
            echo.back = c.back;
            echo.lost = lost;
            echo.duplicates = c.duplicates;
            std::string message;
            saveLastEcho(lastResultsPath(rec.serviceName), echo, message);
            if (!message.empty()) err << "qoractl nettest: " << message << "\n";
        }
        if (args.has("--json")) {
            out << nlohmann::json{{"event", "summary"},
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
                                  {"rtt_us",
                                   {{"median", percentile(rtt, 0.5)}, {"p99", percentile(rtt, 0.99)}, {"max", maxUs}}}}
                       .dump()
                << std::endl;
        } else {
            out << str(sid::PacketsSend) << " " << c.sent << "  " << str(sid::PacketsBack) << " " << c.back << "  "
                << str(sid::ClientErrorPackets) << " " << c.errors << "\nlost " << lost << "  corrupted " << c.errors
                << "  ignored " << st.framesIgnored << "  oversized " << st.framesOversized << "\nduplicates "
                << c.duplicates << "\nout of order " << c.outOfOrder << "\nround trip us: median "
                << percentile(rtt, 0.5) << "  p99 " << percentile(rtt, 0.99) << "  max " << maxUs << std::endl;
        }
        if (noServer) {
            err << "qoractl nettest: " << str(sid::NetTestNoServer) << "\n";
            return 1;
        }
        // Every frame back exactly once and intact: a loss or a duplicate fails the path.
        return !failed && c.sent > 0 && lost == 0 && c.errors == 0 && c.duplicates == 0 ? 0 : 1;
    }
    const ServerCounters c = ctx.serverCounters();
    if (args.has("--json"))
        out << nlohmann::json{{"event", "summary"},
                              {"echoes", c.echoes},
                              {"errors", c.errors},
                              {"ignored", st.framesIgnored},
                              {"oversized", st.framesOversized},
                              {"adapter_lost", st.adapterLost}}
                   .dump()
            << std::endl;
    else
        out << str(sid::EchoPackets) << " " << c.echoes << "  " << str(sid::ServerErrorPackets) << " " << c.errors
            << "\nignored " << st.framesIgnored << "  oversized " << st.framesOversized << std::endl;
    return failed ? 1 : 0;
}

qoractl::Registrar reg{
    {"nettest", "nettest server|client ADAPTER [--seconds N] [--json]", {"--seconds"}, {"--json"}, run}};

}  // namespace
