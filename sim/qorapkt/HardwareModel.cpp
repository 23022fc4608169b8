#include "sim/qorapkt/HardwareModel.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

#include "adapter/driver/Ndis.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "sim/cable/CableModel.h"
#include "sim/qorapkt/FaultSwitches.h"
#include "sim/qorapkt/OidTable.h"

namespace qora::pkt {

using namespace qora::ndis;

namespace {

constexpr std::uint16_t kPhyControlDefault = 0x1140;  // auto-negotiation on, full duplex
constexpr std::uint16_t kPhyStatusBase = 0x7949;      // abilities, extended capability
constexpr std::uint16_t kPhyAdvertiseDefault = 0x01E1;
constexpr std::uint8_t kMacLinkRegister = 0x6D;  // bit 0x02 set while the link is down
constexpr std::uint8_t kMacLoopbackRegister = 0x07;

int bucketOf(std::uint32_t length) {
    const std::uint32_t withCrc = length + 4;
    if (withCrc <= 64) return 0;
    if (withCrc <= 127) return 1;
    if (withCrc <= 255) return 2;
    if (withCrc <= 511) return 3;
    if (withCrc <= 1023) return 4;
    return 5;
}

// What a fresh state starts from: the adapter's configuration and the model's time now.
struct InitArgs {
    const HardwareConfig* config;
    std::int64_t nowNs;
};

// The PHY has been up since before anyone looked: no negotiation wait at power-on.
constexpr std::int64_t kLongAgoNs = std::numeric_limits<std::int64_t>::min() / 4;

void initState(SharedHardwareState& s, const void* arg) {
    const auto& args = *static_cast<const InitArgs*>(arg);
    const HardwareConfig& c = *args.config;
    s.enabled.store(1);
    s.phyChangeNs.store(kLongAgoNs);
    for (auto [reg, v] : c.macDefaults) s.mac[reg].store(v);
    s.phy[0].store(kPhyControlDefault);
    s.phy[2].store(c.phyId1);
    s.phy[3].store(c.phyId2);
    s.phy[4].store(kPhyAdvertiseDefault);
    for (auto [reg, v] : c.phyDefaults)
        if (reg < 32) s.phy[reg].store(v);
    const double rates[TrafficRateCount] = {c.txPerSec,       c.rxPerSec,       c.txBytesPerSec,    c.rxBytesPerSec,
                                            c.txErrorsPerSec, c.rxErrorsPerSec, c.rxCrcErrorsPerSec};
    for (int i = 0; i < TrafficRateCount; ++i) s.trafficRate[i].store(static_cast<std::uint64_t>(rates[i]));
    s.trafficSinceNs.store(args.nowNs);
    s.startNs.store(args.nowNs);
}

// What background traffic at these rates adds to a counter over secs seconds.
std::uint64_t backgroundCount(Counter c, const std::uint64_t (&rate)[TrafficRateCount], double secs) {
    // The product can land a hair under a whole number it stands for; without the nudge, the
    // byte count of a moment could fall one short of frames times bytes per frame.
    auto over = [secs](std::uint64_t perSec) {
        return static_cast<std::uint64_t>(static_cast<double>(perSec) * secs + 1e-6);
    };
    // Frames fall into the size bucket of the average frame.
    auto bucket = [](std::uint64_t bytes, std::uint64_t frames) {
        return bucketOf(frames ? static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes / frames, 1514)) : 512);
    };
    switch (c) {
        case TxOk:
        case TxDirectedFrames:
            return over(rate[TxFramesRate]);
        case RxOk:
        case RxDirectedFrames:
            return over(rate[RxFramesRate]);
        case TxDirectedBytes:
            return over(rate[TxBytesRate]);
        case RxDirectedBytes:
            return over(rate[RxBytesRate]);
        case TxError:
            return over(rate[TxErrorsRate]);
        case RxError:
            return over(rate[RxErrorsRate]);
        case RxCrcError:
            return over(rate[RxCrcErrorsRate]);
        default:
            if (c == TxBucket0 + bucket(rate[TxBytesRate], rate[TxFramesRate])) return over(rate[TxFramesRate]);
            if (c == RxBucket0 + bucket(rate[RxBytesRate], rate[RxFramesRate])) return over(rate[RxFramesRate]);
            return 0;
    }
}

}  // namespace

