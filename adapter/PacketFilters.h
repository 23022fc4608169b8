#pragma once
// Packet-filter chains and the operations the loopback channel and the network test use
// on an adapter handle: each chain step sets OID_GEN_CURRENT_PACKET_FILTER, and the chain
// stops at the first step the driver accepts.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "adapter/driver/W32N.h"

namespace qora {

enum class FilterChain {
    LoopbackEthernet,   // loopback channel, medium 802.3, 802.5 or DIX: 0x21, 0x80, 0x01
    LoopbackLocalTalk,  // loopback channel, LocalTalk: 0x09
    NetTestServer,      // 0x09, 0x80, 0x01
    NetTestClient,      // 0x01, 0x80, 0x01
    StopReceiving,      // 0x00
};

const std::vector<std::uint32_t>& FilterChainSteps(FilterChain chain);

// One set of the packet filter: 1 on success, 0 on failure.
int SetPacketFilter(W32N_HANDLE handle, W32N_OVERLAPPED* ov, std::uint32_t filter);
// 1 when a step was accepted, 0 when all failed.
int RunFilterChain(W32N_HANDLE handle, W32N_OVERLAPPED* ov, FilterChain chain);

// Receive mode of the network test: zeroCounters (the test's receive counters) first, then
// the side's chain (NetTestServer or NetTestClient). 1 when a step was accepted.
int SetNetTestReceiveMode(W32N_HANDLE handle, W32N_OVERLAPPED* ov, FilterChain chain,
                          const std::function<void()>& zeroCounters);

// Stops delivery of the handle's own frames (source address at byte 6): a truth value.
int SuppressOwnFrames(W32N_HANDLE handle, const std::uint8_t stationAddress[6]);

// Builds a receive filter of the given kinds, hands it to the driver and frees it.
// 0 on success; 22/87 from building; err::InvalidParameter when the driver refused it.
int InstallReceiveFilter(W32N_HANDLE handle, std::initializer_list<int> kinds);

}  // namespace qora
