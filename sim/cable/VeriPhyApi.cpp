// The measurement library of the cable-diagnostics stand-ins. It measures the cable of the
// adapter that SMIRW has open: link-quality values need the PHY, which the driver only lets
// us read in its query mode; limit lines need only the cable's category.
// Every entry point returns 0 on success, a small nonzero code otherwise.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "platform/ExportGuard.h"
#include "sim/cable/CableModel.h"
#include "sim/cable/Smirw.h"

namespace cm = qora::sim::cable;

// Makes each entry point an unmangled C symbol visible outside the shared library.
#define VERIPHY_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Failed: the measurement ended on an exception (logged under QORA_LOG=cable, never passed on).
enum Code : int {
    // Codes 1-5 come from argument checks, measure and call order; 7 and 8 only from
    // VeriPHY_BeginTermStatus.
    Ok = 0,
    BadArgument = 1,
    NoAdapter = 2,
    NoRegisterAccess = 3,
    LinkDown = 4,
    // Returned when a call comes outside the begin/end bracket it needs, or with a kind other than
    // the started one.
    OutOfOrder = 5,
    Failed = 6,
    NoCableTest = 7,      // the adapter's PHY has no cable test
    CableTestDenied = 8,  // the caller may not run the PHY's cable test
};

// Same category as SMIRW, so QORA_LOG=cable shows both libraries.
constexpr qora::LogCategory kLog{"cable"};

// Turns any exception in body into onError after logging it, keeping each export noexcept.
template <class R, class F>
R guarded(const char* entry, R onError, F&& body) noexcept {
    return qora::guardExport(kLog, entry, onError, std::forward<F>(body));
}

// Guards the measurement state below (one caller at a time, as with SMIRW).
std::mutex g_mutex;
// Set by VeriPHY_Init and never cleared; VeriPHY_StartMeasureLossData refuses to start without it.
bool g_initialised = false;
// True between a successful VeriPHY_BeginTermStatus and VeriPHY_EndTermStatus;
// VeriPHY_GetTermStatusByPhy needs it.
bool g_termination = false;
// The termination status the driver's own cable test gave, where the driver has one.
bool g_termFromDriver = false;
// Per pair A-D, filled only when the driver's cable test succeeded, and read only while
// g_termFromDriver is true.
std::int32_t g_termStates[4] = {};
float g_termMetres[4] = {};
int g_lossKind = -1;  // kind between StartMeasureLossData and EndMeasureLossData

// What the PHY of the open adapter reports about its link and its socket.
struct PhyView {
    // Bit 2 of PHY register 1.
    bool linkUp = false;
    // True only when the link is up and the resolved speed field reads 2.
    bool gigabit = false;
    cm::Attachment attachment;
};

// The open adapter's cable, read through the PHY: fails unless the driver grants register access.
int measure(cm::Cable& cable, PhyView* phy = nullptr) {
    // An empty name means SMIRW has no adapter open.
    const std::string service = SmiAdapterService();
    if (service.empty()) return NoAdapter;
    std::uint16_t status = 0, specific = 0, attach = 0;
    // Register 1 is always read, even without phy: a refused read is what tells that the driver is
    // not in its query mode.
    if (SmiReadPhyRegister(1, &status) != 0) return NoRegisterAccess;
    if (phy) {
        if (SmiReadPhyRegister(cm::kPhySpecificStatusRegister, &specific) != 0 ||
            SmiReadPhyRegister(cm::kPhyAttachmentRegister, &attach) != 0)
            return NoRegisterAccess;
        phy->linkUp = (status & 0x0004) != 0;
        // Speed is bits 15-14 of the specific status, e.g. 0x8000 shifts to 2 and counts as
        // gigabit, while 0x4000 gives 1 (100 Mbit/s).
        phy->gigabit = phy->linkUp && ((specific >> 14) & 3) == 2;
        phy->attachment.plugged = (attach & cm::kAttachPlugged) != 0;
        phy->attachment.partner = (attach & cm::kAttachPartner) != 0;
    }
    // The cable values come from the model for this adapter; the registers only decide whether
    // measuring is allowed and what the PHY sees.
    cable = cm::currentCable(service);
    return Ok;
}

