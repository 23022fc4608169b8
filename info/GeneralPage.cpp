/*
 * Runs the General information page: the link lamp, the MAC, IP, speed and duplex items, and a
 * traffic chart sampled on the host's timer. The first initialise picks the chart scale, takes a
 * first sample and starts the timer; later calls reset the counter baselines for the new record.
 * Each tick reads the media-connect state, refreshes the items, then charts byte or frame deltas
 * divided by m_divisor and lights the send/receive lamps. Nothing is queried while the query-mode
 * flag is set.
 */
#include "info/GeneralPage.h"

#include <algorithm>
#include <cctype>

#include "adapter/LookupAdapterIpAddress.h"
#include "adapter/ProcessMibTable.h"
#include "adapter/QueryMode.h"
#include "adapter/SnmpInterfaceTable.h"
#include "adapter/driver/Ndis.h"
#include "info/OidCatalogue.h"
#include "resources/StringTable.h"
#include "shell/FrameIds.h"
#include "shell/osinfo/OSInfo.h"

namespace qora::info {

using namespace qora::ndis;

namespace {

std::string upper(std::string s) {
    // The char goes through unsigned char, so toupper never gets a negative value.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

std::string labelled(unsigned id, const std::string& value) {
    return str(id) + " : " + value;
}

}  // namespace

std::vector<std::string> GeneralItems::lines() const {
    const std::string d = upper(duplex);
    // The duplex text is matched case-insensitively, FULL before HALF. Anything else, empty
    // included, takes the third string.
    const unsigned duplexId = d.find("FULL") != std::string::npos   ? 643
                              : d.find("HALF") != std::string::npos ? 644
                                                                    : 645;
    return {labelled(640, macAddress), labelled(641, ipAddress), labelled(642, linkSpeed), str(duplexId)};
}

GeneralPage::GeneralPage(IGeneralHost& host, IAdapterQuery& query)
    : m_host(host), m_query(query), m_ipLookup(defaultIpLookup()) {}

void GeneralPage::initialise(const NicRecord* record) {
    m_record = record;
    if (!m_initialised) {
        m_initialised = true;
        configureScale();
        tick();
        m_host.startTimer(GeneralTimerId, GeneralTimerMs);
    } else {
        m_prevTxBytes = m_prevRxBytes = 0;
        m_prevTxFrames = m_prevRxFrames = 0;
        m_host.pushSample(0, 0);
        configureScale();
    }
    if (m_record && m_record->isAdapterOrVlan()) {
        updateItems();
        m_host.lightLamp(Lamp::Send, 0);
        m_host.lightLamp(Lamp::Receive, 0);
    }
}

void GeneralPage::configureScale() {
    m_prevTxBytes = m_prevRxBytes = 0;
    m_prevTxFrames = m_prevRxFrames = 0;
    std::uint64_t counter = 0;
    // Bytes mode is used when either directed byte counter answers. Otherwise the totals are tried
    // below, and frames are charted if neither answers.
    m_bytesMode = queryCounter64(m_query, OID_GEN_DIRECTED_BYTES_XMIT, counter) == NDIS_STATUS_SUCCESS ||
                  queryCounter64(m_query, OID_GEN_DIRECTED_BYTES_RCV, counter) == NDIS_STATUS_SUCCESS;
    m_txBytesOid = OID_GEN_DIRECTED_BYTES_XMIT;
    m_rxBytesOid = OID_GEN_DIRECTED_BYTES_RCV;
    // A driver that counts bytes only in total (not by kind of destination) is charted by its totals.
    if (!m_bytesMode && (queryCounter64(m_query, OID_GEN_BYTES_XMIT, counter) == NDIS_STATUS_SUCCESS ||
                         queryCounter64(m_query, OID_GEN_BYTES_RCV, counter) == NDIS_STATUS_SUCCESS)) {
        m_bytesMode = true;
        m_txBytesOid = OID_GEN_BYTES_XMIT;
        m_rxBytesOid = OID_GEN_BYTES_RCV;
    }
    std::uint32_t speed = 0;
    const bool speedRead = m_query.queryDword(OID_GEN_LINK_SPEED, speed) == NDIS_STATUS_SUCCESS;
    // The link speed OID counts in units of 100 bit/s, so dividing by 10000 gives Mbit/s. For
    // example, 1 Gbit/s reads 10,000,000, giving 1000. An unread speed gives 0.
    const std::uint32_t s = speedRead ? speed / 10000 : 0;
    struct Scale {
        std::uint32_t divisor;
        const char* caption;
    };
    // Columns: 10 Mbit/s, 1000 Mbit/s, anything else.
    static constexpr Scale kBytes[] = {{12500, "10"}, {1250000, "1000"}, {125000, "100"}};
    static constexpr Scale kFrames[] = {{10, "1000"}, {1000, "100000"}, {100, "10000"}};
    if (s > 1000) {
        // Faster links (2.5, 10, 25, 100 Gbit/s...): full scale at the link's speed, as at 1000.
        m_divisor = m_bytesMode ? s * 1250 : s;
        m_fullScale = std::to_string(m_bytesMode ? std::uint64_t{s} : std::uint64_t{s} * 100);
    } else {
        // 100 Mbit/s and an unread speed (0) both fall in the third column, for example bytes
        // divisor 125000 with caption 100.
        const int column = s == 10 ? 0 : s == 1000 ? 1 : 2;
        const Scale& chosen = (m_bytesMode ? kBytes : kFrames)[column];
        m_divisor = chosen.divisor;
        m_fullScale = chosen.caption;
    }
    m_host.setChartCaptions(str(m_bytesMode ? 21975 : 21976), m_fullScale);
    // Starts the rescaled chart from zero.
    m_host.pushSample(0, 0);
}

void GeneralPage::updateItems() {
    std::uint8_t mac[6] = {};
    std::uint32_t needed = 0;
    // The MAC is read whether or not the link is up. If it cannot be read, its item is empty and
    // the lookup is told that macValid is false.
    const bool macValid = m_query.query(OID_802_3_CURRENT_ADDRESS, mac, sizeof mac, needed) == NDIS_STATUS_SUCCESS;
    m_items.macAddress = macValid ? formatStationAddress(mac) : std::string();
    m_items.ipAddress = (m_record && m_ipLookup) ? m_ipLookup(*m_record, mac, macValid) : std::string();
    m_items.linkSpeed.clear();
    m_items.duplex.clear();
    // Speed and duplex are filled only while the link is up and stay empty otherwise.
    if (m_linkUp) {
        std::uint32_t v = 0;
        if (m_query.queryDword(OID_GEN_LINK_SPEED, v) == NDIS_STATUS_SUCCESS) m_items.linkSpeed = formatGeneralSpeed(v);
        if (m_query.queryDword(OID_CUSTOM_DUPLEX_MODE, v) == NDIS_STATUS_SUCCESS) m_items.duplex = formatDuplex(v);
    }
    publishItems();
}

void GeneralPage::publishItems() {
    if (!m_record) return;
    const bool vlan = m_record->kind == NicRecord::KindVlan;
    std::vector<std::string> lines;
    // VLAN records get their two extra lines ahead of the adapter items.
    if (vlan) {
        lines.push_back(labelled(789, std::to_string(static_cast<int>(m_record->vlanFlag))));
        lines.push_back(labelled(790, m_record->deviceInstanceId));
    }
    for (std::string& l : m_items.lines()) lines.push_back(std::move(l));
    m_host.setInfoItems(m_record->displayName, vlan, lines);
}

void GeneralPage::onTimer(unsigned id) {
    if (id == GeneralTimerId) tick();
}

void GeneralPage::onPictureClicked(bool ctrl) {
    if (ctrl) {
        // Ctrl-click runs the PHY ID command instead of refreshing.
        m_host.raiseCommand(ids::ID_PHY_ID);
        return;
    }
    // The information items only: a tick out of turn would halve the chart's next sample
    // interval and flash the lamps.
    if (!m_record || queryModeFlag()) return;
    updateItems();
}

void GeneralPage::tick() {
    if (!m_record || queryModeFlag()) return;
    std::uint32_t status = 0;
    // Only states 0 and 1 are accepted; 0 means connected. The lamp is redrawn only when the state
    // changes.
    if (m_query.queryDword(OID_GEN_MEDIA_CONNECT_STATUS, status) == NDIS_STATUS_SUCCESS && status <= 1) {
        m_linkUp = status == 0;
        if (m_linkUp != m_linkLampLit) {
            m_linkLampLit = m_linkUp;
            m_host.setLinkLamp(m_linkUp, str(m_linkUp ? 725 : 726));
        }
        updateItems();
    }
    // Checked again after the item refresh, so no counters are read once the flag is set.
    if (queryModeFlag()) return;
    double sent = 0, received = 0;
    if (m_bytesMode) {
        sent = byteSample(m_txBytesOid, m_prevTxBytes);
        received = byteSample(m_rxBytesOid, m_prevRxBytes);
    }
    // Frames are sampled even in bytes mode, because they drive the lamps.
    const double sentFrames = frameSample(OID_GEN_XMIT_OK, m_prevTxFrames, Lamp::Send);
    const double receivedFrames = frameSample(OID_GEN_RCV_OK, m_prevRxFrames, Lamp::Receive);
    if (!m_bytesMode) {
        sent = sentFrames;
        received = receivedFrames;
    }
    m_host.pushSample(sent, received);
}

double GeneralPage::byteSample(std::uint32_t oid, std::uint64_t& previous) {
    std::uint64_t counter = 0;
    if (queryCounter64(m_query, oid, counter) != NDIS_STATUS_SUCCESS) return 0;
    double sample = 0;
    // A counter that went backwards (driver restarted) starts afresh instead of wrapping.
    if (previous != 0 && counter >= previous) sample = static_cast<std::uint32_t>((counter - previous) / m_divisor);
    previous = counter;
    return sample;
}

double GeneralPage::frameSample(std::uint32_t oid, std::uint32_t& previous, Lamp lamp) {
    std::uint32_t count = 0;
    if (m_query.queryDword(oid, count) != NDIS_STATUS_SUCCESS) return 0;
    double sample = 0;
    // Only a rising count lights the lamp, for diff+200 capped at 1000: 50 gives 250 and 900 gives
    // 1000. The integer division diff / m_divisor with divisor 100 and diff 250 gives 2.
    if (count > previous) {
        const std::uint32_t diff = count - previous;
        if (previous != 0) sample = diff / m_divisor;
        m_host.lightLamp(lamp, diff > 800 ? 1000 : diff + 200);
    }
    previous = count;
    return sample;
}

GeneralPage::IpLookup defaultIpLookup() {
    // The IP helper first, then the process's MIB-II table when the program loaded one.
    return [](const NicRecord& record, const std::uint8_t mac[6], bool macValid) -> std::string {
        std::uint8_t station[6] = {};
        // An unreadable MAC is passed as six zero bytes.
        if (macValid) std::copy(mac, mac + 6, station);
        return AdapterIpAddressText(record.serviceName, station, osInfo());
    };
}

}  // namespace qora::info
