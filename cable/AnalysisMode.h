#pragma once
// The adapter checks and the query-mode bracket the analysis pages use on the current adapter.

#include <cstdint>

namespace qora::cable {

// Whether the current adapter's driver reports a gigabit maximum link speed, or, when it
// does not know that request, names itself with the capability prefix.
bool gigabitCapable();
// Whether the current adapter is connected at 1000 Mbit/s now.
bool gigabitLinkUp();
// Enters the driver's register-access (query) mode; on success the process-wide query-mode
// flag is set. Returns the driver's status.
std::uint32_t analysisBegin();
// Leaves query mode; on success clears the flag and returns true.
bool analysisEnd();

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
