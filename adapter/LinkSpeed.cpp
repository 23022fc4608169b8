/*
 * Reports a gigabit link only when both driver requests succeed and the media status reads 0.
 */
#include "adapter/LinkSpeed.h"

#include <cstdint>

#include "adapter/AdapterSession.h"
#include "adapter/driver/Ndis.h"

namespace qora {

bool gigabitLinkUp() {
    std::uint32_t connected = 0xFFFFFFFF, speed = 0;
    if (AdapterSession::QueryDword(ndis::OID_GEN_MEDIA_CONNECT_STATUS, connected) != 0 || connected != 0) return false;
    if (AdapterSession::QueryDword(ndis::OID_GEN_LINK_SPEED, speed) != 0) return false;
    // 10,000,000 units / 10000 = 1000; values up to 10,009,999 also pass.
    return speed / 10000 == 1000;  // the driver reports in units of 100 bit/s
}

}  // namespace qora
