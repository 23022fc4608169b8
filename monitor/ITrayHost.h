#pragma once
// What the monitor's logic needs from its window: the notification-area icon, the popup
// menu, the foreground and the end of the program. The Qt window implements it; tests fake it.

#include <string>
#include <vector>

#include "platform/Types.h"
#include "platform/WindowMessaging.h"

namespace qora::mon {

// The shell's notify-icon record, as the monitor fills it.
struct NotifyIconData {
    DWORD cbSize = 0;
    HWND hWnd = 0;
    UINT uID = 0;
    UINT uFlags = 0;
    UINT uCallbackMessage = 0;
    unsigned iconResource = 0;
    std::string szTip;
};

struct MenuItem {
    unsigned id = 0;      // 0 = separator
    unsigned textId = 0;  // string-table number of the item's text
};

class ITrayHost {
public:
    virtual ~ITrayHost() = default;
    virtual bool addIcon(const NotifyIconData& data) = 0;
    virtual bool modifyIcon(const NotifyIconData& data) = 0;
    virtual bool deleteIcon(const NotifyIconData& data) = 0;
    // Shows the menu at the cursor; a chosen item comes back through MonitorCore::onCommand.
    virtual void showPopupMenu(const std::vector<MenuItem>& items) = 0;
    virtual void bringToForeground() = 0;
    // Destroys the hidden window, which ends the program.
    virtual void destroyWindow() = 0;
};

}  // namespace qora::mon
