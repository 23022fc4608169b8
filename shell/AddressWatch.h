#pragma once
// The tree items whose adapters' address assignment is watched after a configuration
// change. A timer round takes an item off when it got its DHCP address, or when it has a
// fixed address (which then needs one more device restart).
//
// Two levels of locking: the watch lock is what commands hold across a longer edit (it
// waits a bounded time and then proceeds without it, so a stuck holder never freezes the
// program); the list itself is always guarded by an inner mutex, so proceeding never races.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "adapter/AddressAssignment.h"
#include "platform/Types.h"

namespace qora {

class AddressWatch {
public:
    using Item = std::uint64_t;  // a tree item's id (TreeItemId of the adapter tree)
    // Address assignment of an item's adapter; nullopt when it cannot be read.
    using StateReader = std::function<std::optional<AddressAssignment>(Item)>;
    using Restarter = std::function<void(Item)>;

    // Holds the watch lock for a scope when it could be taken within the wait.
    class Lock {
    public:
        Lock(AddressWatch& watch, DWORD waitMs);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        bool owned() const { return m_owned; }

    private:
        AddressWatch& m_watch;
        bool m_owned;
    };

    void add(Item item);  // once per item
    void remove(Item item);
    bool contains(Item item) const;
    bool empty() const;
    std::size_t size() const;
    void clear();
    std::vector<Item> items() const;

    // Set while the list is being edited by a command; a timer round then leaves it alone.
    void setBusy(bool busy) { m_busy.store(busy); }
    bool busy() const { return m_busy.load(); }

    // One timer round (the caller has stopped its timer). Returns whether to run again.
    bool tick(const StateReader& readState, const Restarter& restart, DWORD lockWaitMs = 15000);

private:
    friend class Lock;
    std::recursive_mutex m_watchLock;
    mutable std::mutex m_listMutex;
    std::vector<Item> m_items;  // guarded by m_listMutex
    std::atomic<bool> m_busy{false};
};

}  // namespace qora