// The gigabit measurements need the four pairs in use: a link that fell back to 100 Mbit/s
// has none to give.
int measureLinked(cm::Cable& cable) {
    // Fails with measure's code first, so an adapter without register access reports
    // NoRegisterAccess rather than LinkDown.
    PhyView phy;
    if (int rc = measure(cable, &phy)) return rc;
    return phy.gigabit ? Ok : LinkDown;
}

// Needs no register access, so limit lines work outside the driver's query mode; with no adapter
// open it falls back to Cat 5e.
cm::Category category() {
    const std::string service = SmiAdapterService();
    return service.empty() ? cm::Category::Cat5e : cm::currentCable(service).category;
}

// n may ask for fewer than the model's 250 points, never more; both output arrays must hold n
// values.
bool validPoints(int n, const float* a, const float* b) {
    return n > 0 && n <= cm::kPoints && a && b;
}

// Writes the first n frequency points and value(cable, index, f) at each; argument errors win over
// order errors, which win over measurement errors.
template <class F>
int curve(int kind, int index, int limit, int n, float* db, float* mhz, F value) {
    std::lock_guard lock(g_mutex);
    if (!validPoints(n, db, mhz) || index < 0 || index >= limit) return BadArgument;
    // kind must be the one opened by VeriPHY_StartMeasureLossData: 0 return loss, 1 insertion
    // loss, 2 near-end crosstalk, as the entry points below pass them.
    if (g_lossKind != kind) return OutOfOrder;
    cm::Cable cable;
    if (int rc = measure(cable)) return rc;
    for (int i = 0; i < n; ++i) {
        const double f = cm::pointFrequency(i);
        mhz[i] = static_cast<float>(f);
        db[i] = static_cast<float>(value(cable, index, f));
    }
    return Ok;
}

// Same checks and point layout as curve, but only the category is needed, so it works without
// register access.
template <class F>
int standard(int kind, int n, float* db, float* mhz, F limit) {
    std::lock_guard lock(g_mutex);
    if (!validPoints(n, db, mhz)) return BadArgument;
    if (g_lossKind != kind) return OutOfOrder;
    const cm::Category c = category();
    for (int i = 0; i < n; ++i) {
        const double f = cm::pointFrequency(i);
        mhz[i] = static_cast<float>(f);
        db[i] = static_cast<float>(limit(c, f));
    }
    return Ok;
}

}  // namespace

// The argument is ignored, as the leading int of every entry point below is.
VERIPHY_EXPORT int VeriPHY_Init(int) noexcept {
    return guarded("VeriPHY_Init", int{Failed}, [&]() -> int {
        std::lock_guard lock(g_mutex);
        g_initialised = true;
        return Ok;
    });
}

// Unlike the other link values this needs no gigabit link: a link at any speed, or none, is
// reported as 1 or 0.
VERIPHY_EXPORT int VeriPHY_GetLinkStatus(int, std::int16_t* out) noexcept {
    return guarded("VeriPHY_GetLinkStatus", int{Failed}, [&]() -> int {
        if (!out) return BadArgument;
        std::lock_guard lock(g_mutex);
        cm::Cable cable;
        PhyView phy;
        if (int rc = measure(cable, &phy)) return rc;
        *out = phy.linkUp ? 1 : 0;
        return Ok;
    });
}

// 1 when the model's cable is crossed over (MDI-X), 0 for MDI.
VERIPHY_EXPORT int VeriPHY_GetMDIStatus(int, std::int16_t* out) noexcept {
    return guarded("VeriPHY_GetMDIStatus", int{Failed}, [&]() -> int {
        if (!out) return BadArgument;
        std::lock_guard lock(g_mutex);
        cm::Cable cable;
        if (int rc = measureLinked(cable)) return rc;
        *out = cable.mdix ? 1 : 0;
        return Ok;
    });
}

