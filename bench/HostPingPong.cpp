// The floor for echo round trips on a host interface: a bare ping-pong of 1514-byte frames of
// the network test's type, nothing between the socket and the loop. Frames are read either
// with plain packet-socket reads or through libpcap in immediate mode, to compare the two
// receive paths; frames go out through the packet socket in both.
//   host_pingpong echo IFACE [--pcap]              answers every ping frame until killed
//   host_pingpong ping IFACE SECONDS [--pcap]      prints {"trips", "perSec", "medianUs", "p99Us"}
// The echo side also answers the packet driver's qorapkt_echo pings, and qorapkt_echo answers ours.
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::uint16_t kEtherType = 0x5047;  // the network test's frames
constexpr std::size_t kFrame = 1514;

// receive: false for a socket that only sends (protocol 0 queues nothing).
int openSocket(const char* ifname, bool receive) {
    const std::uint16_t protocol = receive ? htons(kEtherType) : 0;
    const int fd = ::socket(AF_PACKET, SOCK_RAW, protocol);
    if (fd < 0) {
        std::perror("socket");
        std::exit(1);
    }
    int one = 1;
    ::setsockopt(fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one);
    sockaddr_ll sll{};
    sll.sll_family = AF_PACKET;
    sll.sll_protocol = protocol;
    sll.sll_ifindex = static_cast<int>(if_nametoindex(ifname));
    if (sll.sll_ifindex == 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&sll), sizeof sll) < 0) {
        std::perror("bind");
        std::exit(1);
    }
    return fd;
}

// One received frame at a time, waiting at most timeoutMs; returns its length, 0 on timeout.
class Receiver {
public:
    Receiver(const char* ifname, int sendFd, bool usePcap) : m_fd(sendFd) {
        if (!usePcap) return;
        char error[PCAP_ERRBUF_SIZE] = {};
        m_pcap = pcap_create(ifname, error);
        if (!m_pcap || pcap_set_snaplen(m_pcap, 65535) != 0 || pcap_set_immediate_mode(m_pcap, 1) != 0 ||
            pcap_activate(m_pcap) < 0) {
            std::fprintf(stderr, "pcap: %s\n", m_pcap ? pcap_geterr(m_pcap) : error);
            std::exit(1);
        }
        bpf_program prog{};
        if (pcap_compile(m_pcap, &prog, "ether proto 0x5047", 1, PCAP_NETMASK_UNKNOWN) != 0 ||
            pcap_setfilter(m_pcap, &prog) != 0 || pcap_setdirection(m_pcap, PCAP_D_IN) != 0 ||
            pcap_setnonblock(m_pcap, 1, error) != 0) {
            std::fprintf(stderr, "pcap: %s\n", pcap_geterr(m_pcap));
            std::exit(1);
        }
        pcap_freecode(&prog);
        m_pcapFd = pcap_get_selectable_fd(m_pcap);
    }
    ~Receiver() {
        if (m_pcap) pcap_close(m_pcap);
    }
    std::size_t next(std::vector<std::uint8_t>& in, int timeoutMs) {
        if (!m_pcap) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0) return 0;
            const ssize_t n = ::recv(m_fd, in.data(), in.size(), 0);
            return n > 0 ? static_cast<std::size_t>(n) : 0;
        }
        for (;;) {
            pcap_pkthdr* h = nullptr;
            const u_char* data = nullptr;
            const int r = pcap_next_ex(m_pcap, &h, &data);
            if (r == 1) {
                const std::size_t n = std::min<std::size_t>(h->caplen, in.size());
                std::memcpy(in.data(), data, n);
                return n;
            }
            if (r < 0) return 0;
            pollfd p{m_pcapFd, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0) return 0;
        }
    }

private:
    int m_fd;
    pcap_t* m_pcap = nullptr;
    int m_pcapFd = -1;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    bool usePcap = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pcap") == 0)
            usePcap = true;
        else
            args.emplace_back(argv[i]);
    }
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: host_pingpong echo IFACE [--pcap] | ping IFACE SECONDS [--pcap]\n");
        return 2;
    }
    const char* ifname = args[1].c_str();
    const int fd = openSocket(ifname, !usePcap);
    Receiver receiver(ifname, fd, usePcap);
    std::vector<std::uint8_t> frame(kFrame, 0x5A), in(65536);
    if (args[0] == "echo") {
        for (;;) {
            const std::size_t n = receiver.next(in, -1);
            if (n == 0) return 1;
            ::send(fd, in.data(), n, 0);
        }
    }
    const double seconds = args.size() > 2 ? std::atof(args[2].c_str()) : 3.0;
    std::memset(frame.data(), 0xFF, 12);  // broadcast, so no address needs to be known
    frame[12] = kEtherType >> 8;
    frame[13] = kEtherType & 0xFF;
    using Clock = std::chrono::steady_clock;
    std::vector<double> rtt;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    std::uint32_t seq = 0;
    while (Clock::now() < end) {
        ++seq;
        std::memcpy(frame.data() + 14, &seq, 4);
        const auto t0 = Clock::now();
        ::send(fd, frame.data(), frame.size(), 0);
        for (;;) {
            const std::size_t n = receiver.next(in, 1000);
            if (n == 0) break;  // lost: go on with the next
            if (n >= 18 && std::memcmp(in.data() + 14, &seq, 4) == 0) {
                rtt.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
                break;
            }
        }
    }
    std::sort(rtt.begin(), rtt.end());
    auto at = [&](double q) { return rtt.empty() ? 0.0 : rtt[static_cast<std::size_t>(q * (rtt.size() - 1))]; };
    std::printf("{\"trips\": %zu, \"perSec\": %.1f, \"medianUs\": %.1f, \"p99Us\": %.1f}\n", rtt.size(),
                rtt.size() / seconds, at(0.5), at(0.99));
    return 0;
}
