#pragma once
// The adapter checks and the query-mode bracket the analysis pages use on the current adapter.

#include <cstdint>

#include "adapter/LinkSpeed.h"  // gigabitLinkUp, shared with the self-tests
#include "adapter/QueryMode.h"  // analysisBegin / analysisEnd

namespace qora::cable {

// Whether the current adapter's driver reports a gigabit maximum link speed, or, when it
// does not know that request, names itself with the capability prefix.
bool gigabitCapable();

// Leaves query mode on every way out of a scope that entered it.
class AnalysisModeScope {
public:
    AnalysisModeScope() : m_status(analysisBegin()) {}
    ~AnalysisModeScope() { analysisEnd(); }
    AnalysisModeScope(const AnalysisModeScope&) = delete;
    AnalysisModeScope& operator=(const AnalysisModeScope&) = delete;
    std::uint32_t status() const { return m_status; }

private:
    std::uint32_t m_status;
};

}  // namespace qora::cable
