#include "sim/qorapkt/HostLink.h"

#include <arpa/inet.h>
#include <linux/ethtool.h>
#include <linux/ethtool_netlink.h>
#include <linux/filter.h>
#include <linux/if_link.h>
#include <linux/if_packet.h>
#include <linux/mii.h>
#include <linux/rtnetlink.h>
#include <linux/sockios.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netlink/genl/ctrl.h>
#include <netlink/genl/genl.h>
#include <netlink/netlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>

#include "adapter/driver/Ndis.h"
#include "platform/Sync.h"
#include "sim/host/EthtoolSocket.h"
#include "sim/host/LinkSnapshot.h"
#include "sim/host/NetlinkAttributes.h"
#include "sim/host/NetlinkSocket.h"
#include "sim/host/RouteLink.h"

namespace qora::pkt {

using namespace qora::ndis;

namespace {

// One connected netlink socket per protocol for the whole process, used by one thread at a
// time: making a socket per reading cost more than the reading itself.
struct SharedSocket {
    std::mutex mutex;  // guards s
    nl_sock* s = nullptr;
    // The socket, connected; nullptr when the kernel refuses.
    nl_sock* get(int protocol) {
        if (s) return s;
        s = nl_socket_alloc();
        if (s && (protocol == NETLINK_GENERIC ? genl_connect(s) : nl_connect(s, protocol)) < 0) drop();
        return s;
    }
    // After a failed exchange: the next reading starts on a new socket (no stale answers).
    void drop() {
        if (s) nl_socket_free(s);
        s = nullptr;
    }
};
SharedSocket& genericSocket() {
    static SharedSocket* sock = new SharedSocket;
    return *sock;
}

// rtnetlink without the library's object model: one interface is one request and one answer,
// where parsing every attribute into the library's objects cost as much as the kernel's answer
// (a listing reads a thousand interfaces). One socket for the process, one reader at a time.
struct RawRouteSocket {
    std::mutex mutex;  // guards the three below
    std::unique_ptr<host::NetlinkSocket> socket;
    std::uint32_t seq = 0;
    std::vector<std::uint8_t> buffer;  // the answers, kept: a refresh does not clear 64 KiB each time
};
RawRouteSocket& rawRouteSocket() {
    static auto* s = new RawRouteSocket;  // lives to the end: readers may run during exit
    return *s;
}

void readLinkAndCounters(const std::string& ifname, HostLinkState& out) {
    if (ifname.empty() || ifname.size() >= IFNAMSIZ) return;
    // A walk over many interfaces reads them all from one dump.
    if (std::vector<std::uint8_t> m; host::hostLinkSnapshots().link(ifname, host::hostSteadyNs(), m)) {
        parseHostLinkAnswer(m.data(), m.size(), out);
        return;
    }
    RawRouteSocket& shared = rawRouteSocket();
    std::lock_guard lock(shared.mutex);
    if (!shared.socket || !shared.socket->valid()) shared.socket = std::make_unique<host::NetlinkSocket>(NETLINK_ROUTE);
    if (!shared.socket->valid()) return;
    const std::uint32_t seq = ++shared.seq;
    if (!shared.socket->send(host::linkRequestByName(ifname, seq))) {
        shared.socket.reset();  // the next reading starts on a new socket
        return;
    }
    std::vector<std::uint8_t>& d = shared.buffer;
    for (;;) {
        const long n = shared.socket->receiveInto(d, true);
        if (n <= 0) {
            shared.socket.reset();  // no answer in time: none left to be mistaken for a later one
            return;
        }
        const auto size = static_cast<std::size_t>(n);
        for (std::size_t off = 0; off + sizeof(nlmsghdr) <= size;) {
            nlmsghdr h;
            std::memcpy(&h, d.data() + off, sizeof h);
            if (h.nlmsg_len < sizeof h || off + h.nlmsg_len > size) break;
            if (h.nlmsg_seq == seq) {
                // An error answer: the interface is gone (or cannot be read): it does not exist.
                if (h.nlmsg_type == RTM_NEWLINK && h.nlmsg_len >= NLMSG_LENGTH(sizeof(ifinfomsg)))
                    parseHostLinkAnswer(d.data() + off, h.nlmsg_len, out);
                return;
            }
            off += NLMSG_ALIGN(h.nlmsg_len);  // a late answer to an earlier request
        }
    }
}

int onLinkModes(nl_msg* msg, void* arg) {
    auto& out = *static_cast<HostLinkState*>(arg);
    nlattr* tb[ETHTOOL_A_LINKMODES_MAX + 1] = {};
    if (genlmsg_parse(nlmsg_hdr(msg), 0, tb, ETHTOOL_A_LINKMODES_MAX, nullptr) < 0) return NL_SKIP;
    if (tb[ETHTOOL_A_LINKMODES_SPEED]) {
        const std::uint32_t v = nla_get_u32(tb[ETHTOOL_A_LINKMODES_SPEED]);
        if (v != 0 && v != static_cast<std::uint32_t>(SPEED_UNKNOWN)) out.speedMbps = v;
    }
    if (tb[ETHTOOL_A_LINKMODES_DUPLEX]) {
        const std::uint8_t d = nla_get_u8(tb[ETHTOOL_A_LINKMODES_DUPLEX]);
        if (d == DUPLEX_FULL || d == DUPLEX_HALF) out.fullDuplex = d == DUPLEX_FULL;
    }
    return NL_OK;
}

// Speed and duplex from the kernel's ethtool family; without it they stay unknown.
void readLinkModes(const std::string& ifname, HostLinkState& out) {
    SharedSocket& shared = genericSocket();
    std::lock_guard lock(shared.mutex);
    nl_sock* sock = shared.get(NETLINK_GENERIC);
    if (!sock) return;
    // The family's number stays for the kernel's lifetime: asked once per process.
    static int family = genl_ctrl_resolve(sock, ETHTOOL_GENL_NAME);
    if (family < 0) return;
    nl_msg* m = nlmsg_alloc();
    if (!m) return;
    bool ok = genlmsg_put(m, NL_AUTO_PORT, NL_AUTO_SEQ, family, 0, NLM_F_REQUEST, ETHTOOL_MSG_LINKMODES_GET,
                          ETHTOOL_GENL_VERSION) != nullptr;
    nlattr* header = ok ? nla_nest_start(m, ETHTOOL_A_LINKMODES_HEADER | NLA_F_NESTED) : nullptr;
    ok = header && nla_put_string(m, ETHTOOL_A_HEADER_DEV_NAME, ifname.c_str()) == 0;
    if (ok) nla_nest_end(m, header);
    if (ok && nl_socket_modify_cb(sock, NL_CB_VALID, NL_CB_CUSTOM, onLinkModes, &out) == 0 &&
        nl_send_auto(sock, m) >= 0) {
        // An error answer (no ethtool support) leaves them unknown.
        const int e = nl_recvmsgs_default(sock);
        if (e < 0 && e != -NLE_OPNOTSUPP && e != -NLE_NODEV && e != -NLE_OBJ_NOTFOUND && e != -NLE_INVAL) shared.drop();
    }
    nlmsg_free(m);
}

void readDriverInfo(const std::string& ifname, HostLinkState& out) {
    if (ifname.size() >= IFNAMSIZ) return;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    ethtool_drvinfo info{};
    info.cmd = ETHTOOL_GDRVINFO;
    ifreq req{};
    std::memcpy(req.ifr_name, ifname.c_str(), ifname.size());
    req.ifr_data = reinterpret_cast<char*>(&info);
    if (::ioctl(fd, SIOCETHTOOL, &req) == 0) {
        out.driver.assign(info.driver, strnlen(info.driver, sizeof info.driver));
        out.driverVersion.assign(info.version, strnlen(info.version, sizeof info.version));
    }
    ::close(fd);
}

// "1.2.3" -> 0x00010002: the major and minor numbers, as the driver-version request packs them.
std::uint32_t packVersion(const std::string& v) {
    unsigned major = 0, minor = 0;
    if (std::sscanf(v.c_str(), "%u.%u", &major, &minor) < 1) return 0;
    return ((major & 0xFFFF) << 16) | (minor & 0xFFFF);
}

}  // namespace

bool hostLinkListed(const std::string& ifname) {
    return host::hostLinkSnapshots().listed(ifname, host::hostSteadyNs());
}

HostLinkState readHostLink(const std::string& ifname) {
    HostLinkState s;
    readHostLinkParts(ifname, HostAllParts, s);
    return s;
}

void parseHostLinkAnswer(const std::uint8_t* p, std::size_t n, HostLinkState& out) {
    if (n < NLMSG_LENGTH(sizeof(ifinfomsg))) return;
    ifinfomsg i;
    std::memcpy(&i, p + NLMSG_HDRLEN, sizeof i);
    std::uint8_t carrier = 0;
    std::optional<rtnl_link_stats64> stats64;
    std::optional<rtnl_link_stats> stats32;
    out.mtu = 0;
    const std::size_t head = NLMSG_ALIGN(NLMSG_LENGTH(sizeof(ifinfomsg)));
    std::vector<host::Attr> attrs;  // what precedes a malformed attribute counts
    (void)host::attributes(p + head, n > head ? n - head : 0, attrs);
    for (const host::Attr& a : attrs) {
        const std::uint8_t* d = a.data;
        const std::size_t len = a.size;
        switch (a.type) {
            case IFLA_MTU:
                if (len >= 4) std::memcpy(&out.mtu, d, 4);
                break;
            case IFLA_ADDRESS:
                if (len == 6) std::memcpy(out.mac, d, 6);
                break;
            case IFLA_CARRIER:
                if (len >= 1) carrier = d[0];
                break;
            case IFLA_STATS64:
                stats64.emplace();
                std::memset(&*stats64, 0, sizeof *stats64);
                std::memcpy(&*stats64, d, std::min(len, sizeof *stats64));
                break;
            case IFLA_STATS:
                stats32.emplace();
                std::memset(&*stats32, 0, sizeof *stats32);
                std::memcpy(&*stats32, d, std::min(len, sizeof *stats32));
                break;
            default:
                break;
        }
    }
    out.exists = true;
    out.up = (i.ifi_flags & IFF_UP) != 0;
    out.carrier = out.up && carrier != 0;
    // The 64-bit counters where the kernel gives them, else its 32-bit ones.
    auto take = [&](const auto& st) {
        out.rxPackets = st.rx_packets;
        out.txPackets = st.tx_packets;
        out.rxBytes = st.rx_bytes;
        out.txBytes = st.tx_bytes;
        out.rxErrors = st.rx_errors;
        out.txErrors = st.tx_errors;
        out.rxDropped = st.rx_dropped;
        out.txDropped = st.tx_dropped;
        out.multicast = st.multicast;
        out.collisions = st.collisions;
        out.rxCrc = st.rx_crc_errors;
        out.rxFrame = st.rx_frame_errors;
        out.rxOver = st.rx_over_errors;
        out.rxFifo = st.rx_fifo_errors;
        out.rxMissed = st.rx_missed_errors;
        out.txFifo = st.tx_fifo_errors;
        out.txHeartbeat = st.tx_heartbeat_errors;
        out.txCarrier = st.tx_carrier_errors;
        out.txWindow = st.tx_window_errors;
        out.txAborted = st.tx_aborted_errors;
    };
    if (stats64)
        take(*stats64);
    else if (stats32)
        take(*stats32);
}

void readHostLinkParts(const std::string& ifname, unsigned parts, HostLinkState& out) {
    if (parts & HostLinkPart) {
        const auto modes = std::pair(out.speedMbps, out.fullDuplex);
        const auto driver = std::pair(out.driver, out.driverVersion);
        const auto wake = std::tuple(out.wolSupported, out.wolActive, out.wolError);
        out = HostLinkState{};
        std::tie(out.speedMbps, out.fullDuplex) = modes;
        std::tie(out.driver, out.driverVersion) = driver;
        std::tie(out.wolSupported, out.wolActive, out.wolError) = wake;
        readLinkAndCounters(ifname, out);
    }
    if ((parts & HostModesPart) && out.exists) {
        out.speedMbps.reset();
        out.fullDuplex.reset();
        readLinkModes(ifname, out);
    }
    if ((parts & HostDriverPart) && out.exists) {
        out.driver.clear();
        out.driverVersion.clear();
        readDriverInfo(ifname, out);
    }
    if ((parts & HostWakePart) && out.exists) {
        host::WakeOnLan wol;
        const host::ParseResult r = host::readWakeOnLan(ifname, wol);
        out.wolSupported = r.ok ? wol.supported : 0;
        out.wolActive = r.ok ? wol.active : 0;
        out.wolError = r.ok ? 0 : r.kernelError ? r.kernelError : EPROTO;
    }
}

unsigned hostPartsFor(std::uint32_t oid) {
    switch (oid) {
        case OID_GEN_LINK_SPEED:
        case OID_CUSTOM_DUPLEX_MODE:
            return HostLinkPart | HostModesPart;
        case OID_GEN_VENDOR_DRIVER_VERSION:
        case OID_CUSTOM_DRIVER_NAME:
            return HostLinkPart | HostDriverPart;
        case OID_CUSTOM_WAKE_ON_LAN:
            return HostLinkPart | HostWakePart;
        default:
            return HostLinkPart;
    }
}

std::optional<std::uint32_t> answerFromHost(NdisRequestRecord& r, const HostLinkState& s) {
    const std::uint32_t oid = r.oid;
    if (r.requestType == NdisRequestRecord::Set) {
        // The host's hardware state is not ours to change.
        if (oid == OID_CUSTOM_LOOPBACK_MODE || oid == OID_CUSTOM_REGISTER_ACCESS) return NDIS_STATUS_NOT_SUPPORTED;
        return std::nullopt;
    }
    std::vector<std::uint8_t> value;
    std::uint32_t minLength = 0;
    auto u32 = [&](std::uint64_t v) {
        value.resize(4);
        for (int i = 0; i < 4; ++i) value[i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    auto u64 = [&](std::uint64_t v) {
        value.resize(8);
        for (int i = 0; i < 8; ++i) value[i] = static_cast<std::uint8_t>(v >> (8 * i));
        minLength = 4;
    };
    const std::uint64_t maxTotal = std::uint64_t{s.mtu} + 14;
    switch (oid) {
        case OID_GEN_MAXIMUM_LOOKAHEAD:
        case OID_GEN_MAXIMUM_FRAME_SIZE:
            u32(s.mtu);
            break;
        case OID_GEN_MAXIMUM_TOTAL_SIZE:
        case OID_GEN_TRANSMIT_BLOCK_SIZE:
        case OID_GEN_RECEIVE_BLOCK_SIZE:
            u32(maxTotal);
            break;
        case OID_GEN_LINK_SPEED:
            if (!s.speedMbps) return NDIS_STATUS_NOT_SUPPORTED;
            u32(std::uint64_t{*s.speedMbps} * 10000);  // units of 100 bit/s
            break;
        case OID_GEN_MEDIA_CONNECT_STATUS:
            u32(s.carrier ? 0 : 1);
            break;
        case OID_GEN_HARDWARE_STATUS:
            u32(s.up ? 0 : 4);
            break;
        case OID_GEN_VENDOR_DRIVER_VERSION:
            u32(packVersion(s.driverVersion));
            break;
        case OID_CUSTOM_DRIVER_NAME:
            if (s.driver.empty()) return NDIS_STATUS_NOT_SUPPORTED;
            value.assign(s.driver.begin(), s.driver.end());
            value.push_back(0);
            break;
        case OID_CUSTOM_WAKE_ON_LAN:
            if (s.wolError) return s.wolError == EOPNOTSUPP ? NDIS_STATUS_NOT_SUPPORTED : NDIS_STATUS_FAILURE;
            u32(s.wolSupported);
            value.resize(8);
            for (int i = 0; i < 4; ++i) value[4 + i] = static_cast<std::uint8_t>(s.wolActive >> (8 * i));
            break;
        case OID_CUSTOM_DUPLEX_MODE:
            if (!s.fullDuplex) return NDIS_STATUS_NOT_SUPPORTED;
            u32(*s.fullDuplex ? 1 : 0);
            break;
        case OID_GEN_XMIT_OK:
            u32(s.txPackets), minLength = 4;
            break;
        case OID_GEN_RCV_OK:
            u32(s.rxPackets);
            break;
        case OID_GEN_XMIT_ERROR:
            u32(s.txErrors);
            break;
        case OID_GEN_RCV_ERROR:
            u32(s.rxErrors);
            break;
        case OID_GEN_RCV_NO_BUFFER:
            u32(s.rxDropped + s.rxMissed);
            break;
        case OID_GEN_RCV_CRC_ERROR:
            u32(s.rxCrc);
            break;
        // The kernel counts every frame in its totals, and received multicast frames apart; how
        // many were directed or broadcast, and the bytes of each kind, it does not know.
        case OID_GEN_BYTES_XMIT:
            u64(s.txBytes);
            break;
        case OID_GEN_BYTES_RCV:
            u64(s.rxBytes);
            break;
        case OID_GEN_MULTICAST_FRAMES_RCV:
            u64(s.multicast);
            break;
        case OID_GEN_DIRECTED_FRAMES_XMIT:
        case OID_GEN_DIRECTED_BYTES_XMIT:
        case OID_GEN_DIRECTED_FRAMES_RCV:
        case OID_GEN_DIRECTED_BYTES_RCV:
        case OID_GEN_MULTICAST_BYTES_XMIT:
        case OID_GEN_MULTICAST_FRAMES_XMIT:
        case OID_GEN_BROADCAST_BYTES_XMIT:
        case OID_GEN_BROADCAST_FRAMES_XMIT:
        case OID_GEN_MULTICAST_BYTES_RCV:
        case OID_GEN_BROADCAST_BYTES_RCV:
        case OID_GEN_BROADCAST_FRAMES_RCV:
            if (!s.exists) return NDIS_STATUS_ADAPTER_NOT_READY;
            return NDIS_STATUS_NOT_COUNTED_APART;
        case OID_802_3_XMIT_ONE_COLLISION:
        case OID_802_3_XMIT_DEFERRED:
            // The kernel keeps no such count: the adapter does not have the value (a zero would
            // claim that none of them passed).
            if (!s.exists) return NDIS_STATUS_ADAPTER_NOT_READY;
            return NDIS_STATUS_NOT_SUPPORTED;
        case OID_802_3_PERMANENT_ADDRESS:
        case OID_802_3_CURRENT_ADDRESS:
            value.assign(s.mac, s.mac + 6);
            break;
        case OID_802_3_RCV_ERROR_ALIGNMENT:
            u32(s.rxFrame);
            break;
        case OID_802_3_XMIT_MORE_COLLISIONS:
            u32(s.collisions);
            break;
        case OID_802_3_XMIT_MAX_COLLISIONS:
            u32(s.txAborted);
            break;
        case OID_802_3_RCV_OVERRUN:
            u32(s.rxOver + s.rxFifo);
            break;
        case OID_802_3_XMIT_UNDERRUN:
            u32(s.txFifo);
            break;
        case OID_802_3_XMIT_HEARTBEAT_FAILURE:
            u32(s.txHeartbeat);
            break;
        case OID_802_3_XMIT_TIMES_CRS_LOST:
            u32(s.txCarrier);
            break;
        case OID_802_3_XMIT_LATE_COLLISIONS:
            u32(s.txWindow);
            break;
        default:
            return std::nullopt;
    }
    // A deleted interface: the requests it would answer fail, and its medium shows disconnected.
    if (!s.exists && oid != OID_GEN_MEDIA_CONNECT_STATUS) return NDIS_STATUS_ADAPTER_NOT_READY;
    r.bytesDone = 0;
    r.bytesNeeded = 0;
    const auto size = static_cast<std::uint32_t>(value.size());
    if (minLength == 0) minLength = size;
    if (r.bufferLength < minLength || !r.buffer) {
        r.bytesNeeded = size;
        return NDIS_STATUS_BUFFER_TOO_SHORT;
    }
    const std::uint32_t n = r.bufferLength < size ? r.bufferLength : size;
    std::memcpy(r.buffer, value.data(), n);
    r.bytesDone = n;
    return NDIS_STATUS_SUCCESS;
}

namespace {

class KernelMii : public MiiPort {
public:
    int phyAddress(const std::string& ifname, std::uint16_t& phy) override {
        mii_ioctl_data d{};
        const int e = call(SIOCGMIIPHY, ifname, d);
        if (e == 0) phy = d.phy_id;
        return e;
    }
    int readRegister(const std::string& ifname, std::uint16_t phy, std::uint16_t reg, std::uint16_t& value) override {
        mii_ioctl_data d{};
        d.phy_id = phy;
        d.reg_num = reg;
        const int e = call(SIOCGMIIREG, ifname, d);
        if (e == 0) value = d.val_out;
        return e;
    }

private:
    static int call(unsigned long request, const std::string& ifname, mii_ioctl_data& d) {
        if (ifname.empty() || ifname.size() >= IFNAMSIZ) return ENODEV;
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return errno;
        ifreq req{};
        std::memcpy(req.ifr_name, ifname.c_str(), ifname.size());
        std::memcpy(&req.ifr_ifru, &d, sizeof d);  // the MII data sits in the request's union
        const int e = ::ioctl(fd, request, &req) == 0 ? 0 : errno;
        if (e == 0) std::memcpy(&d, &req.ifr_ifru, sizeof d);
        ::close(fd);
        return e;
    }
};

}  // namespace

MiiPort& hostMii() {
    static KernelMii mii;
    return mii;
}

std::uint32_t answerRegisterAccess(NdisRequestRecord& r, const std::string& ifname, MiiPort& mii) {
    r.bytesDone = 0;
    r.bytesNeeded = 0;
    if (r.bufferLength < 4 || !r.buffer) {
        r.bytesNeeded = 4;
        return NDIS_STATUS_BUFFER_TOO_SHORT;
    }
    auto* op = static_cast<std::uint8_t*>(r.buffer);
    const std::uint8_t code = op[0], reg = op[1];
    if (code < regop::StartQueryMode || code > regop::WritePhy) return NDIS_STATUS_INVALID_DATA;
    std::uint16_t phy = 0;
    if (mii.phyAddress(ifname, phy) != 0) return NDIS_STATUS_INVALID_OID;
    if (code == regop::ReadMac || code == regop::WriteMac || code == regop::WritePhy) return NDIS_STATUS_NOT_SUPPORTED;
    if (code == regop::ReadPhy) {
        if (reg >= 32) return NDIS_STATUS_INVALID_DATA;
        std::uint16_t value = 0;
        if (mii.readRegister(ifname, phy, reg, value) != 0) return NDIS_STATUS_FAILURE;
        std::memset(op, 0, 4);
        op[0] = static_cast<std::uint8_t>(value);
        op[1] = static_cast<std::uint8_t>(value >> 8);
    }
    r.bytesDone = 4;
    return NDIS_STATUS_SUCCESS;
}

std::string rawFramesPermissionMessage(const std::string& ifname) {
    return "Sending and receiving frames on " + ifname +
           " needs the CAP_NET_RAW capability: run as root, or grant it once with "
           "'setcap cap_net_raw+ep <program>' (qoractl, QORADiag). Counters and settings stay readable.";
}

HostPort::HostPort(const std::string& ifname, FrameHandler onFrame, std::function<void()> onGone, int& error)
    : m_onFrame(std::move(onFrame)), m_onGone(std::move(onGone)) {
    error = 0;
    m_ifindex = static_cast<int>(if_nametoindex(ifname.c_str()));
    if (m_ifindex == 0) {
        error = ENODEV;
        return;
    }
    // Protocol 0: nothing is queued until the socket is bound to the interface below.
    m_fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        error = errno;
        return;
    }
    int one = 1;
    // Our own frames never come back to our reads; older kernels: filtered by packet type below.
    (void)::setsockopt(m_fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one);
    int big = 4 << 20;
    (void)::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    sockaddr_ll sll{};
    sll.sll_family = AF_PACKET;
    sll.sll_protocol = htons(ETH_P_ALL);
    sll.sll_ifindex = m_ifindex;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&sll), sizeof sll) < 0) {
        error = errno;
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) {
        error = errno;
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_buffer.resize(64 * 1024);
    // Link notices tell of the interface's deletion. Without them, the error the packet socket
    // reports still tells, unless it is read while the interface is down but not yet gone.
    m_links = nl_socket_alloc();
    if (m_links) {
        nl_socket_disable_seq_check(m_links);
        nl_socket_modify_cb(m_links, NL_CB_VALID, NL_CB_CUSTOM, &HostPort::onLinkEvent, this);
        if (nl_connect(m_links, NETLINK_ROUTE) == 0 && nl_socket_add_memberships(m_links, RTNLGRP_LINK, 0) == 0 &&
            nl_socket_set_nonblocking(m_links) == 0) {
            m_linksSource = addAlertableSource(nl_socket_get_fd(m_links), [this] { readLinkEvents(); });
        } else {
            nl_socket_free(m_links);
            m_links = nullptr;
        }
    }
    // A waiting thread takes one frame per wake-up: a frame and its answer come one at a time.
    m_source = addAlertableSource(m_fd, [this] { drain(1); });
    m_reader = std::thread([this] { readLoop(); });
}