// Stable per adapter service, so repeated calls give the same value.
VERIPHY_EXPORT int VeriPHY_GetFreqOffset(int, std::int32_t* out) noexcept {
    return guarded("VeriPHY_GetFreqOffset", int{Failed}, [&]() -> int {
        if (!out) return BadArgument;
        std::lock_guard lock(g_mutex);
        cm::Cable cable;
        if (int rc = measureLinked(cable)) return rc;
        *out = cm::frequencyOffsetPpm(SmiAdapterService());
        return Ok;
    });
}

// The SNR is the margin plus the required 23.5 dB, e.g. a margin of 4.0 dB gives 27.5 dB.
VERIPHY_EXPORT int VeriPHY_GetSNRByChannel(int, int channel, float* snr, float* margin) noexcept {
    return guarded("VeriPHY_GetSNRByChannel", int{Failed}, [&]() -> int {
        if (!snr || !margin || channel < 0 || channel >= cm::kChannels) return BadArgument;
        std::lock_guard lock(g_mutex);
        cm::Cable cable;
        if (int rc = measureLinked(cable)) return rc;
        const double m = cm::snrMarginDb(cable, channel);
        *margin = static_cast<float>(m);
        *snr = static_cast<float>(m + cm::kRequiredSnrDb);
        return Ok;
    });
}

// Pure arithmetic on the caller's values, so it takes no lock and needs no adapter; e.g. {27.5,
// 25.14} gives 2514 centi-dB.
VERIPHY_EXPORT int VeriPHY_GetSNRByPhy(int, int count, const float* snr, std::int32_t* out) noexcept {
    return guarded("VeriPHY_GetSNRByPhy", int{Failed}, [&]() -> int {
        if (!snr || !out || count <= 0 || count > cm::kChannels) return BadArgument;
        float worst = snr[0];
        for (int i = 1; i < count; ++i) worst = std::min(worst, snr[i]);
        *out = static_cast<std::int32_t>(std::lround(worst * 100.0));  // centi-dB
        return Ok;
    });
}

// Takes the worst SNR in centi-dB as VeriPHY_GetSNRByPhy gives it, e.g. 2350 becomes 23.5 dB.
VERIPHY_EXPORT int VeriPHY_GetBitErrorRate(int, std::int32_t worstSnrCentiDb, double* out) noexcept {
    return guarded("VeriPHY_GetBitErrorRate", int{Failed}, [&]() -> int {
        if (!out) return BadArgument;
        *out = cm::bitErrorRate(worstSnrCentiDb / 100.0);
        return Ok;
    });
}

// The range check is written so a NaN error rate fails it too, since every comparison with NaN is
// false.
VERIPHY_EXPORT int VeriPHY_GetFrameLossRate(int, double bitErrorRate, std::int32_t bytesPerFrame,
                                            double* out) noexcept {
    return guarded("VeriPHY_GetFrameLossRate", int{Failed}, [&]() -> int {
        if (!out || bytesPerFrame < 0 || !(bitErrorRate >= 0 && bitErrorRate <= 1)) return BadArgument;
        *out = cm::frameLossRate(bitErrorRate, static_cast<std::uint32_t>(bytesPerFrame));
        return Ok;
    });
}

VERIPHY_EXPORT int VeriPHY_GetCableLength1000BTByChannel(int, int channel, std::int32_t* maxMetres, float* delayNs,
                                                         float* metres) noexcept {
    return guarded("VeriPHY_GetCableLength1000BTByChannel", int{Failed}, [&]() -> int {
        if (!maxMetres || !delayNs || !metres || channel < 0 || channel >= cm::kChannels) return BadArgument;
        std::lock_guard lock(g_mutex);
        cm::Cable cable;
        if (int rc = measureLinked(cable)) return rc;
        const double len = std::min(cm::measuredLength(cable, channel), static_cast<double>(*maxMetres));
        *metres = static_cast<float>(len);
        *delayNs = static_cast<float>(len * cm::kNsPerMetre);
        return Ok;
    });
}

