#pragma once
// The interface driver's own self-test through the ethtool ioctl (the netlink family has no
// such message): the names of its tests (string set ETH_SS_TEST, from the netlink family, else
// through the ioctl), then the test itself, online or with the offline part (which takes the
// link down). The ioctl buffers are built and read here as plain bytes; runDriverSelfTest
// makes the calls.

#include <cstdint>
#include <string>
#include <vector>

namespace qora::host {

using IoctlBuffer = std::vector<std::uint8_t>;

struct SelfTestItem {
    std::string name;
    std::uint64_t result = 0;  // 0 passed; anything else is the driver's failure value
};

struct DriverSelfTestResult {
    bool failed = false;   // the driver's overall verdict
    bool offline = false;  // the offline part ran
    bool listed = false;   // the tests were only named, not run (no results)
    std::vector<SelfTestItem> items;
};

// The largest number of tests taken from a driver (a reply claiming more is refused).
constexpr std::uint32_t kMaxSelfTests = 256;
constexpr std::uint32_t kSelfTestNameLength = 32;

IoctlBuffer buildTestCountRequest();
// false with problem set when the reply cannot be read; count 0 when the driver has no tests.
bool parseTestCount(const IoctlBuffer& reply, std::uint32_t& count, std::string& problem);
IoctlBuffer buildTestNamesRequest(std::uint32_t count);
bool parseTestNames(const IoctlBuffer& reply, std::uint32_t count, std::vector<std::string>& names,
                    std::string& problem);
IoctlBuffer buildTestRequest(std::uint32_t count, bool offline);
// names: from parseTestNames (a missing name reads "test N").
bool parseTestReply(const IoctlBuffer& reply, std::uint32_t count, const std::vector<std::string>& names,
                    DriverSelfTestResult& out, std::string& problem);

// The names of the driver's tests, in its order: 0, or the errno (EOPNOTSUPP: it has none).
int readDriverTestNames(const std::string& ifname, std::vector<std::string>& names, std::string& problem);

// Runs the self-test of an interface: 0, or the errno (EOPNOTSUPP: the driver has no
// self-test; EPERM: CAP_NET_ADMIN is missing; EPROTO: a reply could not be read, problem says why).
int runDriverSelfTest(const std::string& ifname, bool offline, DriverSelfTestResult& out, std::string& problem);

}  // namespace qora::host
