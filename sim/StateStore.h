#pragma once
// The simulated machine's mutable state: one JSON document in the state folder
// ("state.json"), shared by every process of the machine.
//
// read() sees the newest state any process saved; modify() runs under a cross-process
// lock on fresh state and saves crash-safely (temp file, fsync, rename) when the
// function returns true. A state file that cannot be parsed is reported as a
// MachineError naming the file and position, and is never overwritten.

#include <chrono>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace qora {
class IClock;
}

namespace qora::sim {

using json = nlohmann::json;

class StateStore {
public:
    // initial: the state to start from when the folder holds no state yet (built from the profile).
    StateStore(std::string stateDir, std::function<json()> initial);
    ~StateStore();
    StateStore(const StateStore&) = delete;
    StateStore& operator=(const StateStore&) = delete;

    const std::string& dir() const { return m_dir; }
    std::string statePath() const { return m_dir + "/state.json"; }

    // Calls f with the current state (reloaded when another process changed it).
    void read(const std::function<void(const json&)>& f);
    // The same, with a number naming the document's present content: it changes with every
    // change, and is 0 inside this thread's modify (the document is changing under the caller).
    // Lets a reader keep an index of the document from one call to the next.
    void readStamped(const std::function<void(const json&, std::uint64_t stamp)>& f);
    // Calls f with fresh state under the machine lock; saves when f returns true.
    // Calls made from inside f (read or modify, same thread) see and change the same document.
    void modify(const std::function<bool(json&)>& f);

    // Number of saves seen so far (by any process); lets callers cache derived data.
    std::uint64_t generation();
    // This store made the state from its initial one and has seen no other since: it holds the
    // profile's values as they are now.
    bool madeFromProfileHere();

    // How long a change waits for the machine lock before it fails naming the holder.
    void setLockWait(std::chrono::milliseconds wait) { m_lockWait = wait; }
    // The clock that says when a file not saved by one of our processes is looked at again
    // (null, the default: the host's monotonic clock). It must outlive the store.
    void useClock(IClock* clock) { m_clock = clock; }

private:
    // m_mutex held. Without force, a file whose saves counter has not moved is taken as unchanged
    // until kRecheckNs have passed since its identity was last looked at.
    void reloadIfChangedLocked(bool force = false);
    void saveLocked();                     // m_mutex and the file lock held
    void removeOrphanedTempFilesLocked();  // the file lock held

    std::string m_dir;
    std::function<json()> m_initial;
    std::chrono::milliseconds m_lockWait{10000};
    std::recursive_mutex m_mutex;  // guards m_state and the stat fields
    json m_state;
    bool m_loaded = false;
    // Identity of the file last loaded, to notice other processes' saves.
    unsigned long long m_ino = 0, m_size = 0;
    long long m_mtimeNs = 0;
    std::uint64_t m_generation = 0;
    // Saves of this folder counted by every process of ours (shared memory), so another's save is
    // seen without looking at the file; null where it cannot be mapped (the file is looked at).
    std::uint64_t* m_saves = nullptr;
    bool m_savesTried = false;
    std::uint64_t m_savesSeen = 0;
    IClock* m_clock = nullptr;
    long long m_checkedAtNs = 0;       // when the file's identity was last compared (m_clock's time)
    std::uint64_t m_stamp = 1;         // changes whenever m_state does
    bool m_fileLockHeld = false;       // this thread holds the machine lock (inside modify)
    std::uint64_t m_initialStamp = 0;  // m_stamp when this store made the initial state (0: never)
    json* m_work = nullptr;            // the document being modified (nested calls work on it)
    bool m_nestedDirty = false;        // a nested modify changed the document
};

// Parses JSON text; a syntax error becomes a MachineError naming file, line and column.
json parseJsonText(const std::string& text, const std::string& file);

}  // namespace qora::sim
