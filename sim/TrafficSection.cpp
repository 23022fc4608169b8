/*
 * Validates an adapter's optional background-traffic object, key by key and then across keys, and
 * returns the first problem as text.
 */
#include "sim/TrafficSection.h"

#include <cstdint>

namespace qora::sim {

namespace {

// A non-negative whole number (JSON integer or numeric string), as every profile number.
bool wholeNumber(const nlohmann::json& v, std::uint64_t& out) {
    if (v.is_number_unsigned()) return out = v.get<std::uint64_t>(), true;
    if (v.is_number_integer()) return v.get<std::int64_t>() >= 0 && (out = v.get<std::uint64_t>(), true);
    if (!v.is_string()) return false;
    const std::string s = v.get<std::string>();
    // stoull would skip leading spaces and wrap a minus sign into a huge value, so such strings
    // are refused before it runs.
    if (s.empty() || s[0] == '-' || s[0] == '+' || s[0] == ' ') return false;
    try {
        std::size_t pos = 0;
        // Base 0 also accepts "0x1F" as hex and a leading 0 as octal; pos == size rejects trailing
        // text such as "20fps".
        out = std::stoull(s, &pos, 0);
        return pos == s.size();
    } catch (...) {
        return false;
    }
}

}  // namespace

std::string checkBackgroundSection(const nlohmann::json& hardware) {
    if (!hardware.is_object()) return {};
    auto b = hardware.find("background");
    if (b == hardware.end()) return {};
    if (!b->is_object()) return "must be an object such as {\"txFramesPerSec\": 20, \"rxFramesPerSec\": 40}";
    static const char* const kKeys[] = {"txFramesPerSec", "rxFramesPerSec", "txBytesPerSec",  "rxBytesPerSec",
                                        "frameSize",      "txErrorsPerSec", "rxErrorsPerSec", "rxCrcErrorsPerSec"};
    std::uint64_t values[8] = {};
    for (auto& [key, value] : b->items()) {
        int index = -1;
        for (int i = 0; i < 8; ++i)
            if (key == kKeys[i]) index = i;
        // Keys are matched exactly, so a wrongly cased key fails here.
        if (index < 0) return "has an unknown key \"" + key + "\"";
        if (!wholeNumber(value, values[index])) return "\"" + key + "\" must be a whole number of at least 0";
    }
    // The byte-rate check below uses the same 60 to 1514 bounds.
    if (b->contains("frameSize") && (values[4] < 60 || values[4] > 1514)) return "\"frameSize\" must be 60 to 1514";
    for (int dir = 0; dir < 2; ++dir) {
        if (!b->contains(kKeys[2 + dir])) continue;
        const std::uint64_t frames = values[dir], bytes = values[2 + dir];
        // A byte rate without its frame rate compares against 0 frames, so it must be 0. Example:
        // 20 tx frames allow 1200 to 30280 tx bytes.
        if (bytes < frames * 60 || bytes > frames * 1514)
            return "\"" + std::string(kKeys[2 + dir]) + "\" must lie between 60 and 1514 bytes per frame of \"" +
                   kKeys[dir] + "\"";
    }
    return {};
}

}  // namespace qora::sim
