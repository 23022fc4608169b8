// qoractl vlan: the VLANs of the adapters, and the Add / Remove / Change VLAN commands
// run headlessly through the same workflow as the dialogs.
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>

#include "adapter/AdapterTreeModel.h"
#include "config/PlatformVlanHost.h"
#include "config/VlanModel.h"
#include "config/VlanRepair.h"
#include "config/VlanWorkflow.h"
#include "config/access/ConfigLock.h"
#include "shell/osinfo/OSInfo.h"
#include "tools/qoractl/AdapterArg.h"
#include "tools/qoractl/Commands.h"
#include "tools/qoractl/JsonOut.h"

namespace {

using namespace qora;

// IDs are bounded by 1 and 4094 through numberArg, which is also given the argument's name for its
// error text.
std::uint32_t vlanIdArg(const std::string& text, const char* what) {
    return static_cast<std::uint32_t>(qoractl::numberArg(text, what, 1, 4094));
}

// Result of finding the adapter a change acts on: when error is set, adapter is NoItem, so callers
// only need to test adapter.
struct Target {
    TreeItemId adapter = NoItem;
    std::string error;  // set when the command cannot go on (exit 1)
};

// Finds the named adapter and then requires a nonzero vlanFlag on its record. Either failure fills
// error and leaves adapter at NoItem.
Target vlanCapableAdapter(AdapterTreeModel& tree, const std::string& which) {
    Target t;
    t.adapter = qoractl::findTreeAdapter(tree, which);
    if (t.adapter == NoItem) {
        t.error = qoractl::noAdapterText(which, true);
    } else if (!tree.record(t.adapter)->vlanFlag) {
        t.error = std::string("adapter '") + tree.record(t.adapter)->displayName + "' does not carry VLANs";
        // Cleared again so that a found but VLAN-less adapter looks the same to callers as one not
        // found.
        t.adapter = NoItem;
    }
    return t;
}

// The machine's own words for a refusal, when it gave any.
std::string because(const PlatformVlanHost& host) {
    // Prefixed with ": " so it can be appended straight after a failure sentence, and empty so the
    // sentence stands alone when the host gave no reason.
    return host.lastRefusal().empty() ? std::string() : ": " + host.lastRefusal();
}

// With --yes, every question the platform host would ask is answered Yes, so no confirmation waits
// for a person. Without it, answerFor is left as the host has it.
void configureHost(PlatformVlanHost& host, const qoractl::Args& args, std::ostream& out) {
    if (args.has("--yes")) host.answerFor = [](const std::string&) { return std::optional<MbAnswer>(MbAnswer::Yes); };
    (void)out;
}

int list(const qoractl::Args& args, std::ostream& out, std::ostream& err) {
    // positional[0] is "list" itself, so a size of 2 means one adapter was named.
    if (args.positional.size() > 2) throw qoractl::UsageError{"vlan list takes at most one ADAPTER"};
    AdapterTreeModel tree;
    qoractl::readTree(tree);
    std::vector<TreeItemId> adapters = tree.adapterIds();
    if (args.positional.size() == 2) {
        TreeItemId one = qoractl::findTreeAdapter(tree, args.positional[1]);
        if (one == NoItem) {
            err << "qoractl vlan: " << qoractl::noAdapterText(args.positional[1], true) << "\n";
            return 1;
        }
        adapters = {one};
    }
    // The JSON array is built first and the text output below reads from it, so both formats
    // always show the same data. No lock is taken, because this only reads.
    nlohmann::ordered_json j = nlohmann::ordered_json::array();
    for (TreeItemId a : adapters) {
        const NicRecord* r = tree.record(a);
        nlohmann::ordered_json aj;
        aj["adapter"] = r->displayName;
        aj["service"] = r->serviceName;
        aj["vlanCapable"] = r->vlanFlag != 0;
        aj["vlans"] = nlohmann::ordered_json::array();
        // On a VLAN record vlanFlag holds the VLAN ID, while on an adapter record a nonzero
        // vlanFlag marks it as able to carry VLANs.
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
        // A stored name that is not UTF-8 (written by something else) is shown, not fatal.
        qoractl::printJson(out, j);
        return 0;
    }
    // Text form: one line per adapter, tagged "(no VLANs)" when it is not capable, then each
    // VLAN's label and service, indented.
    for (auto& aj : j) {
        out << aj["adapter"].get<std::string>() << (aj["vlanCapable"].get<bool>() ? "" : "  (no VLANs)") << "\n";
        for (auto& vj : aj["vlans"])
            out << "   " << vj["label"].get<std::string>() << "   " << vj["service"].get<std::string>() << "\n";
    }
    return 0;
}

// Returns the first child whose vlanFlag equals the ID, or NoItem when the adapter has no such
// VLAN.
TreeItemId findVlan(AdapterTreeModel& tree, TreeItemId adapter, std::uint32_t id) {
    for (TreeItemId v : vlan::VlanChildren(tree, adapter))
        if (tree.record(v)->vlanFlag == id) return v;
    return NoItem;
}

// What add, remove and change check first: the argument count and the VLAN ID (usage
// errors throw).
void prepare(const qoractl::Args& args, std::size_t count, const char* usage, std::uint32_t& id) {
    // The count includes the subcommand word, so add needs 4 (add ADAPTER ID NAME) and
    // positional[2] is always the ID.
    if (args.positional.size() != count) throw qoractl::UsageError{usage};
    id = vlanIdArg(args.positional[2], "ID");
}

// Then the machine's configuration lock, the repair of what interrupted runs left, and the
// tree read under the lock. The lock is held until the command has read its result back,
// so no other writer comes in between.
struct Locked {
    // Optional so that lockForChange can emplace it. Because it is the first member, it is
    // destroyed last, after the tree, at the end of the command.
    std::optional<ConfigLock> lock;
    AdapterTreeModel tree;
    TreeItemId adapter = NoItem;
};

// Takes the lock, repairs, reads the tree and finds the adapter. False when told why not.
bool lockAndRead(const qoractl::Args& args, Locked& l, std::ostream& err) {
    // The lock comes before the repair and the read, so both see a state no other writer is
    // changing. Repair lines go to err, which keeps out free for the result.
    if (!qoractl::lockForChange(l.lock, args.positional[1], "vlan", err)) return false;
    for (const auto& line : RepairVlanState()) err << "qoractl vlan: repaired: " << line << "\n";
    qoractl::readTree(l.tree);
    // The adapter is looked up in the tree read after repair, not in any earlier one.
    const Target t = vlanCapableAdapter(l.tree, args.positional[1]);
    if (t.adapter == NoItem) {
        err << "qoractl vlan: " << t.error << "\n";
        return false;
    }
    l.adapter = t.adapter;
    return true;
}

// The VLAN as the registry holds it now: a fresh tree, not the one the command changed.
struct ReadBack {
    bool found = false;
    std::string label, service, name;
};
// Reads a new tree and finds the adapter by its service name, captured before the change. found
// stays false when either the adapter or the VLAN with this ID is missing.
ReadBack readBack(const std::string& adapterService, std::uint32_t id) {
    AdapterTreeModel fresh;
    qoractl::readTree(fresh);
    ReadBack rb;
    const TreeItemId a = fresh.findAdapter(adapterService);
    if (a == NoItem) return rb;
    if (const TreeItemId v = findVlan(fresh, a, id); v != NoItem) {
        rb.found = true;
        rb.label = fresh.item(v)->text;
        rb.service = fresh.record(v)->serviceName;
        rb.name = vlan::VlanName(*fresh.record(v));
    }
    return rb;
}

// Order: input checks without the lock (exit 2), then lock and read (exit 1), then the edit list,
// apply, and read back. Success needs the VLAN present with exactly the requested name.
int add(const qoractl::Args& args, std::ostream& out, std::ostream& err) {
    std::uint32_t id = 0;
    prepare(args, 4, "vlan add needs ADAPTER ID NAME", id);
    const std::string& name = args.positional[3];
    // Input the registry cannot keep is refused before anything is touched.
    if (const std::string problem = ValidateVlanEntry(id, name, {}); !problem.empty()) {
        err << "qoractl vlan: " << problem << "\n";
        // Exit 2 marks input the registry cannot keep. Nothing has been locked or changed at this
        // point.
        return 2;
    }
    Locked l;
    if (!lockAndRead(args, l, err)) return 1;
    AdapterTreeModel& tree = l.tree;
    const std::string service = tree.record(l.adapter)->serviceName;
    // The list's capacity comes from the maximum the adapter's service reports.
    VlanEditList edits(tree, l.adapter, VlanCapacity(vlan::QueryVlanMaximum(service)));
    const std::string problem = edits.add(id, name);
    if (!problem.empty()) {
        err << "qoractl vlan: " << problem << "\n";
        // The maximum is the adapter's limit, not a mistake in the input.
        return edits.entries().size() >= edits.capacity() ? 1 : 2;
    }
    PlatformVlanHost host(tree);
    configureHost(host, args, out);
    ApplyVlanEdits(tree, edits, host, osInfo());
    const ReadBack rb = readBack(service, id);
    // A VLAN that exists with this ID but a different name counts as a failure.
    if (rb.found && rb.name == name) {
        if (args.has("--json"))
            qoractl::printJson(out, {{"result", "added"},
                                     {"adapter", tree.record(l.adapter)->displayName},
                                     {"vlan_id", id},
                                     {"name", rb.name},
                                     {"label", rb.label},
                                     {"service", rb.service}});
        else
            out << "added " << rb.label << " " << rb.service << "\n";
        return 0;
    }
    err << "qoractl vlan: the virtual adapter for VLAN " << id << " was not created" << because(host) << "\n";
    return 1;
}

int remove(const qoractl::Args& args, std::ostream& out, std::ostream& err) {
    std::uint32_t id = 0;
    prepare(args, 3, "vlan remove needs ADAPTER ID", id);
    Locked l;
    if (!lockAndRead(args, l, err)) return 1;
    AdapterTreeModel& tree = l.tree;
    const std::string service = tree.record(l.adapter)->serviceName;
    // Uses the fixed slot count as capacity, so no query of the adapter's maximum is made for a
    // removal.
    VlanEditList edits(tree, l.adapter, kVlanIdListSlots);
    // A negative row means the ID is not in the adapter's list.
    const int row = edits.find(id);
    if (row < 0) {
        err << "qoractl vlan: adapter has no VLAN " << id << "\n";
        return 1;
    }
    edits.remove(static_cast<std::size_t>(row));
    PlatformVlanHost host(tree);
    configureHost(host, args, out);
    ApplyVlanEdits(tree, edits, host, osInfo());
    // Success is judged only by the VLAN being absent from a fresh read, whatever ApplyVlanEdits
    // did.
    if (readBack(service, id).found) {
        err << "qoractl vlan: VLAN " << id << " could not be removed" << because(host) << "\n";
        return 1;
    }
    if (args.has("--json"))
        qoractl::printJson(out, {{"result", "removed"}, {"adapter", service}, {"vlan_id", id}});
    else
        out << "removed VLAN " << id << "\n";
    return 0;
}

// At least one of --id and --name is required. The one not given keeps its current value: newId
// defaults to the old ID and newName to the stored name. Example: "vlan change A 10 --id 20" keeps
// the name, and the read back then looks for ID 20.
int change(const qoractl::Args& args, std::ostream& out, std::ostream& err) {
    if (!args.has("--id") && !args.has("--name"))
        throw qoractl::UsageError{"vlan change needs --id NEW and/or --name NEW"};
    std::uint32_t id = 0;
    prepare(args, 3, "vlan change needs ADAPTER ID", id);
    const std::uint32_t newId = args.has("--id") ? vlanIdArg(args.get("--id"), "--id") : id;
    // The early check runs only for a given name, and against the new ID. ValidateVlanChange below
    // checks the pair against the tree.
    if (args.has("--name"))
        if (const std::string problem = ValidateVlanEntry(newId, args.get("--name"), {}); !problem.empty()) {
            err << "qoractl vlan: " << problem << "\n";
            return 2;
        }
    Locked l;
    if (!lockAndRead(args, l, err)) return 1;
    AdapterTreeModel& tree = l.tree;
    const TreeItemId item = findVlan(tree, l.adapter, id);
    if (item == NoItem) {
        err << "qoractl vlan: adapter has no VLAN " << id << "\n";
        return 1;
    }
    const std::string newName = args.has("--name") ? args.get("--name") : vlan::VlanName(*tree.record(item));
    const std::string problem = ValidateVlanChange(tree, item, newId, newName);
    if (!problem.empty()) {
        err << "qoractl vlan: " << problem << "\n";
        return 2;
    }
    const std::string service = tree.record(l.adapter)->serviceName;
    PlatformVlanHost host(tree);
    configureHost(host, args, out);
    const VlanOutcome outcome = ChangeVlanItem(tree, item, newId, newName, host);
    // NoChange exits 0 without a read back, since nothing was written.
    if (outcome == VlanOutcome::NoChange) {
        if (args.has("--json"))
            qoractl::printJson(out, {{"result", "no_change"}, {"adapter", service}, {"vlan_id", id}});
        else
            out << "no change\n";
        return 0;
    }
    const ReadBack rb = readBack(service, newId);
    // Failure unless the outcome is Done and the fresh read finds the new ID carrying the new
    // name.
    if (outcome != VlanOutcome::Done || !rb.found || rb.name != newName) {
        err << "qoractl vlan: VLAN " << id << " could not be changed" << because(host) << "\n";
        return 1;
    }
    if (args.has("--json"))
        qoractl::printJson(out, {{"result", "changed"},
                                 {"adapter", service},
                                 {"vlan_id", newId},
                                 {"name", rb.name},
                                 {"label", rb.label},
                                 {"service", rb.service}});
    else
        out << "changed to " << rb.label << "\n";
    return 0;
}

int run(const qoractl::Args& args, std::ostream& out, std::ostream& err) {
    // With no subcommand, list runs, and it shows every adapter.
    const std::string sub = args.positional.empty() ? "list" : args.positional[0];
    if (sub == "list") return list(args, out, err);
    if (sub == "add") return add(args, out, err);
    if (sub == "remove") return remove(args, out, err);
    if (sub == "change") return change(args, out, err);
    throw qoractl::UsageError{"unknown vlan command '" + sub + "'"};
}

}  // namespace

namespace qoractl::cmd {
// Public entry point; all dispatch happens in run.
int vlan(const Args& args, std::ostream& out, std::ostream& err) {
    return run(args, out, err);
}
}  // namespace qoractl::cmd
