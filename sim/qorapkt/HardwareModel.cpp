#include "sim/qorapkt/HardwareModel.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <limits>
#include <thread>
#include <vector>

#include "adapter/driver/Ndis.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "sim/cable/CableModel.h"
#include "sim/qorapkt/FaultSwitches.h"

namespace qora::pkt {

using namespace qora::ndis;

namespace {

std::uint64_t numberOf(const json& v, std::uint64_t fallback) {
    if (v.is_number_unsigned() || v.is_number_integer()) return v.get<std::uint64_t>();
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        try {
            std::size_t pos = 0;
            std::uint64_t r = std::stoull(s, &pos, 0);
            if (pos == s.size()) return r;
        } catch (const std::logic_error&) {
            return fallback;  // not a number
        }
    }
    return fallback;
}

std::uint64_t field(const json& o, const char* key, std::uint64_t fallback) {
    auto it = o.find(key);
    return it == o.end() ? fallback : numberOf(*it, fallback);
}

bool flag(const json& o, const char* key, bool fallback) {
    auto it = o.find(key);
    if (it == o.end()) return fallback;
    if (it->is_boolean()) return it->get<bool>();
    return numberOf(*it, fallback ? 1 : 0) != 0;
}

// Every vendor-private request a driver of the maker can know.
const std::uint32_t kAllVendorOids[] = {
    0xFF1F3D01, 0xFF1F3D03, 0xFF1F3D04, 0xFF1F3D05, 0xFF1F3D06, 0xFF1F3D07, 0xFF1F3D08, 0xFF1F3D09, 0xFF1F3D0A,
    0xFF1F3D11, 0xFF1F3D13, 0xFF1F3D15, 0xFF1F3D20, 0xFF1F3D32, 0xFF1F3D33, 0xFF1F3D34, 0xFF1F3D35, 0xFF1F3D36,
    0xFF1F3D37, 0xFF1F3D38, 0xFF1F3D39, 0xFF1F3D3A, 0xFF1F3D3B, 0xFF1F3D3C, 0xFF1F3D3D, 0xFF1F3D3E, 0xFF1F3D40,
    0xFF1F3D54, 0xFF1F3D55, 0xFF1F3D56, 0xFF1F3D57, 0xFF1F3D58, 0xFF1F3D59, 0xFF1F3D5A, 0xFF1F3D5B, 0xFF1F3D5C,
    0xFF1F3D5D, 0xFF1F3D5E, 0xFF1F3D5F, 0xFF1F3D60, 0xFF1F3D61, 0xFF1F3D62, 0xFF1F3D63, 0xFF1F3D64, 0xFF1F3D65,
    0xFF1F3D66, 0xFF1F3D67, 0xFF1F3D68, 0xFF1F3D69, 0xFF1F3D6A, 0xFF1F3D6B, 0xFF1F3D6C, 0xFF1F3D70,
};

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

HardwareConfig HardwareConfig::fromProfile(const AdapterEntry& a) {
    HardwareConfig c;
    const json& h = a.hardware;
    c.medium = static_cast<std::uint32_t>(field(h, "medium", 0));
    c.physicalMedium = static_cast<std::uint32_t>(field(h, "physicalMedium", 0));
    c.linkSpeed = static_cast<std::uint32_t>(field(h, "linkSpeed", 1000000));
    c.cableConnected = flag(h, "link", true);
    c.partnerPresent = flag(h, "partner", true);
    c.fullDuplex = flag(h, "fullDuplex", true);
    c.mediaType = static_cast<std::uint32_t>(field(h, "mediaType", 0));
    c.chipRevision = static_cast<std::uint32_t>(field(h, "chipRevision", 0x50)) & 0xFF;
    c.driverName =
        h.value("driverName", json(a.description)).is_string() ? h.value("driverName", a.description) : a.description;
    c.driverVersion = static_cast<std::uint32_t>(field(h, "driverVersion", 0x00030002));
    c.driverBuild = static_cast<std::uint32_t>(field(h, "driverBuild", 1));
    c.ndisVersion = static_cast<std::uint32_t>(field(h, "ndisVersion", 0x0500));
    if (auto it = h.find("maxLinkSpeed"); it != h.end()) {
        if (it->is_string() && it->get<std::string>() == "unsupported") {
            c.maxSpeedKind = MaxSpeed::Unsupported;
        } else {
            c.maxSpeedKind = MaxSpeed::Value;
            c.maxLinkSpeed = static_cast<std::uint32_t>(numberOf(*it, c.linkSpeed));
        }
    }
    c.vlanMax = static_cast<std::uint32_t>(field(h, "vlanMax", 32));
    c.pciBusCapability = static_cast<std::uint32_t>(field(h, "pciBusCapability", 0x0111));
    c.pci66 = static_cast<std::uint32_t>(field(h, "pci66MHz", 0));
    c.pci64 = static_cast<std::uint32_t>(field(h, "pci64Bit", 0));
    c.rxFlowControl = static_cast<std::uint32_t>(field(h, "rxFlowControl", 1));
    c.txFlowControl = static_cast<std::uint32_t>(field(h, "txFlowControl", 1));
    c.eepromPath = static_cast<std::uint32_t>(field(h, "eepromPath", 1));
    c.macOptions = static_cast<std::uint32_t>(field(h, "macOptions", 0x0F));
    c.autonegMs = static_cast<std::uint32_t>(field(h, "autonegMs", 1500));
    c.maxTotalSize = std::clamp<std::uint32_t>(static_cast<std::uint32_t>(field(h, "maxTotalSize", 1514)), 1514, 9014);
    if (auto id = h.find("phyId"); id != h.end() && id->is_array() && id->size() == 2) {
        c.phyId1 = static_cast<std::uint16_t>(numberOf((*id)[0], c.phyId1));
        c.phyId2 = static_cast<std::uint16_t>(numberOf((*id)[1], c.phyId2));
    }
    if (auto b = h.find("background"); b != h.end() && b->is_object()) {
        c.rxPerSec = static_cast<double>(field(*b, "rxFramesPerSec", 0));
        c.txPerSec = static_cast<double>(field(*b, "txFramesPerSec", 0));
        c.backgroundFrameSize = static_cast<std::uint32_t>(field(*b, "frameSize", 512));
        if (c.backgroundFrameSize < 60 || c.backgroundFrameSize > 1514) c.backgroundFrameSize = 512;
        c.txBytesPerSec = static_cast<double>(
            field(*b, "txBytesPerSec", static_cast<std::uint64_t>(c.txPerSec * c.backgroundFrameSize)));
        c.rxBytesPerSec = static_cast<double>(
            field(*b, "rxBytesPerSec", static_cast<std::uint64_t>(c.rxPerSec * c.backgroundFrameSize)));
        c.txErrorsPerSec = static_cast<double>(field(*b, "txErrorsPerSec", 0));
        c.rxErrorsPerSec = static_cast<double>(field(*b, "rxErrorsPerSec", 0));
        c.rxCrcErrorsPerSec = static_cast<double>(field(*b, "rxCrcErrorsPerSec", 0));
    }
    // Which vendor requests the driver knows: all of them for the maker's adapters, none
    // for others, unless the profile lists them; "withoutOids" takes some away.
    auto v = h.find("vendorOids");
    bool all = a.vendorId == MakerVendorId;
    if (v != h.end() && v->is_string()) all = v->get<std::string>() == "all";
    if (v != h.end() && v->is_array()) {
        for (const json& o : *v) c.vendorOids.insert(static_cast<std::uint32_t>(numberOf(o, 0)));
    } else if (all) {
        c.vendorOids.insert(std::begin(kAllVendorOids), std::end(kAllVendorOids));
    }
    if (c.maxSpeedKind == MaxSpeed::Unknown) c.vendorOids.erase(OID_CUSTOM_MAX_LINK_SPEED);
    if (auto w = h.find("withoutOids"); w != h.end() && w->is_array())
        for (const json& o : *w) c.vendorOids.erase(static_cast<std::uint32_t>(numberOf(o, 0)));
    if (auto m = h.find("counters"); m != h.end() && m->is_object())
        for (auto& [k, val] : m->items())
            c.fixedCounters[static_cast<std::uint32_t>(numberOf(json(k), 0))] = numberOf(val, 0);
    if (auto m = h.find("macRegisters"); m != h.end() && m->is_object())
        for (auto& [k, val] : m->items())
            c.macDefaults[static_cast<std::uint8_t>(numberOf(json(k), 0))] =
                static_cast<std::uint8_t>(numberOf(val, 0));
    if (auto m = h.find("phyRegisters"); m != h.end() && m->is_object())
        for (auto& [k, val] : m->items())
            c.phyDefaults[static_cast<std::uint8_t>(numberOf(json(k), 0))] =
                static_cast<std::uint16_t>(numberOf(val, 0));
    if (auto f = h.find("faults"); f != h.end() && f->is_object()) {
        if (auto m = f->find("macStuckBits"); m != f->end() && m->is_object())
            for (auto& [k, val] : m->items())
                c.macStuckBits[static_cast<std::uint8_t>(numberOf(json(k), 0))] =
                    static_cast<std::uint8_t>(numberOf(val, 0));
        if (auto m = f->find("phyIgnoresWrites"); m != f->end() && m->is_array())
            for (const json& r : *m) c.phyIgnoresWrites.insert(static_cast<std::uint8_t>(numberOf(r, 0)));
        c.noLoopback = flag(*f, "noLoopback", false);
        c.autonegNeverCompletes = flag(*f, "autonegNeverCompletes", false);
        c.linkDown = flag(*f, "linkDown", false);
        c.queryModeRefused = flag(*f, "queryModeRefused", false);
        c.loopbackCorrupt = flag(*f, "loopbackCorrupt", false);
        c.noVendorRequests = flag(*f, "noVendorRequests", false);
    }
    return c;
}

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
    const InitArgs args{&m_config, nowNs()};
    m_state = mapSharedHardware(stateFile, &initState, &args);
    const std::size_t slash = stateFile.rfind('/');
    m_cableFile =
        sim::cable::cableOverrideFile(slash == std::string::npos ? "." : stateFile.substr(0, slash), m_entry.service);
    cableCapabilityMbps();  // read once before any other thread can ask
}

