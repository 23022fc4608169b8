#pragma once
// The tray monitor's behaviour, free of any toolkit: its registered messages, the icon
// state, the two trimmed copies of the popup menu, the launch command and the start-up entry.

#include <optional>
#include <string>
#include <vector>

#include "monitor/ITrayHost.h"
#include "monitor/StartupEntry.h"
#include "platform/Processes.h"
#include "platform/Registry.h"
#include "platform/WindowMessaging.h"

namespace qora::mon {

class MonitorCore {
public:
    // Icon state bits; the low four bits hold the icon variant (always 1 here).
    static constexpr unsigned IconShown = 0x10;
    static constexpr unsigned IconHidden = 0x20;
    static constexpr unsigned IconVariantMask = 0x0F;
    static constexpr unsigned IconVariant = 1;

    struct Messages {
        UINT checkRunning = 0;
        UINT taskbarCreated = 0;
        UINT showIcon = 0;
        UINT closeExit = 0;
    };
    static Messages registerMessages();

    // The single-instance rule: when a window titled "QORAMon" answers the presence query,
    // it is asked to show its icon again and true is returned (this instance should end).
    static bool handOverToRunningInstance(const WindowSpace& space, DWORD timeoutMs = DefaultSendTimeoutMs);

    MonitorCore(IRegistry& registry, IProcesses& processes, ITrayHost& host);

    // The hidden window exists (its handle owns the icon): load and trim the menus, add the icon.
    void initDialog(HWND window);
    // A window message for the hidden window; std::nullopt when it is not one of ours.
    std::optional<LRESULT> onMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    void onIconCallback(LPARAM mouseMessage);
    void onCommand(unsigned commandId);
    // The hidden window is being destroyed: the icon goes, the menus go.
    void onDestroy();

    void addIcon();
    void deleteIcon();
    void modifyIcon();
    unsigned iconState() const { return m_iconState; }
    bool iconShown() const { return (m_iconState & IconShown) != 0; }

    // Copy 0 lacks "Start at Start Up" (used while the entry is present), copy 1 lacks
    // "Exit and do not Launch at Start Up". Empty before initDialog and after onDestroy.
    const std::vector<MenuItem>& menuCopy(int which) const { return m_menus[which == 0 ? 0 : 1]; }
    // The copy the right-click shows now.
    const std::vector<MenuItem>& currentMenu() const;
    static std::vector<MenuItem> fullMenu();

    static std::string launchCommand();
    // Runs the launch command; failures are silent, as in the rest of the monitor.
    void launch();

    StartupEntry& startupEntry() { return m_startup; }
    const Messages& messages() const { return m_messages; }

private:
    NotifyIconData iconData() const;
    void exitProgram(bool removeStartupEntry);

    IProcesses& m_processes;
    ITrayHost& m_host;
    StartupEntry m_startup;
    Messages m_messages;
    HWND m_window = 0;
    unsigned m_iconState = IconVariant;
    std::vector<MenuItem> m_menus[2];
    bool m_destroyed = false;
};

}  // namespace qora::mon
