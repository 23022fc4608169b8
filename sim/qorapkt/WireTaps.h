#pragma once
// Wire taps of the packet-driver stand-in (library QORAPKT), for the simulation's tools and
// the tests: see every frame on a segment of the simulated wire. They are no part of the
// driver's entry points the system calls (adapter/driver/W32N.h).

#include <cstdint>

extern "C" {

// Open returns a tap id or -1; Read waits up to timeoutMs (platform time) and returns the
// frame length, 0 on timeout, -1 on a bad tap. SendRaw puts arbitrary bytes on the segment
// as one datagram (to exercise the receivers' input checks).
std::int32_t QORAPKT_TapOpen(const char* segment) noexcept;
std::int32_t QORAPKT_TapRead(std::int32_t tap, std::uint8_t* buffer, std::uint32_t capacity,
                             std::uint32_t timeoutMs) noexcept;
int QORAPKT_TapSendRaw(std::int32_t tap, const void* bytes, std::uint32_t length) noexcept;
int QORAPKT_TapClose(std::int32_t tap) noexcept;
// Datagrams dropped as malformed by this process's receivers, all segments.
std::uint64_t QORAPKT_MalformedDropped(void) noexcept;

}  // extern "C"
