// qoractl details: the NIC Details dialog's list for one adapter.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <ostream>

#include "adapter/QueryAdapterOnce.h"
#include "adapter/driver/Ndis.h"
#include "info/NicDetails.h"
#include "shell/osinfo/OSInfo.h"
#include "tools/qoractl/AdapterArg.h"
#include "tools/qoractl/Commands.h"
#include "tools/qoractl/JsonOut.h"

namespace {

using namespace qora;
using namespace qora::ndis;

// Gives the word written as "source" in the JSON output. None, and any value the switch does not
// list, both give "none".
const char* sourceName(NicDetailsSource s) {
    switch (s) {
        case NicDetailsSource::DeviceRegistry:
            return "device-registry";
        case NicDetailsSource::PciHeader:
            return "pci-header";
        case NicDetailsSource::None:
            break;
    }
    return "none";
}

// The adapter's wake-on-LAN modes, from its driver; null when the driver does not know the request.
nlohmann::ordered_json wakeOnLan(const NicRecord& rec) {
    // masks[0] receives the modes the driver offers and masks[1] the modes that are enabled. Both
    // start at zero, so bits the query does not fill read as unset.
    std::uint32_t masks[2] = {}, needed = 0, status = 0;
    // The call's own return value is not used; only status decides the result below, and zero
    // means success.
    QueryAdapterOnce(rec.serviceName, OID_CUSTOM_WAKE_ON_LAN, masks, sizeof masks, needed, status);
    if (status == NDIS_STATUS_NOT_SUPPORTED)
        return {{"supported", false}, {"reason", std::string("not supported by the driver of ") + rec.displayName}};
    // Any other nonzero status gives null, and run then leaves Wake-on-LAN out of both the JSON
    // and the text output.
    if (status != 0) return nullptr;
    static const char* names[] = {"phy", "unicast", "multicast", "broadcast", "arp", "magic", "magicsecure", "filter"};
    nlohmann::ordered_json j = {
        {"supported", true}, {"modes", nlohmann::ordered_json::array()}, {"enabled", nlohmann::ordered_json::array()}};
    // Only bits 0 to 7 are read, matching the eight names. For example, masks[0] = 0x21 gives
    // modes ["phy", "magic"].
    for (unsigned i = 0; i < 8; ++i) {
        if (masks[0] & (1u << i)) j["modes"].push_back(names[i]);
        if (masks[1] & (1u << i)) j["enabled"].push_back(names[i]);
    }
    return j;
}

// Expects an object built by wakeOnLan, never null, because run checks is_null first. Each list is
// joined with commas and an empty list reads "none", so modes 0x21 with no enabled bits gives
// "modes phy, magic; enabled none".
std::string wakeOnLanText(const nlohmann::ordered_json& j) {
    if (!j["supported"].get<bool>()) return j["reason"].get<std::string>();
    auto list = [](const nlohmann::ordered_json& a) {
        std::string t;
        for (const auto& m : a) t += (t.empty() ? "" : ", ") + m.get<std::string>();
        return t.empty() ? std::string("none") : t;
    };
    return "modes " + list(j["modes"]) + "; enabled " + list(j["enabled"]);
}

int run(const qoractl::Args& args, std::ostream& out, std::ostream& err) {
    if (args.positional.size() != 1) throw qoractl::UsageError{"needs one ADAPTER"};
    NicRecord rec;
    if (!qoractl::resolveAdapter(args.positional[0], rec)) {
        err << "qoractl details: " << qoractl::noAdapterText(args.positional[0]) << "\n";
        return 1;
    }
    const NicDetails details = collectNicDetails(rec, osInfo());
    // This system has a source but it gave nothing: the device or its header could not be read.
    const bool failed = details.source != NicDetailsSource::None && details.rows.empty();
    const nlohmann::ordered_json wol = wakeOnLan(rec);

    if (args.has("--json")) {
        nlohmann::ordered_json j;
        j["adapter"] = rec.serviceName;
        j["source"] = sourceName(details.source);
        j["rows"] = nlohmann::ordered_json::array();
        for (const auto& r : details.rows) j["rows"].push_back({{"label", r.label}, {"value", r.value}});
        j["driver_counters"] = nlohmann::ordered_json::array();
        for (const auto& c : details.driverCounters)
            j["driver_counters"].push_back({{"name", c.label}, {"value", c.value}});
        if (!wol.is_null()) j["wake_on_lan"] = wol;
        qoractl::printJson(out, j);
    } else {
        // width is the longest label across both the rows and the driver counters, so both tables
        // share one value column. Each label is padded to width + 2; with labels "Bus" and "Vendor
        // ID", width is 9 and "Bus" gets 8 spaces.
        std::size_t width = 0;
        for (const auto& r : details.rows) width = std::max(width, r.label.size());
        for (const auto& r : details.driverCounters) width = std::max(width, r.label.size());
        for (const auto& r : details.rows)
            out << r.label << std::string(width - r.label.size() + 2, ' ') << r.value << "\n";
        for (const auto& r : details.driverCounters)
            out << r.label << std::string(width - r.label.size() + 2, ' ') << r.value << "\n";
        if (details.source == NicDetailsSource::None) out << "(this system offers no device details)\n";
        if (!wol.is_null())
            out << "Wake-on-LAN" << std::string(width > 11 ? width - 11 + 2 : 2, ' ') << wakeOnLanText(wol) << "\n";
    }
    if (failed) err << "qoractl details: the device of " << rec.serviceName << " could not be read\n";
    // Exit code 1 only when a source exists but gave no rows; a system with no source at all exits
    // 0.
    return failed ? 1 : 0;
}

}  // namespace

namespace qoractl::cmd {
int details(const Args& args, std::ostream& out, std::ostream& err) {
    return run(args, out, err);
}
}  // namespace qoractl::cmd
