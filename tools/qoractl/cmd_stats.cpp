// qoractl stats: the Statistics page's tab lists, pruned and formatted as the page shows
// them; --watch reads them again at an interval, printing the rows that changed with a rate.
#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>

#include "adapter/AdapterSession.h"
#include "adapter/driver/Ndis.h"
#include "info/DriverCounters.h"
#include "info/InfoIds.h"
#include "info/StatisticsPage.h"
#include "platform/Platform.h"
#include "resources/StringTable.h"
#include "tools/qoractl/AdapterArg.h"
#include "tools/qoractl/Commands.h"
#include "tools/qoractl/JsonOut.h"

namespace {

using namespace qora;
using namespace qora::info;

// Any tab other than General and Ieee is named "others".
const char* tabName(Tab t) {
    return t == Tab::General ? "general" : t == Tab::Ieee ? "ieee" : "others";
}

// Counters (not the adapter's fixed characteristics) get a rate.
bool isCounter(const StatRow& r) {
    // Only decimal rows whose OID lies outside the 0x0001xxxx range count as counters. For
    // example, 0x00020101 qualifies and 0x00010107 does not.
    return r.entry && r.entry->format == Format::Decimal && (r.entry->oid & 0xFFFF0000) != 0x00010000;
}

using Previous = std::map<unsigned, std::uint64_t>;  // label -> last value

// The page's header (adapter, driver name and version) goes with every tab, as on the page.
nlohmann::ordered_json tabJson(const StatisticsPage& page, Tab tab, Previous& prev, bool withRate, double secs) {
    // The rows are borrowed from the page, so they reflect its last build or refresh.
    const std::vector<StatRow>& rows = page.rows(tab);
    nlohmann::ordered_json j;
    j["tab"] = tabName(tab);
    j["adapter"] = page.adapterName();
    j["driverName"] = page.driverName();
    j["driverVersion"] = page.driverVersion();
    j["rows"] = nlohmann::ordered_json::array();
    for (const StatRow& r : rows) {
        nlohmann::ordered_json row;
        row["label"] = str(r.labelId);
        char oid[16];
        std::snprintf(oid, sizeof oid, "0x%08X", r.entry ? r.entry->oid : 0u);
        row["oid"] = oid;
        row["value"] = r.hasValue ? nlohmann::ordered_json(r.value) : nlohmann::ordered_json(nullptr);
        row["text"] = r.text;
        if (!r.reason.empty()) row["reason"] = r.reason;  // why the value is empty: not measured
        // The lookup happens before prev is updated, so "changed" compares with the previous
        // reading. On the first reading, every row with a value counts as changed.
        auto p = prev.find(r.labelId);
        row["changed"] = r.hasValue && (p == prev.end() || p->second != r.value);
        // A rate needs a previous value, elapsed time and no decrease; a counter that went down
        // gets a null rate. For example, 1000 then 1500 over 2.0 s gives 250/s.
        if (withRate && isCounter(r) && r.hasValue && p != prev.end() && secs > 0 && r.value >= p->second)
            row["rate"] = static_cast<double>(r.value - p->second) / secs;
        else
            row["rate"] = nullptr;
        // Rows without a value leave their old entry in prev, so the next valued reading compares
        // against the last known value.
        if (r.hasValue) prev[r.labelId] = r.value;
        j["rows"].push_back(row);
    }
    return j;
}

// onlyChanged: the rows whose value changed since the last reading, without the tab's heading.
void printTab(std::ostream& out, const nlohmann::ordered_json& j, bool onlyChanged) {
    // The tab heading is printed only on a full listing, not on the changed-rows listing of later
    // rounds.
    if (!onlyChanged) out << "[" << j["tab"].get<std::string>() << "]\n";
    // Rows with a reason are marked (*), but only the last reason seen is printed under the tab.
    std::string reason;  // said once under the tab, its rows marked (one driver, one reason)
    for (const auto& row : j["rows"]) {
        if (onlyChanged && !row["changed"].get<bool>()) continue;
        std::string label = row["label"].get<std::string>();
        // Labels are padded to 40 columns so the values line up; longer labels are not cut.
        if (label.size() < 40) label.resize(40, ' ');
        out << "  " << label << " " << row["text"].get<std::string>();
        if (row.contains("reason")) {
            out << "(*)";
            reason = row["reason"].get<std::string>();
        }
        if (!row["rate"].is_null()) {
            char rate[48];
            std::snprintf(rate, sizeof rate, "   (%.1f/s)", row["rate"].get<double>());
            out << rate;
        }
        out << "\n";
    }
    if (!reason.empty()) out << "  (*) " << reason << "\n";
}

// --driver: the driver's own named counters, as it names them, instead of the page's rows.
int driverCounters(const NicRecord& rec, bool json, std::ostream& out, std::ostream& err) {
    std::vector<DriverCounter> counters;
    // The status decides the outcome on its own; counters returned alongside a failure status are
    // still printed.
    const std::uint32_t status = readDriverCounters(rec.serviceName, counters);
    std::string reason;
    // NOT_SUPPORTED and INVALID_OID mean the driver has no counters. Any other nonzero status is
    // reported with its number.
    if (status == ndis::NDIS_STATUS_NOT_SUPPORTED || status == ndis::NDIS_STATUS_INVALID_OID)
        reason = std::string("the driver of ") + rec.displayName + " keeps no counters of its own";
    else if (status != 0)
        reason = "the driver's counters could not be read (status " + std::to_string(status) + ")";
    if (json) {
        nlohmann::ordered_json j;
        j["adapter"] = rec.displayName;
        j["driver_counters"] = nlohmann::ordered_json::array();
        for (const auto& c : counters) j["driver_counters"].push_back({{"name", c.name}, {"value", c.value}});
        if (!reason.empty()) j["reason"] = reason;
        // This path writes with dump(2) directly instead of printJson.
        out << j.dump(2) << "\n";
    } else {
        // The width of the longest name puts every value two spaces past it. For example, names of
        // 5 and 9 characters pad the shorter one with 6 spaces.
        std::size_t width = 0;
        for (const auto& c : counters) width = std::max(width, c.name.size());
        for (const auto& c : counters)
            out << "  " << c.name << std::string(width - c.name.size() + 2, ' ') << c.value << "\n";
    }
    if (!reason.empty()) err << "qoractl stats: " << reason << "\n";
    // A failure returns 1 after printing whatever counters were read.
    return reason.empty() ? 0 : 1;
}

int run(const qoractl::Args& args, std::ostream& out, std::ostream& err) {
    if (args.positional.size() != 1) throw qoractl::UsageError{"needs ADAPTER"};
    // Without --tab, only the General tab is shown.
    const std::string which = args.get("--tab", "general");
    std::vector<Tab> tabs;
    if (which == "general")
        tabs = {Tab::General};
    else if (which == "ieee")
        tabs = {Tab::Ieee};
    else if (which == "others")
        tabs = {Tab::Others};
    else if (which == "all")
        tabs = {Tab::General, Tab::Ieee, Tab::Others};
    else
        throw qoractl::UsageError{"--tab must be general, ieee, others or all"};
    // --watch SECONDS is the interval between readings (as watch -n), until --count readings
    // or an interrupt.
    const std::uint64_t watch = args.has("--watch") ? qoractl::numberArg(args.get("--watch"), "--watch", 1, 86400) : 0;
    // --count is an error without --watch, since a single reading has nothing to count.
    if (args.has("--count") && !watch) throw qoractl::UsageError{"--count goes with --watch"};
    // The number of readings is --count if given. Otherwise it is 0, meaning unbounded, when
    // watching, and 1 when not.
    const std::uint64_t readings = args.has("--count")
                                       ? qoractl::numberArg(args.get("--count"), "--count", 1, UINT32_MAX)
                                   : watch ? 0
                                           : 1;
    const bool json = args.has("--json");

    NicRecord rec;
    if (!qoractl::resolveAdapter(args.positional[0], rec)) {
        err << "qoractl stats: " << qoractl::noAdapterText(args.positional[0]) << "\n";
        return 1;
    }
    // The session is opened once for both the --driver path and the page, and closed before the
    // normal returns below.
    if (!AdapterSession::Open(rec)) {
        err << "qoractl stats: cannot open adapter " << rec.serviceName << " (error " << W32N_GetLastError() << ")\n";
        return 1;
    }
    if (args.has("--driver")) {
        const int rc = driverCounters(rec, json, out, err);
        AdapterSession::Close(rec);
        return rc;
    }
    // The page is activated on the adapter, then each requested tab's list is built once, if it is
    // not already built.
    HeadlessStatisticsHost host;
    StatisticsPage page(host);
    page.activate(&rec);
    for (Tab t : tabs)
        if (!page.listExists(t)) page.buildList(t);

    std::map<Tab, Previous> prev;
    IClock& clock = platform().clock();
    std::uint64_t last = clock.nowMs();
    const std::uint64_t start = last;
    // With readings 0 the loop has no end condition and runs until the process is interrupted.
    for (std::uint64_t round = 0; readings == 0 || round < readings; ++round) {
        if (round > 0) {
            // The first reading is printed at once. Later rounds sleep first, then refresh, with
            // Others using Periodic mode and the other tabs Full mode. Since watch is at most
            // 86400, watch*1000 fits in 32 bits.
            clock.sleepMs(static_cast<std::uint32_t>(watch * 1000));
            for (Tab t : tabs)
                page.refresh(t, t == Tab::Others ? StatisticsPage::Mode::Periodic : StatisticsPage::Mode::Full);
        }
        const std::uint64_t now = clock.nowMs();
        // secs is the time since the previous reading, including refresh time. It is near 0 on the
        // first round, when no previous values exist anyway.
        const double secs = static_cast<double>(now - last) / 1000.0;
        last = now;
        nlohmann::ordered_json all = nlohmann::ordered_json::array();
        for (Tab t : tabs) all.push_back(tabJson(page, t, prev[t], watch > 0, secs));
        if (json) {
            // In watch mode each reading is a single JSON line. One tab is printed as an object,
            // several as an array.
            if (watch)
                qoractl::printJsonLine(out, all.size() == 1 ? all[0] : all);
            else
                qoractl::printJson(out, all.size() == 1 ? all[0] : all);
        } else {
            // The adapter and driver header is printed once; later rounds show the whole seconds
            // elapsed since the start.
            if (round == 0)
                out << page.adapterName() << "\n  " << str(sid::DriverName) << " " << page.driverName() << "\n  "
                    << str(sid::DriverVersion) << page.driverVersion() << "\n";
            else
                out << "after " << (now - start) / 1000 << " s:\n";
            std::ostringstream changed;
            for (const auto& j : all) printTab(changed, j, round > 0);
            // Output is collected first so that a later round with no changed rows prints "(no
            // change)" instead.
            out << (round > 0 && changed.str().empty() ? "  (no change)\n" : changed.str());
        }
        // Flushing makes each reading appear as it is taken, even when output is piped.
        out.flush();
    }
    AdapterSession::Close(rec);
    return 0;
}

}  // namespace

namespace qoractl::cmd {
int stats(const Args& args, std::ostream& out, std::ostream& err) {
    return run(args, out, err);
}
}  // namespace qoractl::cmd
