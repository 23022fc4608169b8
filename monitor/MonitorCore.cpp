/*
 * Implements the tray monitor's logic against ITrayHost and the registry and process interfaces.
 * initDialog must run first: it records the window handle, builds the two trimmed menu copies and
 * shows the icon. After that, onMessage dispatches registered and fixed messages, while
 * onIconCallback and onCommand react to the mouse and the menu. exitProgram and onDestroy tear
 * everything down once, and m_iconState decides whether taskbar re-creation and modifyIcon touch
 * the host.
 */
#include "monitor/MonitorCore.h"

#include <algorithm>

#include "monitor/MonitorIds.h"
#include "monitor/MonitorLog.h"
#include "resources/StringTable.h"

namespace qora::mon {

MonitorCore::Messages MonitorCore::registerMessages() {
    Messages m;
    m.checkRunning = registerWindowMessage(msg::CheckMonIsRunning);
    m.taskbarCreated = registerWindowMessage(MsgTaskbarCreated);
    m.showIcon = registerWindowMessage(MsgShowIcon);
    m.closeExit = registerWindowMessage(msg::CloseExitMon);
    return m;
}

// Static, so it runs without a MonitorCore. Returns false if registration fails, no window has the
// title, or the send fails or answers anything but PresenceAnswer.
bool MonitorCore::handOverToRunningInstance(const WindowSpace& space, DWORD timeoutMs) {
    UINT check = registerWindowMessage(msg::CheckMonIsRunning);
    if (check == 0) return false;
    HWND other = space.findWindow(str(sid::WindowTitle));
    if (other == 0) return false;
    auto answer = space.sendMessage(other, check, 0, 0, timeoutMs);
    if (!answer || *answer != msg::PresenceAnswer) {
        kMonitorLog.write("a window of the monitor's title did not answer: this one stays");
        return false;
    }
    // Posted rather than sent, so this instance does not wait. The receiver gets wParam 0, which
    // makes it add its icon.
    space.postMessage(other, registerWindowMessage(MsgShowIcon), 0, 0);
    return true;
}

MonitorCore::MonitorCore(IRegistry& registry, IProcesses& processes, ITrayHost& host)
    : m_processes(processes), m_host(host), m_startup(registry), m_messages(registerMessages()) {}

std::vector<MenuItem> MonitorCore::fullMenu() {
    // Text ids derive from command ids: ID_LAUNCH 32771 gives 30000 + 771 = 30771.
    auto item = [](unsigned id) { return MenuItem{id, sid::menuText(id)}; };
    // MenuItem{} has id 0, which the host draws as a separator.
    return {item(ID_LAUNCH), item(ID_HIDE_ICON),       MenuItem{},
            item(ID_EXIT),   item(ID_EXIT_NO_STARTUP), item(ID_START_AT_STARTUP)};
}

void MonitorCore::initDialog(HWND window) {
    m_window = window;
    // Reset so that onDestroy does its work again after a later initDialog.
    m_destroyed = false;
    // Copy 0 drops ID_START_AT_STARTUP and copy 1 drops ID_EXIT_NO_STARTUP, so each copy offers
    // only the start-up action that fits the entry's state.
    for (int i = 0; i < 2; ++i) {
        unsigned removed = i == 0 ? ID_START_AT_STARTUP : ID_EXIT_NO_STARTUP;
        m_menus[i] = fullMenu();
        std::erase_if(m_menus[i], [removed](const MenuItem& m) { return m.id == removed; });
    }
    addIcon();
}

const std::vector<MenuItem>& MonitorCore::currentMenu() const {
    // isPresent reads the registry on each call, so a start-up entry written or removed since the
    // last right-click is reflected.
    return menuCopy(m_startup.isPresent() ? 0 : 1);
}

NotifyIconData MonitorCore::iconData() const {
    NotifyIconData d;
    d.cbSize = NotifyIconDataSize;
    d.hWnd = m_window;
    d.uID = IDI_QORAMON;
    d.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    d.uCallbackMessage = WM_TRAY_CALLBACK;
    d.iconResource = IDI_QORAMON;
    // The tip is set only while the low four bits equal IconVariant; the shown and hidden bits lie
    // outside the mask.
    if ((m_iconState & IconVariantMask) == IconVariant) d.szTip = str(sid::TrayTip);
    return d;
}

void MonitorCore::addIcon() {
    // Sets the shown bit and clears the hidden one, so after any add or delete exactly one of the
    // two is set.
    m_iconState = (m_iconState | IconShown) & ~IconHidden;
    m_host.addIcon(iconData());
}

void MonitorCore::deleteIcon() {
    m_iconState = (m_iconState | IconHidden) & ~IconShown;
    m_host.deleteIcon(iconData());
}

void MonitorCore::modifyIcon() {
    // Skipped while hidden, so a launch never brings a removed icon back.
    if (iconShown()) m_host.modifyIcon(iconData());
}

std::string MonitorCore::launchCommand() {
    return "Control " + str(sid::ControlPanelItem);
}

void MonitorCore::launch() {
    // The menu has no place for an error: a launch that failed is only traced.
    if (const DWORD r = m_processes.winExec(launchCommand(), SW_SHOWDEFAULT); r <= 31)
        kMonitorLog.write(launchCommand() + " not started (" + std::to_string(r) + ")");
}

std::optional<LRESULT> MonitorCore::onMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    // A registration that failed leaves its id at 0, so a zero message is rejected before it could
    // match one.
    if (msg == 0) return std::nullopt;
    if (msg == m_messages.checkRunning) return msg::PresenceAnswer;
    if (msg == m_messages.taskbarCreated) {
        // A restarted shell has lost the icon. It is re-added only if the monitor last showed it,
        // and the state is left unchanged.
        if (iconShown()) m_host.addIcon(iconData());
        return 0;
    }
    if (msg == m_messages.showIcon) {
        // wParam 0 shows the icon; any other value hides it.
        if (wParam == 0)
            addIcon();
        else
            deleteIcon();
        return 0;
    }
    if (msg == m_messages.closeExit) {
        // A non-zero wParam also removes the start-up entry.
        exitProgram(wParam != 0);
        return 0;
    }
    if (msg == WM_TRAY_CALLBACK) {
        onIconCallback(lParam);
        return 0;
    }
    if (msg == WM_QORA_BRINGTOFOREGROUND) {
        m_host.bringToForeground();
        return 0;
    }
    return std::nullopt;
}

