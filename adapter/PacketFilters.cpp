/*
 * Maps each filter chain to its list of packet-filter values and sets them one at a time through
 * NDIS set requests until the driver accepts one. Also wraps the network test's receive mode,
 * own-frame suppression and installing a receive filter program.
 */
#include "adapter/PacketFilters.h"

#include "adapter/driver/Ndis.h"
#include "adapter/driver/NdisRequestRecord.h"
#include "adapter/ReceiveFilterProgram.h"
#include "platform/Types.h"

namespace qora {

const std::vector<std::uint32_t>& FilterChainSteps(FilterChain chain) {
    // Static, so the returned reference stays valid for the program's life.
    static const std::vector<std::uint32_t> ethernet{0x21, 0x80, 0x01}, localTalk{0x09}, server{0x09, 0x80, 0x01},
        client{0x01, 0x80, 0x01}, stop{0x00};
    switch (chain) {
        case FilterChain::LoopbackEthernet:
            return ethernet;
        case FilterChain::LoopbackLocalTalk:
            return localTalk;
        case FilterChain::NetTestServer:
            return server;
        case FilterChain::NetTestClient:
            return client;
        case FilterChain::StopReceiving:
            break;
    }
    // StopReceiving, and any value outside the listed cases, gets the single step 0.
    return stop;
}

int SetPacketFilter(W32N_HANDLE handle, W32N_OVERLAPPED* ov, std::uint32_t filter) {
    NdisRequestRecord r{};
    r.prepare(NdisRequestRecord::Set, ndis::OID_GEN_CURRENT_PACKET_FILTER, &filter, 4);
    return W32N_MakeNdisRequest(handle, &r, ov, 1) == 0 ? 1 : 0;
}

int RunFilterChain(W32N_HANDLE handle, W32N_OVERLAPPED* ov, FilterChain chain) {
    for (std::uint32_t step : FilterChainSteps(chain))
        if (SetPacketFilter(handle, ov, step)) return 1;
    return 0;
}

int SetNetTestReceiveMode(W32N_HANDLE handle, W32N_OVERLAPPED* ov, FilterChain chain,
                          const std::function<void()>& zeroCounters) {
    // Counters are zeroed before the filter changes, and only when a function was given.
    if (zeroCounters) zeroCounters();
    return RunFilterChain(handle, ov, chain);
}

int SuppressOwnFrames(W32N_HANDLE handle, const std::uint8_t stationAddress[6]) {
    return W32N_DisableLoopback(handle, 6, 6, stationAddress) ? 1 : 0;
}

int InstallReceiveFilter(W32N_HANDLE handle, std::initializer_list<int> kinds) {
    auto* program = new ReceiveFilterProgram();
    int result = 0;
    for (int kind : kinds)
        if ((result = AddReceiveFilterKind(program, kind)) != 0) break;
    if (result == 0 && !W32N_SetBPFProgram(handle, program->data(), program->sizeBytes()))
        result = static_cast<int>(err::InvalidParameter);
    // Freed whether the driver took the program or not.
    delete program;
    return result;
}

}  // namespace qora
