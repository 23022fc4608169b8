#include "config/VlanWorkflow.h"

#include <algorithm>
#include <cstdio>

#include "config/VlanModel.h"
#include "resources/StringTable.h"

namespace qora {

namespace {

bool validId(std::uint32_t id) { return id >= 1 && id <= kVlanIdMax; }

std::string serviceOf(AdapterTreeModel& tree, TreeItemId item) {
    const NicRecord* r = tree.record(item);
    return r ? std::string(r->serviceName) : std::string();
}

}  // namespace

std::string VlanProgressLine(const std::string& name, std::uint32_t id) { return "\r\n" + VlanItemText(name, id); }

std::string ValidateVlanEntry(std::uint32_t id, const std::string& name, const std::vector<std::uint32_t>& otherIds) {
    std::vector<std::string> lines;
    if (!validId(id)) lines.push_back(str(vlanstr::BadId));
    else if (std::find(otherIds.begin(), otherIds.end(), id) != otherIds.end()) lines.push_back(str(vlanstr::DuplicateId));
    if (name.empty()) lines.push_back(str(vlanstr::NoName));
    std::string text;
    for (const auto& l : lines) text += (text.empty() ? "" : "\n") + l;
    return text;
}

bool VlanEditList::Entry::changed() const { return id != initialId || !iequals(name, initialName); }
std::string VlanEditList::Entry::label() const { return VlanItemText(name, id); }

VlanEditList::VlanEditList(AdapterTreeModel& tree, TreeItemId adapter, unsigned capacity)
    : m_adapter(adapter), m_capacity(std::min(capacity, kVlanIdListSlots)) {
    for (TreeItemId c : vlan::VlanChildren(tree, adapter)) {
        const NicRecord* r = tree.record(c);
        Entry e;
        e.item = c;
        e.id = e.initialId = r->vlanFlag;
        e.name = e.initialName = vlan::VlanName(*r);
        e.guid = r->serviceName;
        m_entries.push_back(std::move(e));
    }
}

int VlanEditList::find(std::uint32_t id) const {
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].id == id) return static_cast<int>(i);
    return -1;
}

std::vector<std::uint32_t> VlanEditList::idsExcept(std::size_t row) const {
    std::vector<std::uint32_t> ids;
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (i != row) ids.push_back(m_entries[i].id);
    return ids;
}

std::string VlanEditList::add(std::uint32_t id, const std::string& name) {
    if (m_entries.size() >= m_capacity) return str(vlanstr::Maximum);
    std::string problems = ValidateVlanEntry(id, name, idsExcept(m_entries.size()));
    if (!problems.empty()) return problems;
    Entry e;
    e.id = e.initialId = id;
    e.name = e.initialName = name;
    m_entries.push_back(std::move(e));
    return {};
}

void VlanEditList::edit(std::size_t row, std::uint32_t id, const std::string& name) {
    if (row >= m_entries.size()) return;
    m_entries[row].id = id;
    m_entries[row].name = name;
    m_entries[row].modified = true;
}

std::string VlanEditList::validateRow(std::size_t row) {
    if (row >= m_entries.size()) return {};
    Entry& e = m_entries[row];
    std::string problems = ValidateVlanEntry(e.id, e.name, idsExcept(row));
    if (!problems.empty()) reset(row);
    return problems;
}

void VlanEditList::remove(std::size_t row) {
    if (row >= m_entries.size()) return;
    if (m_entries[row].item != NoItem) m_removed.push_back(m_entries[row]);
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(row));
}

void VlanEditList::reset(std::size_t row) {
    if (row >= m_entries.size()) return;
    Entry& e = m_entries[row];
    e.id = e.initialId;
    e.name = e.initialName;
    e.modified = false;
}

std::uint32_t VlanEditList::proposeId(std::uint32_t seed) const {
    // A simple generator seeded by the caller (the time); any free non-zero ID will do.
    std::uint32_t state = seed ? seed : 1;
    for (int tries = 0; tries < 100000; ++tries) {
        state = state * 1103515245u + 12345u;
        const std::uint32_t id = (state >> 16) % 4095;
        if (id != 0 && find(id) < 0) return id;
    }
    for (std::uint32_t id = 1; id <= kVlanIdMax; ++id)
        if (find(id) < 0) return id;
    return 0;
}

std::string VlanEditList::proposedName(std::uint32_t id) {
    char b[16];
    std::snprintf(b, sizeof b, "VLAN%.4u", id);
    return b;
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
        host.progressText(str(vlanstr::RestoreBinding));
        host.progressText(str(vlanstr::RestoreBindingDone));
        vlan::WriteVlanIdList(service, {});
        vlan::SendVlanIdList(service, {});
        if (vlan::GetTagging(*parent, os) &&
            host.message(str(vlanstr::DisableTagging), MbIcon::Question, MbButtons::YesNo) == MbAnswer::Yes) {
            host.progressText(str(vlanstr::ReloadNic));
            vlan::SetTagging(*parent, os, false);
            host.restartDevice(adapter);
            restartedSelected |= tree.selected() == adapter;
            host.progressText(str(vlanstr::ReloadNicDone));
        }
        host.watchAdd(adapter);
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
        host.progressText(str(vlanstr::RestoreBinding));
        host.progressText(str(vlanstr::RestoreBindingDone));
        vlan::WriteVlanIdList(service, {});
        vlan::SendVlanIdList(service, {});
        if (vlan::GetTagging(*parent, os) &&
            host.message(str(vlanstr::DisableTagging), MbIcon::Question, MbButtons::YesNo) == MbAnswer::Yes) {
            host.progressText(str(vlanstr::ReloadNic));
            vlan::SetTagging(*parent, os, false);
            host.restartDevice(adapter);
            host.progressText(str(vlanstr::ReloadNicDone));
        }
        host.watchAdd(adapter);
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
