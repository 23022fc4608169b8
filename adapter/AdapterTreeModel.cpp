/*
 * Keeps the adapter tree as a map of items keyed by ids from an increasing counter. Each item
 * records its parent id and an ordered list of child ids; top-level ids sit in `m_top`. Each
 * change to the tree calls the matching callback of every registered observer. Selection changes
 * are not reported while the refresh mark is set. Removing an item removes its subtree and closes
 * any open adapter held by its records. The shape queries find items by record kind: the root is
 * the first top-level computer item, adapters are the root's adapter children, and VLANs are an
 * adapter's VLAN children.
 */
#include "adapter/AdapterTreeModel.h"

#include <algorithm>
#include <cctype>

#include "adapter/AdapterSession.h"
#include "platform/Types.h"

namespace qora {

AdapterTreeModel::~AdapterTreeModel() {
    // Observers are dropped first, so destroying the model deletes its items without calling back
    // into views that may already be gone.
    m_observers.clear();
    clear();
}

int AdapterTreeModel::addObserver(Observer o) {
    m_observers[m_nextObserver] = std::move(o);
    // Ids count up from 1, and a removed id is not handed out again.
    return m_nextObserver++;
}

void AdapterTreeModel::removeObserver(int id) {
    m_observers.erase(id);
}

TreeItemId AdapterTreeModel::insert(TreeItemId parent, const std::string& text, int image, int selectedImage,
                                    std::unique_ptr<NicRecord> record, Insert where) {
    // An unknown parent inserts nothing and returns `NoItem`. A `NoItem` parent puts the item at
    // the top level.
    if (parent != NoItem && !m_items.count(parent)) return NoItem;
    const TreeItemId id = m_next++;
    Item& it = m_items[id];
    it.id = id;
    it.parent = parent;
    it.text = text;
    it.image = image;
    it.selectedImage = selectedImage;
    it.record = std::move(record);
    std::vector<TreeItemId>& siblings = parent == NoItem ? m_top : m_items[parent].children;
    auto pos = siblings.end();
    // `after(s)` is true when the new text sorts before `s`, so `find_if` stops at the first
    // sibling the new item precedes. For example, with "alpha" and "Gamma", inserting "beta" lands
    // before "Gamma". Inserting "ALPHA" lands after "alpha".
    if (where == Insert::Sorted) {
        // Case-insensitive, after equal texts, as a sorted tree control inserts.
        auto after = [&](TreeItemId s) {
            const std::string& t = m_items[s].text;
            return std::lexicographical_compare(text.begin(), text.end(), t.begin(), t.end(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) < std::tolower(static_cast<unsigned char>(b));
            });
        };
        // Items mostly come in order: then the new one goes last without a walk over its siblings.
        if (!siblings.empty() && after(siblings.back())) pos = std::find_if(siblings.begin(), siblings.end(), after);
    }
    siblings.insert(pos, id);
    // Observers are told only once the item is in its parent's child list, so they can look it up
    // and place it.
    for (auto& [k, o] : m_observers)
        if (o.inserted) o.inserted(id);
    return id;
}

void AdapterTreeModel::removeRecursive(TreeItemId id) {
    auto found = m_items.find(id);
    if (found == m_items.end()) return;
    // The children are copied because each recursive removal erases from this vector. Children go
    // before their parent, so `removing` fires bottom-up.
    for (TreeItemId c : std::vector<TreeItemId>(found->second.children)) removeRecursive(c);
    for (auto& [k, o] : m_observers)
        if (o.removing) o.removing(id);
    Item& it = m_items[id];
    // A record holding a handle is closed through the session before the record is destroyed with
    // the item.
    if (it.record && it.record->isAdapterOrVlan() && it.record->handle != -1) AdapterSession::Close(*it.record);
    std::vector<TreeItemId>& siblings = it.parent == NoItem ? m_top : m_items[it.parent].children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), id), siblings.end());
    // Selection is cleared silently here; `remove` sends one report for the whole subtree.
    if (m_selected == id) m_selected = NoItem;
    m_items.erase(id);
}

void AdapterTreeModel::remove(TreeItemId id) {
    // Comparing the selection before and after the removal gives a single `selectionChanged`, and
    // none at all while refreshing.
    const TreeItemId before = m_selected;
    removeRecursive(id);
    if (before != m_selected && !m_refreshing)
        for (auto& [k, o] : m_observers)
            if (o.selectionChanged) o.selectionChanged(before, m_selected);
}

void AdapterTreeModel::clear() {
    // The list is copied because `remove` erases from `m_top` while it is iterated.
    for (TreeItemId id : std::vector<TreeItemId>(m_top)) remove(id);
}

void AdapterTreeModel::select(TreeItemId id) {
    // An unknown id is ignored, while `NoItem` is accepted and clears the selection.
    if (id != NoItem && !m_items.count(id)) return;
    if (id == m_selected) return;
    const TreeItemId before = m_selected;
    m_selected = id;
    // While refreshing, the selection still changes; only the report is skipped.
    if (m_refreshing) return;
    for (auto& [k, o] : m_observers)
        if (o.selectionChanged) o.selectionChanged(before, id);
}

