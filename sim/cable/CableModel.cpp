/*
 * Models a four-pair network cable and the measurements a cable tester reads from it. A cable
 * starts as a healthy Cat5e of 50 m. The profile's "hardware.cable" is laid over it, then an
 * override file per service in the runtime folder. applySimKey edits the current cable through
 * applyCableKey and either saves the result as that override or deletes the override on reset. The
 * loss, limit, SNR, error-rate, termination and wire-map functions derive their readings from the
 * pairs' lengths, skews and statuses, indexed by channel 0-3.
 */
#include "sim/cable/CableModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <sstream>

#include "platform/JsonDepth.h"
#include "platform/Platform.h"
#include "platform/PrivateFiles.h"
#include "platform/Types.h"
#include "sim/Machine.h"

namespace qora::sim::cable {

namespace {

using json = nlohmann::json;

// Pairs are twisted at different rates, so their conductors differ in length.
constexpr std::array<double, kChannels> kTwistFactor = {1.000, 1.006, 0.996, 1.010};

double twopi() {
    return 2.0 * std::numbers::pi;
}

// Only text that stod consumes completely and that is finite counts, so "12m", "inf" and "nan"
// fail. stod's invalid or out-of-range exceptions become false.
bool parseNumber(const std::string& text, double& out) {
    if (text.empty()) return false;
    try {
        std::size_t pos = 0;
        out = std::stod(text, &pos);
        return pos == text.size() && std::isfinite(out);
    } catch (...) {
        return false;
    }
}

// "pair2" -> 1; -1 when the key is not prefix + a pair number 1-4.
int pairIndexOf(const std::string& key, const std::string& prefix) {
    // The key must be the prefix plus exactly one character, so "pair" and "pair12" give -1.
    if (key.size() != prefix.size() + 1 || key.compare(0, prefix.size(), prefix) != 0) return -1;
    const char d = key.back();
    return (d >= '1' && d <= '4') ? d - '1' : -1;
}

// Frees a channel from a crossing. Its partner goes back to Normal only while it still points back
// here. The caller sets this channel's own status.
void uncross(Cable& c, int channel) {
    Pair& p = c.pairs[channel];
    if (p.status == PairStatus::Crossed && p.crossedWith >= 0) {
        Pair& other = c.pairs[p.crossedWith];
        if (other.crossedWith == channel) {
            other.status = PairStatus::Normal;
            other.crossedWith = -1;
        }
    }
    p.crossedWith = -1;
}

bool applyPairStatus(Cable& c, int channel, const std::string& value, std::string& error) {
    std::string v = toLower(value);
    auto at = v.find('@');
    std::string word = v.substr(0, at);
    std::string arg = at == std::string::npos ? std::string() : v.substr(at + 1);
    if (word.rfind("crossed", 0) == 0 && word.size() > 7 && arg.empty()) {
        arg = word.substr(7);
        word = "crossed";
    }
    Pair& p = c.pairs[channel];
    if (word == "normal" && arg.empty()) {
        uncross(c, channel);
        p.status = PairStatus::Normal;
        return true;
    }
    if (word == "crossed") {
        // The argument goes through pairIndexOf, so only a single digit 1-4 passes: "3" becomes
        // channel 2.
        const int other = pairIndexOf("pair" + arg, "pair");
        if (other < 0 || other == channel) {
            error = "crossed needs the other pair's number 1-4, e.g. crossed3";
            return false;
        }
        // Both pairs first leave any earlier crossing, so a third pair crossed with either of them
        // is set back to Normal rather than left pointing at it.
        uncross(c, channel);
        uncross(c, other);
        p.status = c.pairs[other].status = PairStatus::Crossed;
        p.crossedWith = other;
        c.pairs[other].crossedWith = channel;
        return true;
    }
    PairStatus status;
    if (word == "open")
        status = PairStatus::Open;
    else if (word == "short")
        status = PairStatus::Short;
    else if (word == "mismatch")
        status = PairStatus::Mismatch;
    else {
        error = "pair status must be normal, open@M, short@M, mismatch@M or crossedN, not '" + value + "'";
        return false;
    }
    double d = 0;
    // The fault distance must lie in (0, length]. The message shows the length truncated to whole
    // metres.
    if (!parseNumber(arg, d) || d <= 0 || d > p.length) {
        error = "the fault distance must be a number of metres within the pair's length (" +
                std::to_string(static_cast<int>(p.length)) + " m)";
        return false;
    }
    uncross(c, channel);
    p.status = status;
    p.faultAt = d;
    return true;
}

// currentCable and saveCableOverride call this inside a try, so an exception from platform()
// becomes the profile cable or an error text.
std::string overridePath(const std::string& service) {
    return cableOverrideFile(platform().runtimeDir(), service);
}

// Reads an override file on top of c; a missing or unreadable file leaves c as it is.
void applyOverrideFile(const std::string& path, Cable& c) {
    if (path.empty()) return;
    std::ifstream in(path);
    if (!in) return;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (jsonTooDeepAt(text) != std::string::npos) return;  // not one we wrote: read as unreadable
    // Parsing without exceptions yields a discarded value on bad text. cableFromJson commits only
    // on success, so a bad file leaves c as it was.
    json j = json::parse(text, nullptr, false);
    std::string ignored;
    if (!j.is_discarded()) cableFromJson(j, c, ignored);
}

// Loss per 100 m in dB at frequency f, which is in pointFrequency's units. Cat5 and Cat5e take the
// default branch.
double per100(Category c, double f) {
    const double s = std::sqrt(f);
    switch (c) {
        case Category::Cat6:
            return 1.808 * s + 0.017 * f + 0.2 / s;
        case Category::Cat6a:
            return 1.82 * s + 0.0091 * f + 0.25 / s;
        default:
            return 1.967 * s + 0.023 * f + 0.05 / s;
    }
}

// insertionLoss counts this twice, once for each end.
double connectorLoss(Category c, double f) {
    return (c == Category::Cat5 || c == Category::Cat5e ? 0.04 : 0.02) * std::sqrt(f);
}

// The loss scales linearly with length: 25 m gives a quarter of per100.
double cableLoss(Category c, double metres, double f) {
    return per100(c, f) * metres / 100.0;
}

}  // namespace

// Each pair is the given length times its twist factor, so 50 m gives 50, 50.3, 49.8 and 50.5 m.
Cable healthyCable(Category category, double length) {
    Cable c;
    c.category = category;
    for (int i = 0; i < kChannels; ++i) c.pairs[i].length = length * kTwistFactor[i];
    return c;
}

std::string categoryName(Category c) {
    switch (c) {
        case Category::Cat5:
            return "cat5";
        case Category::Cat5e:
            return "cat5e";
        case Category::Cat6:
            return "cat6";
        case Category::Cat6a:
            return "cat6a";
    }
    // Reached only for a value outside the four enumerators.
    return "cat5e";
}

// The match ignores case, so "CAT6A" parses.
bool parseCategory(const std::string& text, Category& out) {
    for (Category c : {Category::Cat5, Category::Cat5e, Category::Cat6, Category::Cat6a})
        if (iequals(text, categoryName(c))) {
            out = c;
            return true;
        }
    return false;
}

std::string statusName(PairStatus s) {
    switch (s) {
        case PairStatus::Normal:
            return "normal";
        case PairStatus::Open:
            return "open";
        case PairStatus::Short:
            return "short";
        case PairStatus::Crossed:
            return "crossed";
        case PairStatus::Mismatch:
            return "mismatch";
    }
    return "normal";
}

bool isCableKey(const std::string& key) {
    return key == "cable" || key == "mdi" || pairIndexOf(key, "pair") >= 0 || pairIndexOf(key, "length") >= 0 ||
           pairIndexOf(key, "skew") >= 0;
}

// Works on a copy, so cable changes only when the whole value is accepted. reset is reported to
// the caller rather than applied here.
bool applyCableKey(Cable& cable, const std::string& key, const std::string& value, bool& reset, std::string& error) {
    Cable c = cable;
    if (key == "cable") {
        Category category = c.category;
        double length = c.pairs[0].length;
        bool mdix = c.mdix;
        std::stringstream items(value);
        std::string item;
        bool any = false;
        // Items apply left to right, so a later category, length or mdi item replaces an earlier
        // one.
        while (std::getline(items, item, ',')) {
            any = true;
            const std::string low = toLower(item);
            double n = 0;
            // This returns at once and leaves cable untouched, whatever other items the value
            // holds.
            if (low == "reset") {
                reset = true;
                return true;
            } else if (parseCategory(low, category) || low == "healthy") {
            } else if (low.rfind("length=", 0) == 0 && parseNumber(low.substr(7), n) && n >= 0.5 && n <= 300) {
                length = n;
            } else if (low == "mdi" || low == "mdix") {
                mdix = low == "mdix";
            } else {
                error =
                    "cable takes a category (cat5, cat5e, cat6, cat6a), length=METRES (0.5-300), mdi, mdix, "
                    "healthy or reset; not '" +
                    item + "'";
                return false;
            }
        }
        if (!any) {
            error = "cable needs a value such as cat5e,length=37";
            return false;
        }
        // "cat6,length=20,mdix" gives Cat6 pairs of 20, 20.12, 19.92 and 20.2 m, with mdix set.
        c = healthyCable(category, length);
        c.mdix = mdix;
    } else if (key == "mdi") {
        const std::string low = toLower(value);
        if (low != "mdi" && low != "mdix") {
            error = "mdi must be mdi or mdix";
            return false;
        }
        c.mdix = low == "mdix";
    } else if (int p = pairIndexOf(key, "pair"); p >= 0) {
        if (!applyPairStatus(c, p, value, error)) return false;
    } else if (int l = pairIndexOf(key, "length"); l >= 0) {
        double n = 0;
        if (!parseNumber(value, n) || n < 0.5 || n > 300) {
            error = key + " must be a length in metres from 0.5 to 300";
            return false;
        }
        c.pairs[l].length = n;
        // Keeps an existing fault point within the shortened pair.
        if (c.pairs[l].faultAt > n) c.pairs[l].faultAt = n;
    } else if (int s = pairIndexOf(key, "skew"); s >= 0) {
        double n = 0;
        if (!parseNumber(value, n) || n < 0 || n > 1000) {
            error = key + " must be a delay in ns from 0 to 1000";
            return false;
        }
        c.pairs[s].skewNs = n;
    } else {
        error = "unknown cable key '" + key + "'";
        return false;
    }
    cable = c;
    return true;
}

// Layers apply in order: category and length rebuild a healthy cable, the "pairs" array then sets
// pairs by position, and flat keys apply last. Any library type error is caught below and reported
// as malformed.
bool cableFromJson(const json& j, Cable& cable, std::string& error) {
    if (!j.is_object()) {
        error = "a cable is a JSON object";
        return false;
    }
    Cable c = cable;
    try {
        Category category = c.category;
        // get<std::string> throws for a non-string category, which the catch below reports.
        if (j.contains("category") && !parseCategory(j["category"].get<std::string>(), category)) {
            error = "unknown cable category";
            return false;
        }
        if (j.contains("category") || j.contains("length")) {
            // A missing length keeps pair 0's length, whose twist factor is 1.
            const double length = j.value("length", c.pairs[0].length);
            // Written negated so that a NaN length also fails.
            if (!(length >= 0.5 && length <= 300)) {
                error = "cable length must be 0.5-300 m";
                return false;
            }
            c = healthyCable(category, length);
        }
        if (j.contains("mdi")) c.mdix = iequals(j["mdi"].get<std::string>(), "mdix");
        if (auto pairs = j.find("pairs"); pairs != j.end() && pairs->is_array()) {
            // Entries beyond the fourth are ignored; fewer entries leave the remaining pairs as
            // they are.
            for (std::size_t i = 0; i < pairs->size() && i < kChannels; ++i) {
                const json& p = (*pairs)[i];
                if (p.contains("length")) c.pairs[i].length = p["length"].get<double>();
                if (p.contains("skew")) c.pairs[i].skewNs = p["skew"].get<double>();
                if (p.contains("status")) {
                    std::string status = p["status"].get<std::string>();
                    if (p.contains("faultAt")) status += "@" + std::to_string(p["faultAt"].get<double>());
                    if (p.contains("crossedWith")) status += std::to_string(p["crossedWith"].get<int>());
                    if (!applyPairStatus(c, static_cast<int>(i), status, error)) return false;
                }
            }
        }
        // The remaining flat keys, such as "pair2" or "skew1", take strings as they are and other
        // values as dumped text, so 20 becomes "20". A reset asked for here is ignored.
        for (auto& [k, v] : j.items()) {
            if (k == "category" || k == "length" || k == "mdi" || k == "pairs" || !isCableKey(k)) continue;
            bool reset = false;
            if (!applyCableKey(c, k, v.is_string() ? v.get<std::string>() : v.dump(), reset, error)) return false;
        }
    } catch (const std::exception& e) {
        error = std::string("malformed cable description: ") + e.what();
        return false;
    }
    cable = c;
    return true;
}

// faultAt is written only for statuses that have one, and crossedWith is written 1-based, which is
// the form cableFromJson reads back.
json cableToJson(const Cable& cable) {
    json pairs = json::array();
    for (const Pair& p : cable.pairs) {
        json e = {{"length", p.length}, {"status", statusName(p.status)}, {"skew", p.skewNs}};
        if (p.status == PairStatus::Open || p.status == PairStatus::Short || p.status == PairStatus::Mismatch)
            e["faultAt"] = p.faultAt;
        if (p.status == PairStatus::Crossed) e["crossedWith"] = p.crossedWith + 1;
        pairs.push_back(e);
    }
    return {{"category", categoryName(cable.category)}, {"mdi", cable.mdix ? "mdix" : "mdi"}, {"pairs", pairs}};
}

std::string cableOverrideFile(const std::string& runtimeDir, const std::string& service) {
    std::string name;
    // Characters other than letters, digits, '-' and '_' become '_', so "E1000 #2" gives
    // "cable-E1000__2.json".
    for (char ch : service) name += (std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_') ? ch : '_';
    return runtimeDir + "/cable-" + name + ".json";
}

// Starts from the built-in healthy cable; the override file, when readable, goes on top of the
// profile's cable.
Cable cableOf(const json& hardware, const std::string& overrideFile) {
    Cable c = healthyCable(Category::Cat5e, 50.0);
    if (hardware.is_object() && hardware.contains("cable")) {
        std::string ignored;
        cableFromJson(hardware["cable"], c, ignored);  // a malformed profile cable stays healthy
    }
    applyOverrideFile(overrideFile, c);
    return c;
}

// Finds the first adapter whose service matches case-insensitively. With no current machine, no
// adapters or no match, the result is the healthy Cat5e of 50 m.
Cable profileCable(const std::string& service) {
    Cable c = healthyCable(Category::Cat5e, 50.0);
    Machine* m = Machine::current();
    if (!m) return c;
    const json& profile = m->context().profile;
    auto adapters = profile.find("adapters");
    if (adapters == profile.end() || !adapters->is_array()) return c;
    for (const json& a : *adapters) {
        if (!a.is_object() || !a.contains("service") || !a["service"].is_string()) continue;
        if (!iequals(a["service"].get<std::string>(), service)) continue;
        const json* hw = a.contains("hardware") ? &a["hardware"] : nullptr;
        if (hw && hw->is_object() && hw->contains("cable")) {
            std::string ignored;
            cableFromJson((*hw)["cable"], c, ignored);  // a malformed profile cable stays healthy
        }
        // Stops at the first match even when that adapter has no cable.
        break;
    }
    return c;
}

Cable currentCable(const std::string& service) {
    Cable c = profileCable(service);
    try {
        applyOverrideFile(overridePath(service), c);
    } catch (const std::exception&) {
        // No machine: the profile's cable.
    }
    return c;
}

bool saveCableOverride(const std::string& service, const Cable& cable, std::string& error) {
    try {
        const std::string path = overridePath(service);
        // Readers see the old or the new cable, never half.
        if (!preparePrivateFolder(std::filesystem::path(path).parent_path().string(), &error) ||
            !writeFileAtomically(path, cableToJson(cable).dump(2) + "\n", &error)) {
            error = "cannot write " + path + ": " + error;
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

// A missing file leaves ec clear, so clearing with no override present succeeds.
bool clearCableOverride(const std::string& service) {
    std::error_code ec;
    std::filesystem::remove(overridePath(service), ec);
    return !ec;
}

// kPoints points evenly spaced from 1 to 65: index 0 gives 1, and the last index gives 65.
double pointFrequency(int index) {
    return 1.0 + 64.0 * index / (kPoints - 1);
}

double insertionLossLimit(Category c, double f) {
    const double s = std::sqrt(f);
    switch (c) {
        case Category::Cat6:
            return 1.05 * (1.82 * s + 0.0169 * f + 0.25 / s) + 4 * 0.02 * s;
        case Category::Cat6a:
            return 1.05 * (1.82 * s + 0.0091 * f + 0.25 / s) + 4 * 0.02 * s;
        default:
            return 1.05 * (1.9108 * s + 0.0222 * f + 0.2 / s) + 4 * 0.04 * s;
    }
}

// The limit is returned negative. Cat5e at f = 50 gives 30 - 10 * 1.699 = 13.01, returned as
// -13.01; below 20 it is a flat 17.
double returnLossLimit(Category c, double f) {
    double magnitude;
    switch (c) {
        case Category::Cat5:
            magnitude = f < 20 ? 15.0 : 25.0 - 7.0 * std::log10(f);
            break;
        case Category::Cat5e:
            magnitude = f < 20 ? 17.0 : 30.0 - 10.0 * std::log10(f);
            break;
        default:
            magnitude = f < 10 ? 19.0 : f < 40 ? 24.0 - 5.0 * std::log10(f) : 32.0 - 10.0 * std::log10(f);
            break;
    }
    return -magnitude;
}

double nextLossLimit(Category c, double f) {
    double cableNext = 35.3, hardwareNext = 43.0;
    if (c == Category::Cat5) cableNext = 32.3, hardwareNext = 40.0;
    if (c == Category::Cat6 || c == Category::Cat6a) cableNext = 44.3, hardwareNext = 54.0;
    const double lf = std::log10(f / 100.0);
    const double cab = cableNext - 15.0 * lf, hw = hardwareNext - 20.0 * lf;
    const double channel = -20.0 * std::log10(std::pow(10.0, -cab / 20.0) + 2.0 * std::pow(10.0, -hw / 20.0));
    return -std::min(65.0, channel);
}

// The ripple varies by channel and frequency. Open and short pairs add 40 dB. A normal result is
// never below 0.
double insertionLoss(const Cable& cable, int ch, double f) {
    const Pair& p = cable.pairs[ch];
    const double ripple = 0.05 * std::sin(twopi() * f * 0.31 + ch);
    const double nominal = cableLoss(cable.category, p.length, f) + 2 * connectorLoss(cable.category, f) + ripple;
    switch (p.status) {
        case PairStatus::Open:
        case PairStatus::Short:
            return nominal + 40.0;  // nothing reaches the far end
        case PairStatus::Mismatch:
            return nominal + 0.6;  // mismatch loss
        default:
            return std::max(0.0, nominal);
    }
}

// tauUs is the pair's round-trip delay in microseconds. A normal pair reads 5.5 dB plus the ripple
// beyond the category's limit.
double returnLoss(const Cable& cable, int ch, double f) {
    const Pair& p = cable.pairs[ch];
    // Echoes of the cable's own structure come back with a period set by its length.
    const double tauUs = 2.0 * p.length * kNsPerMetre / 1000.0;
    const double ripple = 2.5 * std::cos(twopi() * f * tauUs + 1.3 * ch) + 0.4 * std::sin(7.3 * f + ch);
    switch (p.status) {
        case PairStatus::Open:
        case PairStatus::Short:  // the whole signal comes back, less the loss there and back
            return -(2.0 * cableLoss(cable.category, p.faultAt, f) + 0.3 + 0.2 * std::cos(twopi() * f * tauUs));
        case PairStatus::Mismatch: {  // 100 against 150 ohm reflects a fifth of the signal (14 dB)
            const double faultTauUs = 2.0 * p.faultAt * kNsPerMetre / 1000.0;
            return -(14.0 + 2.0 * cableLoss(cable.category, p.faultAt, f) + 1.5 * std::cos(twopi() * f * faultTauUs));
        }
        default:
            return returnLossLimit(cable.category, f) - (5.5 + ripple);
    }
}

// The six pairings of four channels. An index outside 0 to kNextPairs - 1 is clamped to the first
// or last pairing.
std::array<int, 2> nextPairChannels(int pairIndex) {
    static constexpr std::array<std::array<int, 2>, kNextPairs> pairs = {
        {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}};
    return pairs[std::clamp(pairIndex, 0, kNextPairs - 1)];
}

double nextLoss(const Cable& cable, int pairIndex, double f) {
    const auto [a, b] = nextPairChannels(pairIndex);
    const Pair& pa = cable.pairs[a];
    // Only the crossing as recorded on channel a is checked.
    if (pa.status == PairStatus::Crossed && pa.crossedWith == b) {
        // A split pair couples the two pairs' signals directly.
        return -(8.0 + 4.0 * std::log10(f) + 1.5 * std::cos(twopi() * f * 0.12));
    }
    const double ripple = 4.0 * (0.5 + 0.5 * std::cos(twopi() * f * (0.05 + 0.013 * pairIndex) + pairIndex)) +
                          0.5 * std::sin(3.1 * f + 2.0 * pairIndex);
    // Normal coupling sits 6 dB plus a ripple of 0 to 4.5 dB beyond the limit.
    return nextLossLimit(cable.category, f) - (6.0 + ripple);
}

bool pairBroken(const Cable& cable, int ch) {
    const PairStatus s = cable.pairs[ch].status;
    return s == PairStatus::Open || s == PairStatus::Short;
}

// Channels 0 and 1 carry any link, and 2 and 3 are needed only for 1000. Crossed or mismatched
// pairs do not lower the figure.
int linkCapabilityMbps(const Cable& cable) {
    if (pairBroken(cable, 0) || pairBroken(cable, 1)) return 0;
    if (pairBroken(cable, 2) || pairBroken(cable, 3)) return 100;
    return 1000;
}

// Skew is measured against the fastest pair, which therefore reads 0. The pair's delay is its
// length times kNsPerMetre plus its added skewNs.
double delaySkewNs(const Cable& cable, int ch) {
    auto delay = [&](int i) { return cable.pairs[i].length * kNsPerMetre + cable.pairs[i].skewNs; };
    double fastest = delay(0);
    for (int i = 1; i < kChannels; ++i) fastest = std::min(fastest, delay(i));
    return delay(ch) - fastest;
}

// Cat5e, 50 m, channel 0: 9.0 - 3.75 + 0.3 = 5.55 dB. A mismatch costs a further 5 dB and a
// crossing 7 dB.
double snrMarginDb(const Cable& cable, int ch) {
    static constexpr std::array<double, kChannels> offset = {0.3, -0.2, 0.1, -0.35};
    double base = 9.0;
    switch (cable.category) {
        case Category::Cat5:
            base = 7.5;
            break;
        case Category::Cat6:
            base = 11.5;
            break;
        case Category::Cat6a:
            base = 12.5;
            break;
        default:
            break;
    }
    const Pair& p = cable.pairs[ch];
    double m = base - 0.075 * p.length + offset[ch];
    if (p.status == PairStatus::Mismatch) m -= 5.0;
    if (p.status == PairStatus::Crossed) m -= 7.0;
    return m;
}

// At exactly kRequiredSnrDb the rate is 1e-10. Each dB below that multiplies it by 10^1.25, about
// 17.8. The result is kept within 1e-300 to 0.5.
double bitErrorRate(double worstSnrDb) {
    return std::clamp(1e-10 * std::pow(10.0, -(worstSnrDb - kRequiredSnrDb) * 1.25), 1e-300, 0.5);
}

double frameLossRate(double ber, std::uint32_t bytesPerFrame) {
    if (!(ber > 0)) return 0.0;
    if (ber >= 1) return 1.0;
    // 1 - (1 - ber)^bits, the chance that any bit of the frame is wrong, is computed with expm1
    // and log1p so a tiny ber keeps its precision. ber 1e-10 with 1000 bytes gives about 8e-7.
    return -std::expm1(8.0 * bytesPerFrame * std::log1p(-ber));
}

// A fixed error of at most 0.15 m, the same at every call for the same pair.
double measuredLength(const Cable& cable, int ch) {
    const double len = cable.pairs[ch].length;
    return len + 0.15 * std::sin(1.7 * ch + len);
}

// The codes are 0 for terminated, 1 for short, 2 for open and 3 for mismatch. Faults report their
// faultAt distance; an unplugged socket reads open at 0.1 m for channel 0, up to 0.25 m for
// channel 3.
void termination(const Cable& cable, const Attachment& at, int ch, std::int16_t& code, float& metres) {
    const Pair& p = cable.pairs[ch];
    if (!at.plugged) {
        // The pulse comes back from the open socket, a few centimetres in.
        code = 2;
        metres = static_cast<float>(0.1 + 0.05 * ch);
        return;
    }
    switch (p.status) {
        case PairStatus::Short:
            code = 1;
            metres = static_cast<float>(p.faultAt);
            break;
        case PairStatus::Open:
            code = 2;
            metres = static_cast<float>(p.faultAt);
            break;
        case PairStatus::Mismatch:
            code = 3;
            metres = static_cast<float>(p.faultAt);
            break;
        default:
            // Without a partner's PHY nothing terminates the far end: open there.
            code = at.partner ? 0 : 2;
            metres = static_cast<float>(measuredLength(cable, ch));
            break;
    }
}

// Channels own pins 1-2, 3-6, 4-5 and 7-8 in that order. An open or short pair maps its far end to
// 0, and a crossed pair lands on its partner's pins.
void wireMap(const Cable& cable, std::array<std::int16_t, 8>& local, std::array<std::int16_t, 8>& remote) {
    static constexpr std::array<std::int16_t, 8> pins = {1, 2, 3, 6, 4, 5, 7, 8};
    local = pins;
    for (int ch = 0; ch < kChannels; ++ch) {
        const Pair& p = cable.pairs[ch];
        for (int k = 0; k < 2; ++k) {
            std::int16_t far = pins[2 * ch + k];
            if (p.status == PairStatus::Open || p.status == PairStatus::Short) far = 0;
            if (p.status == PairStatus::Crossed && p.crossedWith >= 0) far = pins[2 * p.crossedWith + k];
            remote[2 * ch + k] = far;
        }
    }
}

// Hashes the upper-cased service name, so case does not change the result. h % 51 - 25 gives a
// fixed offset from -25 to 25 ppm.
std::int32_t frequencyOffsetPpm(const std::string& service) {
    std::uint32_t h = 2166136261u;
    for (char c : toUpper(service)) h = (h ^ static_cast<std::uint8_t>(c)) * 16777619u;
    return static_cast<std::int32_t>(h % 51) - 25;
}

}  // namespace qora::sim::cable

namespace qora::sim::cable {

// A non-cable key returns false with handled false and no error. Edits start from the current
// cable, which is the profile's cable with any override applied.
bool applySimKey(const std::string& service, const std::string& key, const std::string& value, bool& handled,
                 std::string& error) {
    handled = isCableKey(key);
    if (!handled) return false;
    Cable c = currentCable(service);
    bool reset = false;
    if (!applyCableKey(c, key, value, reset, error)) return false;
    if (reset) return clearCableOverride(service);
    return saveCableOverride(service, c, error);
}

}  // namespace qora::sim::cable
