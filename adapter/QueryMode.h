#pragma once
// The driver's register-access (query) mode on the current adapter, and the process-wide
// query-mode flag: set while a diagnostics run or an analysis page holds the driver in that
// mode. Periodic reads and the PHY ID command look at the flag so that they neither disturb
// nor end a mode that belongs to someone else.

#include <cstdint>

namespace qora {

bool queryModeFlag();
void setQueryModeFlag(bool on);

// The two requests alone (the flag untouched): the driver's status, 0 on success.
std::uint32_t startQueryMode();
std::uint32_t leaveQueryMode();

// The analysis pages hold query mode without taking the adapter out of service: on success
// the flag is set (analysisBegin, returning the driver's status) or cleared (analysisEnd).
std::uint32_t analysisBegin();
bool analysisEnd();

}  // namespace qora
