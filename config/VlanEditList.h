#pragma once
// The rows of the "Add / Remove VLAN" dialog for one adapter: what the user added, edited
// and removed, with the dialog's validation and the adapter's VLAN limit.

#include <cstdint>
#include <string>
#include <vector>

#include "adapter/AdapterTreeModel.h"

namespace qora {

// The validation messages (ID range, ID in use, name missing, name the registry cannot keep),
// joined one per line; empty when the entry is sound.
// otherIds: the IDs of the other rows of the same adapter.
std::string ValidateVlanEntry(std::uint32_t id, const std::string& name, const std::vector<std::uint32_t>& otherIds);

// The rows of the Add / Remove VLAN dialog for one adapter.
class VlanEditList {
public:
    struct Entry {
        TreeItemId item = NoItem;  // existing VLAN's main-tree item; NoItem for a new one
        bool modified = false;
        std::uint32_t id = 0, initialId = 0;
        std::string name, initialName;
        std::string guid;      // filled once its virtual adapter exists
        bool changed() const;  // ID differs, or name differs ignoring case (the row's icon)
        std::string label() const;
    };

    // Rows for every VLAN child of the adapter; capacity from the driver's maximum.
    VlanEditList(AdapterTreeModel& tree, TreeItemId adapter, unsigned capacity);

    const std::vector<Entry>& entries() const { return m_entries; }
    const std::vector<Entry>& removed() const { return m_removed; }
    TreeItemId adapter() const { return m_adapter; }
    unsigned capacity() const { return m_capacity; }
    int find(std::uint32_t id) const;  // row index, -1 when none

    // Appends a row. Returns the message to show (the maximum, or the validation lines);
    // empty on success.
    std::string add(std::uint32_t id, const std::string& name);
    // Edits a row (marks it modified). Validation is the caller's, on leaving the row.
    void edit(std::size_t row, std::uint32_t id, const std::string& name);
    // Checks a row as when the selection leaves it; on error it reverts and the messages
    // are returned.
    std::string validateRow(std::size_t row);
    void remove(std::size_t row);
    void reset(std::size_t row);
    // A non-zero ID not used by any row, and its proposed name "VLAN%.4d".
    std::uint32_t proposeId(std::uint32_t seed) const;
    // The dialog's proposal, seeded from the platform clock (a test clock fixes it).
    std::uint32_t proposeNow() const;
    static std::string proposedName(std::uint32_t id);

private:
    std::vector<std::uint32_t> idsExcept(std::size_t row) const;

    TreeItemId m_adapter;
    unsigned m_capacity;
    std::vector<Entry> m_entries;
    std::vector<Entry> m_removed;
};

}  // namespace qora
