// Two processes of one machine with the same adapter open share its counters: a frame the
// adapter receives is counted once, not once per process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "adapter/driver/Ndis.h"
#include "adapter/driver/NdisRequestRecord.h"
#include "adapter/driver/W32N.h"
#include "platform/Sync.h"
#include "tests/qorapkt/PktFixture.h"
#include "tests/support/ChildProcess.h"

using namespace qora;

namespace {

const std::uint8_t kNicMac[6] = {0x00, 0x1F, 0x3D, 0x00, 0x00, 0x01};
const std::uint8_t kOtherMac[6] = {0x00, 0x1F, 0x3D, 0x00, 0x00, 0x02};

std::uint64_t query64(W32N_HANDLE h, std::uint32_t oid) {
    std::uint64_t v = 0;
    NdisRequestRecord r{};
    r.prepare(NdisRequestRecord::Query, oid, &v, 8);
    W32N_MakeNdisRequest(h, &r, nullptr, 1);
    return v;
}

struct Reply {
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(W32N_RECV_HEADER_SIZE + 1514);
    std::uint32_t count = 0;
    W32N_OVERLAPPED ov{};
    int done = 0;
};
void onReply(std::uint32_t, std::uint32_t, W32N_OVERLAPPED* ov) {
    reinterpret_cast<Reply*>(ov->OffsetHigh)->done++;
}

TEST(SharedAdapter, FramesAreCountedOncePerMachine) {
    test::PktMachine m(test::pktProfile({test::pktAdapter("NIC"), test::pktAdapter("OTHER", {}, "00-1F-3D-00-00-02")}));
    W32N_HANDLE nic = W32N_OpenAdapterA("\\Device\\NIC");
    W32N_HANDLE other = W32N_OpenAdapterA("\\Device\\OTHER");
    ASSERT_GE(nic, 0);
    ASSERT_GE(other, 0);
    std::uint32_t filter = ndis::NDIS_PACKET_TYPE_DIRECTED;
    NdisRequestRecord r{};
    r.prepare(NdisRequestRecord::Set, ndis::OID_GEN_CURRENT_PACKET_FILTER, &filter, 4);
    W32N_MakeNdisRequest(other, &r, nullptr, 1);
    Reply nicRead, reply;  // NIC's read attaches this process's NIC to the wire
    for (auto [h, rd] : {std::pair{nic, &nicRead}, std::pair{other, &reply}}) {
        const std::uint32_t cap = 1514;
        std::memcpy(rd->buffer.data() + W32N_RECV_CAPACITY, &cap, 4);
        rd->ov.OffsetHigh = reinterpret_cast<std::uintptr_t>(rd);
        ASSERT_EQ(W32N_PacketReadEx(h, rd->buffer.data(), &rd->count, &rd->ov, &onReply), 1);
    }

    // The second process: the echo, with NIC of this same machine open.
    test::TempDir scratch;
    const std::string ready = scratch.path() + "/ready";
    const pid_t echo = test::startEcho("NIC", ready, 1, 10);
    ASSERT_GT(echo, 0);
    ASSERT_TRUE(test::waitForFile(ready, 10000)) << "the echo did not come up";

    const std::uint64_t before = query64(nic, ndis::OID_GEN_RCV_OK);
    // Three frames of a type the echo ignores, then one it answers: when the answer is
    // back, the echo has seen (and counted, if it does) all four.
    std::vector<std::uint8_t> f(200, 0x33);
    std::memcpy(f.data(), kNicMac, 6);
    std::memcpy(f.data() + 6, kOtherMac, 6);
    f[12] = 0x60, f[13] = 0x00;
    std::uint32_t sent = 0;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(W32N_PacketSend(other, f.data(), 200, &sent, nullptr), 1);
    f[12] = 0x50, f[13] = 0x47;
    ASSERT_EQ(W32N_PacketSend(other, f.data(), 200, &sent, nullptr), 1);
    auto e = createEvent(false, false);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (reply.done == 0 && std::chrono::steady_clock::now() < end) waitForSingleObject(*e, 50, true);
    ASSERT_EQ(reply.done, 1) << "no answer from the echo";

    EXPECT_EQ(query64(nic, ndis::OID_GEN_RCV_OK) - before, 4u);
    EXPECT_EQ(query64(nic, ndis::OID_GEN_DIRECTED_FRAMES_RCV), 4u);
    int status = 0;
    ASSERT_EQ(::waitpid(echo, &status, 0), echo);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    W32N_CloseAdapter(nic);
    W32N_CloseAdapter(other);
}

}  // namespace
