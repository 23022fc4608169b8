#pragma once
// The packet driver's process-wide state: open handles, their posted reads, filters and
// counters, and the delivery of frames from the wire and from loopback.

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "adapter/driver/W32N.h"
#include "platform/Sync.h"
#include "sim/qorapkt/FilterProgram.h"
#include "sim/qorapkt/HardwareModel.h"
#include "sim/qorapkt/HostLink.h"
#include "sim/qorapkt/WireSegment.h"

struct bpf_insn;

namespace qora::pkt {

struct PendingRead {
    std::uint8_t* buffer = nullptr;
    std::uint32_t* count = nullptr;
    W32N_OVERLAPPED* ov = nullptr;
    W32N_COMPLETION_ROUTINE routine = nullptr;
    ThreadQueueId thread = 0;
};

// The host time of one frame, read when first needed: its link check and the timestamp of its
// reads share one reading of the clock.
struct FrameTime {
    std::int64_t ns = 0;
    std::int64_t get() {
        if (ns == 0) ns = hostNowNs();
        return ns;
    }
};

struct OpenHandle {
    std::int32_t id = -1;
    std::shared_ptr<HardwareModel> hw;
    std::uint64_t identity = 0;                  // the adapter's identity on the wire
    std::uint32_t powerEpoch = 0;                // of the adapter when opened
    std::atomic<WireSegment*> segment{nullptr};  // attached on first send or read
    HandleCounters counters;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);

    std::mutex mutex;  // guards the fields below
    std::deque<PendingRead> reads;
    std::vector<BpfInstruction> program;
    bool hasProgram = false;
    bool suppress = false;
    std::uint32_t suppressOffset = 0;
    std::vector<std::uint8_t> suppressBytes;
    std::uint32_t timestampResolution = 0;
    bool form95 = false;  // completion routines take the OVERLAPPED alone

    // A host interface's adapter: frames go through a packet socket made at the first send,
    // read or filter, and requests are answered from the kernel. Empty: the simulated wire.
    std::string hostInterface;
    std::mutex hostMutex;  // guards hostPort and hostOpenError
    std::unique_ptr<HostPort> hostPort;
    std::atomic<HostPort*> hostPortReady{nullptr};  // hostPort once made, read without the lock per frame
    int hostOpenError = 0;      // errno of a refused packet socket (kept: the answer stays the same)
    std::mutex hostStateMutex;  // guards hostState and hostStateAtNs (a reading takes a while: not hostMutex)
    HostLinkState hostState;
    long long hostStateAtNs = 0;  // host time hostState was read
    unsigned hostStateParts = 0;  // HostPart bits read since then
};

class PacketDriver {
public:
    static PacketDriver& instance();

    std::int32_t open(const std::string& adapterName, std::uint32_t& error);
    bool close(std::int32_t h);
    std::shared_ptr<OpenHandle> find(std::int32_t h);

    // Sends one frame: to the wire and, in loopback mode, to the adapter's own readers.
    std::uint32_t send(OpenHandle& h, const std::uint8_t* frame, std::uint32_t length);
    bool postRead(OpenHandle& h, const PendingRead& read, std::uint32_t& error);
    int cancelReads(OpenHandle& h, const std::uint8_t* buffer /* nullptr = all */);

    bool is95Family();

    // Host interfaces: the request answered from the kernel's state of the interface, or
    // nullopt when the driver model answers it. hostPort: the handle's packet socket (made
    // on first use), nullptr with error set (an errno) when it cannot be had.
    std::optional<std::uint32_t> hostRequest(OpenHandle& h, NdisRequestRecord& r);
    HostPort* hostPort(OpenHandle& h, int& error);
    // The hardware model of an adapter of the machine (present or not), by service name.
    std::shared_ptr<HardwareModel> modelByService(const std::string& service);

    // The hardware model of one of the machine's adapters (simulation controls); nullptr
    // when its state cannot be mapped.
    std::shared_ptr<HardwareModel> model(const AdapterEntry& adapter);

private:
    PacketDriver() = default;
    // Offers a frame to this process's adapters on the segment. local: sent by this process
    // (the sending adapter's own readers were served by loopback already).
    void dispatch(WireSegment* segment, const WireFrame& f, bool local, FrameTime& time);
    // Offers a frame to every open handle of one adapter (in this process).
    // key: the frame's wire key, for counting it once per machine.
    void deliverToAdapter(const std::vector<std::shared_ptr<OpenHandle>>& handles, const std::uint8_t* frame,
                          std::uint32_t length, std::uint64_t key, FrameTime& time);
    void deliverToHandle(OpenHandle& h, const std::uint8_t* frame, std::uint32_t length, FrameTime& time);
    void deliverFromHost(OpenHandle& h, const std::uint8_t* frame, std::uint32_t length, int packetType);
    std::shared_ptr<HardwareModel> modelFor(const AdapterEntry& a, std::uint64_t generation);
    WireSegment* attach(OpenHandle& h);

    std::mutex m_mutex;  // guards the maps
    std::map<std::int32_t, std::shared_ptr<OpenHandle>> m_handles;
    struct BuiltModel {
        std::shared_ptr<HardwareModel> model;
        std::uint64_t generation = 0;  // the device's restart count it was built for
    };
    std::unordered_map<std::string, BuiltModel> m_models;  // by service name, upper-case
    std::map<WireSegment*, bool> m_listening;              // segments with our listener
    // The handles on each segment grouped by adapter, rebuilt after a handle came or went
    // or attached (not for every frame).
    using AdapterGroups = std::vector<std::pair<HardwareModel*, std::vector<std::shared_ptr<OpenHandle>>>>;
    std::atomic<std::uint64_t> m_handlesVersion{1};  // changed under m_mutex
    std::map<WireSegment*, std::pair<std::uint64_t, std::shared_ptr<const AdapterGroups>>> m_groups;
    std::int32_t m_next = 1;
    std::string m_machineKey;  // machine the cached models belong to
};

std::uint64_t adapterIdentity(const std::string& machine, const std::string& service);

}  // namespace qora::pkt
