#pragma once
// A job run on a worker thread of its own. The worker never calls into its owner's window:
// it posts (message, code, value) to the owner through a link the owner can cut, so a
// worker that outlives its window posts into nothing.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/WindowMessaging.h"

namespace qora::diag {

class IJobOwner {
public:
    virtual ~IJobOwner() = default;
    // Called on the worker thread: queue the message for the owner's thread and return.
    virtual void postJobMessage(UINT message, WPARAM code, LPARAM value) = 0;
};

class CThreadJob;

// The parameter record every job takes: its first field points back to the job.
struct JobParams {
    CThreadJob* job = nullptr;
};

class CThreadJob {
public:
    CThreadJob();
    // Stops the worker and waits for it: a job is never freed under its thread.
    virtual ~CThreadJob();
    CThreadJob(const CThreadJob&) = delete;
    CThreadJob& operator=(const CThreadJob&) = delete;

    virtual int Run(JobParams* params) = 0;
    // Stores the owner and message, clears the stop flag and the result, points params at
    // this job and begins the thread. False when a thread is still running or cannot start.
    virtual bool Start(IJobOwner* owner, UINT message, JobParams* params);
    virtual void Stop(int value);

    bool running() const { return m_running.load(); }
    int stopFlag() const { return m_stop.load(); }
    int result() const { return m_result.load(); }
    // Waits (host time) for the thread to end; true when it has (or none ran).
    bool waitForEnd(int hostMs);
    // The owner goes away: nothing is posted to it any more.
    void detachOwner();

protected:
    // To the owner, when there is one and a message number.
    void post(WPARAM code, LPARAM value);
    bool hasOwner();

private:
    void join();

    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<int> m_stop{0};  // written by the owner's thread, read by the worker
    std::atomic<int> m_result{0};
    std::mutex m_ownerMutex;  // guards m_owner and m_message against detachOwner
    IJobOwner* m_owner = nullptr;
    UINT m_message = 0;
    std::mutex m_endMutex;  // with m_ended: the end of Run
    std::condition_variable m_ended;
};

}  // namespace qora::diag
