#include "tools/qoractl/AdapterArg.h"

#include <cstdint>
#include <string>

#include "adapter/AdapterTreeModel.h"
#include "adapter/EnumerateAdapters.h"
#include "adapter/W32N.h"
#include "config/VlanModel.h"
#include "platform/Platform.h"
#include "platform/Types.h"
#include "shell/OSInfo.h"
#include "shell/StartOptions.h"

namespace qoractl {

using namespace qora;

bool parseNumber(const std::string& s, std::uint64_t& out) {
    if (s.empty()) return false;
    try {
        std::size_t pos = 0;
        out = std::stoull(s, &pos, 0);
        return pos == s.size();
    } catch (...) {
        return false;
    }
}

namespace {

// The utility's tree as it stands at start, with the VLAN items.
void readTree(AdapterTreeModel& tree) {
    EnumerateOptions options;
    options.os = osInfo();
    options.showAllNic = startShowAllNics(platform().registry());  // numbered as the utility's tree at start
    options.addVlanItems = [](AdapterTreeModel& t) { vlan::ReadVlanItems(t, osInfo()); };
    EnumerateAdapters(tree, options);
}

bool findTreeAdapter(AdapterTreeModel& tree, const std::string& which, NicRecord& out) {
    std::uint64_t index = 0;
    const bool byIndex = parseNumber(which, index);
    std::uint64_t n = 0;
    for (TreeItemId id : tree.adapterIds()) {
        const NicRecord* rec = tree.record(id);
        ++n;
        if ((byIndex && n == index) || iequals(rec->displayName, which) || iequals(rec->serviceName, which)) {
            out = *rec;
            out.handle = -1;
            return true;
        }
    }
    return false;
}

}  // namespace

bool resolveTreeAdapter(const std::string& which, NicRecord& out) {
    AdapterTreeModel tree;
    readTree(tree);
    return findTreeAdapter(tree, which, out);
}

bool resolveAdapter(const std::string& which, NicRecord& out) {
    AdapterTreeModel tree;
    readTree(tree);
    if (findTreeAdapter(tree, which, out)) return true;
    // A VLAN by its tree text ("Sales (VLAN ID : 5)") or its service name: its own record, so
    // the pages show it as the tree's VLAN item does (VLAN ID and name).
    if (TreeItemId v = tree.findVlan(which); v != NoItem) {
        out = *tree.record(v);
        out.handle = -1;
        return true;
    }
    std::uint8_t raw[788];
    for (std::uint32_t more = W32N_GetFirstAdapterRegistryInfo(raw); more == 0;
         more = W32N_GetNextAdapterRegistryInfo(raw)) {
        AdapterRegistryInfo info = AdapterRegistryInfo::decode(raw);
        if (iequals(info.serviceName, which) || iequals(info.name, which) || iequals(info.description, which)) {
            out = NicRecord{};
            out.kind = NicRecord::KindAdapter;
            NicRecord::setText(out.serviceName, info.serviceName);
            NicRecord::setText(out.displayName, info.name);
            return true;
        }
    }
    return false;
}

}  // namespace qoractl
