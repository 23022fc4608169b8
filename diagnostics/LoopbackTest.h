#pragma once
// The loopback test item: ten numbered frames sent through the current adapter in loopback
// mode come back through a second handle on the same adapter. Runs on the diagnostics
// worker; its completion routines run in that thread's alertable waits, so the counters
// and the done flag below are touched by that one thread only.

#include <array>
#include <cstdint>
#include <string>

namespace qora::diag {

constexpr std::uint32_t LoopbackFrameLength = 128;
constexpr int LoopbackFrameCount = 10;
constexpr char LoopbackText[] = "PELTRO LOOPBACK TEST PACKET";  // with its zero: 28 bytes at offset 16

// The test frame for a sequence number; source is the station address (6 bytes) or null.
std::array<std::uint8_t, LoopbackFrameLength> buildLoopbackFrame(const std::uint8_t* source, std::uint16_t sequence);
// The sequence number a received frame counts for, or -1 when it does not count: too short,
// text or filler altered, or a number outside 0-9. The text is compared without regard to case.
int loopbackFrameSequence(const std::uint8_t* frame, std::uint32_t length);

// The row's test as the worker calls it: loopback mode on (request, else registers), the
// test, loopback mode off the same way. serviceName: the selected adapter's. On the maker's
// adapter a loopback mode refused both ways fails the row; another maker's is "not supported".
int LoopbackItem(const std::string& serviceName, bool makersAdapter = true);
// The test itself (loopback mode already on).
int LoopbackTest(const std::string& serviceName);

// The receive counters of the last run (process-wide; cleared when the receive mode is set).
const std::array<std::uint8_t, LoopbackFrameCount>& loopbackCounters();

}  // namespace qora::diag
