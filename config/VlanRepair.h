#pragma once
// Putting right what an interrupted VLAN command left behind (a killed program, a crash, or
// earlier versions that wrote outside the configuration lock): "UpperBindings" entries whose
// virtual adapter is gone, virtual adapters no binding names, announcements ("AddVLANID",
// "AddVLANName") no installation consumed, and ID lists that disagree with the VLANs an
// adapter carries. Runs under the configuration lock, before a VLAN command and when the
// main window opens.

#include <string>
#include <vector>

namespace qora {

// One line per repair, in words for the user; empty when everything was in order or the
// configuration lock could not be had (nothing is touched then).
std::vector<std::string> RepairVlanState();

// The repairs as one message: the heading and a line each.
std::string RepairReport(const std::vector<std::string>& repairs);

}  // namespace qora
