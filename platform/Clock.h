#pragma once
// Time goes through here so long waits can run in fast-forward.
// QORA_TIME_SCALE=N makes every platform wait and sleep N times shorter;
// the clock then advances N times faster, so measured intervals stay consistent.

#include <chrono>
#include <cstdint>

#include "platform/Types.h"

namespace qora {

class IClock {
public:
    virtual ~IClock() = default;
    // Milliseconds of (scaled) time since an arbitrary origin.
    virtual std::uint64_t nowMs() = 0;
    virtual void sleepMs(DWORD ms) = 0;
    // Host duration for a platform duration.
    virtual std::chrono::nanoseconds toHost(std::chrono::milliseconds platformDuration) = 0;
    virtual double scale() const = 0;
};

// The speed-up QORA_TIME_SCALE asks for: a number >= 1, else 1.
double timeScaleFromEnvironment();

// Real clock with an optional speed-up factor (>= 1).
class ScaledClock : public IClock {
public:
    explicit ScaledClock(double scale = 1.0);
    std::uint64_t nowMs() override;
    void sleepMs(DWORD ms) override;
    std::chrono::nanoseconds toHost(std::chrono::milliseconds d) override;
    double scale() const override { return m_scale; }

private:
    double m_scale;
    std::chrono::steady_clock::time_point m_origin;
};

}  // namespace qora