HardwareModel::HardwareModel(AdapterEntry entry, const std::string& stateFile)
    : m_entry(std::move(entry)), m_config(HardwareConfig::fromProfile(m_entry)) {
    try {
        // The real clock (sped up or not) is the host's steady time, which every process of the
        // machine shares; any other clock (a test's manual one) is read itself, so the test
        // moves the hardware's time: negotiation, background traffic.
        IClock& clock = platform().clock();
        m_scale = clock.scale();  // fixed for the machine's life
        if (!dynamic_cast<ScaledClock*>(&clock)) {
            m_ownClock = true;
            m_scale = 1.0;
        }
    } catch (...) {
        LogCategory("qorapkt").caught("hardware model: no machine clock, real time");
    }
    m_stateFile = stateFile;
    m_deferred = m_entry.hostInterface.has_value() && !stateFileExists();
    if (!m_deferred) {
        const InitArgs args{&m_config, nowNs()};
        m_mapped.store(mapSharedHardware(stateFile, &initState, &args));
    }
    const std::size_t slash = stateFile.rfind('/');
    m_cableFile =
        sim::cable::cableOverrideFile(slash == std::string::npos ? "." : stateFile.substr(0, slash), m_entry.service);
    cableCapabilityMbps();  // read once before any other thread can ask
}

int HardwareModel::cableCapabilityMbps(std::int64_t now) const {
    const std::int64_t checked = m_cableCheckedNs.load(std::memory_order_relaxed);
    if (checked >= 0 && now - checked < 1000000) return m_cableMbps.load(std::memory_order_relaxed);
    m_cableCheckedNs.store(now, std::memory_order_relaxed);
    // The override file's change time says whether the cable changed since the last reading.
    struct stat st {};
    const std::int64_t stamp = ::stat(m_cableFile.c_str(), &st) == 0
                                   ? static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec +
                                         static_cast<std::int64_t>(st.st_size)
                                   : -1;
    if (stamp != m_cableStamp.load(std::memory_order_relaxed)) {
        // No override file: nothing to open.
        m_cableMbps.store(sim::cable::linkCapabilityMbps(
                              sim::cable::cableOf(m_entry.hardware, stamp == -1 ? std::string() : m_cableFile)),
                          std::memory_order_relaxed);
        m_cableStamp.store(stamp, std::memory_order_relaxed);
    }
    return m_cableMbps.load(std::memory_order_relaxed);
}

void HardwareModel::cableChanged() {
    m_cableStamp.store(-2);
    m_cableCheckedNs.store(-1);
}

bool HardwareModel::stateFileExists() const {
    const std::int64_t now = hostNowNs(), absentAt = m_absentAtNs.load(std::memory_order_relaxed);
    if (absentAt >= 0 && now - absentAt < 1000000) return false;
    struct stat st {};
    if (::stat(m_stateFile.c_str(), &st) == 0) return true;
    m_absentAtNs.store(now, std::memory_order_relaxed);
    return false;
}

SharedHardwareState* HardwareModel::mapState() const {
    std::lock_guard lock(m_mapMutex);
    if (SharedHardwareState* s = m_mapped.load()) return s;
    const InitArgs args{&m_config, nowNs()};
    SharedHardwareState* s = mapSharedHardware(m_stateFile, &initState, &args);
    if (!s) {
        LogCategory("qorapkt").write("cannot map " + m_stateFile + ": the adapter's state stays in this process");
        m_private = std::make_unique<SharedHardwareState>();
        s = m_private.get();
        initState(*s, &args);
    }
    // A restart asked for before: as if the state had been mapped then.
    if (m_pendingGeneration) restartState(*s, *m_pendingGeneration);
    m_mapped.store(s, std::memory_order_release);
    return s;
}

void HardwareModel::restartIfNeeded(std::uint64_t generation) {
    if (m_deferred && !m_mapped.load()) {
        // Nothing of the state changed while it was not mapped, unless another process mapped
        // it meanwhile: then that state is the one to restart.
        std::unique_lock lock(m_mapMutex);
        if (!m_mapped.load() && !stateFileExists()) {
            m_pendingGeneration = generation;
            return;
        }
    }
    restartState(*state(), generation);
}

