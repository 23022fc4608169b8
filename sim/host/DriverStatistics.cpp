/*
 * Reads a network driver's private counters through the classic ethtool ioctl and pairs each value
 * with its name. readDriverStatistics first takes the names of the ETH_SS_STATS string set, then
 * asks for that many values. buildStatisticsRequest lays out the request buffer, and
 * parseStatisticsReply checks the answer and matches values to names by position. The names and
 * values are read in two separate steps, so the whole exchange is repeated up to three times when
 * the answer comes back empty.
 */
#include "sim/host/DriverStatistics.h"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "sim/host/EthtoolSocket.h"

namespace qora::host {

// The buffer is zero-filled and sized for max(count, room) 8-byte values after the header. For
// example, count 40 with room 65536 leaves space for 65536 values, yet n_stats still asks for 40.
IoctlBuffer buildStatisticsRequest(std::uint32_t count, std::uint32_t room) {
    IoctlBuffer b(sizeof(ethtool_stats) + std::size_t{std::max(count, room)} * 8, 0);
    const std::uint32_t cmd = ETHTOOL_GSTATS;
    std::memcpy(b.data() + offsetof(ethtool_stats, cmd), &cmd, 4);
    std::memcpy(b.data() + offsetof(ethtool_stats, n_stats), &count, 4);
    return b;
}

// Values are copied in host byte order. Pairing stops at the shorter of the reply's count and
// names, so n = 42 with 40 names gives 40 counters.
bool parseStatisticsReply(const IoctlBuffer& reply, std::uint32_t count, const std::vector<std::string>& names,
                          std::vector<DriverCounter>& out, std::string& problem) {
    // out is emptied first, so a failed parse never leaves stale counters behind.
    out.clear();
    if (reply.size() < sizeof(ethtool_stats)) {
        problem = "the statistics answer is truncated";
        return false;
    }
    std::uint32_t n = 0;
    std::memcpy(&n, reply.data() + offsetof(ethtool_stats, n_stats), 4);
    // The kernel's own n_stats is checked against both the caller's limit and the bytes actually
    // present before any value is read.
    if (n > count || reply.size() < sizeof(ethtool_stats) + std::size_t{n} * 8) {
        problem = "the statistics answer claims more values than it holds";
        return false;
    }
    for (std::uint32_t i = 0; i < n && i < names.size(); ++i) {
        DriverCounter c{names[i], 0};
        std::memcpy(&c.value, reply.data() + sizeof(ethtool_stats) + std::size_t{i} * 8, 8);
        out.push_back(std::move(c));
    }
    return true;
}

int readDriverStatistics(const std::string& ifname, std::vector<DriverCounter>& out, std::string& problem) {
    out.clear();
    // The name plus its terminating NUL must fit ifr_name. The zeroed ifreq supplies that NUL
    // after the memcpy.
    if (ifname.empty() || ifname.size() >= IFNAMSIZ) return ENODEV;
    // The datagram socket only serves as a handle for the ioctl. Every path below leaves the loop
    // by break, so the socket is closed once.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    int e = 0;
    // Names first, then as many values. A driver whose count changed in between (queues added)
    // answers none on kernels that check the count: asked again with the new names.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::vector<std::string> names;
        const ParseResult got = readStringSet(ifname, ETH_SS_STATS, names);
        if (!got.ok) {
            problem = got.problem;
            // A string-set failure without a kernel errno is reported as EPROTO.
            e = got.kernelError ? got.kernelError : EPROTO;
            break;
        }
        if (names.empty()) {
            e = EOPNOTSUPP;
            break;
        }
        if (names.size() > kMaxDriverCounters) {
            problem = "the driver claims more counters than can be taken";
            e = EPROTO;
            break;
        }
        // Older kernels write as many values as the driver counts at that moment, whatever was
        // asked: room for the most taken.
        IoctlBuffer reply = buildStatisticsRequest(static_cast<std::uint32_t>(names.size()), kMaxDriverCounters);
        ifreq req{};
        std::memcpy(req.ifr_name, ifname.c_str(), ifname.size());
        req.ifr_data = reinterpret_cast<char*>(reply.data());
        e = ::ioctl(fd, SIOCETHTOOL, &req) == 0 ? 0 : errno;
        // The limit passed here is kMaxDriverCounters rather than the name count, so a reply that
        // holds more values than names still parses, and the extra values are dropped.
        if (e == 0 && !parseStatisticsReply(reply, kMaxDriverCounters, names, out, problem)) e = EPROTO;
        // An answer with no values and no error leads to another attempt with freshly read names.
        if (e != 0 || !out.empty()) break;
    }
    ::close(fd);
    // After three attempts with no values, the call is reported as a protocol failure rather than
    // as success with no counters.
    if (e == 0 && out.empty()) {
        problem = "the driver's number of counters kept changing";
        e = EPROTO;
    }
    return e;
}

}  // namespace qora::host
