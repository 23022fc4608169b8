#include "tools/qoractl/AdapterArg.h"

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "adapter/AdapterTreeModel.h"
#include "adapter/EnumerateAdapters.h"
#include "adapter/driver/W32N.h"
#include "config/VlanModel.h"
#include "platform/Platform.h"
#include "platform/Types.h"
#include "shell/StartOptions.h"
#include "shell/osinfo/OSInfo.h"
#include "tools/qoractl/Command.h"

namespace qoractl {

using namespace qora;

bool parseNumber(const std::string& s, std::uint64_t& out) {
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    const std::string digits = hex ? s.substr(2) : s;
    if (digits.empty() || digits.size() > (hex ? 16u : 20u)) return false;
    std::uint64_t value = 0;
    for (char c : digits) {
        unsigned d = 0;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;  // not a number: the caller may read the text as a name
        const std::uint64_t base = hex ? 16 : 10;
        if (value > (UINT64_MAX - d) / base) return false;  // out of range
        value = value * base + d;
    }
    out = value;
    return true;
}

std::uint64_t numberArg(const std::string& text, const std::string& what, std::uint64_t low, std::uint64_t high) {
    std::uint64_t n = 0;
    if (!parseNumber(text, n) || n < low || n > high)
        throw UsageError{what + " must be a number from " + std::to_string(low) + " to " + std::to_string(high) +
                         " (not '" + text + "')"};
    return n;
}

bool takeConfigLock(std::optional<ConfigLock>& lock, const char* command, std::ostream& err) {
    lock.emplace();
    if (lock->held()) return true;
    err << "qoractl " << command << ": the network configuration is in use by another program"
        << (lock->holder().empty() ? std::string() : " (" + lock->holder() + ")") << "; nothing was changed\n";
    lock.reset();
    return false;
}

namespace {

// The tree's adapters in list order, by service name: what a number picks from.
std::vector<std::string> listed(bool& byNumber, const std::string& which) {
    AdapterTreeModel tree;
    readTree(tree);
    std::uint64_t n = 0;
    byNumber = tree.findAdapter(which) == NoItem && parseNumber(which, n);
    std::vector<std::string> out;
    for (TreeItemId id : tree.adapterIds()) out.push_back(tree.record(id)->serviceName);
    return out;
}

}  // namespace

bool lockForChange(std::optional<ConfigLock>& lock, const std::string& which, const char* command, std::ostream& err) {
    bool byNumber = false;
    const std::vector<std::string> before = listed(byNumber, which);
    if (!takeConfigLock(lock, command, err)) return false;
    if (!byNumber) return true;
    // A device another writer restarted comes back into the list a moment after that writer
    // lets the lock go: the list is read until two readings a quarter second apart agree.
    bool stillNumber = false;
    std::vector<std::string> now = listed(stillNumber, which);
    for (int i = 0; i < 8; ++i) {
        platform().clock().sleepMs(250);
        std::vector<std::string> again = listed(stillNumber, which);
        if (again == now) break;
        now = std::move(again);
    }
    if (now == before) return true;
    err << "qoractl " << command << ": the adapters changed while adapter " << which
        << " was looked up (a device was restarted, added or removed); nothing was changed. Give the adapter's "
           "name, or list the adapters again\n";
    lock.reset();
    return false;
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

void readTree(AdapterTreeModel& tree, bool showAll) {
    EnumerateOptions options;
    options.os = osInfo();
    options.showAllNic = showAll || startShowAllNics(platform().registry());  // as the utility's tree at start
    options.addVlanItems = [](AdapterTreeModel& t) { vlan::ReadVlanItems(t, osInfo()); };
    EnumerateAdapters(tree, options);
}

TreeItemId findTreeAdapter(AdapterTreeModel& tree, const std::string& which) {
    if (const TreeItemId byName = tree.findAdapter(which); byName != NoItem) return byName;
    std::uint64_t index = 0;
    if (!parseNumber(which, index)) return NoItem;
    const std::vector<TreeItemId> adapters = tree.adapterIds();
    return index >= 1 && index <= adapters.size() ? adapters[index - 1] : NoItem;
}

namespace {

bool take(AdapterTreeModel& tree, TreeItemId id, NicRecord& out) {
    if (id == NoItem) return false;
    out = *tree.record(id);
    out.handle = -1;
    return true;
}

}  // namespace

bool resolveTreeAdapter(const std::string& which, NicRecord& out) {
    AdapterTreeModel tree;
    readTree(tree, false);
    return take(tree, findTreeAdapter(tree, which), out);
}

bool resolveAdapter(const std::string& which, NicRecord& out) {
    {
        AdapterTreeModel tree;
        readTree(tree, false);
        if (take(tree, findTreeAdapter(tree, which), out)) return true;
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
