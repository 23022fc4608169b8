#pragma once
// The program's busy flag: set while a diagnostics run must not be disturbed. Whoever shows
// something that must wait (the frame: tree, lists, adapter menu; the property views' tabs)
// listens for changes. One per program, held by its services; set and listened to on the
// user-interface thread.

#include <atomic>
#include <functional>
#include <map>

namespace qora {

class BusyState {
public:
    using Listener = std::function<void(bool busy)>;

    bool busy() const { return m_busy.load(); }
    // Tells every listener when the value changes.
    void set(bool busy);

    int addListener(Listener l);
    void removeListener(int id);

private:
    std::atomic<bool> m_busy{false};
    std::map<int, Listener> m_listeners;
    int m_next = 1;
};

}  // namespace qora
