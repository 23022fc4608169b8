/*
 * Reads the speed-up factor from the environment and implements a steady clock that runs that many
 * times faster. Host sleeps are shortened by the same factor.
 */
#include "platform/Clock.h"

#include <cstdlib>
#include <thread>

namespace qora {

double timeScaleFromEnvironment() {
    const char* s = std::getenv("QORA_TIME_SCALE");
    if (!s || !*s) return 1.0;
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    // The whole string must parse and be at least 1: "4x", "0.5" and "abc" all give 1.
    return end && *end == 0 && v >= 1.0 ? v : 1.0;
}

ScaledClock::ScaledClock(double scale)
    : m_scale(scale < 1.0 ? 1.0 : scale), m_origin(std::chrono::steady_clock::now()) {}

std::uint64_t ScaledClock::nowMs() {
    auto host = std::chrono::steady_clock::now() - m_origin;
    return static_cast<std::uint64_t>(std::chrono::duration<double, std::milli>(host).count() * m_scale);
}

void ScaledClock::sleepMs(DWORD ms) {
    std::this_thread::sleep_for(toHost(std::chrono::milliseconds(ms)));
}

std::chrono::nanoseconds ScaledClock::toHost(std::chrono::milliseconds d) {
    // At scale 10, a 1000 ms platform wait becomes 100 ms of host time.
    return std::chrono::nanoseconds(
        static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count() / m_scale));
}

}  // namespace qora
