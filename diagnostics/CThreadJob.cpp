/*
 * Runs a job's Run on a std::thread of its own, sharing running, stop and result through atomics.
 * The worker reaches its owner only through post, which holds the owner mutex, so detachOwner cuts
 * the link even mid-run. The end of Run is signalled through m_endMutex and m_ended. waitForEnd
 * waits on that signal and then joins, and Start refuses while a run is still active.
 */
#include "diagnostics/CThreadJob.h"

#include <chrono>

#include "diagnostics/DiagnosticsLog.h"

namespace qora::diag {

CThreadJob::CThreadJob() = default;

// The owner is cut first so a still-running worker posts nothing during teardown. Stop only sets
// the flag, so join waits for as long as Run takes to notice it.
CThreadJob::~CThreadJob() {
    detachOwner();
    Stop(1);
    join();
}

void CThreadJob::join() {
    if (m_thread.joinable()) m_thread.join();
}

bool CThreadJob::Start(IJobOwner* owner, UINT message, JobParams* params) {
    if (m_running.load()) return false;
    join();  // the previous run's thread has ended; collect it
    {
        std::lock_guard lock(m_ownerMutex);
        m_owner = owner;
        m_message = message;
    }
    m_stop.store(0);
    m_result.store(0);
    params->job = this;
    m_running.store(true);
    try {
        m_thread = std::thread([this, params] {
            const int r = params->job->Run(params);
            m_result.store(r);
            // m_running is cleared under the mutex that waitForEnd's predicate reads under. The
            // wakeup therefore cannot fall between its check and its wait.
            std::lock_guard lock(m_endMutex);
            m_running.store(false);
            m_ended.notify_all();
        });
    } catch (const std::system_error&) {
        // std::thread throws when no thread can be made. Clearing m_running lets a later Start try
        // again.
        kDiagnosticsLog.caught("no thread for the test job");
        m_running.store(false);
        return false;
    }
    return true;
}

void CThreadJob::Stop(int value) {
    m_stop.store(value);
}

bool CThreadJob::waitForEnd(int hostMs) {
    std::unique_lock lock(m_endMutex);
    if (!m_ended.wait_for(lock, std::chrono::milliseconds(hostMs), [&] { return !m_running.load(); })) return false;
    lock.unlock();
    join();
    return true;
}

void CThreadJob::detachOwner() {
    std::lock_guard lock(m_ownerMutex);
    m_owner = nullptr;
}

bool CThreadJob::hasOwner() {
    std::lock_guard lock(m_ownerMutex);
    return m_owner != nullptr;
}

void CThreadJob::post(WPARAM code, LPARAM value) {
    std::lock_guard lock(m_ownerMutex);
    if (m_owner && m_message) m_owner->postJobMessage(m_message, code, value);
}

}  // namespace qora::diag
