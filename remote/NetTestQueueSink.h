#pragma once
// A notification sink for owners without a window (command line, tests, benchmarks): the
// test threads' notifications wait in a queue until the owner's thread takes them.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include "remote/NetTestRuntime.h"

namespace qora::nettest {

class QueueSink : public INetTestSink {
public:
    using Note = std::pair<int, std::uint32_t>;

    void post(int code, std::uint32_t value) override {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_queue.emplace_back(code, value);
        }
        m_ready.notify_one();
    }
    // The next notification, waiting up to `wait` (host time) for one.
    bool take(Note& out, std::chrono::nanoseconds wait) {
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_ready.wait_for(lock, wait, [this] { return !m_queue.empty(); })) return false;
        out = m_queue.front();
        m_queue.pop_front();
        return true;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<Note> m_queue;  // guarded by m_lock
};

}  // namespace qora::nettest
