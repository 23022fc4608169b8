/*
 * Detects the two programs by finding a window with the expected title and sending it a registered
 * message with a two-second timeout. Only a reply equal to the presence answer counts, so another
 * window that shares the title is ignored. toggleMonitor closes a monitor found this way or
 * launches the monitor program, and aboutFirstLine builds its text from string-table names and a
 * registry value.
 */
#include "shell/AppLifecycle.h"

#include "platform/Processes.h"
#include "platform/Registry.h"
#include "resources/ProgramMessages.h"
#include "resources/StringTable.h"
#include "shell/FrameIds.h"

namespace qora {

namespace {
// A window that does not answer within this time is taken as absent.
constexpr DWORD PresenceTimeoutMs = 2000;
constexpr int SW_SHOWNORMAL = 1;
}  // namespace

AppLifecycle::AppLifecycle(WindowSpace space) : m_space(std::move(space)) {}

UINT AppLifecycle::checkDiagMessage() {
    // Registering by name gives the same id in every process, which is how both programs agree on
    // these messages.
    return registerWindowMessage(msg::CheckDiagIsRunning);
}
UINT AppLifecycle::closeDiagMessage() {
    return registerWindowMessage(msg::CloseExitDiag);
}
UINT AppLifecycle::checkMonMessage() {
    return registerWindowMessage(msg::CheckMonIsRunning);
}
UINT AppLifecycle::closeMonMessage() {
    return registerWindowMessage(msg::CloseExitMon);
}

bool AppLifecycle::answersPresence(const std::string& title, UINT msg, HWND* found) const {
    HWND w = m_space.findWindow(title);
    if (!w) return false;
    auto r = m_space.sendMessage(w, msg, 0, 0, PresenceTimeoutMs);
    if (!r || *r != msg::PresenceAnswer) return false;
    if (found) *found = w;
    return true;
}

HWND AppLifecycle::runningInstance() const {
    HWND w = 0;
    return answersPresence(str(sid::FrameTitle), checkDiagMessage(), &w) ? w : 0;
}

bool AppLifecycle::monitorRunning() const {
    return answersPresence(str(sid::MonitorTitle), checkMonMessage(), nullptr);
}

AppLifecycle::ToggleResult AppLifecycle::toggleMonitor(IProcesses& processes) const {
    HWND w = 0;
    if (answersPresence(str(sid::MonitorTitle), checkMonMessage(), &w)) {
        // wParam 0: exit, keep the start-up entry.
        // The monitor may end before it answers; only a window that is still there failed.
        if (m_space.sendMessage(w, closeMonMessage(), 0, 0, PresenceTimeoutMs)) return ToggleResult::Closed;
        // An empty result means no reply in time; the monitor still counts as closed unless a
        // window with its title is the same handle as before.
        return m_space.findWindow(str(sid::MonitorTitle)) == w ? ToggleResult::Failed : ToggleResult::Closed;
    }
    return processes.winExec(str(sid::MonitorProgram), SW_SHOWNORMAL) > 31 ? ToggleResult::Started
                                                                           : ToggleResult::Failed;
}

std::string AppLifecycle::aboutFirstLine(IRegistry& registry) {
    const std::string maker = str(sid::MakerName);
    const std::string product = str(sid::ProductName);
    std::string version;
    // The value is read under Software\<maker>\<product> in the machine hive; a failed read or an
    // empty value falls back to DefaultVersion.
    if (!reg::readString(registry, Hive::LocalMachine, "Software\\" + maker + "\\" + product, "vPackageVersion",
                         version, 128) ||
        version.empty())
        version = str(sid::DefaultVersion);
    return maker + " " + product + " " + version;
}

}  // namespace qora
