#pragma once
// One simulated adapter as its driver presents it: the answers to NDIS and vendor
// requests, the MAC/PHY register file with its fault switches, link and loopback state,
// and the traffic counters. Built from the adapter's "hardware" profile section
// (see README.md); the mutable part is shared by every process of the machine.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "adapter/driver/NdisRequestRecord.h"
#include "sim/qorapkt/HardwareConfig.h"
#include "sim/qorapkt/MachineAccess.h"
#include "sim/qorapkt/SharedHardware.h"

namespace qora::pkt {

// Per-open-handle values that requests read or change.
struct HandleCounters {
    std::atomic<std::uint32_t> packetFilter{0};
    std::atomic<std::uint32_t> lookahead{1500};
    std::atomic<std::uint64_t> delivered{0}, sent{0}, filtered{0}, noRead{0}, truncated{0};
};

class HardwareModel {
public:
    HardwareModel(AdapterEntry entry, const std::string& stateFile);

    const AdapterEntry& entry() const { return m_entry; }
    const HardwareConfig& config() const { return m_config; }
    // Whether the shared state can be had. A host interface's adapter maps it only when something
    // needs it (listing a thousand interfaces asks each for its address and nothing the state
    // holds); until then nothing of it has changed, which a missing state file shows.
    bool usable() const { return m_deferred || m_mapped.load() != nullptr; }

    // Answers one request (record filled by the caller). Returns the NDIS status.
    std::uint32_t request(NdisRequestRecord& r, HandleCounters& handle, bool privateRequest);

    // A restarted device starts from power-on state again (driver reloaded: counters and
    // registers reset). generation: the device's restart count.
    void restartIfNeeded(std::uint64_t generation);

    bool enabled() const;
    bool linkUp() const;
    // Same, at a host time the caller has just read (a frame's, which it also stamps with).
    bool linkUp(std::int64_t hostNs) const;
    // Frames come back to the adapter's own readers (loopback on and working).
    bool loopbackActive() const;
    // Loopback switched on, working or not: nothing the adapter sends reaches the wire.
    bool loopbackSwitchedOn() const;
    std::uint32_t maxTotalSize() const { return m_config.maxTotalSize; }
    // Frames looped back come back altered (a fault switch).
    bool loopbackCorrupts() const;
    // Fault switches set at run time (FaultSwitch bits), shared by the machine's processes.
    std::uint32_t runtimeFaults() const { return state()->faultSwitches.load(); }
    void setRuntimeFaults(std::uint32_t bits) { state()->faultSwitches.store(bits); }

    void countSent(const std::uint8_t* frame, std::uint32_t length);
    // key: the frame's wire key (WireFrame::key), so processes sharing the adapter count a
    // frame once between them; 0 counts unconditionally.
    void countReceived(const std::uint8_t* frame, std::uint32_t length, std::uint64_t key = 0);
    void count(Counter c, std::uint64_t n = 1);

    // Simulation controls: every process of the machine sees the change at its next request.
    void setLinkOverride(std::uint32_t v);     // 0 profile, 1 up, 2 down
    void setPartnerOverride(std::uint32_t v);  // 0 profile, 1 present, 2 absent
    // The cable was changed by this process: read it again now, not at the next look.
    void cableChanged();
    void setSpeedOverride(std::uint32_t v) { state()->speedOverride.store(v); }
    void setDuplexOverride(std::uint32_t v) { state()->duplexOverride.store(v); }  // 0 profile, 1 half, 2 full
    // New background rates from now on; the traffic so far stays counted.
    void setTraffic(const std::uint64_t (&rates)[TrafficRateCount]);
    // Suspend: every handle opened before is dropped.
    void dropHandles() { state()->powerEpoch.fetch_add(1); }
    std::uint32_t powerEpoch() const;
    std::uint32_t linkSpeed() const;
    bool fullDuplex() const;

private:
    friend struct OidHandlers;  // the request table's handlers

    std::uint32_t registerAccess(std::uint8_t* op);
    // A counter's answer: the model's count plus what the profile adds to this OID.
    std::uint64_t withProfileCount(std::uint32_t oid, std::uint64_t base) const;
    std::uint16_t readPhy(std::uint8_t reg) const;
    void writePhy(std::uint8_t reg, std::uint16_t value);
    std::uint8_t readMac(std::uint8_t reg) const;
    void writeMac(std::uint8_t reg, std::uint8_t value);
    bool phyLinkUp() const { return phyLinkUp(hostNowNs()); }
    bool phyLinkUp(std::int64_t hostNs) const;
    bool autonegComplete() const;
    double elapsedPlatformMs(std::int64_t sinceNs) const;
    // The model's time: the host's steady time, or the platform clock when it is not the real one.
    std::int64_t nowNs() const;
    std::uint64_t counterValue(Counter c) const;  // with background traffic
    // The cable is in the socket (profile, `link=` override, link-down fault).
    bool pluggedIn() const;
    // Plugged in and a link partner at the far end.
    bool cablePresent() const;
    // The fastest link the cable's pairs carry (Mbit/s, 0 = none).
    int cableCapabilityMbps() const { return cableCapabilityMbps(hostNowNs()); }
    int cableCapabilityMbps(std::int64_t hostNs) const;
    // Folds the background traffic so far into the counters, then applies the change (new
    // rates, link or partner override) at the same instant. Traffic flows only while the
    // cable is in and a partner answers.
    void changeTraffic(const std::uint64_t* rates, int linkOverride, int partnerOverride = -1);
    bool knows(std::uint32_t oid) const;
    bool faultOn(std::uint32_t bit) const {
        return (state()->faultSwitches.load(std::memory_order_relaxed) & bit) != 0;
    }

    // The shared state, mapped now or (deferred) at its first use.
    SharedHardwareState* state() const {
        SharedHardwareState* s = m_mapped.load(std::memory_order_acquire);
        return s ? s : mapState();
    }
    SharedHardwareState* mapState() const;
    // Back to power-on state for a new restart count (counters and registers reset).
    void restartState(SharedHardwareState& s, std::uint64_t generation) const;
    // The state file exists (another process mapped it): deferred no longer.
    // Whether a process made the shared state file; an absence is trusted for a millisecond (an
    // opening asks several times).
    bool stateFileExists() const;

    AdapterEntry m_entry;
    HardwareConfig m_config;
    std::string m_stateFile;
    bool m_deferred = false;
    mutable std::atomic<std::int64_t> m_absentAtNs{-1};  // when the state file was last seen absent
    mutable std::mutex m_mapMutex;                       // guards the mapping and the two below
    mutable std::atomic<SharedHardwareState*> m_mapped{nullptr};
    // The restart count asked for before the state was mapped: applied as it is.
    std::optional<std::uint64_t> m_pendingGeneration;
    // The state when the file could not be mapped after all (the run folder went away
    // meanwhile): this process's own.
    mutable std::unique_ptr<SharedHardwareState> m_private;
    // The PHY change time and control value for which the link was last found up.
    mutable std::atomic<std::int64_t> m_upSince{-1};
    mutable std::atomic<std::uint16_t> m_upControl{0};
    double m_scale = 1.0;     // the platform clock's speed-up
    bool m_ownClock = false;  // time comes from the platform clock itself (nowNs)
    // The cable, read from the profile and the override file `qoractl sim` writes; looked at
    // again at most once a millisecond, and whenever the file's change time moves.
    std::string m_cableFile;
    mutable std::atomic<std::int64_t> m_cableCheckedNs{-1};
    mutable std::atomic<std::int64_t> m_cableStamp{-2};
    mutable std::atomic<int> m_cableMbps{1000};
};

}  // namespace qora::pkt
