/*
 * Keeps the three statistics lists and their refresh. Selecting a tab creates its list once, fills
 * its rows from the catalogue table, and starts that tab's one-second timer while hiding and
 * stopping the previous tab. Each refresh walks the table and the row list together. A row whose
 * OID is 0 or unsupported is removed for good, while the SQE row comes and goes with link
 * conditions. Query mode stops the reads in buildList and onTimer, but an activation still
 * refreshes every created list. The link-speed read sets the ten-megabit state, which the SQE row
 * checks later in the same Others pass.
 */
#include "info/StatisticsPage.h"

#include <algorithm>

#include "adapter/QueryMode.h"
#include "adapter/driver/Ndis.h"
#include "resources/StringTable.h"
#include "shell/InternalOptions.h"

namespace qora::info {

using namespace qora::ndis;

namespace {

// Only these two statuses remove a row. Any other failure keeps the row with its text cleared or
// set to a fallback.
bool unsupported(std::uint32_t status) {
    return status == NDIS_STATUS_NOT_SUPPORTED || status == NDIS_STATUS_INVALID_OID;
}

// Rows the periodic refresh of the Others tab leaves as they are: values that do not change.
bool constantRow(unsigned labelId) {
    // Every label listed is in the Others table, the only tab refreshed in Periodic mode.
    switch (labelId) {
        case 701:
        case 703:
        case 704:
        case 706:
        case 707:
        case 708:
        case 709:
        case 710:
        case 711:
        case 712:
        case 714:
        case 715:
        case 716:
        case 717:
        case 719:
            return true;
        default:
            return false;
    }
}

}  // namespace

StatisticsPage::StatisticsPage(IStatisticsHost& host, IAdapterQuery& query) : m_host(host), m_query(query) {}

// On the first activation the General tab is selected at once only if this page is current.
// Otherwise the selection waits for the next activation through m_pendingGeneral. The header is
// read again on every activation.
void StatisticsPage::activate(const NicRecord* record) {
    m_active = true;
    m_adapterName = record ? record->displayName : "";
    if (m_firstActivation) {
        m_firstActivation = false;
        if (m_host.isCurrentPage())
            selectTab(Tab::General);
        else
            m_pendingGeneral = true;
    } else if (m_pendingGeneral) {
        m_pendingGeneral = false;
        selectTab(Tab::General);
    } else {
        // An activation refreshes whatever exists, query mode or not.
        for (int t = 0; t < TabCount; ++t) {
            if (!m_lists[t].created) continue;
            refresh(static_cast<Tab>(t), Mode::Full);
            m_host.rowsChanged(static_cast<Tab>(t));
        }
        // deactivate stopped this timer, so it is started again for the visible tab.
        if (m_visible >= 0) m_host.startTimer(StatisticsTimerId[m_visible], StatisticsTimerMs);
    }
    readHeader();
    m_host.headerChanged();
}

// Only the visible tab's timer is stopped. The lists and their rows are kept.
void StatisticsPage::deactivate() {
    m_active = false;
    if (m_visible >= 0) m_host.killTimer(StatisticsTimerId[m_visible]);
}

// The name is cleared first, so a failed read leaves it empty. The build is queried only when the
// version was read, matching what formatDriverVersionLine uses.
void StatisticsPage::readHeader() {
    m_driverName.clear();
    queryText(m_query, OID_CUSTOM_DRIVER_NAME, m_driverName);
    std::uint32_t version = 0, build = 0;
    const bool versionRead = m_query.queryDword(OID_GEN_VENDOR_DRIVER_VERSION, version) == NDIS_STATUS_SUCCESS;
    const bool buildRead = versionRead && m_query.queryDword(OID_CUSTOM_DRIVER_BUILD, build) == NDIS_STATUS_SUCCESS;
    m_driverVersion = formatDriverVersionLine(versionRead, version, buildRead, build);
}

bool StatisticsPage::visibleTab(Tab& tab) const {
    if (m_visible < 0) return false;
    tab = static_cast<Tab>(m_visible);
    return true;
}

// The previous tab is hidden and its timer stopped only when it differs. The chosen tab's timer is
// started even when it was already visible.
void StatisticsPage::selectTab(Tab tab) {
    const int t = index(tab);
    if (m_visible >= 0 && m_visible != t) {
        m_host.showList(static_cast<Tab>(m_visible), false);
        m_host.killTimer(StatisticsTimerId[m_visible]);
    }
    if (!m_lists[t].created) {
        m_host.createList(tab);
        buildList(tab);
        m_host.rowsChanged(tab);
    }
    m_visible = t;
    m_host.showList(tab, true);
    m_host.startTimer(StatisticsTimerId[t], StatisticsTimerMs);
}

// A row is made for every entry, oid 0 included; refresh prunes those. In query mode the rows stay
// unread until an activation refreshes them.
void StatisticsPage::buildList(Tab tab) {
    List& list = m_lists[index(tab)];
    list.created = true;
    list.rows.clear();
    for (const OidEntry& e : tabEntries(tab)) list.rows.push_back(StatRow{e.labelId, &e, {}, false, 0});
    if (!queryModeFlag()) refresh(tab, Mode::Full);
}

void StatisticsPage::onTimer(unsigned id) {
    for (int t = 0; t < TabCount; ++t) {
        if (id != StatisticsTimerId[t]) continue;
        // Query mode or an uncreated list ends handling of this timer. The Others tab is refreshed
        // periodically, so its constant rows are skipped.
        if (queryModeFlag() || !m_lists[t].created) return;
        refresh(static_cast<Tab>(t), t == index(Tab::Others) ? Mode::Periodic : Mode::Full);
        m_host.rowsChanged(static_cast<Tab>(t));
    }
}

std::uint32_t StatisticsPage::read(const OidEntry& e, std::string& text, std::uint64_t& value) {
    std::uint32_t status;
    value = 0;
    if (e.format == Format::Text) {
        status = queryText(m_query, e.oid, text);
    } else if (e.width == 64) {
        status = queryCounter64(m_query, e.oid, value);
        if (status == NDIS_STATUS_SUCCESS) text = formatValue(e.format, value);
    } else {
        std::uint32_t v = 0;
        status = m_query.queryDword(e.oid, v);
        value = v;
        if (status == NDIS_STATUS_SUCCESS) text = formatValue(e.format, v);
    }
    if (status == NDIS_STATUS_SUCCESS) {
        if (e.labelId == sid::LinkSpeedLabel) m_tenMegabit = value / 10000 == 10;
        return status;
    }
    text.clear();
    value = 0;
    if (e.labelId == sid::PacketFilterLabel) text = formatDecimal(status);
    if (e.labelId == sid::VendorDriverVersionLabel) text = "0.0.0.0";
    return status;
}

// at follows the rows that remain, and an entry matches only when rows[at] has its label. If entry
// 3's row was erased earlier, then at entry 3 rows[at] belongs to entry 4, so entry 3 is still
// read but nothing is written and at stays put.
void StatisticsPage::refresh(Tab tab, Mode mode) {
    List& list = m_lists[index(tab)];
    auto& rows = list.rows;
    std::size_t at = 0;  // running row index
    for (const OidEntry& e : tabEntries(tab)) {
        // A row deleted earlier is gone for good: its value is never written into the row
        // that took its place.
        const bool present = at < rows.size() && rows[at].labelId == e.labelId;
        if (e.oid == 0) {
            if (present) rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(at));
            continue;
        }
        if (mode == Mode::Periodic && constantRow(e.labelId)) {
            if (present) ++at;
            continue;
        }
        if (e.labelId == sid::SqeLabel) {
            walkSqeRow(list, at, e);
            continue;
        }
        std::string text;
        std::uint64_t value = 0;
        const std::uint32_t status = read(e, text, value);
        if (!present) continue;
        if (unsupported(status)) {
            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(at));
            continue;
        }
        rows[at].text = std::move(text);
        // Only successful Decimal rows carry a numeric value. A not-counted-apart status keeps the
        // row with a reason.
        rows[at].hasValue = status == NDIS_STATUS_SUCCESS && e.format == Format::Decimal;
        rows[at].value = value;
        rows[at].reason = status == NDIS_STATUS_NOT_COUNTED_APART ? str(sid::NotCountedApart) : std::string();
        ++at;
    }
}