void HardwareModel::restartState(SharedHardwareState& s, std::uint64_t generation) const {
    std::uint64_t seen = s.restartGeneration.load();
    if (seen == generation || !s.restartGeneration.compare_exchange_strong(seen, generation)) return;
    for (auto& c : s.counters) c.store(0);
    for (auto& r : s.mac) r.store(0);
    for (auto& r : s.phy) r.store(0);
    s.queryMode.store(0);
    s.loopbackMode.store(0);
    s.vlanCount.store(0);
    // The traffic on the wire is the network's, not the driver's: it outlives the restart.
    std::uint64_t rates[TrafficRateCount];
    for (int i = 0; i < TrafficRateCount; ++i) rates[i] = s.trafficRate[i].load();
    const InitArgs args{&m_config, nowNs()};
    initState(s, &args);
    for (int i = 0; i < TrafficRateCount; ++i) s.trafficRate[i].store(rates[i]);
}

double HardwareModel::elapsedPlatformMs(std::int64_t sinceNs) const {
    return static_cast<double>(nowNs() - sinceNs) / 1e6 * m_scale;
}

std::int64_t HardwareModel::nowNs() const {
    return m_ownClock ? static_cast<std::int64_t>(platform().clock().nowMs()) * 1000000 : hostNowNs();
}

std::uint32_t HardwareModel::powerEpoch() const {
    // Not mapped, and no process has mapped it: never suspended (a suspend maps it).
    if (m_deferred && !m_mapped.load() && !stateFileExists()) return 0;
    return state()->powerEpoch.load();
}

bool HardwareModel::enabled() const {
    return state()->enabled.load() != 0;
}

bool HardwareModel::autonegComplete() const {
    // Negotiation needs a partner at the end of pairs 1 and 2; pairs 3 and 4 decide the speed.
    if (m_config.autonegNeverCompletes || !cablePresent() || faultOn(FaultAutonegNever | FaultLinkDown) ||
        cableCapabilityMbps() == 0)
        return false;
    return elapsedPlatformMs(state()->phyChangeNs.load()) >= m_config.autonegMs;
}

bool HardwareModel::phyLinkUp(std::int64_t hostNs) const {
    if (!cablePresent() || faultOn(FaultLinkDown) || cableCapabilityMbps(hostNs) == 0) return false;
    const std::uint16_t control = state()->phy[0].load();
    if (control & 0x4000) return false;  // PHY loopback drops the link
    // Once up, the link stays up until the control register is written again: every frame
    // asks, and need not read the clock for it.
    const std::int64_t changed = state()->phyChangeNs.load();
    if (m_upSince.load(std::memory_order_relaxed) == changed && m_upControl.load(std::memory_order_relaxed) == control)
        return true;
    if ((control & 0x1000) && faultOn(FaultAutonegNever)) return false;
    const bool up =
        (control & 0x1000) ? autonegComplete() : elapsedPlatformMs(changed) >= 300;  // forced media settles quickly
    if (up) {
        m_upControl.store(control, std::memory_order_relaxed);
        m_upSince.store(changed, std::memory_order_relaxed);
    }
    return up;
}

bool HardwareModel::linkUp() const {
    return phyLinkUp();
}

bool HardwareModel::linkUp(std::int64_t hostNs) const {
    return phyLinkUp(hostNs);
}

bool HardwareModel::loopbackSwitchedOn() const {
    return state()->loopbackMode.load() != 0 || (state()->mac[kMacLoopbackRegister].load() & 0x06) != 0 ||
           (state()->phy[0].load() & 0x4000) != 0;
}

bool HardwareModel::loopbackActive() const {
    if (m_config.noLoopback || faultOn(FaultLoopbackLost)) return false;
    return loopbackSwitchedOn();
}

bool HardwareModel::loopbackCorrupts() const {
    return m_config.loopbackCorrupt || faultOn(FaultLoopbackCorrupt);
}

