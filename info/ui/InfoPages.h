#pragma once
// The information area's hooks into the main program: the property-view factories and the
// few things its pages need from the main window.

#include <functional>

namespace qora {

class SnmpInterfaceTable;

// Installs CNICPropertyView / CVLANPropertyView as the adapter and VLAN views' factories.
void installInfoPages();

// Raises a command of the main window (as its menu would), when the window exists.
void raiseFrameCommand(unsigned command);

// The MIB-II interface table the main window loaded at start, for the General page's IP
// address fallback; nullptr while there is none.
using SnmpTableSource = std::function<const SnmpInterfaceTable*()>;
void setSnmpTableSource(SnmpTableSource source);
SnmpTableSource snmpTableSource();

}  // namespace qora
