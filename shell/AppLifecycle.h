#pragma once
// Start-up and shut-down decisions of the main program: the single-instance rule, the
// tray-monitor toggle, the About box's first line and what closing the frame removes.
// Works on a window space, so tests can run it against a folder of their own.

#include <string>

#include "platform/WindowMessaging.h"

namespace qora {

class IProcesses;
class IRegistry;

class AppLifecycle {
public:
    explicit AppLifecycle(WindowSpace space);

    // Registered ids of the messages the two programs exchange.
    static UINT checkDiagMessage();
    static UINT closeDiagMessage();
    static UINT checkMonMessage();
    static UINT closeMonMessage();

    // The window of a running first instance: titled like our frame and answering the
    // presence query with the presence answer. 0 when there is none.
    HWND runningInstance() const;
    // True when the tray monitor's window answers its presence query.
    bool monitorRunning() const;

    enum class ToggleResult { Closed, Started, Failed };
    // The tray-icon command: closes a running monitor (it stays registered for start-up),
    // or starts one. Started means the caller brings its frame back to the foreground.
    ToggleResult toggleMonitor(IProcesses& processes) const;

    // The About box's first line: maker, product, then the package version from the
    // registry or the default version text.
    static std::string aboutFirstLine(IRegistry& registry);

    // Closing the frame removes the intermediate driver when nothing uses it any more.
    static bool removeIntermediateOnClose(bool anyVlanOrTeam, bool nt4OrLaterSystem) {
        return !anyVlanOrTeam && nt4OrLaterSystem;
    }

    const WindowSpace& space() const { return m_space; }

private:
    bool answersPresence(const std::string& title, UINT msg, HWND* found) const;
    WindowSpace m_space;
};

}  // namespace qora
