#pragma once
// An adapter served by a network interface of the host: its requests are answered from the
// kernel's view of the interface (link, 64-bit counters, ethtool settings, driver), and its
// frames travel through a packet socket bound to the interface.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "adapter/driver/NdisRequestRecord.h"

struct nl_sock;
struct nl_msg;

namespace qora::pkt {

// What the kernel says about one interface at one moment.
struct HostLinkState {
    bool exists = false;
    bool up = false;       // administratively up
    bool carrier = false;  // lower layer up
    std::uint32_t mtu = 1500;
    std::uint8_t mac[6] = {};
    // 64-bit interface counters.
    std::uint64_t rxPackets = 0, txPackets = 0, rxBytes = 0, txBytes = 0, rxErrors = 0, txErrors = 0, rxDropped = 0,
                  txDropped = 0, multicast = 0, collisions = 0, rxCrc = 0, rxFrame = 0, rxOver = 0, rxFifo = 0,
                  txFifo = 0, txHeartbeat = 0, txCarrier = 0, txWindow = 0, txAborted = 0, rxMissed = 0;
    // From the ethtool settings; absent when the interface or the kernel does not say.
    std::optional<std::uint32_t> speedMbps;
    std::optional<bool> fullDuplex;
    std::string driver, driverVersion;
    // Wake-on-LAN (WAKE_* bits); wolError: the errno the kernel answered (EOPNOTSUPP: none).
    std::uint32_t wolSupported = 0, wolActive = 0;
    int wolError = 0;
};

// Reads an interface's state from the kernel (rtnetlink, the ethtool family); exists = false when it is gone.
HostLinkState readHostLink(const std::string& ifname);

// The parts of that state, read separately: a request needs only one of them, and a walk
// over a thousand interfaces must not ask the kernel for all of them each time.
enum HostPart : unsigned {
    HostLinkPart = 1,    // flags, MTU, address, counters (rtnetlink)
    HostModesPart = 2,   // speed and duplex (ethtool)
    HostDriverPart = 4,  // driver name and version
    HostWakePart = 8,    // wake-on-LAN modes (ethtool)
    HostAllParts = 15,
};
// Reads those parts into out (the link part also sets exists).
void readHostLinkParts(const std::string& ifname, unsigned parts, HostLinkState& out);
// True when the interface is known to exist without asking the kernel (a fresh dump of the
// host's links holds it, unchanged since); false: not known.
bool hostLinkListed(const std::string& ifname);
// The kernel's RTM_NEWLINK answer of length n into the link part of out (exists, flags, MTU,
// address, counters: the 64-bit ones where given, else the 32-bit ones). Attributes past a
// malformed one are not read.
void parseHostLinkAnswer(const std::uint8_t* message, std::size_t n, HostLinkState& out);
// The parts the answer to a query of this OID needs.
unsigned hostPartsFor(std::uint32_t oid);

// Answers a query from the host's state. Returns nullopt for requests the host leaves to the
// driver model (packet filter, lookahead, per-handle counters); sets of hardware state
// (loopback mode, registers) are answered NOT_SUPPORTED.
std::optional<std::uint32_t> answerFromHost(NdisRequestRecord& r, const HostLinkState& s);

// The PHY of an interface through the MII ioctls, for the drivers that offer them.
class MiiPort {
public:
    virtual ~MiiPort() = default;
    // The PHY's address (SIOCGMIIPHY): 0, or the errno (EOPNOTSUPP: the driver has no MII access).
    virtual int phyAddress(const std::string& ifname, std::uint16_t& phy) = 0;
    // One 16-bit register of that PHY (SIOCGMIIREG): 0 or the errno.
    virtual int readRegister(const std::string& ifname, std::uint16_t phy, std::uint16_t reg, std::uint16_t& value) = 0;
};
// The kernel's MII ioctls.
MiiPort& hostMii();

// Answers the register-access request (its 4-byte operation record) for a host interface:
// query mode and PHY reads where the driver offers MII access, else NDIS_STATUS_INVALID_OID
// as a driver without the request; MAC registers and every write NDIS_STATUS_NOT_SUPPORTED
// (the host's hardware is not ours to change).
std::uint32_t answerRegisterAccess(NdisRequestRecord& r, const std::string& ifname, MiiPort& mii = hostMii());

// The message for a missing CAP_NET_RAW, naming the capability and how to grant it.
std::string rawFramesPermissionMessage(const std::string& ifname);

// A received frame and the kernel's packet type for it (PACKET_HOST, _BROADCAST, _MULTICAST, _OTHERHOST).
using FrameHandler = std::function<void(const std::uint8_t* frame, std::uint32_t length, int packetType)>;

// A packet socket bound to one interface, with a reader thread handing every received
// frame (not the ones we sent) to onFrame.
class HostPort {
public:
    // Opens the socket; error: 0, or the errno that refused it.
    // onGone: once, when the interface is deleted (nothing more will arrive).
    HostPort(const std::string& ifname, FrameHandler onFrame, std::function<void()> onGone, int& error);
    ~HostPort();
    HostPort(const HostPort&) = delete;
    HostPort& operator=(const HostPort&) = delete;

    // Sends one frame; 0 or an errno.
    int send(const std::uint8_t* frame, std::uint32_t length);
    // Attaches a classic BPF program (8 bytes per instruction) in the kernel; empty detaches.
    bool setFilter(const void* program, std::uint32_t lengthBytes);
    // The interface went away or the socket failed: nothing more will arrive.
    bool gone() const { return m_gone.load(); }
    void stop();

private:
    void readLoop();
    void drain(int most);
    void readLinkEvents();
    void markGone();
    static int onLinkEvent(nl_msg* msg, void* port);

    int m_fd = -1;
    int m_wake = -1;  // eventfd that ends the reader
    int m_ifindex = 0;
    std::atomic<bool> m_gone{false};
    std::atomic<bool> m_stop{false};
    int m_source = -1;  // alertable-wait source id
    // The kernel's link notices: a deleted interface reports no error on a socket that the
    // preceding link-down already stopped, so its removal is learnt from them.
    nl_sock* m_links = nullptr;
    int m_linksSource = -1;
    std::mutex m_linksMutex;  // the notice socket is read by one thread at a time
    std::mutex m_drainMutex;  // guards m_buffer
    std::vector<std::uint8_t> m_buffer;
    FrameHandler m_onFrame;
    std::function<void()> m_onGone;
    std::mutex m_stopMutex;  // guards m_reader
    std::thread m_reader;
};

}  // namespace qora::pkt
