#pragma once
// The Diagnostics page's state of one adapter, kept in the head of its NicRecord tail so
// that coming back to the adapter shows its last results: the counts, the elapsed time, and
// the rows its driver could not run (with why).

#include <cstdint>
#include <cstring>

#include "adapter/NicRecord.h"

namespace qora::diag {

struct DiagnosticsResults {
    std::int32_t pass[5] = {};
    std::int32_t fail[5] = {};
    float elapsed = 0;
    // Per row: the RowUnsupported reason of the last run that could not run it, 0 when it ran.
    std::int32_t unsupported[4] = {};

    // A VLAN item's tail holds its device's instance ID: it keeps no results (load gives
    // zeros, store does nothing).
    static DiagnosticsResults load(const NicRecord& r) {
        DiagnosticsResults d;
        if (r.kind != NicRecord::KindVlan) std::memcpy(&d, r.tail, sizeof d);
        return d;
    }
    void store(NicRecord& r) const {
        if (r.kind != NicRecord::KindVlan) std::memcpy(r.tail, this, sizeof *this);
    }
};

// The network test's counters follow at byte 64 of the tail.
static_assert(sizeof(DiagnosticsResults) == 60, "counts, elapsed seconds and four row reasons");
static_assert(sizeof(DiagnosticsResults) <= 64);

}  // namespace qora::diag
