#pragma once
// The monitor's pictures, drawn in code: the tray icon (101) and the menu item pictures (115).

#include <QIcon>

namespace qora::mon {

QIcon trayIcon();
// The picture of a menu 114 item; a null icon for items without one.
QIcon menuIcon(unsigned commandId);

}  // namespace qora::mon
