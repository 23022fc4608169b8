// qorapkt_echo: answers frames on a simulated adapter, for tests and benchmarks that need
// a second machine. Opens the adapter of the current machine (QORA_MACHINE/QORA_STATE_DIR),
// installs the network-test receive filter, and sends every test-type frame back to its
// sender with the addresses swapped, until `count` echoes or `seconds` of silence.
//
// usage: qorapkt_echo SERVICE READY_FILE [count] [seconds]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "adapter/driver/Ndis.h"
#include "adapter/driver/NdisRequestRecord.h"
#include "adapter/driver/W32N.h"
#include "platform/Platform.h"
#include "platform/Sync.h"

using namespace qora;

namespace {

constexpr int kReads = 8;

struct Slot {
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(W32N_RECV_HEADER_SIZE + 1514);
    std::uint32_t count = 0;
    W32N_OVERLAPPED ov{};
};

W32N_HANDLE g_handle = -1;
long g_echoes = 0;
std::uint8_t g_mac[6];

void onSent(std::uint32_t, std::uint32_t, W32N_OVERLAPPED*) {}

void onRead(std::uint32_t error, std::uint32_t, W32N_OVERLAPPED* ov) {
    auto* s = reinterpret_cast<Slot*>(ov->OffsetHigh);
    std::uint32_t length = 0, ignore = 0;
    std::memcpy(&length, s->buffer.data() + W32N_RECV_LENGTH, 4);
    std::memcpy(&ignore, s->buffer.data() + W32N_RECV_IGNORE, 4);
    std::uint8_t* f = s->buffer.data() + W32N_RECV_HEADER_SIZE;
    if (!error && !ignore && length >= 14) {
        // Answered from the receive buffer itself: the send has copied the frame by the
        // time it returns, and only then is the buffer posted again.
        std::memcpy(f, f + 6, 6);
        std::memcpy(f + 6, g_mac, 6);
        static W32N_OVERLAPPED sendOv{};
        std::uint32_t sent = 0;
        if (W32N_PacketSendEx(g_handle, f, length, &sent, &sendOv, &onSent)) ++g_echoes;
    }
    const std::uint32_t cap = 1514;
    std::memcpy(s->buffer.data() + W32N_RECV_CAPACITY, &cap, 4);
    W32N_PacketReadEx(g_handle, s->buffer.data(), &s->count, &s->ov, &onRead);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: qorapkt_echo SERVICE READY_FILE [count] [seconds]\n");
        return 2;
    }
    const long wanted = argc > 3 ? std::atol(argv[3]) : 1;
    const int seconds = argc > 4 ? std::atoi(argv[4]) : 10;
    try {
        platform();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qorapkt_echo: %s\n", e.what());
        return 3;
    }
    g_handle = W32N_OpenAdapterA(((W32N_IsWindowsNT() ? "\\Device\\" : "") + std::string(argv[1])).c_str());
    if (g_handle < 0) {
        std::fprintf(stderr, "qorapkt_echo: cannot open %s (error %u)\n", argv[1], W32N_GetLastError());
        return 4;
    }
    NdisRequestRecord r{};
    r.prepare(NdisRequestRecord::Query, ndis::OID_802_3_CURRENT_ADDRESS, g_mac, 6);
    W32N_MakeNdisRequest(g_handle, &r, nullptr, 1);
    std::uint32_t filter = ndis::NDIS_PACKET_TYPE_DIRECTED | ndis::NDIS_PACKET_TYPE_BROADCAST;
    r.prepare(NdisRequestRecord::Set, ndis::OID_GEN_CURRENT_PACKET_FILTER, &filter, 4);
    W32N_MakeNdisRequest(g_handle, &r, nullptr, 1);
    // Test-type frames only (load half-word 12; equal 0x5047: accept, else drop).
    const std::uint8_t program[] = {0x28, 0, 0, 0, 12,   0,    0,    0,    0x15, 0, 0, 1, 0x47, 0x50, 0, 0,
                                    0x06, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x06, 0, 0, 0, 0,    0,    0, 0};
    if (!W32N_SetBPFProgram(g_handle, program, sizeof program)) return 5;
    W32N_DisableLoopback(g_handle, 6, 6, g_mac);

    std::vector<Slot> slots(kReads);
    for (auto& s : slots) {
        const std::uint32_t cap = 1514;
        std::memcpy(s.buffer.data() + W32N_RECV_CAPACITY, &cap, 4);
        s.ov.OffsetHigh = reinterpret_cast<std::uintptr_t>(&s);
        if (!W32N_PacketReadEx(g_handle, s.buffer.data(), &s.count, &s.ov, &onRead)) return 6;
    }
    if (const int ready = ::open(argv[2], O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600); ready >= 0)
        ::close(ready);

    // Silence is measured in host seconds (the machine's clock may run fast), and only when a
    // wait times out: a wait ends at the first frame, and in a busy exchange none times out.
    auto idle = createEvent(false, false);
    long before = 0;
    auto lastProgress = std::chrono::steady_clock::now();
    while (g_echoes < wanted) {
        if (waitForSingleObject(*idle, 1000, true) != WaitTimeout) continue;
        const auto now = std::chrono::steady_clock::now();
        if (g_echoes != before) {
            before = g_echoes;
            lastProgress = now;
        } else if (now - lastProgress > std::chrono::seconds(seconds)) {
            break;
        }
    }
    // Let the last send's completion run before closing.
    sleepEx(10, true);
    W32N_CloseAdapter(g_handle);
    return g_echoes >= wanted ? 0 : 1;
}
