#pragma once
// The computer page's rows: computer name, user name, workgroup, OS name, version.

#include <string>
#include <utility>
#include <vector>

namespace qora {

class Platform;
struct OSInfo;

// The workgroup: the VNETSUP value on the 9x family, the workstation's LAN group on NT.
// Empty when it cannot be read.
std::string Workgroup(Platform& p, const OSInfo& os);

// (label, value) for the five rows, labels from the string table.
std::vector<std::pair<std::string, std::string>> computerPageRows(Platform& p, const OSInfo& os);
std::vector<std::pair<std::string, std::string>> computerPageRows();

}  // namespace qora
