#pragma once
// The monitor's hidden main window (dialog 106, titled "QORAMon"): owns the tray icon,
// serves the monitor's window messages on the UI thread and shows the popup menu.

#include <QDialog>
#include <memory>
#include <string>

#include "monitor/ITrayHost.h"
#include "monitor/MonitorCore.h"

class QMenu;
class QSocketNotifier;
class QSystemTrayIcon;

namespace qora::mon {

class CQORAMonDlg : public QDialog, public ITrayHost {
    Q_OBJECT
public:
    // Throws std::runtime_error when the window cannot be made reachable.
    CQORAMonDlg(IRegistry& registry, IProcesses& processes, const std::string& runtimeDir, QWidget* parent = nullptr);
    ~CQORAMonDlg() override;

    MonitorCore& core() { return m_core; }
    HWND handle() const;
    // The menu last shown by a right-click (null before the first).
    QMenu* popupMenu() const { return m_menu; }
    bool trayIconVisible() const;

    bool addIcon(const NotifyIconData& data) override;
    bool modifyIcon(const NotifyIconData& data) override;
    bool deleteIcon(const NotifyIconData& data) override;
    void showPopupMenu(const std::vector<MenuItem>& items) override;
    void bringToForeground() override;
    void destroyWindow() override;

private:
    void pumpMessages();
    bool trayAvailable();

    MonitorCore m_core;
    std::unique_ptr<WindowEndpoint> m_endpoint;
    QSocketNotifier* m_notifier = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_menu = nullptr;
    bool m_windowDestroyed = false;
};

}  // namespace qora::mon
