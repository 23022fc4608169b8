#include "remote/NetTestPanelsCore.h"

#include <algorithm>
#include <cstring>

#include "adapter/LastResults.h"
#include "adapter/NicRecord.h"
#include "remote/LocalAddress.h"
#include "remote/RemoteIds.h"
#include "resources/StringTable.h"

namespace qora {

using nettest::NetTestContext;
using nettest::Side;
namespace n = remote::note;
namespace sid = remote::sid;

namespace {
// Where the five counters sit in an adapter record's tail: after the diagnostics page's
// first word, ten pass/fail slots and elapsed time.
constexpr std::size_t kTailOffset = 64;
static_assert(kTailOffset + sizeof(StoredNetTestCounters) <= sizeof(NicRecord::tail));
}  // namespace

StoredNetTestCounters loadNetTestCounters(const NicRecord& record) {
    StoredNetTestCounters c;
    if (record.kind == NicRecord::KindVlan) return c;
    std::memcpy(&c, record.tail + kTailOffset, sizeof c);
    return c;
}

void storeNetTestCounters(NicRecord& record, const StoredNetTestCounters& c) {
    if (record.kind == NicRecord::KindVlan) return;  // would overwrite the VLAN device's ID
    std::memcpy(record.tail + kTailOffset, &c, sizeof c);
}

namespace {
// The finished client's result, for qoractl metrics. A damaged earlier record is replaced;
// the page has no place for that message, qoractl cable and nettest report it.
void keepLastEcho(const NetTestContext& client, const std::string& service) {
    const nettest::ClientCounters c = client.clientCounters();
    if (c.sent == 0) return;
    LastEcho echo;
    echo.time = lastResultsNow();
    std::vector<double> rtt = client.roundTripsUs();
    if (!rtt.empty()) {
        std::nth_element(rtt.begin(), rtt.begin() + static_cast<std::ptrdiff_t>(rtt.size() / 2), rtt.end());
        echo.roundTripMedianSeconds = rtt[rtt.size() / 2] / 1e6;
    }
    echo.sent = c.sent, echo.back = c.back, echo.lost = c.lost(), echo.duplicates = c.duplicates;
    std::string message;
    saveLastEcho(lastResultsPath(service), echo, message);
}
}  // namespace

NetTestContext& NetTestPanelsCore::context(Side side) {
    return side == Side::Server ? NetTestContext::server() : NetTestContext::client();
}

NetTestPanelsCore::NetTestPanelsCore(INetTestPanelsHost& host, NicRecord* record) : m_host(host), m_record(record) {
    for (Side s : {Side::Server, Side::Client}) {
        m_sinks[index(s)].core = this;
        m_sinks[index(s)].side = s;
        idle(s);
    }
    setRecord(record);
}

NetTestPanelsCore::~NetTestPanelsCore() {
    close();
}

void NetTestPanelsCore::idle(Side side) {
    NetTestPanelView& v = m_views[index(side)];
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
    m_views[index(Side::Server)].counters = {c.echoPackets, c.serverErrors, 0, 0, 0};
    m_views[index(Side::Client)].counters = {c.packetsSend, c.packetsBack, c.clientErrors, c.clientDuplicates,
                                             c.clientOutOfOrder};
    show(Side::Server);
    show(Side::Client);
}

bool NetTestPanelsCore::start() {
    const Side side = m_chosen;
    NetTestPanelView& v = m_views[index(side)];
    if (v.running || !m_record) return false;
    nettest::StartParams p;
    p.serviceName.assign(m_record->serviceName, strnlen(m_record->serviceName, sizeof m_record->serviceName));
    p.localMac = remote::stationAddressOf(p.serviceName);
    p.localIp = remote::localIpv4(p.serviceName, p.localMac);
    p.computerName = remote::testComputerName();
    p.sink = &m_sinks[index(side)];
    if (!context(side).start(p)) return false;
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
    context(side).requestStop();
    m_host.setControls(true, false);
}

void NetTestPanelsCore::showDetails(Side side) {
    std::array<std::uint8_t, nettest::kDetailsLength> d{};
    context(side).takeDetails(d);
    const nettest::PeerDetails p =
        side == Side::Server ? nettest::detailsFromDiscovery(d.data()) : nettest::detailsFromReply(d.data());
    NetTestPanelView& v = m_views[index(side)];
    v.children = {str(sid::ComputerName) + " : " + p.name, str(sid::MacAddress) + " : " + p.mac,
                  str(sid::IpAddress) + " : " + p.ip};
}

void NetTestPanelsCore::copyCounters(Side side) {
    NetTestPanelView& v = m_views[index(side)];
    if (v.running) {
        if (side == Side::Server) {
            const nettest::ServerCounters c = context(side).serverCounters();
            v.counters = {c.echoes, c.errors, 0, 0, 0};
        } else {
            const nettest::ClientCounters c = context(side).clientCounters();
            v.counters = {c.sent, c.back, c.errors, c.duplicates, c.outOfOrder};
        }
    }
    if (!m_record) return;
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
    if (side == Side::Client) {
        switch (code) {
            case n::ClientSearching:
                v.rootText = sid::SearchingServer;
                break;
            case n::ClientConnected:
                v.progressTimer = false;
                v.rootText = sid::ServerConnected;
                showDetails(side);
                v.counterTimer = true;
                break;
            case n::ClientNoServer:
                v.progressTimer = false;
                v.rootText = sid::CannotFindServer;
                emptyChildren(side);
                m_host.setControls(true, false);
                break;
            case n::ClientSent:
                v.counters[0] = value;
                break;
            case n::ClientBack:
                v.counters[1] = value;
                break;
            case n::ClientErrors:
                v.counters[2] = value;
                break;
            case n::ClientFinished:
                copyCounters(side);
                teardown(side);
                if (m_record) keepLastEcho(context(side), m_record->serviceName);
                idle(side);
                break;
            case n::Status:
                v.progressTimer = false;
                teardown(side);
                m_host.setControls(true, false);
                break;
            default:
                return;
        }
    } else {
        switch (code) {
            case n::Status:
                if (value == n::StatusWaiting) {
                    v.rootText = sid::WaitingForClient;
                    emptyChildren(side);
                    context(side).releaseDetails();
                    v.progressTimer = true;
                } else {
                    teardown(side);
                    idle(side);
                    m_host.setControls(true, false);
                }
                break;
            case n::ServerClientConnected:
                v.progressTimer = false;
                v.rootText = sid::ClientConnected;
                showDetails(side);
                v.counterTimer = true;
                break;
            case n::ServerClientLost:
            case n::ServerClientStopped:
                v.progressTimer = true;
                v.counterTimer = false;
                copyCounters(side);
                break;
            case n::ServerEchoes:
                v.counters[0] = value;
                break;
            case n::ServerErrors:
                v.counters[1] = value;
                break;
            case n::ServerFinished:
                copyCounters(side);
                teardown(side);
                idle(side);
                break;
            default:
                return;
        }
    }
    show(side);
}

void NetTestPanelsCore::onProgressTimer(Side side) {
    NetTestPanelView& v = m_views[index(side)];
    if (!v.progressTimer) return;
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
        v.progressTimer = v.counterTimer = false;
        context(s).requestStop();
        context(s).releaseDetails();
        copyCounters(s);
        teardown(s);
    }
}

}  // namespace qora
