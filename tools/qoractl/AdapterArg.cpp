#include "tools/qoractl/AdapterArg.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "adapter/AdapterTreeModel.h"
#include "adapter/EnumerateAdapters.h"
#include "adapter/driver/W32N.h"
#include "config/VlanModel.h"
#include "platform/Platform.h"
#include "platform/Types.h"
#include "shell/osinfo/OSInfo.h"
#include "shell/StartOptions.h"

namespace qoractl {

using namespace qora;

bool parseNumber(const std::string& s, std::uint64_t& out) {
    if (s.empty()) return false;
    try {
        std::size_t pos = 0;
        out = std::stoull(s, &pos, 0);
        return pos == s.size();
    } catch (const std::exception&) {
        return false;  // not a number (or out of range): the caller reads the text as a name
    }
}

std::string noAdapterText(const std::string& which, bool treeOnly) {
    // A command limited to the tree's adapters says why another form it was given does not do.
    qora::NicRecord other;
    if (treeOnly && resolveAdapter(which, other)) {
        if (other.kind == qora::NicRecord::KindVlan)
            return "'" + which + "' is a VLAN: give the adapter it is on (see qoractl list)";
        return "adapter '" + which + "' is not in the tree (see qoractl list)";
    }
    return "no adapter '" + which + "' (see qoractl list" + (treeOnly ? "" : "; list --all for the others") + ")";
}

namespace {

// The utility's tree as it stands at start, with the VLAN items; showAll: as with the "Show
// all NIC" option on, whatever the machine's start option says.
void readTree(AdapterTreeModel& tree, bool showAll) {
    EnumerateOptions options;
    options.os = osInfo();
    options.showAllNic = showAll || startShowAllNics(platform().registry());  // as the utility's tree at start
    options.addVlanItems = [](AdapterTreeModel& t) { vlan::ReadVlanItems(t, osInfo()); };
    EnumerateAdapters(tree, options);
}

bool take(AdapterTreeModel& tree, TreeItemId id, NicRecord& out) {
    if (id == NoItem) return false;
    out = *tree.record(id);
    out.handle = -1;
    return true;
}

// A name or service first: a service name such as "0001" (Windows 9x) reads as a number too.
bool findTreeAdapter(AdapterTreeModel& tree, const std::string& which, NicRecord& out) {
    if (take(tree, tree.findAdapter(which), out)) return true;
    std::uint64_t index = 0;
    if (!parseNumber(which, index)) return false;
    const std::vector<TreeItemId> adapters = tree.adapterIds();
    return index >= 1 && index <= adapters.size() && take(tree, adapters[index - 1], out);
}

}  // namespace

bool resolveTreeAdapter(const std::string& which, NicRecord& out) {
    AdapterTreeModel tree;
    readTree(tree, false);
    return findTreeAdapter(tree, which, out);
}

bool resolveAdapter(const std::string& which, NicRecord& out) {
    {
        AdapterTreeModel tree;
        readTree(tree, false);
        if (findTreeAdapter(tree, which, out)) return true;
        // A VLAN by its tree text ("Sales (VLAN ID : 5)") or its service name: its own record,
        // so the pages show it as the tree's VLAN item does (VLAN ID and name).
        if (take(tree, tree.findVlan(which), out)) return true;
    }
    // An adapter outside the tree, by name or service only (numbers are the tree's): its
    // record as the tree would hold it with "Show all NIC" on, device instance ID included.
    AdapterTreeModel all;
    readTree(all, true);
    if (take(all, all.findAdapter(which), out) || take(all, all.findVlan(which), out)) return true;
    // Not listed even then (an exclusion mark, or a record the tree cannot take): the packet
    // driver's own record, enough to open it.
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
