// Two processes, one per machine (default and peer on segment "lab"), exchange frames
// through the packet driver, each with a receive filter installed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "adapter/PacketFilters.h"
#include "adapter/driver/W32N.h"
#include "platform/Sync.h"
#include "tests/qorapkt/PktFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ShippedProfiles.h"

using namespace qora;

namespace {

using test::kDefaultGigabit;
using test::kDefaultMac;
using test::kPeerMac;

// One pending read: the buffer holds the driver's receive header followed by room for a 1514-byte
// frame, and the capacity word at W32N_RECV_CAPACITY must be written before each post.
struct RecvRecord {
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(W32N_RECV_HEADER_SIZE + 1514);
    std::uint32_t count = 0;
    W32N_OVERLAPPED ov{};
    int done = 0;
    void post(W32N_HANDLE h, W32N_COMPLETION_ROUTINE routine) {
        const std::uint32_t cap = 1514;
        std::memcpy(buffer.data() + W32N_RECV_CAPACITY, &cap, 4);
        // The record's own address rides in OffsetHigh so that onRead can find it again, so a
        // record must stay at one address until its read completes.
        ov.OffsetHigh = reinterpret_cast<std::uintptr_t>(this);
        ASSERT_EQ(W32N_PacketReadEx(h, buffer.data(), &count, &ov, routine), 1);
    }
    std::uint32_t length() const {
        std::uint32_t n;
        // The frame length is copied out of the header with memcpy rather than read through a cast
        // pointer, so the header offset needs no alignment.
        std::memcpy(&n, buffer.data() + W32N_RECV_LENGTH, 4);
        return n;
    }
    const std::uint8_t* frame() const { return buffer.data() + W32N_RECV_HEADER_SIZE; }
};

// The completion routine ignores both counts and only marks the record found through OffsetHigh;
// it runs on this thread during an alertable wait.
void onRead(std::uint32_t, std::uint32_t, W32N_OVERLAPPED* ov) {
    reinterpret_cast<RecvRecord*>(ov->OffsetHigh)->done++;
}

TEST(TwoMachineFrames, DefaultAndPeerExchangeFilteredFrames) {
    test::TempDir wire, peerState, scratch;
    test::ScopedEnv wireEnv("QORA_WIRE_DIR", wire.path());
    test::TempMachine machine("default");

    const std::string ready = scratch.path() + "/ready";
    pid_t peer = test::startPeerEcho(peerState.path(), ready, 2, 10);
    ASSERT_GT(peer, 0);
    // The frames are sent only after the peer's ready file appears, so none can reach the wire
    // before the peer is listening.
    ASSERT_TRUE(test::waitForFile(ready, 10000)) << "the peer did not come up";

    W32N_HANDLE h = W32N_OpenAdapterA((std::string("\\Device\\") + kDefaultGigabit).c_str());
    ASSERT_NE(h, -1);
    W32N_OVERLAPPED ov{};
    ASSERT_EQ(InstallReceiveFilter(h, {12}), 0);
    ASSERT_EQ(SuppressOwnFrames(h, kDefaultMac), 1);
    ASSERT_EQ(RunFilterChain(h, &ov, FilterChain::NetTestClient), 1);

    RecvRecord r1, r2;
    // Both reads are posted before any send, so each of the two echoes finds a buffer already
    // waiting.
    r1.post(h, &onRead);
    r2.post(h, &onRead);

    // A frame of another type first: the peer's filter drops it, so it is never echoed.
    std::vector<std::uint8_t> other(100, 0x11);
    std::memcpy(other.data(), kPeerMac, 6);
    std::memcpy(other.data() + 6, kDefaultMac, 6);
    // This frame carries EtherType 0x0800 rather than the 0x5047 the test frames use, which is why
    // the peer drops it.
    other[12] = 0x08, other[13] = 0x00;
    std::uint32_t sent = 0;
    ASSERT_EQ(W32N_PacketSend(h, other.data(), 100, &sent, &ov), 1);

    for (std::uint8_t tag : {0xA1, 0xA2}) {
        std::vector<std::uint8_t> f(1514, tag);
        std::memcpy(f.data(), kPeerMac, 6);
        std::memcpy(f.data() + 6, kDefaultMac, 6);
        f[12] = 0x50, f[13] = 0x47;
        ASSERT_EQ(W32N_PacketSend(h, f.data(), 1514, &sent, &ov), 1);
        EXPECT_EQ(sent, 1514u);
    }
    auto e = createEvent(false, false);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((r1.done == 0 || r2.done == 0) && std::chrono::steady_clock::now() < end) waitForSingleObject(*e, 50, true);
    ASSERT_EQ(r1.done, 1);
    ASSERT_EQ(r2.done, 1);
    for (const RecvRecord* r : {&r1, &r2}) {
        EXPECT_EQ(r->length(), 1514u);
        // The echo swaps the addresses, so the default MAC is now the destination and the peer's
        // MAC the source.
        EXPECT_EQ(std::memcmp(r->frame(), kDefaultMac, 6), 0);
        EXPECT_EQ(std::memcmp(r->frame() + 6, kPeerMac, 6), 0);
    }
    // Byte 20 lies inside the payload filled with the tag, so it tells which sent frame each read
    // received.
    EXPECT_EQ(r1.frame()[20], 0xA1) << "frames arrive in order";
    EXPECT_EQ(r2.frame()[20], 0xA2);

    int status = 0;
    ASSERT_EQ(waitpid(peer, &status, 0), peer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "peer echoed exactly the two test frames";
    W32N_CloseAdapter(h);
}

}  // namespace
