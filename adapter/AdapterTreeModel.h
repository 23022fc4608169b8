#pragma once
// The adapter tree as plain data: the computer root, adapter items and VLAN items, each
// owning its NicRecord. A view (the main frame's tree control) mirrors it through the
// observer callbacks; the model knows nothing of any toolkit.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "adapter/NicRecord.h"

namespace qora {

using TreeItemId = std::uint64_t;  // 0 = none / the invisible top
constexpr TreeItemId NoItem = 0;

class AdapterTreeModel {
public:
    struct Item {
        TreeItemId id = NoItem;
        TreeItemId parent = NoItem;
        std::vector<TreeItemId> children;
        std::string text;
        int image = 0;
        int selectedImage = 0;
        bool expanded = false;
        std::unique_ptr<NicRecord> record;
    };

    enum class Insert { Last, Sorted };

    struct Observer {
        std::function<void(TreeItemId item)> inserted;                                 // after the item exists
        std::function<void(TreeItemId item)> removing;                                 // before the item goes
        std::function<void(TreeItemId oldItem, TreeItemId newItem)> selectionChanged;  // not while refreshing
        std::function<void(TreeItemId item)> expanded;
        std::function<void(TreeItemId item)> relabelled;  // after the item's text changed
    };

    AdapterTreeModel() = default;
    AdapterTreeModel(const AdapterTreeModel&) = delete;
    AdapterTreeModel& operator=(const AdapterTreeModel&) = delete;
    ~AdapterTreeModel();

    // Returns an observer id for removeObserver.
    int addObserver(Observer o);
    void removeObserver(int id);

    TreeItemId insert(TreeItemId parent, const std::string& text, int image, int selectedImage,
                      std::unique_ptr<NicRecord> record, Insert where = Insert::Last);
    // Deletes the item and everything below it. An open adapter or VLAN item's adapter is
    // closed first (AdapterSession::Close).
    void remove(TreeItemId item);
    void clear();

    void select(TreeItemId item);
    TreeItemId selected() const { return m_selected; }
    void expand(TreeItemId item);
    void setText(TreeItemId item, const std::string& text);

    // While the refresh mark is set, selection changes are not reported.
    void setRefreshMark(bool on) { m_refreshing = on; }
    bool refreshMark() const { return m_refreshing; }

    const Item* item(TreeItemId id) const;
    NicRecord* record(TreeItemId id);
    std::vector<TreeItemId> children(TreeItemId parent) const;  // NoItem: the top level
    TreeItemId parentOf(TreeItemId id) const;
    // The item that owns the record; NoItem when none does.
    TreeItemId itemOf(const NicRecord* record) const;
    std::size_t size() const { return m_items.size(); }

    // The tree's shape as the menus and commands see it.
    TreeItemId rootId() const;  // the computer item
    std::vector<TreeItemId> adapterIds() const;
    std::vector<TreeItemId> vlanCapableAdapterIds() const;  // what the Management NIC list shows
    std::vector<TreeItemId> vlanIdsOf(TreeItemId adapter) const;
    // The adapter an item belongs to: itself for an adapter, its parent for a VLAN.
    TreeItemId adapterOf(TreeItemId id) const;
    bool anyVlanCapable() const;
    bool anyVlanOrTeam() const;
    // The adapter item whose text or service name is name (ignoring case); NoItem when none.
    TreeItemId findAdapter(const std::string& name) const;
    // The VLAN item whose text ("Sales (VLAN ID : 5)") or service name is name; NoItem when none.
    TreeItemId findVlan(const std::string& name) const;

private:
    void removeRecursive(TreeItemId id);
    std::uint8_t kindOf(TreeItemId id) const;  // 0 for an item without a record
    std::vector<TreeItemId> childrenOfKind(TreeItemId parent, std::uint8_t kind) const;

    std::map<TreeItemId, Item> m_items;
    std::vector<TreeItemId> m_top;
    TreeItemId m_next = 1;
    TreeItemId m_selected = NoItem;
    bool m_refreshing = false;
    std::map<int, Observer> m_observers;
    int m_nextObserver = 1;
};

}  // namespace qora