int HardwareModel::cableCapabilityMbps() const {
    const std::int64_t now = hostNowNs();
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
        m_cableMbps.store(sim::cable::linkCapabilityMbps(sim::cable::cableOf(m_entry.hardware, m_cableFile)),
                          std::memory_order_relaxed);
        m_cableStamp.store(stamp, std::memory_order_relaxed);
    }
    return m_cableMbps.load(std::memory_order_relaxed);
}

void HardwareModel::cableChanged() {
    m_cableStamp.store(-2);
    m_cableCheckedNs.store(-1);
}

void HardwareModel::restartIfNeeded(std::uint64_t generation) {
    std::uint64_t seen = m_state->restartGeneration.load();
    if (seen == generation || !m_state->restartGeneration.compare_exchange_strong(seen, generation)) return;
    for (auto& c : m_state->counters) c.store(0);
    for (auto& r : m_state->mac) r.store(0);
    for (auto& r : m_state->phy) r.store(0);
    m_state->queryMode.store(0);
    m_state->loopbackMode.store(0);
    m_state->vlanCount.store(0);
    // The traffic on the wire is the network's, not the driver's: it outlives the restart.
    std::uint64_t rates[TrafficRateCount];
    for (int i = 0; i < TrafficRateCount; ++i) rates[i] = m_state->trafficRate[i].load();
    const InitArgs args{&m_config, nowNs()};
    initState(*m_state, &args);
    for (int i = 0; i < TrafficRateCount; ++i) m_state->trafficRate[i].store(rates[i]);
}