HostPort::~HostPort() {
    stop();
    if (m_links) nl_socket_free(m_links);
    if (m_fd >= 0) ::close(m_fd);
    if (m_wake >= 0) ::close(m_wake);
}

void HostPort::stop() {
    std::lock_guard lock(m_stopMutex);
    if (!m_reader.joinable()) return;
    removeAlertableSource(m_source);
    if (m_linksSource >= 0) removeAlertableSource(m_linksSource);
    m_stop.store(true);
    wakeAlertableIdleWaiters();
    const std::uint64_t one = 1;
    (void)!::write(m_wake, &one, sizeof one);
    m_reader.join();
}

int HostPort::send(const std::uint8_t* frame, std::uint32_t length) {
    if (m_fd < 0) return ENODEV;
    for (;;) {
        const ssize_t n = ::send(m_fd, frame, length, 0);
        if (n == static_cast<ssize_t>(length)) return 0;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == ENOBUFS) {
            // The interface's queue is full for a moment: wait until it can take the frame.
            pollfd p{m_fd, POLLOUT, 0};
            ::poll(&p, 1, 10);
            continue;
        }
        return n < 0 ? errno : EIO;
    }
}

bool HostPort::setFilter(const void* program, std::uint32_t lengthBytes) {
    if (m_fd < 0) return false;
    if (lengthBytes == 0) {
        int dummy = 0;
        ::setsockopt(m_fd, SOL_SOCKET, SO_DETACH_FILTER, &dummy, sizeof dummy);
        return true;
    }
    sock_fprog prog{};
    prog.len = static_cast<unsigned short>(lengthBytes / 8);
    prog.filter = static_cast<sock_filter*>(const_cast<void*>(program));
    return ::setsockopt(m_fd, SOL_SOCKET, SO_ATTACH_FILTER, &prog, sizeof prog) == 0;
}

