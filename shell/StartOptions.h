#pragma once
// Where a run's Internal Setting options start. They start off and live in memory for the
// run; a machine whose adapters are not the maker's (say, a workstation's own interfaces)
// can have "Show all NIC on the system ( including vendor )" start on through a value under
// the program's per-user settings key.

#include <string>

#include "platform/Registry.h"

namespace qora {

// HKEY_CURRENT_USER key and value of that start value (a DWORD; nonzero = on).
inline const std::string kStartOptionsKey = "Software\\QORAControlSet\\QORADiag\\Settings";
inline const std::string kShowAllNicValue = "ShowAllNIC";

// The start value of "Show all NIC": false when the value is absent or not a DWORD.
bool startShowAllNics(IRegistry& registry);

// Sets the Internal Setting options to their start values (once, at start).
void applyStartOptions(IRegistry& registry);

}  // namespace qora