void AdapterTreeModel::expand(TreeItemId id) {
    auto it = m_items.find(id);
    if (it == m_items.end()) return;
    it->second.expanded = true;
    for (auto& [k, o] : m_observers)
        if (o.expanded) o.expanded(id);
}

void AdapterTreeModel::setText(TreeItemId id, const std::string& text) {
    auto it = m_items.find(id);
    if (it == m_items.end()) return;
    it->second.text = text;
    for (auto& [k, o] : m_observers)
        if (o.relabelled) o.relabelled(id);
}

const AdapterTreeModel::Item* AdapterTreeModel::item(TreeItemId id) const {
    auto it = m_items.find(id);
    return it == m_items.end() ? nullptr : &it->second;
}

NicRecord* AdapterTreeModel::record(TreeItemId id) {
    auto it = m_items.find(id);
    return it == m_items.end() ? nullptr : it->second.record.get();
}

std::vector<TreeItemId> AdapterTreeModel::children(TreeItemId parent) const {
    if (parent == NoItem) return m_top;
    auto it = m_items.find(parent);
    return it == m_items.end() ? std::vector<TreeItemId>{} : it->second.children;
}

TreeItemId AdapterTreeModel::itemOf(const NicRecord* record) const {
    // This is a linear scan. A null record matches nothing, even though items without a record
    // hold null.
    for (const auto& [id, item] : m_items)
        if (record && item.record.get() == record) return id;
    return NoItem;
}

TreeItemId AdapterTreeModel::parentOf(TreeItemId id) const {
    auto it = m_items.find(id);
    return it == m_items.end() ? NoItem : it->second.parent;
}

std::uint8_t AdapterTreeModel::kindOf(TreeItemId id) const {
    const Item* it = item(id);
    return it && it->record ? it->record->kind : 0;
}

std::vector<TreeItemId> AdapterTreeModel::childrenOfKind(TreeItemId parent, std::uint8_t kind) const {
    std::vector<TreeItemId> out;
    for (TreeItemId id : children(parent))
        if (kindOf(id) == kind) out.push_back(id);
    return out;
}

TreeItemId AdapterTreeModel::rootId() const {
    // With several top-level computer items, the first in top-level order is the root.
    const auto roots = childrenOfKind(NoItem, NicRecord::KindComputer);
    return roots.empty() ? NoItem : roots.front();
}

std::vector<TreeItemId> AdapterTreeModel::adapterIds() const {
    const TreeItemId root = rootId();
    return root == NoItem ? std::vector<TreeItemId>{} : childrenOfKind(root, NicRecord::KindAdapter);
}

std::vector<TreeItemId> AdapterTreeModel::vlanIdsOf(TreeItemId adapter) const {
    return adapter == NoItem ? std::vector<TreeItemId>{} : childrenOfKind(adapter, NicRecord::KindVlan);
}

TreeItemId AdapterTreeModel::adapterOf(TreeItemId id) const {
    switch (kindOf(id)) {
        case NicRecord::KindAdapter:
            return id;
        case NicRecord::KindVlan:
            return parentOf(id);
        default:
            return NoItem;
    }
}

std::vector<TreeItemId> AdapterTreeModel::vlanCapableAdapterIds() const {
    std::vector<TreeItemId> out = adapterIds();
    // Adapters whose `vlanFlag` is 0 are dropped, leaving the rest in tree order.
    std::erase_if(out, [this](TreeItemId id) { return item(id)->record->vlanFlag == 0; });
    return out;
}

bool AdapterTreeModel::anyVlanCapable() const {
    return !vlanCapableAdapterIds().empty();
}

TreeItemId AdapterTreeModel::findAdapter(const std::string& name) const {
    for (TreeItemId id : adapterIds()) {
        const Item& it = *item(id);
        // The first adapter in tree order that matches by display text or service name wins.
        if (iequals(it.text, name) || iequals(it.record->serviceName, name)) return id;
    }
    return NoItem;
}

TreeItemId AdapterTreeModel::findVlan(const std::string& name) const {
    for (TreeItemId a : adapterIds())
        for (TreeItemId id : vlanIdsOf(a)) {
            const Item& it = *item(id);
            if (iequals(it.text, name) || iequals(it.record->serviceName, name)) return id;
        }
    return NoItem;
}

bool AdapterTreeModel::anyVlanOrTeam() const {
    // VLAN or team items count under any adapter, and team items also count directly under the
    // root.
    for (TreeItemId id : adapterIds())
        for (TreeItemId c : children(id))
            if (kindOf(c) == NicRecord::KindVlan || kindOf(c) == NicRecord::KindTeam) return true;
    const TreeItemId root = rootId();
    return root != NoItem && !childrenOfKind(root, NicRecord::KindTeam).empty();
}

}  // namespace qora