// Averages the given delays and converts them back to metres, e.g. delays 241.7 and 246.5 ns
// average 244.1 ns, about 50.5 m.
VERIPHY_EXPORT int VeriPHY_GetCableLength1000BTByIndex(int count, const float* delaysNs, float* metres) noexcept {
    return guarded("VeriPHY_GetCableLength1000BTByIndex", int{Failed}, [&]() -> int {
        if (!delaysNs || !metres || count <= 0 || count > cm::kChannels) return BadArgument;
        double sum = 0;
        for (int i = 0; i < count; ++i) sum += delaysNs[i];
        *metres = static_cast<float>(sum / count / cm::kNsPerMetre);
        return Ok;
    });
}

// Reports the number of channels measured, always four once a gigabit link is confirmed.
VERIPHY_EXPORT int VeriPHY_GetCableLength1000BTByPhy(int, std::int32_t* out) noexcept {
    return guarded("VeriPHY_GetCableLength1000BTByPhy", int{Failed}, [&]() -> int {
        if (!out) return BadArgument;
        std::lock_guard lock(g_mutex);
        cm::Cable cable;
        if (int rc = measureLinked(cable)) return rc;
        *out = cm::kChannels;
        return Ok;
    });
}

// Skews are rounded to whole nanoseconds, e.g. 3.6 ns reports 4.
VERIPHY_EXPORT int VeriPHY_GetDelaySkew(int, int count, std::int16_t* out) noexcept {
    return guarded("VeriPHY_GetDelaySkew", int{Failed}, [&]() -> int {
        if (!out || count <= 0 || count > cm::kChannels) return BadArgument;
        std::lock_guard lock(g_mutex);
        cm::Cable cable;
        if (int rc = measureLinked(cable)) return rc;
        for (int i = 0; i < count; ++i) out[i] = static_cast<std::int16_t>(std::lround(cm::delaySkewNs(cable, i)));
        return Ok;
    });
}

// count is in conductors (up to 8), not pairs; needs register access but no link.
VERIPHY_EXPORT int VeriPHY_GetWireMap(int, int count, std::int16_t* local, std::int16_t* remote) noexcept {
    return guarded("VeriPHY_GetWireMap", int{Failed}, [&]() -> int {
        if (!local || !remote || count <= 0 || count > 8) return BadArgument;
        std::lock_guard lock(g_mutex);
        cm::Cable cable;
        if (int rc = measure(cable)) return rc;
        std::array<std::int16_t, 8> l{}, r{};
        cm::wireMap(cable, l, r);
        std::copy_n(l.begin(), count, local);
        std::copy_n(r.begin(), count, remote);
        return Ok;
    });
}

// Asks the driver's own cable test first and keeps its answer for VeriPHY_GetTermStatusByPhy.
VERIPHY_EXPORT int VeriPHY_BeginTermStatus(int) noexcept {
    return guarded("VeriPHY_BeginTermStatus", int{Failed}, [&]() -> int {
        std::lock_guard lock(g_mutex);
        // A driver with a cable test of its own (a host interface's PHY) answers for the
        // pairs; one without the request leaves them to the measurement through the PHY.
        switch (SmiCableTest(g_termStates, g_termMetres)) {
            case 0:
                g_termFromDriver = true;
                g_termination = true;
                return Ok;
            // The driver has no such request: fall through to the model read through the PHY.
            case SmiNoCableTestRequest:
                break;
            case SmiCableTestNotSupported:
                return NoCableTest;
            case SmiCableTestDenied:
                return CableTestDenied;
            default:
                return Failed;
        }
        // Cleared so a later session never reuses an earlier driver answer.
        g_termFromDriver = false;
        cm::Cable cable;
        // Only checks register access here; the pairs are measured again at each
        // VeriPHY_GetTermStatusByPhy.
        if (int rc = measure(cable)) return rc;
        g_termination = true;
        return Ok;
    });
}

// Ending without a begun session is OutOfOrder, so a double end is reported.
VERIPHY_EXPORT int VeriPHY_EndTermStatus(int) noexcept {
    return guarded("VeriPHY_EndTermStatus", int{Failed}, [&]() -> int {
        std::lock_guard lock(g_mutex);
        if (!g_termination) return OutOfOrder;
        g_termination = false;
        return Ok;
    });
}

