#pragma once
// The adapter tree's three VLAN commands as a window runs them: one at a time, each asking
// its window for the dialog's answer, resting the window's address watch while it works and
// telling the window when the tree's VLAN items changed. The workflows themselves are in
// VlanWorkflow; the window (a widget, a test) only shows dialogs and follows.

#include <cstdint>
#include <optional>
#include <string>

#include "adapter/AdapterTreeModel.h"
#include "config/PlatformVlanHost.h"
#include "config/VlanEditList.h"

namespace qora {

struct VlanProperties {
    std::uint32_t id = 0;
    std::string name;
};

class IVlanCommandWindow {
public:
    virtual ~IVlanCommandWindow() = default;
    virtual AdapterTreeModel& tree() = 0;
    // The Add / Remove VLAN dialog on the edit list; false when it was cancelled.
    virtual bool editVlans(VlanEditList& list, const std::string& adapterText) = 0;
    // The VLAN Properties dialog of a VLAN item; nullopt when it was cancelled.
    virtual std::optional<VlanProperties> editProperties(TreeItemId vlan) = 0;
    // While a command runs the window's address watch rests: the command's message boxes run
    // the event loop, in which the watch would otherwise act on the list the command edits.
    virtual void setCommandBusy(bool busy) = 0;
    // Connects the command's host to the window (address watch, page and tree refresh).
    virtual void connectHost(PlatformVlanHost& host) = 0;
    // The command changed the tree's VLAN items.
    virtual void vlanItemsChanged() = 0;
};

// Whether a VLAN command is running; another command does nothing meanwhile, and the tree is
// not compared with the machine.
bool vlanCommandRunning();

// Add / Remove VLAN on an adapter item, Remove on a VLAN item, Change VLAN Properties.
void runAddRemoveVlan(IVlanCommandWindow& window, TreeItemId adapter);
void runRemoveVlan(IVlanCommandWindow& window, TreeItemId vlan);
void runChangeVlan(IVlanCommandWindow& window, TreeItemId vlan);

// True when every VLAN-capable adapter of the tree shows the VLANs the machine holds.
bool vlanTreeCurrent(AdapterTreeModel& tree);

}  // namespace qora
