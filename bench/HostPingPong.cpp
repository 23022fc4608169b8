// The floor for echo round trips on a host interface: a bare packet-socket ping-pong of
// 1514-byte frames, nothing between the socket and the loop.
//   host_pingpong echo IFACE               answers every ping frame until killed
//   host_pingpong ping IFACE SECONDS       prints {"trips", "perSec", "medianUs", "p99Us"}
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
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

constexpr std::uint16_t kEtherType = 0x88B5;  // local experimental
constexpr std::size_t kFrame = 1514;

int openSocket(const char* ifname) {
    const int fd = ::socket(AF_PACKET, SOCK_RAW, htons(kEtherType));
    if (fd < 0) {
        std::perror("socket");
        std::exit(1);
    }
    int one = 1;
    ::setsockopt(fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one);
    sockaddr_ll sll{};
    sll.sll_family = AF_PACKET;
    sll.sll_protocol = htons(kEtherType);
    sll.sll_ifindex = static_cast<int>(if_nametoindex(ifname));
    if (sll.sll_ifindex == 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&sll), sizeof sll) < 0) {
        std::perror("bind");
        std::exit(1);
    }
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: host_pingpong echo IFACE | ping IFACE SECONDS\n");
        return 2;
    }
    const int fd = openSocket(argv[2]);
    std::vector<std::uint8_t> frame(kFrame, 0x5A), in(65536);
    if (std::strcmp(argv[1], "echo") == 0) {
        for (;;) {
            const ssize_t n = ::recv(fd, in.data(), in.size(), 0);
            if (n <= 0) return 1;
            ::send(fd, in.data(), static_cast<std::size_t>(n), 0);
        }
    }
    const double seconds = argc > 3 ? std::atof(argv[3]) : 3.0;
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
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) break;  // lost: go on with the next
            const ssize_t n = ::recv(fd, in.data(), in.size(), 0);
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
