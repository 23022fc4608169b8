#pragma once
// Numbers of the configuration pages and commands: string-table texts, dialogs, controls and
// timers of the Setting page, the two VLAN dialogs and the VLAN commands.

namespace qora::config {

namespace sid {
constexpr unsigned ProgramTitle = 310;  // message-box caption
// The Setting page.
constexpr unsigned Reboot = 509, Setting = 631, NotExist = 650, Default = 777, Cancel = 778, Apply = 779,
                   DefaultTip = 1062, ApplyTip = 1063, CancelTip = 1064, RestartFailed = 20613;
constexpr unsigned ValueNotUtf8 = 20610, ValueControl = 20611, ValueTooLong = 20612;
// The VLAN dialogs' buttons.
constexpr unsigned DialogApply = 780, DialogCancel = 781;
// The VLAN commands.
constexpr unsigned AddVlan = 785, RemoveVlan = 786, ResetValue = 787, AddRemoveTitle = 788, VlanId = 789,
                   VlanName = 790, BadId = 791, DuplicateId = 792, NoName = 793, Maximum = 794, DisableTagging = 795,
                   ChangeTitle = 796, NoDriver = 800, InstallingDriver = 801, Adding = 802, Removing = 803,
                   FirstVirtual = 804, RestoreBinding = 805, DisableBindingDone = 806, RestoreBindingDone = 807,
                   Modify = 808, ReloadVlan = 809, ReloadVlanDone = 810, ReloadNic = 811, ReloadNicDone = 812,
                   ConfirmRemove = 815, NameTooLong = 20600, NameControl = 20601, NameNotUtf8 = 20602,
                   StaleView = 20603, ConfigLocked = 20604, Repaired = 20605, RepairedAdd = 20606,
                   RepairedAddUndone = 20607, RepairedRemove = 20608, RepairKeptRemoval = 20609, RepairedChange = 20614;
}  // namespace sid

namespace dlg {
constexpr int Setting = 333, AddRemoveVlan = 405, VlanProperty = 406;
}  // namespace dlg

namespace ctl {
// The Setting page.
namespace setting {
constexpr int Tree = 1040, Combo = 1004, SpinEdit = 1041, Spin = 1042, Text = 1043, RootBox = 1044, NotExist = 1046,
              ValueRadio = 1047, Help = 1048, Default = 1062, Apply = 1063, Cancel = 1064;
}  // namespace setting
// The Add / Remove VLAN and VLAN Properties dialogs.
namespace vlan {
constexpr int Tree = 1100, AddVlan = 1101, RemoveVlan = 1102, ResetValue = 1103, IdSpin = 1104, Name = 1105;
}  // namespace vlan
}  // namespace ctl

namespace timer {
// How often the adapter tree is compared with the VLANs the machine holds (a few registry reads).
constexpr int VlanFollowMs = 2000;
// How long a VLAN command waits for the address watch's lock before it edits the watch list.
constexpr unsigned WatchLockWaitMs = 2000;
}  // namespace timer

}  // namespace qora::config
