#pragma once
// The main window's behaviour, free of any toolkit: menus for the tree's shape, the current
// adapter that follows the selection, the adapter removal flow, the address-watch rounds,
// power notifications and what opening and closing the window load and remove.
// The window implements IFrameHost and keeps only controls, timers and their wiring.

#include <functional>
#include <vector>

#include "adapter/AdapterTreeModel.h"
#include "shell/AddressWatch.h"
#include "shell/MenuRules.h"

namespace qora {

// What the logic asks of the window that shows the tree.
class IFrameHost {
public:
    virtual ~IFrameHost() = default;
    // The Management NIC and VLAN lists follow the tree.
    virtual void rebuildLists() = 0;
    // The right pane's pages reread what they show.
    virtual void refreshRightView() = 0;
};

// For runs without a window (the command-line tool): nothing to rebuild or reread.
class HeadlessFrameHost final : public IFrameHost {
public:
    void rebuildLists() override {}
    void refreshRightView() override {}
};

class FrameCore {
public:
    // The tree is owned by whoever shows it and outlives the core.
    FrameCore(AdapterTreeModel& tree, IFrameHost& host);
    ~FrameCore();  // frees the helper library
    FrameCore(const FrameCore&) = delete;
    FrameCore& operator=(const FrameCore&) = delete;

    AdapterTreeModel& tree() { return m_tree; }
    MenuRules& rules() { return m_rules; }
    const MenuRules& rules() const { return m_rules; }
    AddressWatch& addressWatch() { return m_watch; }

    // Opening the window: the maker's helper library (9x family only).
    void onCreate();
    // Closing it: the intermediate driver goes when nothing uses it; the helper library is freed.
    void onClose();

    // Picks and loads the main menu for the tree's shape; returns its id.
    unsigned resetMainMenu();
    // The context menu an item would get in the tree or in a list; 0 = none.
    unsigned contextMenuIdFor(TreeItemId item);
    unsigned listContextMenuIdFor(TreeItemId item);

    // The current adapter follows the selection: the old item's adapter closes, the new one opens.
    void selectionMoved(TreeItemId oldItem, TreeItemId newItem);
    // Opens an adapter or VLAN item's adapter unless it is already open.
    void openAdapterOf(TreeItemId item);
    // Rebuilds the tree ("Refresh NIC List") through `rebuild`. The items the watch named
    // are gone with it; the new items of the same adapters and VLANs are watched on, so a
    // refresh never ends a watch early.
    struct Rebuilt {
        bool watchDue = false;          // a watch round is due
        TreeItemId selection = NoItem;  // the new item of what was selected; NoItem when gone
    };
    Rebuilt rebuildTree(const std::function<void()>& rebuild);

    // "Remove": asks, removes the adapter (on 2000 and later; older systems only show the
    // progress), drops it and its VLANs from the watch. Returns false when nothing was done
    // (not an adapter, a removal already running, or the user said no).
    bool removeAdapter(TreeItemId item);
    bool removalInProgress() const { return m_removing; }

    // Hands items to the address watch; true when a round is due.
    bool watchAddresses(const std::vector<TreeItemId>& items);
    // One round: assigned adapters leave, fixed-address adapters leave with a restart.
    // Returns whether another round is due.
    bool runAddressWatchRound();

    // Power notifications: on resume the target's adapter is opened afresh (the driver lost
    // its handles while the machine slept). Every notification is allowed (1).
    long onPowerBroadcast(unsigned event, TreeItemId target);

private:
    // An item is known across a rebuild by its kind and service name (the computer by its kind).
    TreeItemId itemLike(std::uint8_t kind, const std::string& service) const;

    AdapterTreeModel& m_tree;
    IFrameHost& m_host;
    MenuRules m_rules;
    AddressWatch m_watch;
    bool m_removing = false;
};

}  // namespace qora
