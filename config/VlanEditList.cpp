/*
 * Keeps the rows of one adapter's VLAN dialog. The constructor copies the tree's VLAN children as
 * rows that carry their initial ID and name. add appends new rows with item NoItem, and edit
 * changes a row without checking it. validateRow checks a row and reverts it on error. remove
 * keeps a copy of each row that already exists on the machine in the removed list.
 */
#include "config/VlanEditList.h"

#include <algorithm>
#include <cstdio>

#include "config/ConfigIds.h"
#include "config/StoredText.h"
#include "config/VlanModel.h"
#include "config/VlanWorkflow.h"
#include "platform/Platform.h"
#include "resources/StringTable.h"

namespace qora {

namespace {

bool validId(std::uint32_t id) {
    return id >= 1 && id <= kVlanIdMax;
}

}  // namespace

std::string ValidateVlanEntry(std::uint32_t id, const std::string& name, const std::vector<std::uint32_t>& otherIds) {
    std::vector<std::string> lines;
    // The duplicate check runs only for an ID in range; ID 0 with an empty name yields two lines,
    // BadId then NoName.
    if (!validId(id))
        lines.push_back(str(config::sid::BadId));
    else if (std::find(otherIds.begin(), otherIds.end(), id) != otherIds.end())
        lines.push_back(str(config::sid::DuplicateId));
    if (name.empty()) lines.push_back(str(config::sid::NoName));
    // An empty name passes this check, because zero bytes never exceed the limit, so it is
    // reported only once, by NoName.
    if (std::string problem = StoredTextError(name, kVlanNameText); !problem.empty()) lines.push_back(problem);
    std::string text;
    for (const auto& l : lines) text += (text.empty() ? "" : "\n") + l;
    return text;
}

bool VlanEditList::Entry::changed() const {
    // Case is ignored for the name: renaming "vlan7" to "VLAN7" leaves the row unchanged.
    return id != initialId || !iequals(name, initialName);
}
std::string VlanEditList::Entry::label() const {
    return VlanItemText(name, id);
}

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
    // The capacity check comes first, so a full list refuses even a valid entry, with the Maximum
    // message.
    if (m_entries.size() >= m_capacity) return str(config::sid::Maximum);
    // No row has the index size(), so the ID of every existing row counts as taken.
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
    // Rows added in this dialog have no tree item and simply vanish; only existing VLANs are kept
    // for removal.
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
        // The value falls in 0..4094; 0 and any ID already used by a row are skipped.
        const std::uint32_t id = (state >> 16) % 4095;
        if (id != 0 && find(id) < 0) return id;
    }
    // After 100000 misses every ID is tried in order; 0 means that none is free.
    for (std::uint32_t id = 1; id <= kVlanIdMax; ++id)
        if (find(id) < 0) return id;
    return 0;
}

std::uint32_t VlanEditList::proposeNow() const {
    return proposeId(static_cast<std::uint32_t>(platform().clock().nowMs()));
}

std::string VlanEditList::proposedName(std::uint32_t id) {
    char b[16];
    // The ID is padded to at least four digits: 7 gives "VLAN0007" and 12345 gives "VLAN12345".
    std::snprintf(b, sizeof b, "VLAN%.4u", id);
    return b;
}

}  // namespace qora
