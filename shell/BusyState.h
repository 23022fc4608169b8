#pragma once
// The process-wide busy flag: set while a diagnostics run must not be disturbed. Whoever
// shows something that must wait (the frame: tree, lists, adapter menu) listens for changes.
// Set and listened to on the user-interface thread.

#include <atomic>
#include <functional>
#include <map>

namespace qora {

class BusyState {
public:
    using Listener = std::function<void(bool busy)>;

    static bool busy() { return s_busy.load(); }
    // Tells every listener when the value changes.
    static void set(bool busy);

    static int addListener(Listener l);
    static void removeListener(int id);

private:
    static inline std::atomic<bool> s_busy{false};
    static std::map<int, Listener>& listeners();
};

}  // namespace qora
