/*
 * Builds an adapter's open name, adding the device prefix only on NT.
 */
#include "adapter/AdapterName.h"

#include "adapter/driver/W32N.h"

namespace qora {

std::string AdapterOpenName(const std::string& serviceName) {
    return W32N_IsWindowsNT() ? "\\Device\\" + serviceName : serviceName;
}

}  // namespace qora