void HostPort::readLoop() {
    for (;;) {
        // While threads of the process wait alertably they take the frames off the socket
        // themselves (no hand-over between threads); this thread serves when nobody waits.
        waitForNoAlertableWatchers(m_stop, 1);
        if (m_stop.load()) return;
        for (;;) {
            pollfd p[3] = {
                {m_fd, POLLIN, 0}, {m_wake, POLLIN, 0}, {m_links ? nl_socket_get_fd(m_links) : -1, POLLIN, 0}};
            if (::poll(p, 3, -1) < 0) {
                if (errno == EINTR) continue;
                m_gone.store(true);
                return;
            }
            if (p[1].revents) return;
            if (alertableWatchers() > 0) break;  // a waiting thread has woken for it as well
            if (p[2].revents) readLinkEvents();
            if (p[0].revents) drain(64);
            if (m_gone.load()) return;
        }
    }
}

void HostPort::drain(int most) {
    // One drainer at a time keeps the frames in arrival order.
    std::lock_guard lock(m_drainMutex);
    for (int i = 0; i < most; ++i) {
        sockaddr_ll from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n = ::recvfrom(m_fd, m_buffer.data(), m_buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                                     reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) {
            if (errno == EINTR) continue;
            char name[IF_NAMESIZE];
            // Deleted: nothing more will come. Merely down (ENETDOWN): frames may come again.
            if (errno != EAGAIN && if_indextoname(static_cast<unsigned>(m_ifindex), name) == nullptr) markGone();
            return;
        }
        if (from.sll_pkttype == PACKET_OUTGOING) continue;
        const auto len =
            static_cast<std::uint32_t>(std::min<std::size_t>(static_cast<std::size_t>(n), m_buffer.size()));
        m_onFrame(m_buffer.data(), len, from.sll_pkttype);
    }
}

void HostPort::markGone() {
    if (!m_gone.exchange(true) && m_onGone) m_onGone();
}

int HostPort::onLinkEvent(nl_msg* msg, void* arg) {
    auto* port = static_cast<HostPort*>(arg);
    const nlmsghdr* h = nlmsg_hdr(msg);
    if (h->nlmsg_type == RTM_DELLINK && nlmsg_datalen(h) >= static_cast<int>(sizeof(ifinfomsg)) &&
        static_cast<const ifinfomsg*>(nlmsg_data(h))->ifi_index == port->m_ifindex)
        port->markGone();
    return NL_OK;
}

void HostPort::readLinkEvents() {
    std::unique_lock lock(m_linksMutex, std::try_to_lock);
    if (!lock) return;  // another thread reads them
    // Until nothing is left (or an overrun: the notices of that moment are lost either way).
    for (int batch = 0; batch < 64 && nl_recvmsgs_default(m_links) >= 0; ++batch) {
    }
}

}  // namespace qora::pkt
