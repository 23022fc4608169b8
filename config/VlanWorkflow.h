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
#include "config/VlanEditList.h"
#include "platform/UserInteraction.h"
#include "shell/OSInfo.h"

namespace qora {

// String numbers of the VLAN commands.
namespace vlanstr {
inline constexpr unsigned AddVlan = 785, RemoveVlan = 786, ResetValue = 787, AddRemoveTitle = 788, VlanId = 789,
                          VlanName = 790, BadId = 791, DuplicateId = 792, NoName = 793, Maximum = 794,
                          DisableTagging = 795, ChangeTitle = 796, NoDriver = 800, InstallingDriver = 801, Adding = 802,
                          Removing = 803, FirstVirtual = 804, RestoreBinding = 805, DisableBindingDone = 806,
                          RestoreBindingDone = 807, Modify = 808, ReloadVlan = 809, ReloadVlanDone = 810,
                          ReloadNic = 811, ReloadNicDone = 812, ConfirmRemove = 815;
}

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
};

// Command "Add / Remove VLAN" after the dialog closed with OK.
void ApplyVlanEdits(AdapterTreeModel& tree, const VlanEditList& list, IVlanHost& host, const OSInfo& os);
// Command "Remove" on a VLAN item (asks first). Returns false when it did nothing.
bool RemoveVlanCommand(AdapterTreeModel& tree, TreeItemId vlanItem, IVlanHost& host, const OSInfo& os);
// Command "Change VLAN Properties" after its dialog's Apply (already validated).
// Returns false when nothing changed.
bool ChangeVlanCommand(AdapterTreeModel& tree, TreeItemId vlanItem, std::uint32_t newId, const std::string& newName,
                       IVlanHost& host);
// The validation of the Change dialog: the other VLANs of the same adapter.
std::string ValidateVlanChange(AdapterTreeModel& tree, TreeItemId vlanItem, std::uint32_t newId,
                               const std::string& newName);

// The line for a VLAN in the progress window.
std::string VlanProgressLine(const std::string& name, std::uint32_t id);

}  // namespace qora
