/*
 * Turns one side of the echo test into steps its owner can show. start gathers the adapter's
 * station address, its IPv4 address and the computer name, and hands them to that side's
 * process-wide context, whose threads then post (code, value) notifications to the sink. interpret
 * maps each notification to a SessionEvent, pulling the peer's details from the context on
 * Connected. counters and counterLabels share one order per side, so index i in each names the
 * same counter. keepLastEcho stores a finished client run's counters and median round trip.
 */
#include "remote/NetTestSession.h"

#include <algorithm>

#include "adapter/LastResults.h"
#include "remote/LocalAddress.h"
#include "remote/RemoteIds.h"

namespace qora::nettest {

namespace n = remote::note;
namespace sid = remote::sid;

// The counter indexes used in interpret (0 to 2 for the client, 0 to 1 for the server) must match
// these positions.
const std::array<unsigned, 5>& counterLabels(Side side) {
    static const std::array<unsigned, 5> server{sid::EchoPackets, sid::ServerErrorPackets, 0, 0, 0};
    static const std::array<unsigned, 5> client{sid::PacketsSend, sid::PacketsBack, sid::ClientErrorPackets,
                                                sid::DuplicatePackets, sid::OutOfOrderPackets};
    return side == Side::Server ? server : client;
}

// Counter, Finished, Failed and Other fall to the default and get 0, meaning no text.
unsigned statusText(Side side, SessionEvent event) {
    switch (event) {
        case SessionEvent::Searching:
            return sid::SearchingServer;
        case SessionEvent::Waiting:
            return sid::WaitingForClient;
        case SessionEvent::Connected:
            return side == Side::Server ? sid::ClientConnected : sid::ServerConnected;
        case SessionEvent::NoServer:
            return sid::CannotFindServer;
        case SessionEvent::ClientLost:
        case SessionEvent::ClientStopped:
            return sid::ClientInformation;
        default:
            return 0;
    }
}

// Each side has one shared context, so two sessions of the same side drive the same threads and
// counters.
NetTestContext& NetTestSession::context() const {
    return m_side == Side::Server ? NetTestContext::server() : NetTestContext::client();
}

bool NetTestSession::start(const std::string& serviceName, INetTestSink& sink) {
    StartParams p;
    p.serviceName = serviceName;
    p.localMac = remote::stationAddressOf(serviceName);
    p.localIp = remote::localIpv4(serviceName, p.localMac);
    p.computerName = remote::testComputerName();
    p.sink = &sink;
    return context().start(p);
}

SessionStep NetTestSession::interpret(int code, std::uint32_t value) {
    SessionStep s;
    auto counter = [&](int index) {
        s.event = SessionEvent::Counter;
        s.counter = index;
        s.value = value;
    };
    // takeDetails is called even though its result is ignored, because it also lets the receive
    // thread write again. The server reads the client's discovery frame and the client reads the
    // server's reply.
    auto connected = [&] {
        s.event = SessionEvent::Connected;
        std::array<std::uint8_t, kDetailsLength> d{};
        context().takeDetails(d);
        s.peer = m_side == Side::Server ? detailsFromDiscovery(d.data()) : detailsFromReply(d.data());
    };
    // Codes overlap between the sides (17 is ClientNoServer on a client but ServerClientConnected
    // on a server), so the side must be checked before the code.
    if (m_side == Side::Client) {
        switch (code) {
            case n::ClientSearching:
                s.event = SessionEvent::Searching;
                break;
            case n::ClientConnected:
                connected();
                break;
            case n::ClientNoServer:
                s.event = SessionEvent::NoServer;
                break;
            case n::ClientSent:
                counter(0);
                break;
            case n::ClientBack:
                counter(1);
                break;
            case n::ClientErrors:
                counter(2);
                break;
            case n::ClientFinished:
                s.event = SessionEvent::Finished;
                break;
            // Any Status value counts as failure on the client.
            case n::Status:  // the client posts it only when it fails
                s.event = SessionEvent::Failed;
                break;
            default:
                break;
        }
        return s;
    }
    switch (code) {
        case n::Status:
            // Releasing the details here lets the receive thread hand over the next client's
            // details.
            if (value == n::StatusWaiting) {
                s.event = SessionEvent::Waiting;
                context().releaseDetails();
            } else {
                s.event = SessionEvent::Failed;
            }
            break;
        case n::ServerClientConnected:
            connected();
            break;
        case n::ServerClientLost:
            s.event = SessionEvent::ClientLost;
            break;
        case n::ServerClientStopped:
            s.event = SessionEvent::ClientStopped;
            break;
        case n::ServerEchoes:
            counter(0);
            break;
        case n::ServerErrors:
            counter(1);
            break;
        case n::ServerFinished:
            s.event = SessionEvent::Finished;
            break;
        default:
            break;
    }
    return s;
}

std::array<std::uint32_t, 5> NetTestSession::counters() const {
    if (m_side == Side::Server) {
        const ServerCounters c = context().serverCounters();
        return {c.echoes, c.errors, 0, 0, 0};
    }
    const ClientCounters c = context().clientCounters();
    return {c.sent, c.back, c.errors, c.duplicates, c.outOfOrder};
}

std::string NetTestSession::keepLastEcho(const std::string& serviceName) const {
    const ClientCounters c = context().clientCounters();
    // The client context's counters are read first, but a server returns before using them. A
    // client with sent == 0 saves nothing and returns an empty message.
    if (m_side != Side::Client || c.sent == 0) return {};  // a client that never sent has no result
    LastEcho echo;
    echo.time = lastResultsNow();
    std::vector<double> rtt = context().roundTripsUs();
    if (!rtt.empty()) {
        // nth_element puts the element of rank size/2 in place, so an even count takes the upper
        // middle value. For example, {300, 100, 400, 200} µs gives index 2, which is 300 µs and is
        // stored as 0.0003 s.
        std::nth_element(rtt.begin(), rtt.begin() + static_cast<std::ptrdiff_t>(rtt.size() / 2), rtt.end());
        echo.roundTripMedianSeconds = rtt[rtt.size() / 2] / 1e6;
    }
    echo.sent = c.sent, echo.back = c.back, echo.lost = c.lost(), echo.duplicates = c.duplicates;
    std::string message;
    saveLastEcho(lastResultsPath(serviceName), echo, message);
    return message;
}

}  // namespace qora::nettest
