#pragma once
// A clock the test drives: time stands still until the test advances it or the code under
// test sleeps on it (a sleep moves the time on at once, without waiting). Timed waits end at
// once, as if their time had passed. Safe to read and advance from several threads.

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/Clock.h"

namespace qora::test {

class ManualClock : public IClock {
public:
    explicit ManualClock(std::uint64_t startMs = 0) : m_now(startMs) {}
    std::uint64_t nowMs() override { return m_now.load(); }
    void sleepMs(DWORD ms) override { advance(ms); }
    std::chrono::nanoseconds toHost(std::chrono::milliseconds) override { return std::chrono::nanoseconds(0); }
    // Code that converts host intervals itself sees a clock far faster than the host.
    double scale() const override { return 1e6; }

    void advance(std::uint64_t ms) { m_now.fetch_add(ms); }

private:
    std::atomic<std::uint64_t> m_now;
};

}  // namespace qora::test
