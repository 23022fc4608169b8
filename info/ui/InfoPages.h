#pragma once
// The information area's hooks into the main program: the property-view factories and the
// few things its pages need from the main window.

#include <functional>

class QWidget;

namespace qora {

// Installs CNICPropertyView / CVLANPropertyView as the adapter and VLAN views' factories.
void installInfoPages();

// Raises a command of the main window (as its menu would), when the window exists.
void raiseFrameCommand(QWidget* from, unsigned command);

}  // namespace qora
