#pragma once
// The network-test panels' logic on the Diagnostics page: the server/client choice, the
// start and stop buttons, each panel's tree texts, counters and timers, the notifications
// from the test threads, and the counters kept in the adapter's NicRecord.

#include <array>
#include <cstdint>
#include <string>

#include "remote/NetTestSession.h"

namespace qora {

struct NicRecord;

// The counters an adapter's record keeps for this test (in its tail): the panels' five, then
// the client's duplicates and out-of-order echoes. A VLAN item's tail holds its device's
// instance ID instead: its counters are not kept (load gives zeros, store does nothing).
struct StoredNetTestCounters {
    std::uint32_t echoPackets = 0, serverErrors = 0, packetsSend = 0, packetsBack = 0, clientErrors = 0;
    std::uint32_t clientDuplicates = 0, clientOutOfOrder = 0;
};
StoredNetTestCounters loadNetTestCounters(const NicRecord& record);
void storeNetTestCounters(NicRecord& record, const StoredNetTestCounters& counters);

// What one panel shows.
struct NetTestPanelView {
    unsigned rootText = 0;                  // string id of the tree's root
    std::array<std::string, 3> children{};  // "Computer Name : ...", "MAC Address : ...", "IP Address : ..."
    // server: Echo, Error; client: Send, Back, Error, Duplicate, Out-of-order
    std::array<std::uint32_t, 5> counters{};
    int progress = 0;  // 0-100
    bool progressTimer = false, counterTimer = false;
    bool running = false;
};

// What the panels' widget does for the logic (all on the UI thread).
class INetTestPanelsHost {
public:
    virtual ~INetTestPanelsHost() = default;
    // Redraw a panel from its view.
    virtual void showPanel(nettest::Side side, const NetTestPanelView& view) = 0;
    // Enable the choice, start and stop buttons (and the page's other test controls).
    virtual void setControls(bool choiceAndStart, bool stop) = 0;
    // Post the notification to the UI thread, where it comes back through onNotification.
    virtual void post(nettest::Side side, int code, std::uint32_t value) = 0;
};

class NetTestPanelsCore {
public:
    NetTestPanelsCore(INetTestPanelsHost& host, NicRecord* record);
    ~NetTestPanelsCore();

    nettest::Side chosen() const { return m_chosen; }
    void choose(nettest::Side side);
    // Start button: Listen or Connect on the record's adapter. False when nothing started.
    bool start();
    // Stop button.
    void stop();
    // The page shows another adapter (or the same again): its stored counters come back.
    void setRecord(NicRecord* record);
    // A notification posted by a test thread, now on the UI thread.
    void onNotification(nettest::Side side, int code, std::uint32_t value);
    // Timers: the progress step (every 50 ms) and the counter copy (every 1000 ms).
    void onProgressTimer(nettest::Side side);
    void onCounterTimer(nettest::Side side);
    // The panel or page goes away: a running side stops and is torn down at once.
    void close();

    const NetTestPanelView& view(nettest::Side side) const { return m_views[index(side)]; }
    static nettest::NetTestContext& context(nettest::Side side);

private:
    // Routes the threads' notifications to the host's post.
    struct Sink : nettest::INetTestSink {
        NetTestPanelsCore* core = nullptr;
        nettest::Side side = nettest::Side::Client;
        void post(int code, std::uint32_t value) override { core->m_host.post(side, code, value); }
    };
    static int index(nettest::Side s) { return s == nettest::Side::Server ? 0 : 1; }
    nettest::NetTestSession& session(nettest::Side s) { return m_sessions[index(s)]; }
    void idle(nettest::Side side);
    void emptyChildren(nettest::Side side);
    void showDetails(nettest::Side side, const nettest::PeerDetails& peer);
    void copyCounters(nettest::Side side);
    void teardown(nettest::Side side);
    void show(nettest::Side side) { m_host.showPanel(side, m_views[index(side)]); }

    INetTestPanelsHost& m_host;
    NicRecord* m_record;
    nettest::Side m_chosen = nettest::Side::Server;
    std::array<NetTestPanelView, 2> m_views;
    std::array<Sink, 2> m_sinks;
    std::array<nettest::NetTestSession, 2> m_sessions{nettest::NetTestSession(nettest::Side::Server),
                                                      nettest::NetTestSession(nettest::Side::Client)};
};

}  // namespace qora
