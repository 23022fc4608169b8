#pragma once
// The registered messages the main program and the tray monitor exchange, and the one
// answer to a presence query that counts as "running". Both programs and their tools take
// them from here, so the two sides cannot drift apart.

#include <cstdint>

namespace qora::msg {

inline constexpr const char* CheckDiagIsRunning = "CheckQORADiagIsRunning";
inline constexpr const char* CloseExitDiag = "CloseExitQORADiag";
inline constexpr const char* CheckMonIsRunning = "CheckQORAMonIsRunning";
inline constexpr const char* CloseExitMon = "CloseExitQORAMon";

constexpr std::int64_t PresenceAnswer = 0x1F3D1F3D;

}  // namespace qora::msg
