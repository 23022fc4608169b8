// qoractl list: the adapters as the main program's tree lists them.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "adapter/AdapterTreeModel.h"
#include "adapter/AddressAssignment.h"
#include "adapter/EnumerateAdapters.h"
#include "adapter/LookupAdapterIpAddress.h"
#include "adapter/QueryAdapterOnce.h"
#include "adapter/SnmpInterfaceTable.h"
#include "adapter/driver/Ndis.h"
#include "config/VlanModel.h"
#include "platform/Platform.h"
#include "platform/Types.h"
#include "shell/StartOptions.h"
#include "shell/osinfo/OSInfo.h"
#include "tools/qoractl/Commands.h"
#include "tools/qoractl/JsonOut.h"

namespace {

using namespace qora;

std::string hex4(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%04X", v & 0xFFFF);
    return b;
}

std::string ipAddressOf(const NicRecord& rec, const AdapterIpTable& ips, SnmpInterfaceTable& mib, bool& mibReady) {
    IpLookupRecord lookup;
    std::memcpy(lookup.serviceName, rec.serviceName, sizeof lookup.serviceName);
    std::memcpy(lookup.displayName, rec.displayName, sizeof lookup.displayName);
    std::uint32_t needed = 0;
    QueryAdapterOnce(rec.serviceName, ndis::OID_802_3_CURRENT_ADDRESS, lookup.stationAddress, 6, needed);
    if (ips.lookup(lookup)) return lookup.result;
    // Fall back on the MIB-II interface table, as the pages do.
    if (!mibReady) mibReady = mib.initialize() && mib.refresh();
    if (!mibReady) return "";
    const SnmpInterfaceEntry* e = mib.findByStationAddress(lookup.stationAddress);
    return e ? SnmpInterfaceTable::formatAddress(e) : "";
}

const char* assignmentText(const NicRecord& rec) {
    auto a = AdapterAddressAssignment(rec);
    if (!a) return "unknown";
    switch (*a) {
        case AddressAssignment::DhcpWithAddress:
            return "dhcp";
        case AddressAssignment::DhcpWithoutAddress:
            return "dhcp-no-address";
        case AddressAssignment::Fixed:
            return "fixed";
    }
    return "unknown";
}

// Returns whether the tree shows every adapter (asked for, or the machine starts with the option on).
bool enumerate(AdapterTreeModel& tree, bool showAll) {
    EnumerateOptions options;
    options.os = osInfo();
    // As the utility's tree at start: the machine may have the option start on.
    options.showAllNic = showAll || startShowAllNics(platform().registry());
    options.addVlanItems = [](AdapterTreeModel& t) { vlan::ReadVlanItems(t, osInfo()); };
    EnumerateAdapters(tree, options);
    return options.showAllNic;
}

std::string lowered(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

int run(const qoractl::Args& args, std::ostream& out, std::ostream&) {
    if (!args.positional.empty()) throw qoractl::UsageError{"unexpected argument '" + args.positional[0] + "'"};
    const bool all = args.has("--all");
    // The numbers are the tree's, the ones every command takes: "--all" adds the adapters the
    // tree leaves out, unnumbered, after them.
    AdapterTreeModel tree;
    const bool treeShowsAll = enumerate(tree, false);
    std::vector<std::pair<AdapterTreeModel*, TreeItemId>> shown;
    std::unordered_set<std::string> treeServices;  // lower case: service names compare without case
    for (TreeItemId id : tree.adapterIds()) {
        shown.emplace_back(&tree, id);
        treeServices.insert(lowered(tree.record(id)->serviceName));
        // A VLAN's virtual adapter is in the tree already, as the VLAN item under its adapter.
        for (TreeItemId v : tree.vlanIdsOf(id)) treeServices.insert(lowered(tree.record(v)->serviceName));
    }
    AdapterTreeModel everything;
    if (all && !treeShowsAll) {  // a tree that shows every adapter has nothing to add
        enumerate(everything, true);
        for (TreeItemId id : everything.adapterIds())
            if (!treeServices.count(lowered(everything.record(id)->serviceName))) shown.emplace_back(&everything, id);
    }

    SnmpInterfaceTable mib;
    bool mibReady = false;
    const AdapterIpTable ips(osInfo());  // one reading of the IP-helper list for every adapter
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    int index = 0;
    for (auto [model, id] : shown) {
        const NicRecord* rec = model->record(id);
        const bool inTree = model == &tree;
        nlohmann::ordered_json j;
        j["index"] = inTree ? nlohmann::ordered_json(++index) : nlohmann::ordered_json(nullptr);
        j["inTree"] = inTree;
        j["displayName"] = rec->displayName;
        j["service"] = rec->serviceName;
        j["instance"] = rec->instanceNumber;
        j["vendorId"] = hex4(rec->vendorId);
        j["deviceId"] = hex4(rec->deviceId);
        j["vlan"] = rec->vlanFlag != 0;
        j["deviceInstanceId"] = rec->deviceInstanceId;
        j["ipAddress"] = ipAddressOf(*rec, ips, mib, mibReady);
        j["addressAssignment"] = assignmentText(*rec);
        // The VLANs under the adapter, as the tree shows them.
        nlohmann::ordered_json vlans = nlohmann::ordered_json::array();
        for (TreeItemId v : vlan::VlanChildren(*model, id))
            vlans.push_back({{"label", model->item(v)->text},
                             {"id", model->record(v)->vlanFlag},
                             {"service", model->record(v)->serviceName}});
        j["vlans"] = vlans;
        list.push_back(j);
    }
    if (args.has("--json")) {
        qoractl::printJson(out, list);
        return 0;
    }
    if (list.empty()) {
        out << "No adapters listed.\n";
        return 0;
    }
    for (auto& j : list) {
        if (j["inTree"].get<bool>())
            out << j["index"].get<int>() << ". " << j["displayName"].get<std::string>() << "\n";
        else
            out << "-. " << j["displayName"].get<std::string>() << "   (not in the tree: give its name or service)\n";
        out << "   service    " << j["service"].get<std::string>() << "\n";
        out << "   instance   " << j["instance"].get<int>() << "\n";
        out << "   IDs        VEN_" << j["vendorId"].get<std::string>() << " DEV_" << j["deviceId"].get<std::string>()
            << "\n";
        out << "   VLAN       " << (j["vlan"].get<bool>() ? "yes" : "no") << "\n";
        out << "   device     " << j["deviceInstanceId"].get<std::string>() << "\n";
        out << "   IP address " << j["ipAddress"].get<std::string>() << " ("
            << j["addressAssignment"].get<std::string>() << ")\n";
        for (auto& v : j["vlans"])
            out << "   VLAN item  " << v["label"].get<std::string>() << "  " << v["service"].get<std::string>() << "\n";
    }
    return 0;
}

}  // namespace

namespace qoractl::cmd {
int list(const Args& args, std::ostream& out, std::ostream& err) {
    return run(args, out, err);
}
}  // namespace qoractl::cmd