std::uint8_t HardwareModel::readMac(std::uint8_t reg) const {
    std::uint8_t v = state()->mac[reg].load();
    if (reg == kMacLinkRegister) v = static_cast<std::uint8_t>((v & ~0x02) | (phyLinkUp() ? 0 : 0x02));
    return v;
}

void HardwareModel::writeMac(std::uint8_t reg, std::uint8_t value) {
    auto stuck = m_config.macStuckBits.find(reg);
    if (stuck != m_config.macStuckBits.end()) value = static_cast<std::uint8_t>(value & ~stuck->second);
    if (reg == 0x13 && faultOn(FaultMacStuckBit)) value = static_cast<std::uint8_t>(value & ~0x08);
    state()->mac[reg].store(value);
}

std::uint16_t HardwareModel::readPhy(std::uint8_t reg) const {
    if (reg == 1) {
        std::uint16_t v = kPhyStatusBase;
        if (autonegComplete()) v |= 0x0020;
        if (phyLinkUp()) v |= 0x0004;
        return v;
    }
    if (reg == sim::cable::kPhySpecificStatusRegister) {
        if (!phyLinkUp()) return 0;
        const std::uint32_t speed = linkSpeed();
        const std::uint16_t resolved = speed >= 10000000 ? 2 : speed >= 1000000 ? 1 : 0;
        return static_cast<std::uint16_t>(resolved << 14 | (fullDuplex() ? 0x2000 : 0) | 0x0400);
    }
    if (reg == sim::cable::kPhyAttachmentRegister) {
        const bool plugged = pluggedIn() && !faultOn(FaultLinkDown);
        return static_cast<std::uint16_t>((plugged ? sim::cable::kAttachPlugged : 0) |
                                          (plugged && cablePresent() ? sim::cable::kAttachPartner : 0));
    }
    return state()->phy[reg].load();
}

void HardwareModel::writePhy(std::uint8_t reg, std::uint16_t value) {
    if (m_config.phyIgnoresWrites.count(reg) || (reg == 4 && faultOn(FaultPhyLosesWrites)) || reg == 1 || reg == 2 ||
        reg == 3 || reg == sim::cable::kPhySpecificStatusRegister || reg == sim::cable::kPhyAttachmentRegister)
        return;
    if (reg == 0) {
        if (value & 0x8000) {
            // Reset: control and advertisement back to power-on values, negotiation restarts.
            value = kPhyControlDefault;
            state()->phy[4].store(kPhyAdvertiseDefault);
        }
        value = static_cast<std::uint16_t>(value & ~0x0200);  // restart bit clears itself
        state()->phyChangeNs.store(nowNs());
    }
    state()->phy[reg].store(value);
}

std::uint32_t HardwareModel::registerAccess(std::uint8_t* op) {
    const std::uint8_t code = op[0], reg = op[1];
    const std::uint16_t value = static_cast<std::uint16_t>(op[2] | (op[3] << 8));
    switch (code) {
        case regop::StartQueryMode:
            if (m_config.queryModeRefused || faultOn(FaultQueryModeRefused)) return NDIS_STATUS_FAILURE;
            state()->queryMode.store(1);
            return NDIS_STATUS_SUCCESS;
        case regop::LeaveQueryMode:
            state()->queryMode.store(0);
            return NDIS_STATUS_SUCCESS;
        case regop::ReadMac:
        case regop::WriteMac:
        case regop::ReadPhy:
        case regop::WritePhy:
            break;
        default:
            return NDIS_STATUS_INVALID_DATA;
    }
    if (!state()->queryMode.load()) return NDIS_STATUS_FAILURE;  // registers only in query mode
    if ((code == regop::ReadPhy || code == regop::WritePhy) && reg >= 32) return NDIS_STATUS_INVALID_DATA;
    switch (code) {
        case regop::ReadMac:
            std::memset(op, 0, 4);
            op[0] = readMac(reg);
            break;
        case regop::WriteMac:
            writeMac(reg, static_cast<std::uint8_t>(value));
            break;
        case regop::ReadPhy: {
            std::uint16_t v = readPhy(reg);
            std::memset(op, 0, 4);
            op[0] = static_cast<std::uint8_t>(v);
            op[1] = static_cast<std::uint8_t>(v >> 8);
            break;
        }
        case regop::WritePhy:
            writePhy(reg, value);
            break;
    }
    return NDIS_STATUS_SUCCESS;
}

