#include "cable/AnalysisMode.h"

#include <cstring>

#include "adapter/AdapterSession.h"
#include "adapter/driver/Ndis.h"
#include "cable/CableIds.h"
#include "platform/Types.h"
#include "resources/StringTable.h"

namespace qora::cable {

namespace {

constexpr std::uint32_t kListedMaximum = 1000000;

}  // namespace

bool gigabitCapable() {
    std::uint32_t speed = 0;
    const std::uint32_t status = AdapterSession::QueryDword(ndis::OID_CUSTOM_MAX_LINK_SPEED, speed);
    if (status == 0 && speed / 10000 == 1000) return true;
    // The adapter list keeps only drivers that report at most 1000000 here, so a gigabit
    // driver the tree shows reports exactly that; its name then decides, as for a driver
    // that does not know the request.
    if (status == 0 && speed != kListedMaximum) return false;
    if (status != 0 && status != ndis::NDIS_STATUS_INVALID_OID) return false;
    char name[260] = {};
    std::uint32_t needed = 0;
    if (AdapterSession::Query(ndis::OID_CUSTOM_DRIVER_NAME, name, sizeof name - 1, needed) != 0) return false;
    return toUpper(std::string(name).substr(0, 3)) == str(ids::kCapabilityPrefix);
}

}  // namespace qora::cable