// Uses the driver's stored answer when there was one, otherwise the model with what the PHY
// reports at the socket, so an unplugged cable or missing partner shows as opens.
VERIPHY_EXPORT int VeriPHY_GetTermStatusByPhy(int, int count, std::int16_t* codes, float* metres) noexcept {
    return guarded("VeriPHY_GetTermStatusByPhy", int{Failed}, [&]() -> int {
        if (!codes || !metres || count <= 0 || count > cm::kChannels) return BadArgument;
        std::lock_guard lock(g_mutex);
        if (!g_termination) return OutOfOrder;
        if (g_termFromDriver) {
            for (int i = 0; i < count; ++i) {
                codes[i] = static_cast<std::int16_t>(g_termStates[i]);
                metres[i] = g_termMetres[i];
            }
            return Ok;
        }
        cm::Cable cable;
        PhyView phy;
        if (int rc = measure(cable, &phy)) return rc;
        for (int i = 0; i < count; ++i) cm::termination(cable, phy.attachment, i, codes[i], metres[i]);
        return Ok;
    });
}

// Only one loss kind can be open at a time; starting another replaces it without an end.
VERIPHY_EXPORT int VeriPHY_StartMeasureLossData(int, int kind) noexcept {
    return guarded("VeriPHY_StartMeasureLossData", int{Failed}, [&]() -> int {
        if (kind < 0 || kind > 2) return BadArgument;
        std::lock_guard lock(g_mutex);
        if (!g_initialised) return OutOfOrder;
        g_lossKind = kind;
        return Ok;
    });
}

// kind must match the started one; afterwards every curve and limit call returns OutOfOrder until
// the next start.
VERIPHY_EXPORT int VeriPHY_EndMeasureLossData(int, int kind) noexcept {
    return guarded("VeriPHY_EndMeasureLossData", int{Failed}, [&]() -> int {
        std::lock_guard lock(g_mutex);
        if (g_lossKind != kind) return OutOfOrder;
        g_lossKind = -1;
        return Ok;
    });
}

// Kind 1: insertion loss per channel 0-3.
VERIPHY_EXPORT int VeriPHY_GetCableLossByChannel(int, int channel, int n, float* db, float* mhz) noexcept {
    return guarded("VeriPHY_GetCableLossByChannel", int{Failed},
                   [&]() -> int { return curve(1, channel, cm::kChannels, n, db, mhz, cm::insertionLoss); });
}

// Kind 0: return loss per channel 0-3.
VERIPHY_EXPORT int VeriPHY_GetReturnLossByChannel(int, int channel, int n, float* db, float* mhz) noexcept {
    return guarded("VeriPHY_GetReturnLossByChannel", int{Failed},
                   [&]() -> int { return curve(0, channel, cm::kChannels, n, db, mhz, cm::returnLoss); });
}

// Kind 2: crosstalk per pair index 0-5 (AB to CD).
VERIPHY_EXPORT int VeriPHY_GetNextLossByChannelPair(int, int pair, int n, float* db, float* mhz) noexcept {
    return guarded("VeriPHY_GetNextLossByChannelPair", int{Failed},
                   [&]() -> int { return curve(2, pair, cm::kNextPairs, n, db, mhz, cm::nextLoss); });
}

// Kind 1 limit line for the cable's category.
VERIPHY_EXPORT int VeriPHY_GetCableLossStandard(int n, float* db, float* mhz) noexcept {
    return guarded("VeriPHY_GetCableLossStandard", int{Failed},
                   [&]() -> int { return standard(1, n, db, mhz, cm::insertionLossLimit); });
}

VERIPHY_EXPORT int VeriPHY_GetReturnLossStandard(int n, float* db, float* mhz) noexcept {
    return guarded("VeriPHY_GetReturnLossStandard", int{Failed},
                   [&]() -> int { return standard(0, n, db, mhz, cm::returnLossLimit); });
}

VERIPHY_EXPORT int VeriPHY_GetNextLossStandard(int n, float* db, float* mhz) noexcept {
    return guarded("VeriPHY_GetNextLossStandard", int{Failed},
                   [&]() -> int { return standard(2, n, db, mhz, cm::nextLossLimit); });
}
