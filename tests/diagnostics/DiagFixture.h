/*
 * Provides fixtures for tests of the diagnostics page. DiagMachine builds a simulated packet
 * machine with one adapter under kService, then opens an AdapterSession for a NicRecord naming
 * that same service, and closes it on destruction. FakeHost stands in for the page's window and
 * for its job owner. Every setter call from the page lands in a public field the test can inspect.
 * Worker messages are queued under a mutex, and pumpUntil delivers them to the page on the test's
 * own thread.
 */
#pragma once
// A machine with one gigabit maker adapter, opened as the current adapter, on a fast
// clock; and a page host that records what the page logic shows and queues the worker's
// messages for the test's thread.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "adapter/AdapterSession.h"
#include "adapter/NicRecord.h"
#include "adapter/driver/Ndis.h"
#include "diagnostics/DiagnosticsPageCore.h"
#include "diagnostics/RegisterAccess.h"
#include "shell/osinfo/OSInfo.h"
#include "sim/qorapkt/FaultSwitches.h"
#include "tests/qorapkt/PktFixture.h"

namespace qora::test {

// The simulated adapter, the opened record and the fault switches all use this one service name,
// so a fault switched on reaches the adapter the session opened.
constexpr const char* kService = "DIAG1";

class DiagMachine {
public:
    // m_machine is built in the initializer list, so the simulated adapter exists before the body
    // opens the session on it.
    explicit DiagMachine(nlohmann::json hardware = nlohmann::json::object(), double timeScale = 1000)
        : m_machine(pktProfile(nlohmann::json::array({pktAdapter(kService, std::move(hardware))})), timeScale) {
        // OS info is reset both here and in the destructor, so state from one test cannot leak
        // into the next.
        resetOsInfo();
        record.kind = NicRecord::KindAdapter;
        record.vendorId = ndis::MakerVendorId;
        NicRecord::setText(record.serviceName, kService);
        NicRecord::setText(record.displayName, "Adapter DIAG1");
        // EXPECT rather than ASSERT, since gtest's fatal assertions cannot be used in a
        // constructor.
        EXPECT_EQ(AdapterSession::Open(record), 1);
    }
    ~DiagMachine() {
        AdapterSession::Close(record);
        resetOsInfo();
    }
    // A failed ASSERT here only returns from fault, not from the calling test.
    void fault(const std::string& name) {
        std::string error;
        ASSERT_TRUE(pkt::applyFaultSwitch(kService, name, error)) << error;
    }
    PktMachine& machine() { return m_machine; }

    NicRecord record;

private:
    PktMachine m_machine;
};

class FakeHost : public diag::IDiagnosticsPageHost, public diag::IJobOwner {
public:
    // This is called on the worker's thread. The message id is dropped, and only code and value
    // are queued; notify_one wakes a waiting pumpUntil.
    void postJobMessage(UINT, WPARAM code, LPARAM value) override {
        std::lock_guard lock(m_mutex);
        m_queue.emplace_back(code, value);
        m_ready.notify_one();
    }
    // Hands queued messages to the page until pred holds; false after hostMs without it.
    bool pumpUntil(diag::DiagnosticsPageCore& page, const std::function<bool()>& pred, int hostMs = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(hostMs);
        // pred is checked before every message, so a condition that already holds returns true
        // without waiting.
        while (!pred()) {
            std::unique_lock lock(m_mutex);
            // When the deadline passes with an empty queue, the last look at pred decides the
            // result.
            if (!m_ready.wait_until(lock, end, [&] { return !m_queue.empty(); })) return pred();
            auto [code, value] = m_queue.front();
            m_queue.pop_front();
            // The lock is released before the page handles the message, so a postJobMessage made
            // during that handling does not block on the same mutex.
            lock.unlock();
            // codes keeps every delivered code in order, for tests to check the sequence.
            codes.push_back(code);
            page.onJobMessage(code, value);
        }
        return true;
    }

    void setRowText(int row, int column, const std::string& text) override { rows[row][column] = text; }
    void setRowTip(int row, const std::string& text) override { tips[row] = text; }
    void setProgressCycling(bool c) override { cycling = c; }
    void setProgressRange(int low, int high) override { progressRange = {low, high}; }
    void setProgressPos(int pos) override { progressPos = pos; }
    void setProgressStep(int) override {}
    void stepProgress() override {}
    void startTimer(unsigned id, unsigned) override { timers[id] = true; }
    void killTimer(unsigned id) override { timers[id] = false; }
    void setStartButton(unsigned, const std::string& text) override { startText = text; }
    void enableControl(unsigned id, bool on) override { enabled[id] = on; }
    void showControl(unsigned id, bool on) override { shown[id] = on; }
    void setSlider(int low, int high, int tick, int pos) override { slider = {low, high, tick, pos}; }
    void setTimesText(int t) override { timesText = t; }
    void setElapsedText(const std::string&) override {}
    void lockFrame(bool on) override { frameLocked = on; }
    diag::IJobOwner& jobOwner() override { return *this; }

    std::map<int, std::map<int, std::string>> rows;
    std::map<int, std::string> tips;
    std::vector<WPARAM> codes;
    bool cycling = false, frameLocked = false;
    // A value of -1 means the page never set it.
    std::pair<int, int> progressRange{-1, -1};
    int progressPos = -1, timesText = -1;
    // Holds low, high, tick and pos in setSlider's order.
    std::array<int, 4> slider{};
    // A timer's entry is true from startTimer until killTimer.
    std::map<unsigned, bool> timers, enabled, shown;
    std::string startText;

private:
    std::mutex m_mutex;  // guards m_queue
    std::condition_variable m_ready;
    std::deque<std::pair<WPARAM, LPARAM>> m_queue;
};

}  // namespace qora::test