void MonitorCore::onIconCallback(LPARAM mouseMessage) {
    if (mouseMessage == WM_LBUTTONDBLCLK) {
        launch();
        modifyIcon();
    } else if (mouseMessage == WM_RBUTTONUP) {
        m_host.bringToForeground();
        m_host.showPopupMenu(currentMenu());
    }
}

void MonitorCore::onCommand(unsigned commandId) {
    switch (commandId) {
        case ID_LAUNCH:
            launch();
            modifyIcon();
            break;
        case ID_HIDE_ICON:
            deleteIcon();
            break;
        case ID_EXIT:
            exitProgram(false);
            break;
        case ID_EXIT_NO_STARTUP:
            exitProgram(true);
            break;
        case ID_START_AT_STARTUP:
            // A failed write is only traced; nothing reports it to the user.
            if (const DWORD e = m_startup.write(); e != err::Success)
                kMonitorLog.write("start-up entry not written (error " + std::to_string(e) + ")");
            break;
        default:
            break;
    }
}

void MonitorCore::exitProgram(bool removeStartupEntry) {
    // The removal's result is ignored.
    if (removeStartupEntry) m_startup.remove();
    // Runs before destroyWindow, so the icon is removed while the host is still active.
    onDestroy();
    m_host.destroyWindow();
}

void MonitorCore::onDestroy() {
    // Both exitProgram and the host's destructor call this; the flag keeps the second call from
    // repeating the teardown.
    if (m_destroyed) return;
    m_destroyed = true;
    m_host.deleteIcon(iconData());
    m_menus[0].clear();
    m_menus[1].clear();
}

}  // namespace qora::mon
