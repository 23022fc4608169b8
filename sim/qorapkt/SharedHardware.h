#pragma once
// The state of one simulated adapter that every process of the machine shares: counters,
// MAC and PHY registers, service and loopback modes. Lives in a mapped file in the
// machine's runtime folder; every field is a lock-free atomic so processes can update it
// without a lock.

#include <atomic>
#include <cstdint>
#include <string>

namespace qora::pkt {

enum Counter : int {
    TxOk,
    RxOk,
    TxError,
    RxError,
    RxNoBuffer,
    TxDirectedFrames,
    TxDirectedBytes,
    TxMulticastFrames,
    TxMulticastBytes,
    TxBroadcastFrames,
    TxBroadcastBytes,
    RxDirectedFrames,
    RxDirectedBytes,
    RxMulticastFrames,
    RxMulticastBytes,
    RxBroadcastFrames,
    RxBroadcastBytes,
    RxBucket0,
    RxBucket1,
    RxBucket2,
    RxBucket3,
    RxBucket4,
    RxBucket5,
    TxBucket0,
    TxBucket1,
    TxBucket2,
    TxBucket3,
    TxBucket4,
    TxBucket5,
    RxCrcError,
    RxMalformed,
    CounterCount
};

// Background traffic rates, per second.
enum TrafficRate : int {
    TxFramesRate,
    RxFramesRate,
    TxBytesRate,
    RxBytesRate,
    TxErrorsRate,
    RxErrorsRate,
    RxCrcErrorsRate,
    TrafficRateCount
};

struct SharedHardwareState {
    std::atomic<std::uint32_t> magic;
    std::atomic<std::uint32_t> enabled;            // 0 while taken out of normal service
    std::atomic<std::uint32_t> queryMode;          // register access entered
    std::atomic<std::uint32_t> loopbackMode;       // value of the loopback-mode request
    std::atomic<std::int64_t> phyChangeNs;         // model time of the last PHY control write
    std::atomic<std::int64_t> startNs;             // model time the state was (re)started
    std::atomic<std::uint64_t> restartGeneration;  // of the device when the state was (re)started
    std::atomic<std::uint32_t> vlanCount;
    std::atomic<std::uint32_t> vlanIds[64];
    std::atomic<std::uint8_t> mac[256];
    std::atomic<std::uint16_t> phy[32];
    std::atomic<std::uint64_t> counters[CounterCount];
    // Keys of frames lately counted as received, by key modulo the size: every process of
    // the machine with the adapter open sees a wire frame, the first to claim it counts it.
    std::atomic<std::uint64_t> rxCounted[256];
    // Changed while the machine runs (simulation controls); 0 = as the profile says.
    std::atomic<std::uint32_t> linkOverride;     // 1 up, 2 down
    std::atomic<std::uint32_t> speedOverride;    // units of 100 bit/s
    std::atomic<std::uint32_t> duplexOverride;   // 1 half, 2 full
    std::atomic<std::uint32_t> powerEpoch;       // grows on each suspend: handles opened before are dropped
    std::atomic<std::uint32_t> partnerOverride;  // 1 present, 2 absent
    // Background traffic: the rates apply from trafficSinceNs on. trafficSeq is odd while a
    // change folds the traffic so far into the counters; readers retry meanwhile.
    std::atomic<std::uint32_t> trafficSeq;
    std::atomic<std::int64_t> trafficSinceNs;
    std::atomic<std::uint64_t> trafficRate[TrafficRateCount];
    // Fault switches turned on at run time (FaultSwitch bits, sim/qorapkt/FaultSwitches.h),
    // on top of those of the profile.
    std::atomic<std::uint32_t> faultSwitches;
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "shared counters must be lock-free");
static_assert(std::atomic<std::uint8_t>::is_always_lock_free, "shared registers must be lock-free");

// Maps (creating and initialising once) the shared state file. init runs under a file
// lock on a freshly created state. Returns nullptr when the file cannot be mapped.
SharedHardwareState* mapSharedHardware(const std::string& path, void (*init)(SharedHardwareState&, const void*),
                                       const void* initArg);

std::int64_t hostNowNs();

}  // namespace qora::pkt
