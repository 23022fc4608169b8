#pragma once
// The Diagnostics page's counts of one adapter, kept in the head of its NicRecord tail so
// that coming back to the adapter shows its last results.

#include <cstdint>
#include <cstring>

#include "adapter/NicRecord.h"

namespace qora::diag {

struct DiagnosticsResults {
    std::int32_t pass[5] = {};
    std::int32_t fail[5] = {};
    float elapsed = 0;

    static DiagnosticsResults load(const NicRecord& r) {
        DiagnosticsResults d;
        std::memcpy(&d, r.tail, sizeof d);
        return d;
    }
    void store(NicRecord& r) const { std::memcpy(r.tail, this, sizeof *this); }
};

static_assert(sizeof(DiagnosticsResults) == 44, "five pass, five fail counters and the elapsed seconds");
static_assert(sizeof(DiagnosticsResults) <= sizeof(NicRecord::tail));

}  // namespace qora::diag