double HardwareModel::elapsedPlatformMs(std::int64_t sinceNs) const {
    return static_cast<double>(nowNs() - sinceNs) / 1e6 * m_scale;
}

std::int64_t HardwareModel::nowNs() const {
    return m_ownClock ? static_cast<std::int64_t>(platform().clock().nowMs()) * 1000000 : hostNowNs();
}

bool HardwareModel::enabled() const {
    return m_state->enabled.load() != 0;
}

bool HardwareModel::autonegComplete() const {
    // Negotiation needs a partner at the end of pairs 1 and 2; pairs 3 and 4 decide the speed.
    if (m_config.autonegNeverCompletes || !cablePresent() || faultOn(FaultAutonegNever | FaultLinkDown) ||
        cableCapabilityMbps() == 0)
        return false;
    return elapsedPlatformMs(m_state->phyChangeNs.load()) >= m_config.autonegMs;
}

bool HardwareModel::phyLinkUp() const {
    if (!cablePresent() || faultOn(FaultLinkDown) || cableCapabilityMbps() == 0) return false;
    const std::uint16_t control = m_state->phy[0].load();
    if (control & 0x4000) return false;  // PHY loopback drops the link
    // Once up, the link stays up until the control register is written again: every frame
    // asks, and need not read the clock for it.
    const std::int64_t changed = m_state->phyChangeNs.load();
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

bool HardwareModel::loopbackSwitchedOn() const {
    return m_state->loopbackMode.load() != 0 || (m_state->mac[kMacLoopbackRegister].load() & 0x06) != 0 ||
           (m_state->phy[0].load() & 0x4000) != 0;
}

bool HardwareModel::loopbackActive() const {
    if (m_config.noLoopback || faultOn(FaultLoopbackLost)) return false;
    return loopbackSwitchedOn();
}

bool HardwareModel::loopbackCorrupts() const {
    return m_config.loopbackCorrupt || faultOn(FaultLoopbackCorrupt);
}

std::uint8_t HardwareModel::readMac(std::uint8_t reg) const {
    std::uint8_t v = m_state->mac[reg].load();
    if (reg == kMacLinkRegister) v = static_cast<std::uint8_t>((v & ~0x02) | (phyLinkUp() ? 0 : 0x02));
    return v;
}

void HardwareModel::writeMac(std::uint8_t reg, std::uint8_t value) {
    auto stuck = m_config.macStuckBits.find(reg);
    if (stuck != m_config.macStuckBits.end()) value = static_cast<std::uint8_t>(value & ~stuck->second);
    if (reg == 0x13 && faultOn(FaultMacStuckBit)) value = static_cast<std::uint8_t>(value & ~0x08);
    m_state->mac[reg].store(value);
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
    return m_state->phy[reg].load();
}

void HardwareModel::writePhy(std::uint8_t reg, std::uint16_t value) {
    if (m_config.phyIgnoresWrites.count(reg) || (reg == 4 && faultOn(FaultPhyLosesWrites)) || reg == 1 || reg == 2 ||
        reg == 3 || reg == sim::cable::kPhySpecificStatusRegister || reg == sim::cable::kPhyAttachmentRegister)
        return;
    if (reg == 0) {
        if (value & 0x8000) {
            // Reset: control and advertisement back to power-on values, negotiation restarts.
            value = kPhyControlDefault;
            m_state->phy[4].store(kPhyAdvertiseDefault);
        }
        value = static_cast<std::uint16_t>(value & ~0x0200);  // restart bit clears itself
        m_state->phyChangeNs.store(nowNs());
    }
    m_state->phy[reg].store(value);
}

std::uint32_t HardwareModel::registerAccess(std::uint8_t* op) {
    const std::uint8_t code = op[0], reg = op[1];
    const std::uint16_t value = static_cast<std::uint16_t>(op[2] | (op[3] << 8));
    switch (code) {
        case regop::StartQueryMode:
            if (m_config.queryModeRefused || faultOn(FaultQueryModeRefused)) return NDIS_STATUS_FAILURE;
            m_state->queryMode.store(1);
            return NDIS_STATUS_SUCCESS;
        case regop::LeaveQueryMode:
            m_state->queryMode.store(0);
            return NDIS_STATUS_SUCCESS;
        case regop::ReadMac:
        case regop::WriteMac:
        case regop::ReadPhy:
        case regop::WritePhy:
            break;
        default:
            return NDIS_STATUS_INVALID_DATA;
    }
    if (!m_state->queryMode.load()) return NDIS_STATUS_FAILURE;  // registers only in query mode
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
    m_state->counters[c].fetch_add(n, std::memory_order_relaxed);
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
        auto& slot = m_state->rxCounted[(key ^ (key >> 32)) % 256];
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
        const std::uint32_t seq = m_state->trafficSeq.load();
        if (seq & 1) {
            std::this_thread::yield();  // a change is folding the traffic so far in
            continue;
        }
        const std::uint64_t v = m_state->counters[c].load(std::memory_order_relaxed);
        std::uint64_t rate[TrafficRateCount];
        bool any = false;
        for (int i = 0; i < TrafficRateCount; ++i) any |= (rate[i] = m_state->trafficRate[i].load()) != 0;
        const std::uint64_t extra =
            any && cablePresent() ? backgroundCount(c, rate, elapsedPlatformMs(m_state->trafficSinceNs.load()) / 1000.0)
                                  : 0;
        if (m_state->trafficSeq.load() == seq) return v + extra;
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
    m_state->trafficSeq.fetch_add(1);
    std::uint64_t old[TrafficRateCount];
    for (int i = 0; i < TrafficRateCount; ++i) old[i] = m_state->trafficRate[i].load();
    const std::int64_t now = nowNs();
    const double secs = static_cast<double>(now - m_state->trafficSinceNs.load()) / 1e9 * m_scale;
    if (cablePresent())
        for (int c = 0; c < CounterCount; ++c)
            m_state->counters[c].fetch_add(backgroundCount(static_cast<Counter>(c), old, secs));
    if (rates)
        for (int i = 0; i < TrafficRateCount; ++i) m_state->trafficRate[i].store(rates[i]);
    if (linkOverride >= 0) m_state->linkOverride.store(static_cast<std::uint32_t>(linkOverride));
    if (partnerOverride >= 0) m_state->partnerOverride.store(static_cast<std::uint32_t>(partnerOverride));
    m_state->trafficSinceNs.store(now);
    m_state->trafficSeq.fetch_add(1);
}

bool HardwareModel::pluggedIn() const {
    switch (m_state->linkOverride.load()) {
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
    const std::uint32_t partner = m_state->partnerOverride.load();
    return partner ? partner == 1 : m_config.partnerPresent;
}

std::uint32_t HardwareModel::linkSpeed() const {
    const std::uint32_t v = m_state->speedOverride.load();
    const std::uint32_t set = v ? v : m_config.linkSpeed;
    // A gigabit PHY with a broken pair 3 or 4 falls back to 100 Mbit/s on pairs 1 and 2.
    constexpr std::uint32_t kFastEthernet = 1000000;
    return set > kFastEthernet && cableCapabilityMbps() < 1000 ? kFastEthernet : set;
}

bool HardwareModel::fullDuplex() const {
    const std::uint32_t v = m_state->duplexOverride.load();
    return v ? v == 2 : m_config.fullDuplex;
}

bool HardwareModel::knows(std::uint32_t oid) const {
    if ((oid & 0xFFFFFF00) != 0xFF1F3D00) return true;  // standard ones: the switch below decides
    // An older driver: none of the diagnostic requests (register access, service, loopback).
    const bool diagnostic =
        (oid >= OID_CUSTOM_LEGACY_SERVICE && oid <= OID_CUSTOM_LINK_RECHECK) || oid == OID_CUSTOM_LOOPBACK_MODE;
    if (diagnostic && (m_config.noVendorRequests || faultOn(FaultNoVendorRequests))) return false;
    return m_config.vendorOids.count(oid) != 0;
}

std::uint32_t HardwareModel::request(NdisRequestRecord& r, HandleCounters& handle, bool privateRequest) {
    const std::uint32_t oid = r.oid;
    const bool isSet = r.requestType == NdisRequestRecord::Set;
    auto* buf = static_cast<std::uint8_t*>(r.buffer);
    r.bytesDone = 0;
    r.bytesNeeded = 0;
    if (r.requestType > 1) return NDIS_STATUS_NOT_SUPPORTED;
    if (r.bufferLength > 0 && !buf) return NDIS_STATUS_INVALID_DATA;
    if (!knows(oid)) return NDIS_STATUS_INVALID_OID;

    std::vector<std::uint8_t> value;  // the answer of a query
    std::uint32_t minLength = 0;      // shortest buffer accepted (0 = whole value)
    auto u32 = [&](std::uint64_t v) {
        value.resize(4);
        for (int i = 0; i < 4; ++i) value[i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    auto u64 = [&](std::uint64_t v) {  // 64-bit counters answer a 4-byte buffer with the low half
        value.resize(8);
        for (int i = 0; i < 8; ++i) value[i] = static_cast<std::uint8_t>(v >> (8 * i));
        minLength = 4;
    };
    auto text = [&](const std::string& s) { value.assign(s.begin(), s.end()), value.push_back(0); };
    auto inputU32 = [&](std::uint32_t& out) -> std::uint32_t {
        if (r.bufferLength < 4) {
            r.bytesNeeded = 4;
            return NDIS_STATUS_INVALID_LENGTH;
        }
        std::memcpy(&out, buf, 4);
        r.bytesDone = 4;
        return NDIS_STATUS_SUCCESS;
    };
    auto fixed = [&](std::uint64_t base) {
        auto it = m_config.fixedCounters.find(oid);
        return base + (it == m_config.fixedCounters.end() ? 0 : it->second);
    };

    // Requests that take data in (sets, and the vendor requests made as queries).
    switch (oid) {
        case OID_GEN_CURRENT_PACKET_FILTER:
            if (!isSet) break;
            {
                std::uint32_t v = 0;
                if (auto s = inputU32(v)) return s;
                if (v & ~0xF0FFu) return NDIS_STATUS_NOT_SUPPORTED;
                handle.packetFilter.store(v);
                return NDIS_STATUS_SUCCESS;
            }
        case OID_GEN_CURRENT_LOOKAHEAD:
            if (!isSet) break;
            {
                std::uint32_t v = 0;
                if (auto s = inputU32(v)) return s;
                if (v > 1500) return NDIS_STATUS_INVALID_DATA;
                handle.lookahead.store(v);
                return NDIS_STATUS_SUCCESS;
            }
        case OID_802_3_MULTICAST_LIST:
            if (!isSet) break;
            if (r.bufferLength % 6 != 0 || r.bufferLength / 6 > 32) return NDIS_STATUS_INVALID_LENGTH;
            r.bytesDone = r.bufferLength;
            return NDIS_STATUS_SUCCESS;
        case OID_CUSTOM_LOOPBACK_MODE: {
            std::uint32_t v = 0;
            if (auto s = inputU32(v)) return s;
            m_state->loopbackMode.store(v);
            return NDIS_STATUS_SUCCESS;
        }
        case OID_CUSTOM_REGISTER_ACCESS: {
            if (r.bufferLength < 4) {
                r.bytesNeeded = 4;
                return NDIS_STATUS_BUFFER_TOO_SHORT;
            }
            std::uint32_t s = registerAccess(buf);
            if (s == NDIS_STATUS_SUCCESS) r.bytesDone = 4;
            return s;
        }
        case OID_CUSTOM_VLAN_ID_LIST: {
            if (r.bufferLength < 4 || r.bufferLength % 4 != 0) {
                r.bytesNeeded = 4;
                return NDIS_STATUS_INVALID_LENGTH;
            }
            std::uint32_t n = r.bufferLength / 4;
            if (n > 64 || n > m_config.vlanMax + 1) return NDIS_STATUS_INVALID_DATA;
            std::uint32_t stored = 0;
            for (std::uint32_t i = 0; i < n; ++i) {
                std::uint32_t id = 0;
                std::memcpy(&id, buf + 4 * i, 4);
                if (id > 4094) return NDIS_STATUS_INVALID_DATA;
                if (id != 0) m_state->vlanIds[stored++].store(id);
            }
            m_state->vlanCount.store(stored);
            r.bytesDone = r.bufferLength;
            return NDIS_STATUS_SUCCESS;
        }
        case OID_CUSTOM_ADAPTER_DISABLE:
        case OID_CUSTOM_ADAPTER_ENABLE:
            m_state->enabled.store(oid == OID_CUSTOM_ADAPTER_ENABLE ? 1 : 0);
            return NDIS_STATUS_SUCCESS;
        case OID_CUSTOM_LEGACY_SERVICE:
        case OID_CUSTOM_LINK_RECHECK:
        case OID_CUSTOM_LOOPBACK_SETTLE:
            return NDIS_STATUS_SUCCESS;
        default:
            break;
    }
    if (isSet) {
        // Everything else is read-only; a set of something the driver does not answer is unknown.
        return NDIS_STATUS_NOT_SUPPORTED;
    }

    const auto& c = m_config;
    const auto& mac = m_entry.mac;
    switch (oid) {
        case OID_GEN_SUPPORTED_LIST: {
            static const std::uint32_t list[] = {OID_GEN_SUPPORTED_LIST,
                                                 OID_GEN_HARDWARE_STATUS,
                                                 OID_GEN_MEDIA_SUPPORTED,
                                                 OID_GEN_MEDIA_IN_USE,
                                                 OID_GEN_MAXIMUM_LOOKAHEAD,
                                                 OID_GEN_MAXIMUM_FRAME_SIZE,
                                                 OID_GEN_LINK_SPEED,
                                                 OID_GEN_VENDOR_ID,
                                                 OID_GEN_VENDOR_DESCRIPTION,
                                                 OID_GEN_CURRENT_PACKET_FILTER,
                                                 OID_GEN_MAXIMUM_TOTAL_SIZE,
                                                 OID_GEN_MEDIA_CONNECT_STATUS,
                                                 OID_GEN_XMIT_OK,
                                                 OID_GEN_RCV_OK,
                                                 OID_802_3_CURRENT_ADDRESS};
            value.resize(sizeof(list));
            std::memcpy(value.data(), list, sizeof(list));
            break;
        }
        case OID_GEN_HARDWARE_STATUS:
            u32(enabled() ? 0 : 4);
            break;
        case OID_GEN_MEDIA_SUPPORTED:
        case OID_GEN_MEDIA_IN_USE:
            u32(c.medium);
            break;
        case OID_GEN_MAXIMUM_LOOKAHEAD:
        case OID_GEN_MAXIMUM_FRAME_SIZE:
            u32(c.maxTotalSize - 14);
            break;
        case OID_GEN_LINK_SPEED:
            u32(linkSpeed());
            break;
        case OID_GEN_TRANSMIT_BUFFER_SPACE:
        case OID_GEN_RECEIVE_BUFFER_SPACE:
            u32(c.maxTotalSize * 64);
            break;
        case OID_GEN_TRANSMIT_BLOCK_SIZE:
        case OID_GEN_RECEIVE_BLOCK_SIZE:
            u32(c.maxTotalSize);
            break;
        case OID_GEN_VENDOR_ID:
            u32(mac[0] | (mac[1] << 8) | (mac[2] << 16));
            break;
        case OID_GEN_VENDOR_DESCRIPTION:
            text(m_entry.description);
            break;
        case OID_GEN_CURRENT_PACKET_FILTER:
            u32(handle.packetFilter.load());
            break;
        case OID_GEN_CURRENT_LOOKAHEAD:
            u32(handle.lookahead.load());
            break;
        case OID_GEN_DRIVER_VERSION:
            u32(c.ndisVersion & 0xFFFF), minLength = 2;
            break;
        case OID_GEN_MAXIMUM_TOTAL_SIZE:
            u32(c.maxTotalSize);
            break;
        case OID_GEN_MAC_OPTIONS:
            u32(c.macOptions | (fullDuplex() ? 0x10 : 0));
            break;
        case OID_GEN_MEDIA_CONNECT_STATUS:
            u32(linkUp() ? 0 : 1);
            break;
        case OID_GEN_MAXIMUM_SEND_PACKETS:
            u32(32);
            break;
        case OID_GEN_VENDOR_DRIVER_VERSION:
            u32(c.driverVersion);
            break;
        case OID_GEN_PHYSICAL_MEDIUM:
            u32(c.physicalMedium);
            break;
        case OID_GEN_XMIT_OK:
            u32(fixed(counterValue(TxOk))), minLength = 4;
            break;
        case OID_GEN_RCV_OK:
            u32(fixed(counterValue(RxOk)));
            break;
        case OID_GEN_XMIT_ERROR:
            u32(fixed(counterValue(TxError)));
            break;
        case OID_GEN_RCV_ERROR:
            u32(fixed(counterValue(RxError) + counterValue(RxMalformed)));
            break;
        case OID_GEN_RCV_NO_BUFFER:
            u32(fixed(counterValue(RxNoBuffer)));
            break;
        case OID_GEN_DIRECTED_BYTES_XMIT:
            u64(fixed(counterValue(TxDirectedBytes)));
            break;
        case OID_GEN_DIRECTED_FRAMES_XMIT:
            u64(fixed(counterValue(TxDirectedFrames)));
            break;
        case OID_GEN_MULTICAST_BYTES_XMIT:
            u64(fixed(counterValue(TxMulticastBytes)));
            break;
        case OID_GEN_MULTICAST_FRAMES_XMIT:
            u64(fixed(counterValue(TxMulticastFrames)));
            break;
        case OID_GEN_BROADCAST_BYTES_XMIT:
            u64(fixed(counterValue(TxBroadcastBytes)));
            break;
        case OID_GEN_BROADCAST_FRAMES_XMIT:
            u64(fixed(counterValue(TxBroadcastFrames)));
            break;
        case OID_GEN_DIRECTED_BYTES_RCV:
            u64(fixed(counterValue(RxDirectedBytes)));
            break;
        case OID_GEN_DIRECTED_FRAMES_RCV:
            u64(fixed(counterValue(RxDirectedFrames)));
            break;
        case OID_GEN_MULTICAST_BYTES_RCV:
            u64(fixed(counterValue(RxMulticastBytes)));
            break;
        case OID_GEN_MULTICAST_FRAMES_RCV:
            u64(fixed(counterValue(RxMulticastFrames)));
            break;
        case OID_GEN_BROADCAST_BYTES_RCV:
            u64(fixed(counterValue(RxBroadcastBytes)));
            break;
        case OID_GEN_BROADCAST_FRAMES_RCV:
            u64(fixed(counterValue(RxBroadcastFrames)));
            break;
        case OID_GEN_RCV_CRC_ERROR:
            u32(fixed(counterValue(RxCrcError)));
            break;
        case OID_GEN_TRANSMIT_QUEUE_LENGTH:
            u32(0);
            break;
        case OID_802_3_PERMANENT_ADDRESS:
        case OID_802_3_CURRENT_ADDRESS:
            value.assign(mac.begin(), mac.end());
            break;
        case OID_802_3_MAXIMUM_LIST_SIZE:
            u32(32);
            break;
        case OID_802_3_RCV_ERROR_ALIGNMENT:
            u32(fixed(counterValue(RxCrcError)));
            break;
        case OID_802_3_XMIT_ONE_COLLISION:
        case OID_802_3_XMIT_MORE_COLLISIONS:
        case OID_802_3_XMIT_DEFERRED:
        case OID_802_3_XMIT_MAX_COLLISIONS:
        case OID_802_3_RCV_OVERRUN:
        case OID_802_3_XMIT_UNDERRUN:
        case OID_802_3_XMIT_HEARTBEAT_FAILURE:
        case OID_802_3_XMIT_TIMES_CRS_LOST:
        case OID_802_3_XMIT_LATE_COLLISIONS:
            u32(fixed(0));
            break;
        // Vendor-private.
        case OID_CUSTOM_DUPLEX_MODE:
            u32(fullDuplex() ? 1 : 0);
            break;
        case OID_CUSTOM_MEDIA_TYPE:
            u32(c.mediaType);
            break;
        case OID_CUSTOM_CHIP_REVISION:
            u32(c.chipRevision);
            break;
        case OID_CUSTOM_DRIVER_NAME:
            text(c.driverName);
            break;
        case OID_CUSTOM_DRIVER_BUILD:
            u32(c.driverBuild);
            break;
        case OID_CUSTOM_MAX_LINK_SPEED:
            if (c.maxSpeedKind == HardwareConfig::MaxSpeed::Unsupported) return NDIS_STATUS_NOT_SUPPORTED;
            u32(c.maxLinkSpeed);
            break;
        case OID_CUSTOM_VLAN_MAX:
            u32(c.vlanMax);
            break;
        case OID_CUSTOM_RXPKTS:
            u32(fixed(counterValue(RxOk) + counterValue(RxError)));
            break;
        case OID_CUSTOM_RXOKPKTS:
            u32(fixed(counterValue(RxOk)));
            break;
        case OID_CUSTOM_TXOKPKTS:
            u32(fixed(counterValue(TxOk)));
            break;
        case OID_CUSTOM_RXERRORPKTS:
            u32(fixed(counterValue(RxError) + counterValue(RxMalformed)));
            break;
        case OID_CUSTOM_CRCALIGNERRORS:
            u32(fixed(counterValue(RxCrcError)));
            break;
        case OID_CUSTOM_RXDROPFRAMES:
            u32(fixed(counterValue(RxNoBuffer)));
            break;
        case OID_CUSTOM_PCI66MHZ:
            u32(c.pci66);
            break;
        case OID_CUSTOM_PCI64BIT:
            u32(c.pci64);
            break;
        case OID_CUSTOM_PCIBUSCAPABILITY:
            u32(c.pciBusCapability);
            break;
        case OID_CUSTOM_RX_FLOWCTRL:
            u32(c.rxFlowControl);
            break;
        case OID_CUSTOM_TX_FLOWCTRL:
            u32(c.txFlowControl);
            break;
        case OID_CUSTOM_SEREEP_PATH:
            u32(c.eepromPath);
            break;
        case OID_PKT_FRAMES_DELIVERED:
            u32(handle.delivered.load());
            break;
        case OID_PKT_FRAMES_SENT:
            u32(handle.sent.load());
            break;
        case OID_PKT_FRAMES_FILTERED:
            u32(handle.filtered.load());
            break;
        case OID_PKT_FRAMES_NO_READ:
            u32(handle.noRead.load());
            break;
        case OID_PKT_FRAMES_TRUNCATED:
            u32(handle.truncated.load());
            break;
        default:
            if (oid >= OID_CUSTOM_RXPKT64OCTETS && oid <= OID_CUSTOM_RXPKT64OCTETS + 5) {
                u32(fixed(counterValue(static_cast<Counter>(RxBucket0 + (oid - OID_CUSTOM_RXPKT64OCTETS)))));
            } else if (oid >= OID_CUSTOM_TXPKT64OCTETS && oid <= OID_CUSTOM_TXPKT64OCTETS + 5) {
                u32(fixed(counterValue(static_cast<Counter>(TxBucket0 + (oid - OID_CUSTOM_TXPKT64OCTETS)))));
            } else if ((oid & 0xFFFFFF00) == 0xFF1F3D00) {
                u32(fixed(0));  // other vendor counters the driver knows: nothing counted
            } else {
                return NDIS_STATUS_INVALID_OID;
            }
    }
    (void)privateRequest;
    const auto size = static_cast<std::uint32_t>(value.size());
    if (minLength == 0) minLength = size;
    if (r.bufferLength < minLength) {
        r.bytesNeeded = size;
        return NDIS_STATUS_BUFFER_TOO_SHORT;
    }
    const std::uint32_t n = r.bufferLength < size ? r.bufferLength : size;
    std::memcpy(buf, value.data(), n);
    r.bytesDone = n;
    return NDIS_STATUS_SUCCESS;
}

}  // namespace qora::pkt
