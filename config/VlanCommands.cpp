/*
 * Runs the window's VLAN commands one at a time, and each returns at once while g_commandRunning
 * is set. Add / Remove and Change first check the item's record and ask the window's dialog. Each
 * command then opens a CommandScope, builds a PlatformVlanHost on the window's tree, connects it
 * to the window and hands tree and host to the VlanWorkflow function. Finally it tells the window
 * when the VLAN items changed.
 */
#include "config/VlanCommands.h"

#include "config/VlanModel.h"
#include "config/VlanWorkflow.h"
#include "shell/osinfo/OSInfo.h"

namespace qora {

namespace {

// Set while a VLAN command works (including its message boxes and progress window).
bool g_commandRunning = false;

// Marks a command running and rests the window's address watch for as long as the scope lives; the
// destructor undoes both on every way out of the scope, including an exception.
struct CommandScope {
    IVlanCommandWindow& window;
    explicit CommandScope(IVlanCommandWindow& w) : window(w) {
        g_commandRunning = true;
        window.setCommandBusy(true);
    }
    ~CommandScope() {
        g_commandRunning = false;
        window.setCommandBusy(false);
    }
    CommandScope(const CommandScope&) = delete;
    CommandScope& operator=(const CommandScope&) = delete;
};

}  // namespace

bool vlanCommandRunning() {
    return g_commandRunning;
}

void runAddRemoveVlan(IVlanCommandWindow& window, TreeItemId target) {
    if (g_commandRunning) return;
    AdapterTreeModel& tree = window.tree();
    const NicRecord* r = tree.record(target);
    if (!r || r->kind != NicRecord::KindAdapter || !r->vlanFlag) return;
    // The list's capacity is the driver's maximum, or the full slot count when the driver gives no
    // answer.
    VlanEditList list(tree, target, VlanCapacity(vlan::QueryVlanMaximum(r->serviceName)));
    if (!window.editVlans(list, tree.item(target)->text)) return;
    // The scope opens only after the dialog has closed, so the dialog itself runs with the address
    // watch active.
    CommandScope busy(window);
    PlatformVlanHost host(tree);
    window.connectHost(host);
    // Any outcome other than Stale is reported as a change here, whereas the other two commands
    // report only Done.
    if (ApplyVlanEdits(tree, list, host, osInfo()) != VlanOutcome::Stale) window.vlanItemsChanged();
}

void runRemoveVlan(IVlanCommandWindow& window, TreeItemId target) {
    if (g_commandRunning) return;
    AdapterTreeModel& tree = window.tree();
    CommandScope busy(window);
    PlatformVlanHost host(tree);
    window.connectHost(host);
    if (RemoveVlanItem(tree, target, host, osInfo()) == VlanOutcome::Done) window.vlanItemsChanged();
}

void runChangeVlan(IVlanCommandWindow& window, TreeItemId target) {
    if (g_commandRunning) return;
    AdapterTreeModel& tree = window.tree();
    const NicRecord* r = tree.record(target);
    if (!r || r->kind != NicRecord::KindVlan) return;
    const std::optional<VlanProperties> p = window.editProperties(target);
    if (!p) return;
    CommandScope busy(window);
    PlatformVlanHost host(tree);
    window.connectHost(host);
    if (ChangeVlanItem(tree, target, p->id, p->name, host) == VlanOutcome::Done) window.vlanItemsChanged();
}

bool vlanTreeCurrent(AdapterTreeModel& tree) {
    const auto top = tree.children(NoItem);
    if (top.empty()) return true;
    // Only the children of the first top-level item are checked; an empty tree counts as current.
    for (TreeItemId a : tree.children(top.front()))
        if (const NicRecord* r = tree.record(a); r && r->kind == NicRecord::KindAdapter && r->vlanFlag)
            if (!vlan::TreeMatchesStored(tree, a)) return false;
    return true;
}

}  // namespace qora
