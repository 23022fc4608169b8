#pragma once
// The three VLAN commands of the adapter tree: Add / Remove VLAN (with the edit list the
// dialog works on), Remove on a VLAN and Change VLAN Properties. Each runs on the caller's
// thread, reports through its host (progress window, message boxes, address watch,
// device restarts) and changes the registry, the configuration engine and the driver
// through the VLAN primitives.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "adapter/AdapterTreeModel.h"
#include "config/ConfigIds.h"
#include "config/VlanEditList.h"
#include "platform/UserInteraction.h"
#include "shell/osinfo/OSInfo.h"

namespace qora {

// What a command needs from the program around it.
class IVlanHost {
public:
    virtual ~IVlanHost() = default;
    // Opens the progress window when needed and replaces its text.
    virtual void progressText(const std::string& text) = 0;
    virtual void progressAppend(const std::string& line) = 0;
    virtual void progressClose() = 0;
    virtual MbAnswer message(const std::string& text, MbIcon icon, MbButtons buttons) = 0;
    // Address watch of the main frame.
    virtual void watchAdd(TreeItemId item) = 0;
    virtual void watchRemove(TreeItemId item) = 0;
    // Restarts an item's device (closing and reopening it when current).
    virtual bool restartDevice(TreeItemId item) = 0;
    // After a command: the pages of the selected item may need a refresh.
    virtual void refreshPages() {}
    // Whether the intermediate driver is installed; installs it (0 = installed).
    virtual bool intermediateInstalled() = 0;
    virtual long installIntermediate() = 0;
    // The command found the tree out of date (another program changed the VLANs): the tree
    // is to be read again. Nothing was written.
    virtual void refreshTree() {}
    // What the command put right before it started (see RepairVlanState).
    virtual void repaired(const std::vector<std::string>& lines);
    // The machine refused a change and said why (the kernel behind a host interface, say):
    // an error box with its words.
    virtual void refused(const std::string& reason);
    // Why the configuration engine last refused to make or remove a virtual adapter ("" when
    // it gave no reason).
    virtual std::string engineRefusal() { return {}; }
};

// How a command ended.
enum class VlanOutcome {
    Done,      // written and read back
    NoChange,  // nothing to do, or the user said no
    Locked,    // another program holds the configuration lock: nothing written
    Stale,     // the tree no longer shows what the machine holds: nothing written, tree refreshed
    Failed,    // the machine refused a step
};

// Each command runs under the machine's configuration lock from its first read to its last
// write: it first repairs what an interrupted run's journal names, then checks that the tree
// still shows what the machine holds, and records in its own journal what it will do before
// it writes.

// Command "Add / Remove VLAN" after the dialog closed with OK.
VlanOutcome ApplyVlanEdits(AdapterTreeModel& tree, const VlanEditList& list, IVlanHost& host, const OSInfo& os);
// Command "Remove" on a VLAN item (asks first).
VlanOutcome RemoveVlanItem(AdapterTreeModel& tree, TreeItemId vlanItem, IVlanHost& host, const OSInfo& os);
// Command "Change VLAN Properties" after its dialog's Apply (already validated).
VlanOutcome ChangeVlanItem(AdapterTreeModel& tree, TreeItemId vlanItem, std::uint32_t newId, const std::string& newName,
                           IVlanHost& host);
// The same, true when something was changed.
bool RemoveVlanCommand(AdapterTreeModel& tree, TreeItemId vlanItem, IVlanHost& host, const OSInfo& os);
bool ChangeVlanCommand(AdapterTreeModel& tree, TreeItemId vlanItem, std::uint32_t newId, const std::string& newName,
                       IVlanHost& host);
// The validation of the Change dialog: the other VLANs of the same adapter.
std::string ValidateVlanChange(AdapterTreeModel& tree, TreeItemId vlanItem, std::uint32_t newId,
                               const std::string& newName);

// The line for a VLAN in the progress window.
std::string VlanProgressLine(const std::string& name, std::uint32_t id);

}  // namespace qora
