#pragma once
// The interface driver's own named counters, as the driver lists them: the names of its
// string set ETH_SS_STATS and their values through the ethtool ioctl (ETHTOOL_GSTATS; the
// netlink family has no message for a driver's private counters).

#include <cstdint>
#include <string>
#include <vector>

#include "sim/host/DriverSelfTest.h"

namespace qora::host {

struct DriverCounter {
    std::string name;
    std::uint64_t value = 0;
};

// The largest number of counters taken from a driver.
constexpr std::uint32_t kMaxDriverCounters = 1u << 16;

// Asks for count values, with room for room values (at least count) in the reply.
IoctlBuffer buildStatisticsRequest(std::uint32_t count, std::uint32_t room = 0);
// Pairs the values of a reply with names (in the driver's order); false with problem set when
// the reply cannot be read. A driver that now counts fewer gives fewer; one value without a
// name is left out.
bool parseStatisticsReply(const IoctlBuffer& reply, std::uint32_t count, const std::vector<std::string>& names,
                          std::vector<DriverCounter>& out, std::string& problem);

// 0, or the errno (EOPNOTSUPP: the driver has no counters of its own; EPROTO: an answer could
// not be read, problem says why).
int readDriverStatistics(const std::string& ifname, std::vector<DriverCounter>& out, std::string& problem);

}  // namespace qora::host
