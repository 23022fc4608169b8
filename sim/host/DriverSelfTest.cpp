/*
 * Builds and reads the raw byte buffers of three ethtool ioctl requests (the string-set count, the
 * test names and the self-test), and makes the calls on a datagram socket that each public
 * function opens and closes. Test names come first from readStringSet over netlink. When that
 * family is missing, the count and names ioctls supply them instead. runDriverSelfTest then sends
 * the test request with room for kMaxSelfTests results. Each reply's claimed length is checked
 * against its buffer before entries are read, and a reply that fails the check becomes EPROTO with
 * problem set.
 */
#include "sim/host/DriverSelfTest.h"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "sim/host/EthtoolSocket.h"

namespace qora::host {

namespace {

// Reads and writes 4-byte fields in host byte order through memcpy, so the offset needs no
// alignment.
std::uint32_t word(const IoctlBuffer& b, std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
void putWord(IoctlBuffer& b, std::size_t at, std::uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}

bool fail(std::string& problem, const char* what) {
    problem = what;
    return false;
}

// Returns 0 or the errno. The name is copied without its terminator; the zeroed ifreq supplies it,
// because callers reject names of IFNAMSIZ bytes or more.
int ioctlCall(int fd, const std::string& ifname, IoctlBuffer& buffer) {
    ifreq req{};
    std::memcpy(req.ifr_name, ifname.c_str(), ifname.size());
    req.ifr_data = reinterpret_cast<char*>(buffer.data());
    return ::ioctl(fd, SIOCETHTOOL, &req) == 0 ? 0 : errno;
}

}  // namespace

IoctlBuffer buildTestCountRequest() {
    // Four bytes after the header hold the single count asked for, since only the test set's bit
    // is in the mask.
    IoctlBuffer b(sizeof(ethtool_sset_info) + 4, 0);
    putWord(b, offsetof(ethtool_sset_info, cmd), ETHTOOL_GSSET_INFO);
    const std::uint64_t mask = 1ull << ETH_SS_TEST;
    std::memcpy(b.data() + offsetof(ethtool_sset_info, sset_mask), &mask, 8);
    return b;
}

bool parseTestCount(const IoctlBuffer& reply, std::uint32_t& count, std::string& problem) {
    if (reply.size() < sizeof(ethtool_sset_info) + 4) return fail(problem, "the string-set answer is truncated");
    std::uint64_t mask = 0;
    std::memcpy(&mask, reply.data() + offsetof(ethtool_sset_info, sset_mask), 8);
    // A test bit no longer set in the returned mask means no count came back, which is read as 0
    // tests.
    count = (mask & (1ull << ETH_SS_TEST)) ? word(reply, sizeof(ethtool_sset_info)) : 0;
    if (count > kMaxSelfTests) return fail(problem, "the driver claims more self-tests than can be taken");
    return true;
}

IoctlBuffer buildTestNamesRequest(std::uint32_t count) {
    IoctlBuffer b(sizeof(ethtool_gstrings) + std::size_t{count} * ETH_GSTRING_LEN, 0);
    putWord(b, offsetof(ethtool_gstrings, cmd), ETHTOOL_GSTRINGS);
    putWord(b, offsetof(ethtool_gstrings, string_set), ETH_SS_TEST);
    putWord(b, offsetof(ethtool_gstrings, len), count);
    return b;
}

bool parseTestNames(const IoctlBuffer& reply, std::uint32_t count, std::vector<std::string>& names,
                    std::string& problem) {
    names.clear();
    if (reply.size() < sizeof(ethtool_gstrings)) return fail(problem, "the test-name answer is truncated");
    const std::uint32_t n = word(reply, offsetof(ethtool_gstrings, len));
    // n comes from the reply. It must not exceed what was asked and must fit the buffer: for
    // example, n 3 needs 3 × ETH_GSTRING_LEN bytes after the header.
    if (n > count || reply.size() < sizeof(ethtool_gstrings) + std::size_t{n} * ETH_GSTRING_LEN)
        return fail(problem, "the test-name answer claims more names than it holds");
    for (std::uint32_t i = 0; i < n; ++i) {
        const char* s = reinterpret_cast<const char*>(reply.data() + sizeof(ethtool_gstrings) + i * ETH_GSTRING_LEN);
        names.emplace_back(s, strnlen(s, ETH_GSTRING_LEN));  // a name filling its slot has no zero
    }
    return true;
}

IoctlBuffer buildTestRequest(std::uint32_t count, bool offline) {
    // 8 bytes per result, one 64-bit value each.
    IoctlBuffer b(sizeof(ethtool_test) + std::size_t{count} * 8, 0);
    putWord(b, offsetof(ethtool_test, cmd), ETHTOOL_TEST);
    putWord(b, offsetof(ethtool_test, flags), offline ? ETH_TEST_FL_OFFLINE : 0);
    putWord(b, offsetof(ethtool_test, len), count);
    return b;
}

bool parseTestReply(const IoctlBuffer& reply, std::uint32_t count, const std::vector<std::string>& names,
                    DriverSelfTestResult& out, std::string& problem) {
    if (reply.size() < sizeof(ethtool_test)) return fail(problem, "the self-test answer is truncated");
    const std::uint32_t n = word(reply, offsetof(ethtool_test, len));
    if (n > count || reply.size() < sizeof(ethtool_test) + std::size_t{n} * 8)
        return fail(problem, "the self-test answer claims more results than it holds");
    const std::uint32_t flags = word(reply, offsetof(ethtool_test, flags));
    DriverSelfTestResult r;
    r.failed = (flags & ETH_TEST_FL_FAILED) != 0;
    r.offline = (flags & ETH_TEST_FL_OFFLINE) != 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        SelfTestItem item;
        // Names pair with results by position. A result without a name, or with an empty one,
        // reads "test N" counting from 1.
        item.name = i < names.size() && !names[i].empty() ? names[i] : "test " + std::to_string(i + 1);
        std::memcpy(&item.result, reply.data() + sizeof(ethtool_test) + i * 8, 8);
        // A result the driver marks failed is a failure, whatever its overall flag says.
        if (item.result != 0) r.failed = true;
        r.items.push_back(item);
    }
    // out is written only once the whole reply has been read.
    out = r;
    return true;
}

namespace {

// Through the ioctl, for a kernel without the netlink family.
int namesByIoctl(int fd, const std::string& ifname, std::vector<std::string>& names, std::string& problem) {
    std::uint32_t count = 0;
    IoctlBuffer info = buildTestCountRequest();
    int e = ioctlCall(fd, ifname, info);
    if (e == 0 && !parseTestCount(info, count, problem)) e = EPROTO;
    // The count only tells whether the driver has tests at all. Zero gives EOPNOTSUPP, and no
    // names request is sent.
    if (e == 0 && count == 0) e = EOPNOTSUPP;
    // The kernel writes as many names as the driver counts at that moment, not as many as
    // asked: room for the most taken, whatever the count said before.
    IoctlBuffer strings = buildTestNamesRequest(kMaxSelfTests);
    if (e == 0 && (e = ioctlCall(fd, ifname, strings)) == 0 && !parseTestNames(strings, kMaxSelfTests, names, problem))
        e = EPROTO;
    return e;
}

int names(int fd, const std::string& ifname, std::vector<std::string>& out, std::string& problem) {
    const ParseResult r = readStringSet(ifname, ETH_SS_TEST, out);
    if (r.ok && out.size() > kMaxSelfTests) {
        problem = "the driver claims more self-tests than can be taken";
        return EPROTO;
    }
    if (r.ok) return out.empty() ? EOPNOTSUPP : 0;
    // No netlink family (or an answer it could not read): the ioctl has the same strings.
    if (r.kernelError != 0 && r.kernelError != EOPNOTSUPP) return r.kernelError;
    return namesByIoctl(fd, ifname, out, problem);
}

}  // namespace

int readDriverTestNames(const std::string& ifname, std::vector<std::string>& out, std::string& problem) {
    // An empty name, or one too long to fit ifr_name with its terminator, is ENODEV before any
    // socket opens.
    if (ifname.empty() || ifname.size() >= IFNAMSIZ) return ENODEV;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    const int e = names(fd, ifname, out, problem);
    ::close(fd);
    return e;
}

int runDriverSelfTest(const std::string& ifname, bool offline, DriverSelfTestResult& out, std::string& problem) {
    if (ifname.empty() || ifname.size() >= IFNAMSIZ) return ENODEV;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    std::vector<std::string> testNames;
    int e = names(fd, ifname, testNames, problem);
    // Room for kMaxSelfTests results whatever the names said. The request is sent only if reading
    // the names succeeded.
    IoctlBuffer test = buildTestRequest(kMaxSelfTests, offline);
    if (e == 0 && (e = ioctlCall(fd, ifname, test)) == 0 &&
        !parseTestReply(test, kMaxSelfTests, testNames, out, problem))
        e = EPROTO;
    ::close(fd);
    return e;
}

}  // namespace qora::host
