/*
 * Drives the network-test page's server and client panels as view state that a host draws. User
 * actions (choose, start, stop) and notifications from the running session update m_views and call
 * show(); timer ticks animate the progress and pull live counters. Counters are copied into the
 * adapter record's tail and loaded back from it when a record is set, so the page shows the last
 * run's figures. Only the chosen side is started or stopped, and the choice cannot change while
 * either side runs.
 */
#include "remote/NetTestPanelsCore.h"

#include <cstring>

#include "adapter/NicRecord.h"
#include "remote/RemoteIds.h"
#include "resources/StringTable.h"

namespace qora {

using nettest::NetTestContext;
using nettest::Side;
namespace sid = remote::sid;

namespace {
// Where the five counters sit in an adapter record's tail: after the diagnostics page's
// first word, ten pass/fail slots and elapsed time.
constexpr std::size_t kTailOffset = 64;
// Compile-time check that the five counters fit inside the record's tail at this offset.
static_assert(kTailOffset + sizeof(StoredNetTestCounters) <= sizeof(NicRecord::tail));
}  // namespace

StoredNetTestCounters loadNetTestCounters(const NicRecord& record) {
    StoredNetTestCounters c;
    // A VLAN record gets default counters, because the bytes at this offset in such a record are
    // not counters.
    if (record.kind == NicRecord::KindVlan) return c;
    std::memcpy(&c, record.tail + kTailOffset, sizeof c);
    return c;
}

void storeNetTestCounters(NicRecord& record, const StoredNetTestCounters& c) {
    if (record.kind == NicRecord::KindVlan) return;  // would overwrite the VLAN device's ID
    std::memcpy(record.tail + kTailOffset, &c, sizeof c);
}

NetTestContext& NetTestPanelsCore::context(Side side) {
    return side == Side::Server ? NetTestContext::server() : NetTestContext::client();
}

NetTestPanelsCore::NetTestPanelsCore(INetTestPanelsHost& host, NicRecord* record) : m_host(host), m_record(record) {
    for (Side s : {Side::Server, Side::Client}) {
        // Each sink records this core and its side before any session can be given it.
        m_sinks[index(s)].core = this;
        m_sinks[index(s)].side = s;
        // The views are set idle first, so the counters that setRecord() loads afterwards are laid
        // over empty panels.
        idle(s);
    }
    setRecord(record);
}

NetTestPanelsCore::~NetTestPanelsCore() {
    close();
}

void NetTestPanelsCore::idle(Side side) {
    NetTestPanelView& v = m_views[index(side)];
    // Each panel's heading names the peer it will show: the server panel shows client information,
    // and the client panel shows server information.
    v.rootText = side == Side::Server ? sid::ClientInformation : sid::ServerInformation;
    v.progress = 0;
    v.progressTimer = v.counterTimer = false;
    emptyChildren(side);
}

void NetTestPanelsCore::emptyChildren(Side side) {
    NetTestPanelView& v = m_views[index(side)];
    v.children = {str(sid::ComputerName), str(sid::MacAddress), str(sid::IpAddress)};
}

void NetTestPanelsCore::choose(Side side) {
    if (m_views[0].running || m_views[1].running) return;  // the choice is locked while a test runs
    m_chosen = side;
    show(side);
}

void NetTestPanelsCore::setRecord(NicRecord* record) {
    m_record = record;
    if (!record) return;
    const StoredNetTestCounters c = loadNetTestCounters(*record);
    // The server uses only two of the five counter slots; the other three are shown as zero.
    m_views[index(Side::Server)].counters = {c.echoPackets, c.serverErrors, 0, 0, 0};
    m_views[index(Side::Client)].counters = {c.packetsSend, c.packetsBack, c.clientErrors, c.clientDuplicates,
                                             c.clientOutOfOrder};
    show(Side::Server);
    show(Side::Client);
}

bool NetTestPanelsCore::start() {
    const Side side = m_chosen;
    NetTestPanelView& v = m_views[index(side)];
    // Start fails without a record, or when the chosen side is already running.
    if (v.running || !m_record) return false;
    // strnlen is used because the service name may fill the whole field with no NUL after it.
    const std::string service(m_record->serviceName, strnlen(m_record->serviceName, sizeof m_record->serviceName));
    if (!session(side).start(service, m_sinks[index(side)])) return false;
    // running is set before copyCounters(), so the copy takes the new session's counters and
    // overwrites the previous run's stored figures in the record.
    v.running = true;
    v.counters = {};
    copyCounters(side);
    v.progressTimer = true;
    m_host.setControls(false, true);
    show(side);
    return true;
}

void NetTestPanelsCore::stop() {
    const Side side = m_chosen;
    // stop() only asks the session to stop. running stays set until a Finished or Failed
    // notification, or close(), tears the side down.
    context(side).requestStop();
    m_host.setControls(true, false);
}

void NetTestPanelsCore::showDetails(Side side, const nettest::PeerDetails& p) {
    NetTestPanelView& v = m_views[index(side)];
    v.children = {str(sid::ComputerName) + " : " + p.name, str(sid::MacAddress) + " : " + p.mac,
                  str(sid::IpAddress) + " : " + p.ip};
}

void NetTestPanelsCore::copyCounters(Side side) {
    NetTestPanelView& v = m_views[index(side)];
    // When the side is not running, the view's current counters are written back as they are.
    if (v.running) v.counters = session(side).counters();
    if (!m_record) return;
    // The record is loaded, changed and stored again, so the other side's counters in it keep
    // their values.
    StoredNetTestCounters s = loadNetTestCounters(*m_record);
    if (side == Side::Server) {
        s.echoPackets = v.counters[0], s.serverErrors = v.counters[1];
    } else {
        s.packetsSend = v.counters[0], s.packetsBack = v.counters[1], s.clientErrors = v.counters[2];
        s.clientDuplicates = v.counters[3], s.clientOutOfOrder = v.counters[4];
    }
    storeNetTestCounters(*m_record, s);
}

void NetTestPanelsCore::teardown(Side side) {
    context(side).teardown();
    m_views[index(side)].running = false;
}

void NetTestPanelsCore::onNotification(Side side, int code, std::uint32_t value) {
    NetTestPanelView& v = m_views[index(side)];
    const nettest::SessionStep step = session(side).interpret(code, value);
    using nettest::SessionEvent;
    switch (step.event) {
        case SessionEvent::Searching:
            v.rootText = nettest::statusText(side, step.event);
            break;
        case SessionEvent::Waiting:
            v.rootText = nettest::statusText(side, step.event);
            emptyChildren(side);
            v.progressTimer = true;
            break;
        case SessionEvent::Connected:
            v.progressTimer = false;
            v.rootText = nettest::statusText(side, step.event);
            showDetails(side, step.peer);
            v.counterTimer = true;
            break;
        case SessionEvent::NoServer:
            v.progressTimer = false;
            v.rootText = nettest::statusText(side, step.event);
            emptyChildren(side);
            m_host.setControls(true, false);
            break;
        case SessionEvent::ClientLost:
        case SessionEvent::ClientStopped:
            v.progressTimer = true;
            v.counterTimer = false;
            copyCounters(side);
            break;
        case SessionEvent::Counter:
            // A Counter event changes one view slot only; the record is updated at the next
            // counter tick or copy.
            v.counters[static_cast<std::size_t>(step.counter)] = step.value;
            break;
        case SessionEvent::Finished:
            // Counters are copied before teardown() clears running, because copyCounters() reads
            // the session only while running is true.
            copyCounters(side);
            teardown(side);
            // The page has no place for the store's message; qoractl cable and nettest report it.
            if (side == Side::Client && m_record) session(side).keepLastEcho(m_record->serviceName);
            // idle() clears the timers, the heading and the peer details, but the final counters
            // stay on the panel.
            idle(side);
            break;
        case SessionEvent::Failed:
            v.progressTimer = false;
            teardown(side);
            // Only the server panel returns to idle. The client keeps its status text and peer
            // details on screen.
            if (side == Side::Server) idle(side);
            m_host.setControls(true, false);
            break;
        default:
            // Events not listed here change nothing and skip the redraw.
            return;
    }
    show(side);
}

void NetTestPanelsCore::onProgressTimer(Side side) {
    NetTestPanelView& v = m_views[index(side)];
    if (!v.progressTimer) return;
    // The bar climbs 0, 2, …, 100 and then restarts at 0, which gives 51 ticks per cycle.
    v.progress = v.progress >= 100 ? 0 : v.progress + 2;
    show(side);
}

void NetTestPanelsCore::onCounterTimer(Side side) {
    if (!m_views[index(side)].counterTimer) return;
    copyCounters(side);
    show(side);
}

void NetTestPanelsCore::close() {
    for (Side s : {Side::Server, Side::Client}) {
        NetTestPanelView& v = m_views[index(s)];
        if (!v.running) continue;
        // For each running side, close() turns the timers off, stops the session, releases the
        // peer details and saves the counters. teardown() then clears running.
        v.progressTimer = v.counterTimer = false;
        context(s).requestStop();
        context(s).releaseDetails();
        copyCounters(s);
        teardown(s);
    }
}

}  // namespace qora
