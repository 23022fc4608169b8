#pragma once
// Restarting an adapter's device (so its driver rereads its parameters) and removing it.
// Restart is a disable followed by an enable through the class installer, on Windows 2000
// and later. Removal uses the class installer's remove request there, and the maker's
// helper library on the 9x family. Neither shows anything; both return nonzero on success.

#include <functional>
#include <string>

#include "platform/Modules.h"

namespace qora {

struct NicRecord;

class DeviceRestart {
public:
    // Disable, then enable the record's device. Closes the record's adapter while it is
    // restarted when it is the current one, and reopens it afterwards.
    // Nonzero only when every step succeeded; otherwise refusal (when given) gets why, in the
    // words of the device or its driver.
    // whileStopped, when given, runs between the disable and the enable (also after a refused
    // disable): a change made there, such as a driver parameter written, is applied by the
    // enable, and a caller killed at any moment leaves the device's restart recorded, for the
    // next opening of the machine to finish. It does not run when the device cannot be reached.
    static int Restart(NicRecord& record, std::string* refusal = nullptr,
                       const std::function<void()>& whileStopped = {});
    // Removes the adapter's device. The adapter is closed first when it is open.
    static int Remove(NicRecord& record);

    // The device instance ID a record stands for: the adapter's own, or for a VLAN item
    // the VLAN device's. Empty for other kinds.
    static std::string InstanceIdOf(const NicRecord& record);

    // The maker's helper library, loaded by the main frame on the 9x family only.
    // Returns the handle, or 0 when it is not loaded (other systems, or not found).
    static ModuleHandle LoadHelperLibrary();
    static void FreeHelperLibrary();
    static ModuleHandle HelperLibrary();
};

}  // namespace qora
