/*
 * A thin typed front for the cable-diagnostics libraries: each method names one exported entry
 * point and forwards its arguments through `CableLibraries::call`, returning that call's
 * `CallResult`. The two adapter calls go to the `Smi` library and every other call goes to the
 * `VeriPhy` library. Measured values come back through the reference and pointer arguments, which
 * are passed on as addresses. The object keeps only a reference to the libraries, so they must
 * outlive it.
 */
#pragma once
// The entry points of the cable-diagnostics libraries as the analysis pages call them.

#include <array>
#include <cstdint>
#include <string>

#include "cable/CableLibraries.h"

namespace qora::cable {

// Point count handed to every loss-curve and loss-standard call, so each `db` and `mhz` buffer
// passed there must hold at least this many floats.
constexpr int kLossPoints = 250;

// Statuses of the measurement library's termination status beyond success: the adapter's PHY
// has no cable test, or the caller may not run it.
constexpr std::uint16_t kStatusNoCableTest = 7;
constexpr std::uint16_t kStatusCableTestDenied = 8;
// Termination codes: 1 short, 2 open, 3 impedance mismatch, 0 terminated; negative: the PHY
// gave no result for the pair.
constexpr std::int16_t kTermShort = 1, kTermOpen = 2, kTermMismatch = 3;

// Loss kinds as the measurement library numbers them.
enum LossKind : int { ReturnLossKind = 0, CableLossKind = 1, NextLossKind = 2 };

// The entry point names and argument layouts live only here, so a caller never spells a library
// symbol itself.
class VeriPhy {
public:
    // Only a reference is stored; the `CableLibraries` given must stay alive as long as this
    // object is used.
    explicit VeriPhy(const CableLibraries& libs) : m_libs(libs) {}

    CallResult openAdapter(const std::string& service) const {
        return m_libs.call(Library::Smi, "SmiOpenAdatper", service.c_str());
    }
    CallResult closeAdapter() const { return m_libs.call(Library::Smi, "SmiCloseAdapter"); }

    // The value is passed through unchanged when the caller gives none.
    CallResult init(int value = 8) const { return veri("VeriPHY_Init", value); }
    CallResult linkStatus(std::int16_t& out) const { return veri("VeriPHY_GetLinkStatus", 0, &out); }
    CallResult mdiStatus(std::int16_t& out) const { return veri("VeriPHY_GetMDIStatus", 0, &out); }
    CallResult freqOffset(std::int32_t& ppm) const { return veri("VeriPHY_GetFreqOffset", 0, &ppm); }
    CallResult snrByChannel(int channel, float& a, float& margin) const {
        return veri("VeriPHY_GetSNRByChannel", 0, channel, &a, &margin);
    }
    // The array's size, 4, is passed before its data, so the library fills exactly the four floats
    // of `a`.
    CallResult snrByPhy(std::array<float, 4>& a, std::int32_t& out) const {
        return veri("VeriPHY_GetSNRByPhy", 0, 4, a.data(), &out);
    }
    CallResult bitErrorRate(std::int32_t value, double& out) const {
        return veri("VeriPHY_GetBitErrorRate", 0, value, &out);
    }
    CallResult frameLossRate(double ber, std::int32_t bytesPerFrame, double& out) const {
        return veri("VeriPHY_GetFrameLossRate", 0, ber, bytesPerFrame, &out);
    }
    // Three results per channel: the maximum length as an integer, a float `c`, and the length in
    // metres.
    CallResult cableLengthByChannel(int channel, std::int32_t& maxMetres, float& c, float& metres) const {
        return veri("VeriPHY_GetCableLength1000BTByChannel", 0, channel, &maxMetres, &c, &metres);
    }
    // Unlike most calls, this one passes no leading 0; the count 4 comes first, then the array and
    // the output.
    CallResult cableLengthByIndex(std::array<float, 4>& c, float& metres) const {
        return veri("VeriPHY_GetCableLength1000BTByIndex", 4, c.data(), &metres);
    }
    CallResult cableLengthByPhy(std::int32_t& out) const { return veri("VeriPHY_GetCableLength1000BTByPhy", 0, &out); }
    // One delay-skew value per channel, written into the four shorts of `ns`.
    CallResult delaySkew(std::array<std::int16_t, 4>& ns) const {
        return veri("VeriPHY_GetDelaySkew", 0, 4, ns.data());
    }
    // Eight entries for each side, one per pin, written into `local` and `remote` together.
    CallResult wireMap(std::array<std::int16_t, 8>& local, std::array<std::int16_t, 8>& remote) const {
        return veri("VeriPHY_GetWireMap", 0, 8, local.data(), remote.data());
    }
    CallResult beginTermStatus() const { return veri("VeriPHY_BeginTermStatus", 0); }
    CallResult endTermStatus() const { return veri("VeriPHY_EndTermStatus", 0); }
    // Codes and distances come back side by side: `codes[i]` and `metres[i]` belong to the same
    // pair.
    CallResult termStatus(std::array<std::int16_t, 4>& codes, std::array<float, 4>& metres) const {
        return veri("VeriPHY_GetTermStatusByPhy", 0, 4, codes.data(), metres.data());
    }
    CallResult startLoss(int kind) const { return veri("VeriPHY_StartMeasureLossData", 0, kind); }
    CallResult endLoss(int kind) const { return veri("VeriPHY_EndMeasureLossData", 0, kind); }
    // Curve of a channel (cable and return loss) or a channel pair (next loss).
    CallResult lossCurve(int kind, int index, float* db, float* mhz) const {
        // Any `kind` that is neither cable nor return loss selects the next-loss entry, so an
        // out-of-range kind reads as next loss, not as an error.
        return veri(kind == CableLossKind    ? "VeriPHY_GetCableLossByChannel"
                    : kind == ReturnLossKind ? "VeriPHY_GetReturnLossByChannel"
                                             : "VeriPHY_GetNextLossByChannelPair",
                    0, index, kLossPoints, db, mhz);
    }
    // Same choice of entry by `kind` as `lossCurve`, but with no leading 0 and no index: the
    // standard curve is not tied to a channel.
    CallResult lossStandard(int kind, float* db, float* mhz) const {
        return veri(kind == CableLossKind    ? "VeriPHY_GetCableLossStandard"
                    : kind == ReturnLossKind ? "VeriPHY_GetReturnLossStandard"
                                             : "VeriPHY_GetNextLossStandard",
                    kLossPoints, db, mhz);
    }

private:
    // Arguments are taken by value; out-values only reach the caller because pointers to its
    // objects are among them.
    template <class... A>
    CallResult veri(const char* name, A... args) const {
        return m_libs.call(Library::VeriPhy, name, args...);
    }
    // A reference member, so a `VeriPhy` cannot be reassigned to other libraries after
    // construction.
    const CableLibraries& m_libs;
};

}  // namespace qora::cable
