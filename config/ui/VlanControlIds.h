#pragma once
// Dialog and control numbers of the two VLAN dialogs.

#include <QString>

namespace qora::vlanctl {
inline constexpr int IDD_ADD_REMOVE = 405, IDD_PROPERTY = 406;
inline constexpr int Tree = 1100, AddVlan = 1101, RemoveVlan = 1102, ResetValue = 1103, IdSpin = 1104, Name = 1105;
QString name(int id);
}  // namespace qora::vlanctl
