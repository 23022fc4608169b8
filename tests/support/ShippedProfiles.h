#pragma once
// Facts of the shipped "default" and "peer" machines that several tests and benchmarks use.

#include <cstdint>

namespace qora::test {

// The gigabit adapter of each machine: service name and station address.
inline constexpr const char* kDefaultGigabit = "{6A3B0F21-7C41-4E55-9B1D-2F8C0A1E1001}";
inline constexpr const char* kPeerGigabit = "{9D2E6B40-1A7C-4F3B-8E25-5C0D1F2A2001}";
inline constexpr std::uint8_t kDefaultMac[6] = {0x00, 0x1F, 0x3D, 0x10, 0x01, 0x01};
inline constexpr std::uint8_t kPeerMac[6] = {0x00, 0x1F, 0x3D, 0x20, 0x01, 0x01};

}  // namespace qora::test
