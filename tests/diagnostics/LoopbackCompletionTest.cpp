// The loopback test's receive side against frames a second adapter on the wire sends back
// in a chosen order, while the adapter's own loopback is broken: duplicates, numbers out of
// order, numbers out of range, a number missing.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "adapter/PacketFilters.h"
#include "adapter/driver/Ndis.h"
#include "diagnostics/LoopbackTest.h"
#include "platform/Sync.h"
#include "tests/diagnostics/DiagFixture.h"

namespace {

using namespace qora;
using namespace qora::diag;

std::atomic<int> g_peerFrames{0};
void onPeerRead(std::uint32_t, std::uint32_t, W32N_OVERLAPPED*) {
    g_peerFrames.fetch_add(1);
}

// On its own thread: waits for the first test frame on the wire, then answers with the
// given sequence numbers (one test frame each).
class Peer {
public:
    explicit Peer(std::vector<std::uint16_t> answer) : m_answer(std::move(answer)) {
        m_handle = W32N_OpenAdapterA("\\Device\\PEER1");
        SetPacketFilter(m_handle, &m_ov, ndis::NDIS_PACKET_TYPE_BROADCAST);
        std::promise<void> listening;
        auto ready = listening.get_future();
        m_thread = std::thread([this, &listening] { run(listening); });
        ready.wait();  // the test's frames must find the peer's read posted
    }
    ~Peer() {
        if (m_thread.joinable()) m_thread.join();
        W32N_CloseAdapter(m_handle);
    }
    // Waits for the peer to finish: the test may see its last frame before the peer has
    // noted that it sent it.
    bool answered() {
        if (m_thread.joinable()) m_thread.join();
        return m_answered.load();
    }

private:
    void run(std::promise<void>& listening) {
        g_peerFrames.store(0);
        std::vector<std::uint8_t> buffer(W32N_RECV_HEADER_SIZE + 1514);
        const std::uint32_t cap = 1514;
        std::memcpy(buffer.data() + W32N_RECV_CAPACITY, &cap, 4);
        std::uint32_t count = 0;
        W32N_OVERLAPPED readOv{};
        W32N_PacketReadEx(m_handle, buffer.data(), &count, &readOv, &onPeerRead);
        listening.set_value();
        auto idle = createEvent(false, false);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (g_peerFrames.load() == 0 && std::chrono::steady_clock::now() < end)
            waitForSingleObject(*idle, 100, true);
        W32N_CancelAllReads(m_handle);
        const std::uint8_t source[6] = {0x00, 0x1F, 0x3D, 0x00, 0x00, 0x02};
        for (std::uint16_t seq : m_answer) {
            const auto frame = buildLoopbackFrame(source, seq);
            std::uint32_t sent = 0;
            W32N_PacketSend(m_handle, frame.data(), LoopbackFrameLength, &sent, &m_ov);
        }
        m_answered.store(true);
    }

    std::vector<std::uint16_t> m_answer;
    W32N_HANDLE m_handle = W32N_INVALID_HANDLE;
    W32N_OVERLAPPED m_ov{};
    std::thread m_thread;
    std::atomic<bool> m_answered{false};
};

nlohmann::json twoAdapters() {
    return nlohmann::json::array(
        {test::pktAdapter(test::kService), test::pktAdapter("PEER1", nlohmann::json::object(), "00-1F-3D-00-00-02")});
}

TEST(LoopbackCompletion, CountsEveryMatchingFrameAndCompletesOnTheLastMissingNumber) {
    const struct {
        const char* what;
        std::vector<std::uint16_t> answer;
        int result;
        std::array<int, 10> counters;
    } cases[] = {
        // Twenty frames: as many as the test has reads posted.
        {"nine first, then each twice; a number out of range ignored",
         {12, 9, 9, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8},
         1,
         {2, 2, 2, 2, 2, 2, 2, 2, 1, 2}},
        {"nine missing", {0, 1, 2, 3, 4, 5, 6, 7, 8}, 0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::PktMachine machine(test::pktProfile(twoAdapters()), 10);
        resetOsInfo();
        NicRecord rec;
        rec.kind = NicRecord::KindAdapter;
        NicRecord::setText(rec.serviceName, test::kService);
        ASSERT_EQ(AdapterSession::Open(rec), 1);
        std::string error;
        ASSERT_TRUE(pkt::applyFaultSwitch(test::kService, "loopback-lost", error));
        int result = -1;
        {
            Peer peer(c.answer);
            result = LoopbackTest(test::kService);
            EXPECT_TRUE(peer.answered()) << "the peer never saw a test frame";
        }
        EXPECT_EQ(result, c.result);
        std::array<int, 10> counters{};
        for (int i = 0; i < 10; ++i) counters[i] = loopbackCounters()[i];
        EXPECT_EQ(counters, c.counters);
        AdapterSession::Close(rec);
        resetOsInfo();
    }
}

}  // namespace
