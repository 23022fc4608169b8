#pragma once
// The process-wide query-mode flag: set while a diagnostics run or an analysis page holds
// the driver in register-access mode. Periodic reads and the PHY ID command look at it so
// that they neither disturb nor end a mode that belongs to someone else.

namespace qora {

bool queryModeFlag();
void setQueryModeFlag(bool on);

}  // namespace qora
