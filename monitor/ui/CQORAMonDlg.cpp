/*
 * Hosts MonitorCore in a hidden, non-modal Qt dialog that serves as its ITrayHost. Messages from
 * other programs arrive on a WindowEndpoint whose descriptor a socket notifier watches, so
 * pumpMessages passes them to MonitorCore::onMessage on the UI thread. Tray clicks are translated
 * into the mouse codes that onIconCallback expects. Once destroyWindow sets m_windowDestroyed,
 * icon, menu and pump requests are refused and the application quits.
 */
#include "monitor/ui/CQORAMonDlg.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QMenu>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <atomic>
#include <cstdio>

#include "monitor/MonitorIds.h"
#include "monitor/ui/MonitorArt.h"
#include "resources/StringTable.h"

namespace qora::mon {

namespace {
// Process-wide, so the missing-tray message is printed at most once however often adding the icon
// fails.
std::atomic<bool> g_noTrayReported{false};
}

CQORAMonDlg::CQORAMonDlg(IRegistry& registry, IProcesses& processes, const std::string& runtimeDir, QWidget* parent)
    : QDialog(parent), m_core(registry, processes, *this) {
    setObjectName(QStringLiteral("IDD_QORAMON"));
    const std::string title = str(sid::WindowTitle);
    setWindowTitle(QString::fromStdString(title));
    setModal(false);

    // Messages from other programs are handled here, on the UI thread, like any other event.
    m_endpoint = std::make_unique<WindowEndpoint>(
        runtimeDir, title,
        [this](UINT msg, WPARAM w, LPARAM l) -> LRESULT { return m_core.onMessage(msg, w, l).value_or(0); },
        WindowEndpoint::Mode::Pumped);
    m_notifier = new QSocketNotifier(m_endpoint->notifyFd(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { pumpMessages(); });

    m_tray = new QSystemTrayIcon(this);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            m_core.onIconCallback(WM_LBUTTONDBLCLK);
        else if (reason == QSystemTrayIcon::Context)
            m_core.onIconCallback(WM_RBUTTONUP);
    });

    // Must come last: initDialog adds the icon through addIcon, which uses m_tray, and it takes
    // the endpoint's handle.
    m_core.initDialog(m_endpoint->handle());
}

CQORAMonDlg::~CQORAMonDlg() {
    // If exitProgram already ran onDestroy, the core's flag makes this call do nothing.
    m_core.onDestroy();
    // Disabled before the endpoint is released, so no pump is triggered while it goes away.
    if (m_notifier) m_notifier->setEnabled(false);
    m_endpoint.reset();
}

HWND CQORAMonDlg::handle() const {
    return m_endpoint ? m_endpoint->handle() : 0;
}

bool CQORAMonDlg::trayIconVisible() const {
    return m_tray && m_tray->isVisible();
}

void CQORAMonDlg::pumpMessages() {
    if (m_endpoint && !m_windowDestroyed) m_endpoint->processPending();
}

bool CQORAMonDlg::trayAvailable() {
    if (QSystemTrayIcon::isSystemTrayAvailable()) return true;
    // exchange returns the previous value, so only the first failure prints.
    if (!g_noTrayReported.exchange(true)) std::fprintf(stderr, "%s\n", loadString(sid::NoTray));
    return false;
}

bool CQORAMonDlg::addIcon(const NotifyIconData& data) {
    if (m_windowDestroyed || !trayAvailable()) return false;
    // Of the record, only szTip is used; the icon always comes from trayIcon().
    m_tray->setIcon(trayIcon());
    m_tray->setToolTip(QString::fromStdString(data.szTip));
    m_tray->show();
    return true;
}

bool CQORAMonDlg::modifyIcon(const NotifyIconData& data) {
    // Only a visible icon is updated, so modifying never shows a hidden one.
    if (m_windowDestroyed || !m_tray->isVisible()) return false;
    m_tray->setIcon(trayIcon());
    m_tray->setToolTip(QString::fromStdString(data.szTip));
    return true;
}

bool CQORAMonDlg::deleteIcon(const NotifyIconData&) {
    if (!m_tray->isVisible()) return false;
    m_tray->hide();
    return true;
}

void CQORAMonDlg::showPopupMenu(const std::vector<MenuItem>& items) {
    if (m_windowDestroyed) return;
    // The previous menu is deleted before a new one is built, so at most one exists at a time.
    delete m_menu;
    m_menu = new QMenu(this);
    m_menu->setObjectName(QString::fromLatin1(loadString(sid::PopupMenuName)));
    for (const auto& item : items) {
        if (item.id == 0) {
            m_menu->addSeparator();
            continue;
        }
        QAction* a = m_menu->addAction(menuIcon(item.id), QString::fromLatin1(loadString(item.textId)));
        a->setData(item.id);
        const unsigned id = item.id;
        // Queued: the menu closes before a command can end the program.
        connect(
            a, &QAction::triggered, this, [this, id] { m_core.onCommand(id); }, Qt::QueuedConnection);
    }
    // popup does not block; the chosen command arrives later through the queued handler.
    m_menu->popup(QCursor::pos());
}

void CQORAMonDlg::bringToForeground() {
    // The window stays hidden; raising it only gives the popup menu the focus it needs.
    if (isVisible()) {
        raise();
        activateWindow();
    }
}

void CQORAMonDlg::destroyWindow() {
    if (m_windowDestroyed) return;
    m_windowDestroyed = true;
    // An open menu is closed so that none of its actions can be chosen after the window is gone.
    if (m_menu) m_menu->close();
    // Unfindable at once, so a program checking right after sees the monitor gone.
    if (m_endpoint) m_endpoint->close();
    if (m_notifier) m_notifier->setEnabled(false);
    // Quitting the event loop is what ends the program.
    QCoreApplication::quit();
}

}  // namespace qora::mon
