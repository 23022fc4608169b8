#pragma once
// The adapter access of the cable-diagnostics stand-ins: one adapter open at a time,
// opened by its service name, with PHY register reads through the driver's register access.
// The SMI-prefixed names without a C++ caller are the library's own exports.

#include <cstdint>

#define SMIRW_EXPORT extern "C" __attribute__((visibility("default")))

// 0 on success.
SMIRW_EXPORT int SmiOpenAdatper(const char* serviceName) noexcept;
SMIRW_EXPORT int SmiCloseAdapter(void) noexcept;
// Used by the measurement library: the open adapter's service name ("" when none) and a
// PHY register read (0 on success; fails outside the driver's query mode).
SMIRW_EXPORT const char* SmiAdapterService(void) noexcept;
SMIRW_EXPORT int SmiReadPhyRegister(int reg, std::uint16_t* value) noexcept;
