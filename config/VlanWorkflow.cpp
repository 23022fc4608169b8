#include "config/VlanWorkflow.h"

#include <algorithm>
#include <cstdio>

#include "config/VlanModel.h"
#include "resources/StringTable.h"

namespace qora {

namespace {

std::string serviceOf(AdapterTreeModel& tree, TreeItemId item) {
    const NicRecord* r = tree.record(item);
    return r ? std::string(r->serviceName) : std::string();
}

// The adapter's last VLAN is gone: give the protocols their binding back, clear the ID list,
// offer to switch tagging off (restarting the adapter), and watch its address. True when it
// was restarted.
bool LastVlanGone(TreeItemId adapter, NicRecord& parent, const std::string& service, IVlanHost& host,
                  const OSInfo& os) {
    host.progressText(str(vlanstr::RestoreBinding));
    host.progressText(str(vlanstr::RestoreBindingDone));
    vlan::WriteVlanIdList(service, {});
    vlan::SendVlanIdList(service, {});
    bool restarted = false;
    if (vlan::GetTagging(parent, os) &&
        host.message(str(vlanstr::DisableTagging), MbIcon::Question, MbButtons::YesNo) == MbAnswer::Yes) {
        host.progressText(str(vlanstr::ReloadNic));
        vlan::SetTagging(parent, os, false);
        host.restartDevice(adapter);
        restarted = true;
        host.progressText(str(vlanstr::ReloadNicDone));
    }
    host.watchAdd(adapter);
    return restarted;
}

}  // namespace

std::string VlanProgressLine(const std::string& name, std::uint32_t id) {
    return "\r\n" + VlanItemText(name, id);
}

void ApplyVlanEdits(AdapterTreeModel& tree, const VlanEditList& list, IVlanHost& host, const OSInfo& os) {
    const TreeItemId adapter = list.adapter();
    NicRecord* parent = tree.record(adapter);
    if (!parent) return;
    const std::string service = parent->serviceName;
    const bool hadVlans = vlan::CountVlans(tree, adapter) > 0;
    bool restartedSelected = false;

    if (!list.entries().empty()) {
        host.watchRemove(adapter);
        if (!host.intermediateInstalled()) {
            host.progressText(str(vlanstr::InstallingDriver));
            if (host.installIntermediate() != 0) {
                host.progressClose();
                host.message(str(vlanstr::NoDriver), MbIcon::Error, MbButtons::Ok);
                return;
            }
        }
        if (!vlan::GetTagging(*parent, os)) {
            vlan::SetTagging(*parent, os, true);
            host.restartDevice(adapter);
            restartedSelected |= tree.selected() == adapter;
        }
    }

    for (const auto& e : list.removed()) {
        host.progressText(str(vlanstr::Removing));
        host.progressAppend(VlanProgressLine(e.initialName, e.initialId));
        const NicRecord* r = tree.record(e.item);
        if (!r) continue;
        const std::string entry = "\\Device\\" + std::string(r->serviceName);
        if (vlan::RemoveVirtualAdapter(tree, e.item)) {
            host.watchRemove(e.item);
            vlan::RemoveUpperBinding(service, entry);
        }
    }

    bool firstCreated = false;
    for (const auto& e : list.entries()) {
        if (e.item != NoItem) {
            if (!e.modified || !e.changed()) continue;
            NicRecord* r = tree.record(e.item);
            if (!r) continue;
            host.progressText(str(vlanstr::Modify));
            host.progressAppend(VlanProgressLine(e.name, e.id));
            vlan::SetVlanFields(*r, e.id, e.name);
            tree.setText(e.item, e.label());
            vlan::WriteVlanProperties(*r);
            host.progressText(str(vlanstr::ReloadVlan));
            host.restartDevice(e.item);
            restartedSelected |= tree.selected() == e.item;
            host.progressText(str(vlanstr::ReloadVlanDone));
            continue;
        }
        host.progressText(str(vlanstr::Adding));
        host.progressAppend(VlanProgressLine(e.name, e.id));
        vlan::AnnounceVlan(service, e.id, e.name);
        const TreeItemId created = vlan::CreateVirtualAdapter(tree, adapter, e.id, e.name);
        if (created == NoItem) continue;
        if (!hadVlans && !firstCreated) {
            host.progressText(str(vlanstr::FirstVirtual));
            host.progressText(str(vlanstr::DisableBindingDone));
        }
        firstCreated = true;
        host.watchAdd(created);
    }

    if (!list.entries().empty()) {
        std::vector<std::uint32_t> ids;
        for (const auto& e : list.entries()) ids.push_back(e.id);
        vlan::WriteVlanIdList(service, ids);
        vlan::SendVlanIdList(service, ids);
    } else {
        if (LastVlanGone(adapter, *parent, service, host, os)) restartedSelected |= tree.selected() == adapter;
    }
    host.progressClose();
    tree.expand(adapter);
    const NicRecord* sel = tree.record(tree.selected());
    if (restartedSelected || (sel && sel->kind == NicRecord::KindComputer)) host.refreshPages();
}

bool RemoveVlanCommand(AdapterTreeModel& tree, TreeItemId vlanItem, IVlanHost& host, const OSInfo& os) {
    NicRecord* r = tree.record(vlanItem);
    if (!r || r->kind != NicRecord::KindVlan) return false;
    if (host.message(str(vlanstr::ConfirmRemove), MbIcon::Question, MbButtons::YesNo) != MbAnswer::Yes) return false;
    const TreeItemId adapter = tree.parentOf(vlanItem);
    NicRecord* parent = tree.record(adapter);
    if (!parent) return false;
    const std::string service = parent->serviceName;
    const int before = vlan::CountVlans(tree, adapter);
    host.progressText(str(vlanstr::Removing));
    host.progressAppend(VlanProgressLine(vlan::VlanName(*r), r->vlanFlag));
    const std::string entry = "\\Device\\" + std::string(r->serviceName);
    if (!vlan::RemoveVirtualAdapter(tree, vlanItem)) {
        host.progressClose();
        return false;
    }
    host.watchRemove(vlanItem);
    vlan::RemoveUpperBinding(service, entry);
    if (before == 1) {
        LastVlanGone(adapter, *parent, service, host, os);
        if (tree.selected() == adapter) host.refreshPages();
    } else {
        const auto ids = vlan::CollectIds(tree, adapter);
        vlan::WriteVlanIdList(service, ids);
        vlan::SendVlanIdList(service, ids);
    }
    host.progressClose();
    return true;
}

std::string ValidateVlanChange(AdapterTreeModel& tree, TreeItemId vlanItem, std::uint32_t newId,
                               const std::string& newName) {
    std::vector<std::uint32_t> others;
    for (TreeItemId c : vlan::VlanChildren(tree, tree.parentOf(vlanItem)))
        if (c != vlanItem) others.push_back(tree.record(c)->vlanFlag);
    return ValidateVlanEntry(newId, newName, others);
}

bool ChangeVlanCommand(AdapterTreeModel& tree, TreeItemId vlanItem, std::uint32_t newId, const std::string& newName,
                       IVlanHost& host) {
    NicRecord* r = tree.record(vlanItem);
    if (!r || r->kind != NicRecord::KindVlan) return false;
    const bool idChanged = r->vlanFlag != newId;
    const bool nameChanged = !iequals(vlan::VlanName(*r), newName);
    if (!idChanged && !nameChanged) return false;
    const TreeItemId adapter = tree.parentOf(vlanItem);
    vlan::SetVlanFields(*r, newId, newName);
    host.progressText(str(vlanstr::Modify));
    host.progressAppend(VlanProgressLine(newName, newId));
    tree.setText(vlanItem, VlanItemText(newName, newId));
    vlan::WriteVlanProperties(*r);
    host.progressText(str(vlanstr::ReloadVlan));
    host.restartDevice(vlanItem);
    host.progressText(str(vlanstr::ReloadVlanDone));
    const auto ids = vlan::CollectIds(tree, adapter);
    const std::string service = serviceOf(tree, adapter);
    vlan::WriteVlanIdList(service, ids);
    vlan::SendVlanIdList(service, ids);
    host.progressClose();
    if (tree.selected() == vlanItem) host.refreshPages();
    return true;
}

}  // namespace qora
