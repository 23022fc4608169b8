#pragma once
// Numbers of the tray monitor: resources, commands, messages and the texts it shows.

#include "platform/Types.h"
#include "platform/WindowMessaging.h"
#include "resources/ProgramMessages.h"

namespace qora::mon {

// Resources.
constexpr unsigned IDD_QORAMON = 106;     // the hidden main window
constexpr unsigned IDI_QORAMON = 101;     // tray icon
constexpr unsigned IDR_POPUP_MENU = 114;  // right-click menu
constexpr unsigned IDB_MENU_ICONS = 115;  // menu item pictures

// Menu 114 commands.
constexpr unsigned ID_LAUNCH = 32771;
constexpr unsigned ID_HIDE_ICON = 32772;
constexpr unsigned ID_EXIT = 32773;
constexpr unsigned ID_EXIT_NO_STARTUP = 32774;
constexpr unsigned ID_START_AT_STARTUP = 32775;

// Registered message names of the monitor alone (the ones shared with the main program,
// and the presence answer, are in resources/ProgramMessages.h).
inline constexpr const char* MsgTaskbarCreated = "TaskbarCreated";
inline constexpr const char* MsgShowIcon = "ShowZEBNICTrayIcon";

// Icon callback and the mouse messages it carries in lParam.
constexpr UINT WM_TRAY_CALLBACK = WM_USER + 1;
constexpr LPARAM WM_LBUTTONDBLCLK = 0x0203;
constexpr LPARAM WM_RBUTTONUP = 0x0205;

// Notify-icon record.
constexpr DWORD NotifyIconDataSize = 488;
constexpr UINT NIF_MESSAGE = 0x1;
constexpr UINT NIF_ICON = 0x2;
constexpr UINT NIF_TIP = 0x4;

// How WinExec is asked to show the started program.
constexpr int SW_SHOWDEFAULT = 10;

// Start-up entry.
inline constexpr const char* RunKeyPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr DWORD RunValueReadBytes = 128;

// Texts (the monitor's own table numbers + 30000).
namespace sid {
constexpr unsigned TrayTip = 30001;
constexpr unsigned WindowTitle = 30010;
constexpr unsigned RunValueName = 30011;
constexpr unsigned RunValueData = 30012;
constexpr unsigned ControlPanelItem = 30013;
constexpr unsigned PopupMenuName = 30114;
constexpr unsigned NoTray = 30100;
constexpr unsigned MachineError = 30101;
constexpr unsigned WindowError = 30102;
constexpr unsigned ProgramHelp = 30103;
constexpr unsigned NoSuchWindow = 30110;
constexpr unsigned NoAnswer = 30111;
constexpr unsigned NotANumber = 30112;
constexpr unsigned Posted = 30113;
constexpr unsigned ReasonTimedOut = 30116;
constexpr unsigned ReasonRefused = 30117;
constexpr unsigned ReasonGone = 30118;
constexpr unsigned ControlUsage = 30120;
constexpr unsigned ControlFailed = 30121;
// Text of a menu 114 item.
constexpr unsigned menuText(unsigned commandId) {
    return 30000 + (commandId - 32000);
}
}  // namespace sid

}  // namespace qora::mon
