// qoractl vlan: the VLANs of the adapters, and the Add / Remove / Change VLAN commands
// run headlessly through the same workflow as the dialogs.
#include <nlohmann/json.hpp>
#include <ostream>

#include "adapter/AdapterTreeModel.h"
#include "adapter/EnumerateAdapters.h"
#include "config/PlatformVlanHost.h"
#include "config/VlanModel.h"
#include "config/VlanWorkflow.h"
#include "shell/OSInfo.h"
#include "tools/qoractl/Command.h"

namespace {

using namespace qora;

bool parseId(const std::string& s, std::uint32_t& out) {
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    out = static_cast<std::uint32_t>(std::stoul(s));
    return true;
}

void fill(AdapterTreeModel& tree) {
    EnumerateOptions options;
    options.os = osInfo();
    options.addVlanItems = [](AdapterTreeModel& t) { vlan::ReadVlanItems(t, osInfo()); };
    EnumerateAdapters(tree, options);
}

std::vector<TreeItemId> adapterItems(AdapterTreeModel& tree) {
    std::vector<TreeItemId> out;
    auto top = tree.children(NoItem);
    if (top.empty()) return out;
    for (TreeItemId id : tree.children(top.front()))
        if (const NicRecord* r = tree.record(id); r && r->kind == NicRecord::KindAdapter) out.push_back(id);
    return out;
}

// ADAPTER: the number "qoractl list" shows, a display name or a service name.
TreeItemId findAdapter(AdapterTreeModel& tree, const std::string& which) {
    std::uint32_t index = 0;
    const bool byIndex = parseId(which, index);
    std::uint32_t n = 0;
    for (TreeItemId id : adapterItems(tree)) {
        const NicRecord* r = tree.record(id);
        ++n;
        if ((byIndex && n == index) || iequals(r->displayName, which) || iequals(r->serviceName, which)) return id;
    }
    return NoItem;
}

struct Target {
    TreeItemId adapter = NoItem;
    std::string error;  // set when the command cannot go on (exit 1)
};

Target vlanCapableAdapter(AdapterTreeModel& tree, const std::string& which) {
    Target t;
    t.adapter = findAdapter(tree, which);
    if (t.adapter == NoItem) {
        t.error = "no adapter '" + which + "' (see qoractl list)";
    } else if (!tree.record(t.adapter)->vlanFlag) {
        t.error = std::string("adapter '") + tree.record(t.adapter)->displayName + "' does not carry VLANs";
        t.adapter = NoItem;
    }
    return t;
}

void configureHost(PlatformVlanHost& host, const qoractl::Args& args, std::ostream& out) {
    if (args.has("--yes")) host.answerFor = [](const std::string&) { return std::optional<MbAnswer>(MbAnswer::Yes); };
    (void)out;
}

int list(const qoractl::Args& args, std::ostream& out, std::ostream& err) {
    if (args.positional.size() > 2) throw qoractl::UsageError{"vlan list takes at most one ADAPTER"};
    AdapterTreeModel tree;
    fill(tree);
    std::vector<TreeItemId> adapters = adapterItems(tree);
    if (args.positional.size() == 2) {
        TreeItemId one = findAdapter(tree, args.positional[1]);
        if (one == NoItem) {
            err << "qoractl vlan: no adapter '" << args.positional[1] << "' (see qoractl list)\n";
            return 1;
        }
        adapters = {one};
    }
    nlohmann::ordered_json j = nlohmann::ordered_json::array();
    for (TreeItemId a : adapters) {
        const NicRecord* r = tree.record(a);
        nlohmann::ordered_json aj;
        aj["adapter"] = r->displayName;
        aj["service"] = r->serviceName;
        aj["vlanCapable"] = r->vlanFlag != 0;
        aj["vlans"] = nlohmann::ordered_json::array();
        for (TreeItemId v : vlan::VlanChildren(tree, a)) {
            const NicRecord* vr = tree.record(v);
            nlohmann::ordered_json vj;
            vj["id"] = vr->vlanFlag;
            vj["name"] = vlan::VlanName(*vr);
            vj["label"] = tree.item(v)->text;
            vj["displayName"] = vr->displayName;
            vj["service"] = vr->serviceName;
            vj["device"] = vlan::VlanDeviceId(*vr);
            aj["vlans"].push_back(vj);
        }
        j.push_back(aj);
    }
    if (args.has("--json")) {
        out << j.dump(2) << "\n";
        return 0;
    }
    for (auto& aj : j) {
        out << aj["adapter"].get<std::string>() << (aj["vlanCapable"].get<bool>() ? "" : "  (no VLANs)") << "\n";
        for (auto& vj : aj["vlans"])
            out << "   " << vj["label"].get<std::string>() << "   " << vj["service"].get<std::string>() << "\n";
    }
    return 0;
}

TreeItemId findVlan(AdapterTreeModel& tree, TreeItemId adapter, std::uint32_t id) {
    for (TreeItemId v : vlan::VlanChildren(tree, adapter))
        if (tree.record(v)->vlanFlag == id) return v;
    return NoItem;
}

// What add, remove and change share: the argument count, the VLAN ID, the tree and the
// adapter. Usage errors throw; an adapter that cannot take VLANs is told and gives NoItem.
TreeItemId prepare(const qoractl::Args& args, std::size_t count, const char* usage, AdapterTreeModel& tree,
                   std::uint32_t& id, std::ostream& err) {
    if (args.positional.size() != count) throw qoractl::UsageError{usage};
    if (!parseId(args.positional[2], id)) throw qoractl::UsageError{"ID must be a number from 1 to 4094"};
    fill(tree);
    const Target t = vlanCapableAdapter(tree, args.positional[1]);
    if (t.adapter == NoItem) err << "qoractl vlan: " << t.error << "\n";
    return t.adapter;
}

int add(const qoractl::Args& args, std::ostream& out, std::ostream& err) {
    AdapterTreeModel tree;
    std::uint32_t id = 0;
    const TreeItemId adapter = prepare(args, 4, "vlan add needs ADAPTER ID NAME", tree, id, err);
    if (adapter == NoItem) return 1;
    VlanEditList edits(tree, adapter, VlanCapacity(vlan::QueryVlanMaximum(tree.record(adapter)->serviceName)));
    const std::string problem = edits.add(id, args.positional[3]);
    if (!problem.empty()) {
        err << "qoractl vlan: " << problem << "\n";
        // The maximum is the adapter's limit, not a mistake in the input.
        return edits.entries().size() >= edits.capacity() ? 1 : 2;
    }
    PlatformVlanHost host(tree);
    configureHost(host, args, out);
    ApplyVlanEdits(tree, edits, host, osInfo());
    if (const TreeItemId v = findVlan(tree, adapter, id); v != NoItem) {
        out << "added " << tree.item(v)->text << " " << tree.record(v)->serviceName << "\n";
        return 0;
    }
    err << "qoractl vlan: the virtual adapter for VLAN " << id << " was not created\n";
    return 1;
}

int remove(const qoractl::Args& args, std::ostream& out, std::ostream& err) {
    AdapterTreeModel tree;
    std::uint32_t id = 0;
    const TreeItemId adapter = prepare(args, 3, "vlan remove needs ADAPTER ID", tree, id, err);
    if (adapter == NoItem) return 1;
    VlanEditList edits(tree, adapter, kVlanIdListSlots);
    const int row = edits.find(id);
    if (row < 0) {
        err << "qoractl vlan: adapter has no VLAN " << id << "\n";
        return 1;
    }
    edits.remove(static_cast<std::size_t>(row));
    PlatformVlanHost host(tree);
    configureHost(host, args, out);
    ApplyVlanEdits(tree, edits, host, osInfo());
    if (findVlan(tree, adapter, id) != NoItem) {
        err << "qoractl vlan: VLAN " << id << " could not be removed\n";
        return 1;
    }
    out << "removed VLAN " << id << "\n";
    return 0;
}

int change(const qoractl::Args& args, std::ostream& out, std::ostream& err) {
    if (!args.has("--id") && !args.has("--name"))
        throw qoractl::UsageError{"vlan change needs --id NEW and/or --name NEW"};
    AdapterTreeModel tree;
    std::uint32_t id = 0;
    const TreeItemId adapter = prepare(args, 3, "vlan change needs ADAPTER ID", tree, id, err);
    if (adapter == NoItem) return 1;
    const TreeItemId item = findVlan(tree, adapter, id);
    if (item == NoItem) {
        err << "qoractl vlan: adapter has no VLAN " << id << "\n";
        return 1;
    }
    std::uint32_t newId = id;
    if (args.has("--id") && !parseId(args.get("--id"), newId))
        throw qoractl::UsageError{"--id must be a number from 1 to 4094"};
    const std::string newName = args.has("--name") ? args.get("--name") : vlan::VlanName(*tree.record(item));
    const std::string problem = ValidateVlanChange(tree, item, newId, newName);
    if (!problem.empty()) {
        err << "qoractl vlan: " << problem << "\n";
        return 1;
    }
    PlatformVlanHost host(tree);
    configureHost(host, args, out);
    if (!ChangeVlanCommand(tree, item, newId, newName, host)) {
        out << "no change\n";
        return 0;
    }
    out << "changed to " << tree.item(item)->text << "\n";
    return 0;
}

int run(const qoractl::Args& args, std::ostream& out, std::ostream& err) {
    const std::string sub = args.positional.empty() ? "list" : args.positional[0];
    if (sub == "list") return list(args, out, err);
    if (sub == "add") return add(args, out, err);
    if (sub == "remove") return remove(args, out, err);
    if (sub == "change") return change(args, out, err);
    throw qoractl::UsageError{"unknown vlan command '" + sub + "'"};
}

qoractl::Registrar reg{{"vlan",
                        "vlan list [ADAPTER] [--json] | vlan add ADAPTER ID NAME | vlan remove ADAPTER ID | "
                        "vlan change ADAPTER ID [--id NEW] [--name NEW]   (--yes answers questions with Yes)",
                        {"--id", "--name"},
                        {"--json", "--yes"},
                        run}};

}  // namespace
