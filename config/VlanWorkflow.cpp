/*
 * Runs the VLAN commands against the adapter tree: ApplyVlanEdits applies an edit list,
 * RemoveVlanItem removes one VLAN item, and ChangeVlanItem sets one item's ID and name. Each
 * command starts with beginCommand, which takes the configuration lock, runs RepairVlanState and
 * stops if the tree no longer matches the stored VLANs. A VlanJournal then lives until the command
 * returns. The command works through the vlan:: primitives, rewrites and resends the physical
 * adapter's ID list, and reports progress, refusals and restarts through IVlanHost.
 */
#include "config/VlanWorkflow.h"

#include <algorithm>
#include <cstdio>

#include "config/VlanModel.h"
#include "config/VlanRepair.h"
#include "config/access/ConfigLock.h"
#include "resources/StringTable.h"

namespace qora {

namespace {

// Returns an empty string when the item has no record.
std::string serviceOf(AdapterTreeModel& tree, TreeItemId item) {
    const NicRecord* r = tree.record(item);
    return r ? std::string(r->serviceName) : std::string();
}

// The adapter's last VLAN is gone: give the protocols their binding back, clear the ID list,
// offer to switch tagging off (restarting the adapter), and watch its address. True when it
// was restarted.
bool LastVlanGone(TreeItemId adapter, NicRecord& parent, const std::string& service, IVlanHost& host,
                  const OSInfo& os) {
    host.progressText(str(config::sid::RestoreBinding));
    host.progressText(str(config::sid::RestoreBindingDone));
    // An empty list deletes "VLANIDList", and the driver is sent a single 0.
    vlan::WriteVlanIdList(service, {});
    vlan::SendVlanIdList(service, {});
    bool restarted = false;
    // The question is asked only while tagging is on. A No leaves tagging on and the adapter
    // running.
    if (vlan::GetTagging(parent, os) &&
        host.message(str(config::sid::DisableTagging), MbIcon::Question, MbButtons::YesNo) == MbAnswer::Yes) {
        host.progressText(str(config::sid::ReloadNic));
        vlan::SetTagging(parent, os, false);
        host.restartDevice(adapter);
        restarted = true;
        host.progressText(str(config::sid::ReloadNicDone));
    }
    host.watchAdd(adapter);
    return restarted;
}

// A virtual adapter was neither made nor removed: the configuration engine may say why.
void reportEngineRefusal(IVlanHost& host) {
    // Nothing is shown when the engine gives no reason.
    if (const std::string why = host.engineRefusal(); !why.empty()) host.refused(why);
}

// After a VLAN's device was restarted: its item shows what the machine holds, which is not
// what was written when the device refused the new values. True when they are what was asked.
bool followStored(AdapterTreeModel& tree, TreeItemId vlanItem, std::uint32_t id, const std::string& name) {
    // The record is matched to a stored VLAN by instance GUID. Returns false when the record,
    // parent, GUID or stored VLAN is missing.
    NicRecord* r = tree.record(vlanItem);
    const NicRecord* parent = tree.record(tree.parentOf(vlanItem));
    if (!r || !parent) return false;
    const auto guid = Guid::parse(r->serviceName);
    for (const auto& v : vlan::ReadStoredVlans(parent->serviceName)) {
        if (!guid || v.component.instanceGuid != *guid) continue;
        // If the device kept other values, the record and item text follow them. For example,
        // asking for 7 while the device kept 5 puts the item back to "(VLAN ID : 5)" and returns
        // false.
        if (v.id != r->vlanFlag || v.name != vlan::VlanName(*r)) {
            vlan::SetVlanFields(*r, v.id, v.name);
            tree.setText(vlanItem, VlanItemText(v.name, v.id));
        }
        // The comparison is exact, so a name that differs only in case does not count as taken.
        return v.id == id && v.name == name;
    }
    return false;
}

// What the Add / Remove command is about to do, for the journal: each VLAN it removes,
// changes or adds.
VlanJournalRecord journalOf(AdapterTreeModel& tree, const VlanEditList& list, const std::string& service) {
    // Removals come first, in the order ApplyVlanEdits performs them. A new entry becomes an Add
    // with an empty GUID, which VlanJournal::installing fills later. An existing entry becomes a
    // Change only when it is modified. Entries whose item has no record are left out.
    VlanJournalRecord j{service, {}};
    for (const auto& e : list.removed()) {
        const NicRecord* r = tree.record(e.item);
        if (!r) continue;
        VlanJournalStep s;
        s.kind = VlanJournalStep::Remove;
        s.id = e.initialId;
        s.name = e.initialName;
        s.guid = r->serviceName;
        j.steps.push_back(std::move(s));
    }
    for (const auto& e : list.entries()) {
        VlanJournalStep s;
        s.id = e.id;
        s.name = e.name;
        if (e.item == NoItem) {
            s.kind = VlanJournalStep::Add;
        } else {
            const NicRecord* r = tree.record(e.item);
            if (!e.modified || !r) continue;
            s.kind = VlanJournalStep::Change;
            s.oldId = e.initialId;
            s.oldName = e.initialName;
            s.guid = r->serviceName;
        }
        j.steps.push_back(std::move(s));
    }
    return j;
}

// Takes the configuration lock for a command, repairs what interrupted runs left and checks
// the tree against the machine. Nullopt when the command may go on (the lock stays held).
std::optional<VlanOutcome> beginCommand(ConfigLock& lock, AdapterTreeModel& tree, TreeItemId adapter, IVlanHost& host) {
    if (!lock.held()) {
        std::string text = str(config::sid::ConfigLocked);
        // Only the first "%s" is filled: with the lock's holder, or "?" when that is unknown.
        if (auto at = text.find("%s"); at != std::string::npos)
            text.replace(at, 2, lock.holder().empty() ? std::string("?") : lock.holder());
        host.message(text, MbIcon::Error, MbButtons::Ok);
        return VlanOutcome::Locked;
    }
    // Repairs run before the staleness check, so the tree is compared with the machine as it is
    // after them.
    if (auto repairs = RepairVlanState(); !repairs.empty()) host.repaired(repairs);
    if (!vlan::TreeMatchesStored(tree, adapter)) {
        host.message(str(config::sid::StaleView), MbIcon::Exclamation, MbButtons::Ok);
        host.refreshTree();
        return VlanOutcome::Stale;
    }
    // The caller's lock stays held until the caller returns.
    return std::nullopt;
}

}  // namespace

void IVlanHost::repaired(const std::vector<std::string>& lines) {
    message(RepairReport(lines), MbIcon::Information, MbButtons::Ok);
}

void IVlanHost::refused(const std::string& reason) {
    message(reason, MbIcon::Error, MbButtons::Ok);
}

// The leading CRLF puts each appended VLAN on its own line of the progress text.
std::string VlanProgressLine(const std::string& name, std::uint32_t id) {
    return "\r\n" + VlanItemText(name, id);
}

VlanOutcome ApplyVlanEdits(AdapterTreeModel& tree, const VlanEditList& list, IVlanHost& host, const OSInfo& os) {
    const TreeItemId adapter = list.adapter();
    // Checked before locking: without a record there is no service to work on.
    if (!tree.record(adapter)) return VlanOutcome::Failed;
    ConfigLock lock;
    if (auto early = beginCommand(lock, tree, adapter, host)) return *early;
    NicRecord* parent = tree.record(adapter);
    const std::string service = parent->serviceName;
    // Counted before any change, so the first-virtual-adapter messages appear only for an adapter
    // that had no VLANs before.
    const bool hadVlans = vlan::CountVlans(tree, adapter) > 0;
    bool restartedSelected = false;
    // Written before anything is touched, and cleared on every return path, including the early
    // ones below.
    VlanJournal journal(journalOf(tree, list, service));

    // The driver and tagging are needed only when some VLAN stays or is added. A command that
    // removes every VLAN skips this.
    if (!list.entries().empty()) {
        host.watchRemove(adapter);
        if (!host.intermediateInstalled()) {
            host.progressText(str(config::sid::InstallingDriver));
            // A non-zero result stops the command before any VLAN is touched.
            if (host.installIntermediate() != 0) {
                host.progressClose();
                host.message(str(config::sid::NoDriver), MbIcon::Error, MbButtons::Ok);
                return VlanOutcome::Failed;
            }
        }
        // Switching tagging on restarts the physical adapter. If that adapter is selected, its
        // pages are refreshed at the end.
        if (!vlan::GetTagging(*parent, os)) {
            vlan::SetTagging(*parent, os, true);
            host.restartDevice(adapter);
            restartedSelected |= tree.selected() == adapter;
        }
    }

    std::vector<std::uint32_t> kept;  // VLANs the machine refused to remove
    for (const auto& e : list.removed()) {
        host.progressText(str(config::sid::Removing));
        host.progressAppend(VlanProgressLine(e.initialName, e.initialId));
        const NicRecord* r = tree.record(e.item);
        if (!r) continue;
        // Built before RemoveVirtualAdapter, which deletes the item and its record.
        const std::string entry = "\\Device\\" + std::string(r->serviceName);
        if (vlan::RemoveVirtualAdapter(tree, e.item)) {
            host.watchRemove(e.item);
            // The binding goes only after the adapter is gone. A refused removal keeps both, and
            // its ID stays in the list.
            vlan::RemoveUpperBinding(service, entry);
        } else {
            reportEngineRefusal(host);
            kept.push_back(e.initialId);
        }
    }

    bool firstCreated = false, allCreated = true;
    std::vector<std::uint32_t> made;  // IDs of the VLANs made
    for (const auto& e : list.entries()) {
        if (e.item != NoItem) {
            // Every edited row is written, a rename that only changes case included: only the
            // Change command takes such a rename for no change.
            if (!e.modified) continue;
            NicRecord* r = tree.record(e.item);
            if (!r) continue;
            host.progressText(str(config::sid::Modify));
            host.progressAppend(VlanProgressLine(e.name, e.id));
            // The record and item text change first, then the parameter key, then the device
            // restarts so it reads the new values.
            vlan::SetVlanFields(*r, e.id, e.name);
            tree.setText(e.item, e.label());
            vlan::WriteVlanProperties(*r);
            host.progressText(str(config::sid::ReloadVlan));
            host.restartDevice(e.item);
            restartedSelected |= tree.selected() == e.item;
            host.progressText(str(config::sid::ReloadVlanDone));
            continue;
        }
        host.progressText(str(config::sid::Adding));
        host.progressAppend(VlanProgressLine(e.name, e.id));
        // Written before the install, because the announcement is for the next virtual adapter
        // made.
        vlan::AnnounceVlan(service, e.id, e.name);
        const TreeItemId created = vlan::CreateVirtualAdapter(
            tree, adapter, e.id, e.name, nullptr, [&](const std::string& guid) { journal.installing(e.id, guid); });
        if (created == NoItem) {
            reportEngineRefusal(host);
            allCreated = false;
            continue;
        }
        // These two lines are shown once, for the first VLAN made on an adapter that had none.
        if (!hadVlans && !firstCreated) {
            host.progressText(str(config::sid::FirstVirtual));
            host.progressText(str(config::sid::DisableBindingDone));
        }
        firstCreated = true;
        host.watchAdd(created);
        made.push_back(e.id);
    }

    // The IDs of the VLANs the adapter carries now, in list order: a VLAN the machine refused
    // to make is not one of them, one it refused to remove still is, and one whose device
    // refused its new values keeps its old ID.
    std::vector<std::uint32_t> ids;
    // For example: existing 5 renamed to 7 but kept at 5, new 9 made, new 12 refused, and a
    // refused removal of 3 give ids 5, 9, 3.
    for (const auto& e : list.entries()) {
        if (e.item == NoItem) {
            if (std::find(made.begin(), made.end(), e.id) != made.end()) ids.push_back(e.id);
            continue;
        }
        // followStored also brings the record back to the stored values, so the vlanFlag read next
        // is what the machine holds.
        if (e.modified && !followStored(tree, e.item, e.id, e.name)) allCreated = false;
        if (const NicRecord* r = tree.record(e.item)) ids.push_back(r->vlanFlag);
    }
    ids.insert(ids.end(), kept.begin(), kept.end());
    // With no entries and no kept removals, the adapter has no VLANs left.
    if (!list.entries().empty() || !kept.empty()) {
        vlan::WriteVlanIdList(service, ids);
        vlan::SendVlanIdList(service, ids);
    } else {
        if (LastVlanGone(adapter, *parent, service, host, os)) restartedSelected |= tree.selected() == adapter;
    }
    host.progressClose();
    tree.expand(adapter);
    const NicRecord* sel = tree.record(tree.selected());
    // Pages are refreshed when a restarted device is selected or when the computer item is
    // selected.
    if (restartedSelected || (sel && sel->kind == NicRecord::KindComputer)) host.refreshPages();
    // Done only when every add succeeded, every changed device took its values and no removal was
    // refused.
    return allCreated && kept.empty() ? VlanOutcome::Done : VlanOutcome::Failed;
}

VlanOutcome RemoveVlanItem(AdapterTreeModel& tree, TreeItemId vlanItem, IVlanHost& host, const OSInfo& os) {
    NicRecord* r = tree.record(vlanItem);
    // Anything but a VLAN item, or a No to the confirmation, returns NoChange before the lock is
    // taken.
    if (!r || r->kind != NicRecord::KindVlan) return VlanOutcome::NoChange;
    if (host.message(str(config::sid::ConfirmRemove), MbIcon::Question, MbButtons::YesNo) != MbAnswer::Yes)
        return VlanOutcome::NoChange;
    const TreeItemId adapter = tree.parentOf(vlanItem);
    NicRecord* parent = tree.record(adapter);
    if (!parent) return VlanOutcome::Failed;
    ConfigLock lock;
    if (auto early = beginCommand(lock, tree, adapter, host)) return *early;
    const std::string service = parent->serviceName;
    // Counted before the removal: 1 means this is the adapter's last VLAN.
    const int before = vlan::CountVlans(tree, adapter);
    VlanJournalStep step;
    step.kind = VlanJournalStep::Remove;
    step.id = r->vlanFlag;
    step.name = vlan::VlanName(*r);
    step.guid = r->serviceName;
    VlanJournal journal({service, {step}});
    host.progressText(str(config::sid::Removing));
    host.progressAppend(VlanProgressLine(vlan::VlanName(*r), r->vlanFlag));
    // Built before the removal, which deletes the item and the record `r` points to.
    const std::string entry = "\\Device\\" + std::string(r->serviceName);
    // On refusal the binding and the ID list stay untouched, and the journal is cleared on return.
    if (!vlan::RemoveVirtualAdapter(tree, vlanItem)) {
        host.progressClose();
        reportEngineRefusal(host);
        return VlanOutcome::Failed;
    }
    host.watchRemove(vlanItem);
    vlan::RemoveUpperBinding(service, entry);
    if (before == 1) {
        LastVlanGone(adapter, *parent, service, host, os);
        // LastVlanGone's result is not used here: the pages are refreshed whenever the adapter is
        // selected.
        if (tree.selected() == adapter) host.refreshPages();
    } else {
        // The list is rebuilt from the remaining children in tree order.
        const auto ids = vlan::CollectIds(tree, adapter);
        vlan::WriteVlanIdList(service, ids);
        vlan::SendVlanIdList(service, ids);
    }
    host.progressClose();
    return VlanOutcome::Done;
}

bool RemoveVlanCommand(AdapterTreeModel& tree, TreeItemId vlanItem, IVlanHost& host, const OSInfo& os) {
    return RemoveVlanItem(tree, vlanItem, host, os) == VlanOutcome::Done;
}

std::string ValidateVlanChange(AdapterTreeModel& tree, TreeItemId vlanItem, std::uint32_t newId,
                               const std::string& newName) {
    // Compares against the IDs of the item's siblings as the tree holds them. ChangeVlanItem
    // treats any non-empty text as a refusal.
    std::vector<std::uint32_t> others;
    for (TreeItemId c : vlan::VlanChildren(tree, tree.parentOf(vlanItem)))
        if (c != vlanItem) others.push_back(tree.record(c)->vlanFlag);
    return ValidateVlanEntry(newId, newName, others);
}

VlanOutcome ChangeVlanItem(AdapterTreeModel& tree, TreeItemId vlanItem, std::uint32_t newId, const std::string& newName,
                           IVlanHost& host) {
    NicRecord* r = tree.record(vlanItem);
    if (!r || r->kind != NicRecord::KindVlan) return VlanOutcome::NoChange;
    const bool idChanged = r->vlanFlag != newId;
    // A rename that changes only case counts as no change: "Sales" to "SALES" with the same ID
    // returns NoChange without locking.
    const bool nameChanged = !iequals(vlan::VlanName(*r), newName);
    if (!idChanged && !nameChanged) return VlanOutcome::NoChange;
    const TreeItemId adapter = tree.parentOf(vlanItem);
    ConfigLock lock;
    if (auto early = beginCommand(lock, tree, adapter, host)) return *early;
    // The other VLANs as the machine holds them now may have taken the new ID meanwhile.
    if (!ValidateVlanChange(tree, vlanItem, newId, newName).empty()) return VlanOutcome::Failed;
    // A refusal above returns before any journal or write.
    VlanJournalStep step;
    step.kind = VlanJournalStep::Change;
    step.id = newId;
    step.name = newName;
    step.oldId = r->vlanFlag;
    step.oldName = vlan::VlanName(*r);
    step.guid = r->serviceName;
    VlanJournal journal({serviceOf(tree, adapter), {step}});
    // The record is set first, so the property write and CollectIds below see the new values.
    vlan::SetVlanFields(*r, newId, newName);
    host.progressText(str(config::sid::Modify));
    host.progressAppend(VlanProgressLine(newName, newId));
    tree.setText(vlanItem, VlanItemText(newName, newId));
    const bool written = vlan::WriteVlanProperties(*r);
    host.progressText(str(config::sid::ReloadVlan));
    host.restartDevice(vlanItem);
    host.progressText(str(config::sid::ReloadVlanDone));
    // The list is sent with the new ID first. If the device refuses, followStored restores the
    // item and the held IDs are sent again.
    const auto ids = vlan::CollectIds(tree, adapter);
    const std::string service = serviceOf(tree, adapter);
    vlan::WriteVlanIdList(service, ids);
    vlan::SendVlanIdList(service, ids);
    // A device that refused its new values keeps the old ones: so do its item and the ID list.
    const bool taken = followStored(tree, vlanItem, newId, newName);
    if (!taken) {
        const auto held = vlan::CollectIds(tree, adapter);
        vlan::WriteVlanIdList(service, held);
        vlan::SendVlanIdList(service, held);
    }
    host.progressClose();
    if (tree.selected() == vlanItem) host.refreshPages();
    // Done only when the properties were written and the device took them. Either way the item
    // shows the stored values.
    return written && taken ? VlanOutcome::Done : VlanOutcome::Failed;
}

bool ChangeVlanCommand(AdapterTreeModel& tree, TreeItemId vlanItem, std::uint32_t newId, const std::string& newName,
                       IVlanHost& host) {
    return ChangeVlanItem(tree, vlanItem, newId, newName, host) == VlanOutcome::Done;
}

}  // namespace qora
