#pragma once
// The two options of the hidden Internal Setting dialog. They live in memory for one run,
// start off, and are read by the areas they steer (the statistics tooltips, the adapter
// enumeration), so they sit here rather than in the frame.

#include <atomic>

namespace qora {

class InternalOptions {
public:
    // "Show OID tooltips in the Statistics Page".
    static bool oidTooltips() { return s_oidTooltips.load(); }
    static void setOidTooltips(bool on) { s_oidTooltips.store(on); }
    // "Show all NIC on the system ( including vendor )".
    static bool showAllNics() { return s_showAllNics.load(); }
    static void setShowAllNics(bool on) { s_showAllNics.store(on); }

    // Beyond the two: show the Link Analysis and Cable Analysis pages as tabs of a gigabit
    // copper adapter's property view (off: the view keeps them hidden).
    static bool showAnalysisPages() { return s_showAnalysisPages.load(); }
    static void setShowAnalysisPages(bool on) { s_showAnalysisPages.store(on); }

private:
    static inline std::atomic<bool> s_showAnalysisPages{false};
    static inline std::atomic<bool> s_oidTooltips{false};
    static inline std::atomic<bool> s_showAllNics{false};
};

}  // namespace qora
