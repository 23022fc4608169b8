/*
 * Builds the PHY ID command's message, with its icon and success flag, then shows it in a message
 * box. The message reports no open adapter, a driver without register access, a failing start
 * status with its number, or PHY registers 2 and 3 as numbers.
 */
#include "diagnostics/PhyIdCommand.h"

#include <cstdio>

#include "adapter/AdapterSession.h"
#include "adapter/driver/Ndis.h"
#include "diagnostics/DiagnosticsIds.h"
#include "diagnostics/RegisterAccess.h"
#include "platform/Platform.h"
#include "resources/StringTable.h"

namespace qora::diag {

PhyIdOutcome phyIdOutcome() {
    PhyIdOutcome o;
    if (!AdapterSession::isOpen()) {
        o.text = str(sid::PhyIdNoAdapter);
        o.icon = MbIcon::Exclamation;
        return o;
    }
    // While a diagnostics run holds query mode, this returns 0 without entering the mode.
    const std::uint32_t status = phyIdStart();
    if (status == ndis::NDIS_STATUS_INVALID_OID) {
        o.text = str(sid::PhyIdUnsupported);
        o.icon = MbIcon::Exclamation;
        return o;
    }
    char buf[160];
    if (status != 0) {
        std::snprintf(buf, sizeof buf, loadString(sid::PhyIdStartError), status);
        o.text = buf;
        o.icon = MbIcon::Error;
        return o;
    }
    std::uint16_t id1 = 0, id2 = 0;
    // A failed read leaves its value at 0, and the outcome is still marked ok.
    readPhy(2, id1);
    readPhy(3, id2);
    // This leaves query mode only when phyIdStart entered it.
    phyIdEnd();
    std::snprintf(buf, sizeof buf, loadString(sid::PhyIdText), static_cast<unsigned>(id1), static_cast<unsigned>(id2));
    o.text = buf;
    o.icon = MbIcon::Information;
    o.ok = true;
    return o;
}

PhyIdOutcome PhyIdCommand() {
    PhyIdOutcome o = phyIdOutcome();
    platform().ui().messageBox(o.text, str(sid::PhyIdCaption), o.icon, MbButtons::Ok);
    return o;
}

}  // namespace qora::diag