void HardwareModel::count(Counter c, std::uint64_t n) {
    state()->counters[c].fetch_add(n, std::memory_order_relaxed);
}

void HardwareModel::countSent(const std::uint8_t* f, std::uint32_t len) {
    count(TxOk);
    const bool bcast = std::memcmp(f, "\xFF\xFF\xFF\xFF\xFF\xFF", 6) == 0;
    const bool mcast = !bcast && (f[0] & 1);
    count(bcast ? TxBroadcastFrames : mcast ? TxMulticastFrames : TxDirectedFrames);
    count(bcast ? TxBroadcastBytes : mcast ? TxMulticastBytes : TxDirectedBytes, len);
    count(static_cast<Counter>(TxBucket0 + bucketOf(len)));
}

void HardwareModel::countReceived(const std::uint8_t* f, std::uint32_t len, std::uint64_t key) {
    if (key) {
        auto& slot = state()->rxCounted[(key ^ (key >> 32)) % 256];
        std::uint64_t seen = slot.load();
        do {
            if (seen == key) return;  // another process of the machine counted it
        } while (!slot.compare_exchange_weak(seen, key));
    }
    count(RxOk);
    const bool bcast = std::memcmp(f, "\xFF\xFF\xFF\xFF\xFF\xFF", 6) == 0;
    const bool mcast = !bcast && (f[0] & 1);
    count(bcast ? RxBroadcastFrames : mcast ? RxMulticastFrames : RxDirectedFrames);
    count(bcast ? RxBroadcastBytes : mcast ? RxMulticastBytes : RxDirectedBytes, len);
    count(static_cast<Counter>(RxBucket0 + bucketOf(len)));
}

std::uint64_t HardwareModel::counterValue(Counter c) const {
    for (;;) {
        const std::uint32_t seq = state()->trafficSeq.load();
        if (seq & 1) {
            std::this_thread::yield();  // a change is folding the traffic so far in
            continue;
        }
        const std::uint64_t v = state()->counters[c].load(std::memory_order_relaxed);
        std::uint64_t rate[TrafficRateCount];
        bool any = false;
        for (int i = 0; i < TrafficRateCount; ++i) any |= (rate[i] = state()->trafficRate[i].load()) != 0;
        const std::uint64_t extra =
            any && cablePresent() ? backgroundCount(c, rate, elapsedPlatformMs(state()->trafficSinceNs.load()) / 1000.0)
                                  : 0;
        if (state()->trafficSeq.load() == seq) return v + extra;
    }
}

void HardwareModel::setTraffic(const std::uint64_t (&rates)[TrafficRateCount]) {
    changeTraffic(rates, -1);
}

void HardwareModel::setLinkOverride(std::uint32_t v) {
    changeTraffic(nullptr, static_cast<int>(v));
}

void HardwareModel::setPartnerOverride(std::uint32_t v) {
    changeTraffic(nullptr, -1, static_cast<int>(v));
}

void HardwareModel::changeTraffic(const std::uint64_t* rates, int linkOverride, int partnerOverride) {
    state()->trafficSeq.fetch_add(1);
    std::uint64_t old[TrafficRateCount];
    for (int i = 0; i < TrafficRateCount; ++i) old[i] = state()->trafficRate[i].load();
    const std::int64_t now = nowNs();
    const double secs = static_cast<double>(now - state()->trafficSinceNs.load()) / 1e9 * m_scale;
    if (cablePresent())
        for (int c = 0; c < CounterCount; ++c)
            state()->counters[c].fetch_add(backgroundCount(static_cast<Counter>(c), old, secs));
    if (rates)
        for (int i = 0; i < TrafficRateCount; ++i) state()->trafficRate[i].store(rates[i]);
    if (linkOverride >= 0) state()->linkOverride.store(static_cast<std::uint32_t>(linkOverride));
    if (partnerOverride >= 0) state()->partnerOverride.store(static_cast<std::uint32_t>(partnerOverride));
    state()->trafficSinceNs.store(now);
    state()->trafficSeq.fetch_add(1);
}

