#pragma once
// Where a run's Internal Setting options start. They start off and live in memory for the
// run; a machine whose adapters are not the maker's (say, a workstation's own interfaces)
// can have "Show all NIC on the system ( including vendor )" start on through a value under
// the program's per-user settings key.

#include <string>

#include "platform/Registry.h"
#include "shell/InternalOptions.h"

namespace qora {

// HKEY_CURRENT_USER key and value of that start value (a DWORD; nonzero = on).
inline const std::string kStartOptionsKey = "Software\\QORAControlSet\\QORADiag\\Settings";
inline const std::string kShowAllNicValue = "ShowAllNIC";

// The start value of "Show all NIC": false when the value is absent or not a DWORD. Inline,
// as InternalOptions: the command-line tool's adapter lookup needs no more of the shell.
inline bool startShowAllNics(IRegistry& registry) {
    DWORD on = 0;
    return reg::readDword(registry, Hive::CurrentUser, kStartOptionsKey, kShowAllNicValue, on) && on != 0;
}

// Sets the Internal Setting options to their start values (once, at start).
inline void applyStartOptions(IRegistry& registry) {
    InternalOptions::setShowAllNics(startShowAllNics(registry));
}

}  // namespace qora