// The SQE counter is meaningful only on a 10 Mbit/s link that has run half duplex; the row
// comes and goes with that condition (inserted back at its place when it holds again).
bool StatisticsPage::walkSqeRow(List& list, std::size_t& at, const OidEntry& e) {
    auto& rows = list.rows;
    // m_halfDuplexSeen is only ever set in this code. After one half-duplex reading on a 10 Mbit/s
    // link, the row stays while the speed remains 10.
    const bool present = at < rows.size() && rows[at].labelId == e.labelId;
    if (m_tenMegabit) {
        std::uint32_t duplex = 0;
        if (m_query.queryDword(OID_CUSTOM_DUPLEX_MODE, duplex) == NDIS_STATUS_SUCCESS && duplex == 0)
            m_halfDuplexSeen = true;
    }
    if (m_tenMegabit && m_halfDuplexSeen) {
        std::string text;
        std::uint64_t value = 0;
        const std::uint32_t status = read(e, text, value);
        if (unsupported(status)) {
            if (present) rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(at));
            return false;
        }
        // The row is inserted at at, so it lands at its table position between the rows still
        // present.
        if (!present) rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), StatRow{e.labelId, &e, {}, false, 0});
        rows[at].text = std::move(text);
        rows[at].hasValue = status == NDIS_STATUS_SUCCESS;
        rows[at].value = value;
        ++at;
        return true;
    }
    if (present) rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(at));
    return false;
}

// Empty unless the internal tooltip option is on and the row index is within the list.
std::string StatisticsPage::tooltip(Tab tab, std::size_t row) const {
    const auto& rows = m_lists[index(tab)].rows;
    if (!InternalOptions::oidTooltips() || row >= rows.size()) return {};
    return oidNameFor(tab, rows[row].labelId);
}

}  // namespace qora::info