bool HardwareModel::pluggedIn() const {
    switch (state()->linkOverride.load()) {
        case 1:
            return true;
        case 2:
            return false;
        default:
            return m_config.cableConnected && !m_config.linkDown;
    }
}

bool HardwareModel::cablePresent() const {
    if (!pluggedIn()) return false;
    const std::uint32_t partner = state()->partnerOverride.load();
    return partner ? partner == 1 : m_config.partnerPresent;
}

std::uint32_t HardwareModel::linkSpeed() const {
    const std::uint32_t v = state()->speedOverride.load();
    const std::uint32_t set = v ? v : m_config.linkSpeed;
    // A gigabit PHY with a broken pair 3 or 4 falls back to 100 Mbit/s on pairs 1 and 2.
    constexpr std::uint32_t kFastEthernet = 1000000;
    return set > kFastEthernet && cableCapabilityMbps() < 1000 ? kFastEthernet : set;
}

bool HardwareModel::fullDuplex() const {
    const std::uint32_t v = state()->duplexOverride.load();
    return v ? v == 2 : m_config.fullDuplex;
}

bool HardwareModel::knows(std::uint32_t oid) const {
    if ((oid & 0xFFFFFF00) != 0xFF1F3D00) return true;  // standard ones: the request table decides
    // An older driver: none of the diagnostic requests (register access, service, loopback).
    const bool diagnostic =
        (oid >= OID_CUSTOM_LEGACY_SERVICE && oid <= OID_CUSTOM_LINK_RECHECK) || oid == OID_CUSTOM_LOOPBACK_MODE;
    if (diagnostic && (m_config.noVendorRequests || faultOn(FaultNoVendorRequests))) return false;
    return m_config.vendorOids.count(oid) != 0;
}

std::uint64_t HardwareModel::withProfileCount(std::uint32_t oid, std::uint64_t base) const {
    auto it = m_config.fixedCounters.find(oid);
    return base + (it == m_config.fixedCounters.end() ? 0 : it->second);
}

std::uint32_t HardwareModel::request(NdisRequestRecord& r, HandleCounters& handle, bool privateRequest) {
    (void)privateRequest;
    const std::uint32_t oid = r.oid;
    const bool isSet = r.requestType == NdisRequestRecord::Set;
    auto* buf = static_cast<std::uint8_t*>(r.buffer);
    r.bytesDone = 0;
    r.bytesNeeded = 0;
    if (r.requestType > 1) return NDIS_STATUS_NOT_SUPPORTED;
    if (r.bufferLength > 0 && !buf) return NDIS_STATUS_INVALID_DATA;
    if (!knows(oid)) return NDIS_STATUS_INVALID_OID;

    OidCall call{r, handle, buf};
    const OidRow* row = findOidRow(oid);
    // Requests that take data in: sets, and the vendor requests that do whichever way they are made.
    if (row && row->set && (isSet || row->inputOnQuery)) return row->set(*this, call);
    // Everything else is read-only; a set of something the driver does not answer is refused alike.
    if (isSet) return NDIS_STATUS_NOT_SUPPORTED;

    std::uint32_t status;
    if (row && row->query) {
        call.size = row->size;
        status = row->query(*this, call);
    } else if ((oid & 0xFFFFFF00) == 0xFF1F3D00) {
        // Another vendor counter the driver knows (the profile listed it): nothing counted.
        call.size = AnswerSize::Dword;
        status = call.number(withProfileCount(oid, 0));
    } else {
        return NDIS_STATUS_INVALID_OID;
    }
    if (status != NDIS_STATUS_SUCCESS) return status;
    const std::uint32_t size = call.length;
    const std::uint32_t minLength = call.minLength ? call.minLength : size;
    if (r.bufferLength < minLength) {
        r.bytesNeeded = size;
        return NDIS_STATUS_BUFFER_TOO_SHORT;
    }
    const std::uint32_t n = r.bufferLength < size ? r.bufferLength : size;
    if (n) std::memcpy(buf, call.data, n);
    r.bytesDone = n;
    return NDIS_STATUS_SUCCESS;
}

}  // namespace qora::pkt
