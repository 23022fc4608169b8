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
// The driver's cable test of the open adapter (its PHY's own, where it has one): per pair A-D
// a state (-1 not measured, 0 OK, 1 short, 2 open, 3 impedance mismatch) and the fault's
// distance in metres (negative: none located). 0 on success; SmiNoCableTestRequest when the
// driver has no such request, SmiCableTestNotSupported when its PHY has no cable test,
// SmiCableTestDenied when the caller may not run it, 3 on another failure.
#define SmiNoCableTestRequest 6
#define SmiCableTestNotSupported 5
#define SmiCableTestDenied 7
SMIRW_EXPORT int SmiCableTest(std::int32_t* states, float* metres) noexcept;
