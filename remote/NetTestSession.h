#pragma once
// One side of the echo test as its owner runs it, with or without a window: starts the side
// on an adapter, turns the test threads' notifications into what they mean to the owner,
// reads the counters in the order the owner shows them and keeps the client's result. The
// panels on the Diagnostics page and qoractl nettest both drive the test through it.

#include <array>
#include <cstdint>
#include <string>

#include "remote/NetTestFrames.h"
#include "remote/NetTestRuntime.h"

namespace qora::nettest {

enum class SessionEvent {
    Other,          // nothing the owner shows
    Searching,      // client: looking for a server
    Waiting,        // server: waiting for a client
    Connected,      // the peer answered; its details come with the step
    NoServer,       // client: no server answered
    ClientLost,     // server: the client went silent
    ClientStopped,  // server: the client said it stopped
    Counter,        // a counter's new value
    Finished,       // the side ended (stop, no server): tear it down
    Failed,         // the side failed: tear it down
};

struct SessionStep {
    SessionEvent event = SessionEvent::Other;
    int counter = -1;  // Counter: the index in counterLabels order
    std::uint32_t value = 0;
    PeerDetails peer;  // Connected
};

// A side's counters as string ids, in the order they are shown; 0 after the last.
// Server: echoes, errors. Client: sent, back, errors, duplicates, out of order.
const std::array<unsigned, 5>& counterLabels(Side side);
// The text an owner shows for an event (the panel's tree root); 0 when the event has none.
unsigned statusText(Side side, SessionEvent event);

class NetTestSession {
public:
    explicit NetTestSession(Side side) : m_side(side) {}

    Side side() const { return m_side; }
    NetTestContext& context() const;
    // Listen (server) or Connect (client) on the adapter, as this machine's MAC address, IPv4
    // address and name; the threads post to sink. False when nothing started.
    bool start(const std::string& serviceName, INetTestSink& sink);
    // A notification, now on the owner's thread. Connected takes the peer's details from
    // the receive thread; Waiting lets it hand over the next ones.
    SessionStep interpret(int code, std::uint32_t value);
    // The side's counters now, in counterLabels order (zeros after the last).
    std::array<std::uint32_t, 5> counters() const;
    // Client: keeps the run's result for the metrics when it sent anything. The store's
    // message (a damaged earlier record replaced, an unwritable file), empty when none.
    std::string keepLastEcho(const std::string& serviceName) const;

private:
    Side m_side;
};

}  // namespace qora::nettest
