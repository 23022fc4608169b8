// The packet-driver stand-in as its callers rely on it: names and handles, requests and
// their statuses, the register model and its faults, frames, filters and bad input.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "adapter/ReceiveFilterProgram.h"
#include "adapter/driver/Ndis.h"
#include "adapter/driver/NdisRequestRecord.h"
#include "adapter/driver/W32N.h"
#include "platform/DeviceSetup.h"
#include "platform/Platform.h"
#include "platform/Sync.h"
#include "sim/qorapkt/WireTaps.h"
#include "tests/qorapkt/PktFixture.h"
#include "tests/support/ChildProcess.h"

using namespace qora;
using namespace qora::ndis;
using nlohmann::json;

namespace {

std::uint32_t request(W32N_HANDLE h, std::uint32_t type, std::uint32_t oid, void* buf, std::uint32_t len,
                      std::uint32_t* needed = nullptr, std::uint32_t* done = nullptr) {
    NdisRequestRecord r{};
    r.prepare(type, oid, buf, len);
    W32N_OVERLAPPED ov{};
    std::uint32_t s = W32N_MakeNdisRequest(h, &r, &ov, 1);
    if (needed) *needed = r.bytesNeeded;
    if (done) *done = r.bytesDone;
    return s;
}

std::uint32_t query32(W32N_HANDLE h, std::uint32_t oid, std::uint32_t& v) {
    v = 0;
    return request(h, NdisRequestRecord::Query, oid, &v, 4);
}

std::uint32_t set32(W32N_HANDLE h, std::uint32_t oid, std::uint32_t v) {
    return request(h, NdisRequestRecord::Set, oid, &v, 4);
}

// One register operation; returns the status and the answer bytes.
std::uint32_t reg(W32N_HANDLE h, std::uint8_t op, std::uint8_t r, std::uint16_t value, std::uint16_t* out = nullptr) {
    std::uint8_t rec[4] = {op, r, static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
    std::uint32_t s = request(h, NdisRequestRecord::Query, OID_CUSTOM_REGISTER_ACCESS, rec, 4);
    if (out) *out = static_cast<std::uint16_t>(rec[0] | (rec[1] << 8));
    return s;
}

std::vector<std::uint8_t> frame(std::uint32_t length, std::uint16_t type = 0x6000, std::uint8_t fill = 0x5A) {
    std::vector<std::uint8_t> f(length, fill);
    std::memset(f.data(), 0xFF, 6);
    const std::uint8_t src[6] = {0x00, 0x1F, 0x3D, 0x00, 0x00, 0x01};
    std::memcpy(f.data() + 6, src, 6);
    f[12] = static_cast<std::uint8_t>(type >> 8);
    f[13] = static_cast<std::uint8_t>(type);
    return f;
}

// A posted read whose completion routine records what it got.
struct Read {
    std::vector<std::uint8_t> buffer;
    std::uint32_t count = 0;
    W32N_OVERLAPPED ov{};
    int completions = 0;
    std::uint32_t error = 0;
    explicit Read(std::uint32_t capacity, std::size_t extra = 0)
        : buffer(W32N_RECV_HEADER_SIZE + capacity + extra, 0xEE) {
        std::memset(buffer.data(), 0, W32N_RECV_HEADER_SIZE);
        std::memcpy(buffer.data() + W32N_RECV_CAPACITY, &capacity, 4);
        ov.OffsetHigh = reinterpret_cast<std::uintptr_t>(this);
    }
    static void done(std::uint32_t error, std::uint32_t, W32N_OVERLAPPED* ov) {
        auto* self = reinterpret_cast<Read*>(ov->OffsetHigh);
        self->completions++;
        self->error = error;
    }
    std::uint32_t field(std::uint32_t offset) const {
        std::uint32_t v;
        std::memcpy(&v, buffer.data() + offset, 4);
        return v;
    }
};

// Runs completion routines until the read completed or `ms` of real time passed.
bool waitFor(Read& r, int ms = 3000) {
    auto e = createEvent(false, false);
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (r.completions == 0 && std::chrono::steady_clock::now() < end) waitForSingleObject(*e, 50, true);
    return r.completions > 0;
}

// Runs what the sends so far have delivered to this thread and tells whether the read
// completed. A send delivers within its own process before it returns, so a frame that has
// not arrived by now never will: no need to wait for it.
bool arrivedAlready(Read& r) {
    while (sleepEx(0, true) == WaitIoCompletion) {
    }
    return r.completions > 0;
}

// The default machine's adapter with a device, for the tests that change the device's state.
const std::string kDeviceAdapter = "{6A3B0F21-7C41-4E55-9B1D-2F8C0A1E1002}";
const std::string kAdapterDevice = "PCI\\VEN_1F3D&DEV_1002&SUBSYS_00011F3D&REV_02\\4&2A8C1B5&0&20F0";

// Runs an installer function on the device as a device manager does (state: for a state change).
bool changeDevice(const std::string& device, DWORD function, DWORD state = dics::Disable) {
    IDeviceSetup& setup = platform().devices();
    DevList l = setup.getClassDevs(classguid::Net, "", digcf::Present);
    PropertyChangeParams p;
    p.stateChange = state;
    const bool ok = setup.openDevice(l, device) &&
                    (function != dif::PropertyChange || setup.setClassInstallParams(l, device, &p)) &&
                    setup.callClassInstaller(function, l, device);
    setup.destroyList(l);
    return ok;
}

class PacketDriverTest : public ::testing::Test {
protected:
    W32N_HANDLE open(const std::string& service) { return W32N_OpenAdapterA(("\\Device\\" + service).c_str()); }
};

TEST_F(PacketDriverTest, OpensByTheFamilysNameFormAndRefusesBadHandles) {
    test::PktMachine m(test::pktProfile({test::pktAdapter("NIC1")}));
    EXPECT_EQ(W32N_IsWindowsNT(), 1);
    EXPECT_EQ(W32N_IsNTAfterWin2k(), 1);
    EXPECT_EQ(W32N_OpenAdapterA("NIC1"), -1) << "the NT family needs the \\Device\\ prefix";
    EXPECT_EQ(W32N_OpenAdapterA("\\Device\\NOPE"), -1);
    EXPECT_EQ(W32N_OpenAdapterA(nullptr), -1);
    W32N_HANDLE h = open("nic1");
    ASSERT_NE(h, -1);
    W32N_CloseAdapter(h);

    // Every entry point on a closed or never-opened handle fails cleanly.
    for (W32N_HANDLE bad : {h, W32N_HANDLE(-1), W32N_HANDLE(12345)}) {
        std::uint32_t v = 0;
        EXPECT_EQ(query32(bad, OID_GEN_LINK_SPEED, v), NDIS_STATUS_INVALID_HANDLE);
        auto f = frame(60);
        std::uint32_t sent = 7;
        EXPECT_EQ(W32N_PacketSend(bad, f.data(), 60, &sent, nullptr), 0);
        EXPECT_EQ(sent, 0u);
        EXPECT_EQ(W32N_GetLastError(), 6u);
        Read r(1514);
        EXPECT_EQ(W32N_PacketReadEx(bad, r.buffer.data(), &r.count, &r.ov, &Read::done), 0);
        EXPECT_EQ(W32N_SetBPFProgram(bad, nullptr, 0), 0);
        EXPECT_EQ(W32N_DisableLoopback(bad, 6, 6, f.data()), 0);
        EXPECT_EQ(W32N_CancelPacketRead(bad, r.buffer.data()), 0);
    }
}

TEST_F(PacketDriverTest, AnswersRequestsWithTheConventionalStatuses) {
    test::PktMachine m(test::pktProfile({test::pktAdapter("GIG", {{"linkSpeed", 10000000}, {"maxLinkSpeed", 1000000}}),
                                         json{{"name", "Other"},
                                              {"description", "Other [3]"},
                                              {"service", "OTHER"},
                                              {"vendorId", "0x7A11"},
                                              {"deviceId", 1},
                                              {"segment", "seg"}}}));
    W32N_HANDLE gig = open("GIG"), other = open("OTHER");
    ASSERT_NE(gig, -1);
    ASSERT_NE(other, -1);
    std::uint32_t v = 0, needed = 0, done = 0;
    EXPECT_EQ(query32(gig, OID_GEN_LINK_SPEED, v), 0u);
    EXPECT_EQ(v, 10000000u);
    EXPECT_EQ(query32(gig, OID_CUSTOM_MAX_LINK_SPEED, v), 0u);
    EXPECT_EQ(v, 1000000u);
    EXPECT_EQ(query32(other, OID_CUSTOM_MAX_LINK_SPEED, v), NDIS_STATUS_INVALID_OID) << "third-party driver";
    EXPECT_EQ(query32(gig, 0xFF1F3DEE, v), NDIS_STATUS_INVALID_OID);
    EXPECT_EQ(query32(gig, 0x0001FFFF, v), NDIS_STATUS_INVALID_OID);

    std::uint16_t small = 0;
    EXPECT_EQ(request(gig, 0, OID_GEN_LINK_SPEED, &small, 2, &needed), NDIS_STATUS_BUFFER_TOO_SHORT);
    EXPECT_EQ(needed, 4u);
    char text[4];
    EXPECT_EQ(request(gig, 0, OID_GEN_VENDOR_DESCRIPTION, text, 4, &needed), NDIS_STATUS_BUFFER_TOO_SHORT);
    EXPECT_EQ(needed, std::string("Adapter GIG [1]").size() + 1);

    // 64-bit counters answer 8 bytes, or the low half into a 4-byte buffer.
    std::uint64_t c64 = ~0ull;
    EXPECT_EQ(request(gig, 0, OID_GEN_DIRECTED_BYTES_XMIT, &c64, 8, nullptr, &done), 0u);
    EXPECT_EQ(done, 8u);
    EXPECT_EQ(request(gig, 0, OID_GEN_DIRECTED_BYTES_XMIT, &v, 4, nullptr, &done), 0u);
    EXPECT_EQ(done, 4u);

    std::uint8_t mac[6];
    EXPECT_EQ(request(gig, 0, OID_802_3_CURRENT_ADDRESS, mac, 6), 0u);
    EXPECT_EQ(mac[2], 0x3D);

    // The packet filter is per open handle; a read-only OID cannot be set.
    EXPECT_EQ(set32(gig, OID_GEN_CURRENT_PACKET_FILTER, 0x09), 0u);
    EXPECT_EQ(query32(gig, OID_GEN_CURRENT_PACKET_FILTER, v), 0u);
    EXPECT_EQ(v, 0x09u);
    EXPECT_EQ(set32(gig, OID_GEN_CURRENT_PACKET_FILTER, 0x10000), NDIS_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(set32(gig, OID_GEN_LINK_SPEED, 1), NDIS_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(request(gig, 0, OID_GEN_LINK_SPEED, nullptr, 4), NDIS_STATUS_INVALID_DATA);
    W32N_CloseAdapter(gig);
    W32N_CloseAdapter(other);
}

// The register model as the self-tests use it: healthy hardware passes, fault switches fail.
TEST_F(PacketDriverTest, RegisterModelPassesWhenHealthyAndShowsItsFaults) {
    test::PktMachine m(test::pktProfile(
        {test::pktAdapter("GOOD", {{"autonegMs", 200000}}),  // 200 ms of real time at the test's scale
         test::pktAdapter(
             "BAD",
             {{"autonegMs", 200000},
              {"faults",
               {{"macStuckBits", {{"0x13", "0x08"}}}, {"phyIgnoresWrites", {4}}, {"autonegNeverCompletes", true}}}},
             "00-1F-3D-00-00-02")}));
    W32N_HANDLE good = open("GOOD"), bad = open("BAD");
    ASSERT_NE(good, -1);
    ASSERT_NE(bad, -1);
    std::uint16_t v = 0;
    EXPECT_EQ(reg(good, regop::ReadMac, 0x10, 0, &v), NDIS_STATUS_FAILURE) << "registers need query mode";
    for (W32N_HANDLE h : {good, bad}) ASSERT_EQ(reg(h, regop::StartQueryMode, 0, 0), 0u);

    auto macPattern = [&](W32N_HANDLE h, std::uint8_t r, std::uint8_t pattern) {
        reg(h, regop::WriteMac, r, pattern);
        std::uint16_t back = 0;
        EXPECT_EQ(reg(h, regop::ReadMac, r, 0, &back), 0u);
        return static_cast<std::uint8_t>(back);
    };
    EXPECT_EQ(macPattern(good, 0x13, 0xA5), 0xA5);
    EXPECT_EQ(macPattern(bad, 0x13, 0xA5), 0xA5 & ~0x08);
    EXPECT_EQ(macPattern(bad, 0x14, 0xA5), 0xA5);

    std::uint16_t saved = 0;
    reg(good, regop::ReadPhy, 4, 0, &saved);
    reg(good, regop::WritePhy, 4, 0x01E0);
    reg(good, regop::ReadPhy, 4, 0, &v);
    EXPECT_EQ(v & 0x01E0, 0x01E0);
    reg(bad, regop::WritePhy, 4, 0);
    reg(bad, regop::ReadPhy, 4, 0, &v);
    EXPECT_NE(v & 0x01E0, 0) << "register 4 ignores writes";
    EXPECT_EQ(reg(good, regop::ReadPhy, 32, 0, &v), NDIS_STATUS_INVALID_DATA);

    // PHY reset: negotiation restarts, completes after the settle time (platform clock), the
    // link bit in MAC register 0x6D follows; the faulty PHY never completes.
    for (W32N_HANDLE h : {good, bad}) reg(h, regop::WritePhy, 0, 0x8000);
    reg(good, regop::ReadPhy, 1, 0, &v);
    EXPECT_EQ(v & 0x20, 0);
    platform().clock().sleepMs(250000);
    reg(good, regop::ReadPhy, 1, 0, &v);
    EXPECT_EQ(v & 0x20, 0x20);
    reg(good, regop::ReadMac, 0x6D, 0, &v);
    EXPECT_EQ(v & 0x02, 0) << "link up";
    reg(bad, regop::ReadPhy, 1, 0, &v);
    EXPECT_EQ(v & 0x20, 0);
    reg(bad, regop::ReadMac, 0x6D, 0, &v);
    EXPECT_EQ(v & 0x02, 0x02) << "link down";

    EXPECT_EQ(reg(good, regop::LeaveQueryMode, 0, 0), 0u);
    EXPECT_EQ(reg(good, regop::ReadMac, 0x10, 0, &v), NDIS_STATUS_FAILURE);
    W32N_CloseAdapter(good);
    W32N_CloseAdapter(bad);
}

// Loopback: a sent frame comes back to the adapter's own readers only in loopback mode, and
// the completion runs on the posting thread inside its alertable wait.
TEST_F(PacketDriverTest, LoopbackDeliversToOwnReadersOnlyInLoopbackMode) {
    test::PktMachine m(
        test::pktProfile({test::pktAdapter("LB"), test::pktAdapter("NOLB", {{"faults", {{"noLoopback", true}}}},
                                                                   "00-1F-3D-00-00-02", "other")}));
    for (const char* name : {"LB", "NOLB"}) {
        SCOPED_TRACE(name);
        W32N_HANDLE tx = open(name), rx = open(name);
        ASSERT_NE(rx, -1);
        ASSERT_EQ(set32(rx, OID_GEN_CURRENT_PACKET_FILTER, 0x21), 0u);
        auto f = frame(128);
        std::uint32_t sent = 0;

        Read off(1514);
        ASSERT_EQ(W32N_PacketReadEx(rx, off.buffer.data(), &off.count, &off.ov, &Read::done), 1);
        ASSERT_EQ(W32N_PacketSend(tx, f.data(), 128, &sent, nullptr), 1);
        EXPECT_EQ(sent, 128u);
        EXPECT_FALSE(arrivedAlready(off)) << "loopback is off";
        W32N_CancelPacketRead(rx, off.buffer.data());

        ASSERT_EQ(set32(tx, OID_CUSTOM_LOOPBACK_MODE, 0x201), 0u);
        Read on(1514);
        ASSERT_EQ(W32N_PacketReadEx(rx, on.buffer.data(), &on.count, &on.ov, &Read::done), 1);
        ASSERT_EQ(W32N_PacketSend(tx, f.data(), 128, &sent, nullptr), 1);
        EXPECT_EQ(on.completions, 0) << "no completion outside an alertable wait";
        if (std::string(name) == "LB") {
            ASSERT_TRUE(waitFor(on));
            EXPECT_EQ(on.error, 0u);
            EXPECT_EQ(on.field(W32N_RECV_LENGTH), 128u);
            EXPECT_EQ(on.field(W32N_RECV_IGNORE), 0u);
            EXPECT_EQ(on.count, W32N_RECV_HEADER_SIZE + 128);
            EXPECT_EQ(std::memcmp(on.buffer.data() + W32N_RECV_HEADER_SIZE, f.data(), 128), 0);
        } else {
            EXPECT_FALSE(arrivedAlready(on)) << "the loopback fault loses the frame";
        }
        set32(tx, OID_CUSTOM_LOOPBACK_MODE, 0);
        W32N_CloseAdapter(tx);
        W32N_CloseAdapter(rx);
    }
}

// A frame sent in loopback mode turns round inside the adapter: another adapter on the segment
// never sees it, so its loopback test cannot pass on someone else's frames. An adapter in
// loopback mode hears only itself, even when its loopback is broken.
TEST_F(PacketDriverTest, LoopbackFramesStayInsideTheAdapter) {
    test::PktMachine m(
        test::pktProfile({test::pktAdapter("GOOD"),
                          test::pktAdapter("BROKEN", {{"faults", {{"noLoopback", true}}}}, "00-1F-3D-00-00-02")}));
    W32N_HANDLE good = open("GOOD"), goodRx = open("GOOD"), broken = open("BROKEN"), brokenRx = open("BROKEN");
    ASSERT_NE(brokenRx, -1);
    for (W32N_HANDLE rx : {goodRx, brokenRx}) ASSERT_EQ(set32(rx, OID_GEN_CURRENT_PACKET_FILTER, 0x20), 0u);
    auto f = frame(128);
    std::uint32_t sent = 0;
    for (bool brokenInLoopback : {false, true}) {
        SCOPED_TRACE(brokenInLoopback ? "both in loopback" : "only the sender in loopback");
        ASSERT_EQ(set32(good, OID_CUSTOM_LOOPBACK_MODE, 0x201), 0u);
        ASSERT_EQ(set32(broken, OID_CUSTOM_LOOPBACK_MODE, brokenInLoopback ? 0x201 : 0), 0u);
        Read atGood(1514), atBroken(1514);
        ASSERT_EQ(W32N_PacketReadEx(goodRx, atGood.buffer.data(), &atGood.count, &atGood.ov, &Read::done), 1);
        ASSERT_EQ(W32N_PacketReadEx(brokenRx, atBroken.buffer.data(), &atBroken.count, &atBroken.ov, &Read::done), 1);
        ASSERT_EQ(W32N_PacketSend(good, f.data(), 128, &sent, nullptr), 1);
        ASSERT_TRUE(waitFor(atGood)) << "the sender's own loopback works";
        if (brokenInLoopback) ASSERT_EQ(W32N_PacketSend(broken, f.data(), 128, &sent, nullptr), 1);
        EXPECT_FALSE(arrivedAlready(atBroken)) << "nothing reached the other adapter";
        W32N_CancelPacketRead(brokenRx, atBroken.buffer.data());
    }
    for (W32N_HANDLE h : {good, goodRx, broken, brokenRx}) W32N_CloseAdapter(h);
}

TEST_F(PacketDriverTest, BadFramesBuffersAndProgramsAreRefusedWithoutHarm) {
    test::PktMachine m(test::pktProfile({test::pktAdapter("NIC")}));
    W32N_HANDLE h = open("NIC");
    ASSERT_NE(h, -1);
    set32(h, OID_GEN_CURRENT_PACKET_FILTER, 0x20);
    set32(h, OID_CUSTOM_LOOPBACK_MODE, 0x201);
    std::uint32_t sent = 0;
    auto big = frame(1515);
    EXPECT_EQ(W32N_PacketSend(h, big.data(), 1515, &sent, nullptr), 0) << "oversize";
    EXPECT_EQ(W32N_GetLastError(), 87u);
    EXPECT_EQ(W32N_PacketSend(h, big.data(), 10, &sent, nullptr), 0) << "shorter than a header";
    EXPECT_EQ(W32N_PacketSend(h, nullptr, 60, &sent, nullptr), 0);

    // Invalid programs: a jump past the end, a ragged length, no instructions given.
    const BpfInstruction jumpOut[] = {{bpf::JeqK, 5, 0, 1}, {bpf::RetK, 0, 0, 0}};
    const BpfInstruction noReturn[] = {{bpf::LdH, 0, 0, 12}};
    EXPECT_EQ(W32N_SetBPFProgram(h, jumpOut, sizeof jumpOut), 0);
    EXPECT_EQ(W32N_SetBPFProgram(h, noReturn, sizeof noReturn), 0);
    EXPECT_EQ(W32N_SetBPFProgram(h, jumpOut, 7), 0);
    EXPECT_EQ(W32N_SetBPFProgram(h, nullptr, 8), 0);
    // Programs a bare validity check passes but the interpreter cannot run: opcode bits above
    // the eighth and an undefined load size (both aborted the process), and an unconditional
    // jump that wraps back onto itself (looped for ever on every frame).
    const BpfInstruction highBits[] = {{static_cast<std::uint16_t>(0x0106), 0, 0, 0}};
    const BpfInstruction undefinedLoad[] = {{0x88, 0, 0, 0}, {bpf::RetK, 0, 0, 0}};
    const BpfInstruction selfJump[] = {{0x05, 0, 0, 0xFFFFFFFF}, {bpf::RetK, 0, 0, 0}};
    EXPECT_EQ(W32N_SetBPFProgram(h, highBits, sizeof highBits), 0);
    EXPECT_EQ(W32N_SetBPFProgram(h, undefinedLoad, sizeof undefinedLoad), 0);
    EXPECT_EQ(W32N_SetBPFProgram(h, selfJump, sizeof selfJump), 0);

    // A read with no room: refused. A read shorter than the frame: truncated, marked, no overrun.
    Read none(0);
    EXPECT_EQ(W32N_PacketReadEx(h, none.buffer.data(), &none.count, &none.ov, &Read::done), 0);
    Read tiny(20, 64);
    ASSERT_EQ(W32N_PacketReadEx(h, tiny.buffer.data(), &tiny.count, &tiny.ov, &Read::done), 1);
    auto f = frame(200);
    ASSERT_EQ(W32N_PacketSend(h, f.data(), 200, &sent, nullptr), 1);
    ASSERT_TRUE(waitFor(tiny));
    EXPECT_NE(tiny.error, 0u);
    EXPECT_NE(tiny.field(W32N_RECV_IGNORE), 0u);
    EXPECT_EQ(tiny.field(W32N_RECV_LENGTH), 20u);
    for (std::size_t i = W32N_RECV_HEADER_SIZE + 20; i < tiny.buffer.size(); ++i) ASSERT_EQ(tiny.buffer[i], 0xEE) << i;

    EXPECT_EQ(W32N_DisableLoopback(h, 1510, 6, f.data()), 0) << "address beyond any frame";
    EXPECT_EQ(W32N_GetDevicePCICfg(nullptr, nullptr), 0);
    W32N_CloseAdapter(h);
}

// Cancelled and closed reads never call back, even when the frame had already been delivered.
TEST_F(PacketDriverTest, CancelledAndClosedReadsNeverCallBack) {
    test::PktMachine m(test::pktProfile({test::pktAdapter("NIC")}));
    W32N_HANDLE tx = open("NIC"), rx = open("NIC");
    set32(rx, OID_GEN_CURRENT_PACKET_FILTER, 0x20);
    set32(tx, OID_CUSTOM_LOOPBACK_MODE, 0x201);
    Read cancelled(1514), closed(1514);
    ASSERT_EQ(W32N_PacketReadEx(rx, cancelled.buffer.data(), &cancelled.count, &cancelled.ov, &Read::done), 1);
    EXPECT_EQ(W32N_CancelPacketRead(rx, cancelled.buffer.data()), 1);
    ASSERT_EQ(W32N_PacketReadEx(rx, closed.buffer.data(), &closed.count, &closed.ov, &Read::done), 1);
    auto f = frame(64);
    std::uint32_t sent = 0;
    ASSERT_EQ(W32N_PacketSend(tx, f.data(), 64, &sent, nullptr), 1);  // completes `closed`, queued to us
    W32N_CloseAdapter(rx);
    EXPECT_FALSE(arrivedAlready(cancelled));
    EXPECT_FALSE(arrivedAlready(closed));
    W32N_CloseAdapter(tx);
}

TEST_F(PacketDriverTest, ListsPresentAdaptersAndTheirPciHeader) {
    json absent = test::pktAdapter("GONE");
    absent["device"] = "PCI\\VEN_1F3D&DEV_1001\\NOT_THERE";
    json excluded = test::pktAdapter("EXCL");
    excluded["exclude"] = 1;
    test::PktMachine m(test::pktProfile({test::pktAdapter("NIC"), absent, excluded}));
    std::uint8_t rec[800];
    std::vector<std::string> services;
    for (std::uint32_t r = W32N_GetFirstAdapterRegistryInfo(rec); r == 0; r = W32N_GetNextAdapterRegistryInfo(rec)) {
        services.push_back(reinterpret_cast<char*>(rec + 520));
        if (services.back() == "EXCL") {
            EXPECT_EQ(rec[784], 1);
        }
        std::uint16_t ven;
        std::memcpy(&ven, rec + 780, 2);
        EXPECT_EQ(ven, 0x1F3D);
    }
    EXPECT_EQ(services, (std::vector<std::string>{"NIC", "EXCL"}))
        << "the adapter whose device is absent is not listed";
    EXPECT_NE(W32N_GetNextAdapterRegistryInfo(rec), 0u);
    EXPECT_EQ(W32N_OpenAdapterA("\\Device\\GONE"), -1);
}

// The driver keeps the adapter list and the device states of one state of the machine: a device
// disabled, enabled or removed after the adapters were listed and opened, here or by another
// process, shows at the next listing and opening.
TEST_F(PacketDriverTest, ListingAndOpeningFollowDeviceChangesAfterTheFirstLook) {
    test::TempDir wire;
    test::ScopedEnv wireEnv("QORA_WIRE_DIR", wire.path());
    test::TempMachine m("default");
    const std::string& service = kDeviceAdapter;
    auto listed = [&] {
        std::uint8_t rec[800];
        for (std::uint32_t r = W32N_GetFirstAdapterRegistryInfo(rec); r == 0; r = W32N_GetNextAdapterRegistryInfo(rec))
            if (reinterpret_cast<char*>(rec + 520) == service) return true;
        return false;
    };
    auto opens = [&] {
        W32N_HANDLE h = open(service);
        if (h == W32N_INVALID_HANDLE) return false;
        W32N_CloseAdapter(h);
        return true;
    };
    auto install = [&](DWORD function, DWORD state) { return changeDevice(kAdapterDevice, function, state); };
    auto inChild = [&](DWORD state) {
        return test::runInChild([&] { return install(dif::PropertyChange, state) ? 0 : 1; }) == 0;
    };
    ASSERT_TRUE(listed());
    ASSERT_TRUE(opens());
    struct Step {
        const char* what;
        std::function<bool()> change;
        bool listed, opens;
    } steps[] = {
        {"disabled here", [&] { return install(dif::PropertyChange, dics::Disable); }, true, false},
        {"enabled here", [&] { return install(dif::PropertyChange, dics::Enable); }, true, true},
        {"disabled by another process", [&] { return inChild(dics::Disable); }, true, false},
        {"enabled by another process", [&] { return inChild(dics::Enable); }, true, true},
        {"removed", [&] { return install(dif::Remove, 0); }, false, false},
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(step.change()) << step.what;
        EXPECT_EQ(listed(), step.listed) << step.what;
        EXPECT_EQ(opens(), step.opens) << step.what;
    }
}

// Threads listing and opening adapters share the driver's per-state lists while the state
// changes under them (run under the thread sanitizer in CI): every answer is one of a state.
TEST_F(PacketDriverTest, ThreadsListAndOpenWhileTheStateChanges) {
    test::TempDir wire;
    test::ScopedEnv wireEnv("QORA_WIRE_DIR", wire.path());
    test::TempMachine m("default");
    const std::string& service = kDeviceAdapter;
    auto setState = [&](DWORD state) { return changeDevice(kAdapterDevice, dif::PropertyChange, state); };
    std::uint8_t first[800];
    ASSERT_EQ(W32N_GetFirstAdapterRegistryInfo(first), 0u);
    std::atomic<bool> stop{false};
    std::atomic<int> badWalks{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            while (!stop.load()) {
                std::uint8_t rec[800];
                int listed = 0;
                for (std::uint32_t r = W32N_GetFirstAdapterRegistryInfo(rec); r == 0;
                     r = W32N_GetNextAdapterRegistryInfo(rec))
                    ++listed;
                if (listed == 0) ++badWalks;  // the device stays present: never an empty list
                W32N_HANDLE h = open(service);
                if (h != W32N_INVALID_HANDLE) W32N_CloseAdapter(h);
            }
        });
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(setState(dics::Disable));
        EXPECT_TRUE(setState(dics::Enable));
    }
    stop.store(true);
    for (auto& t : threads) t.join();
    EXPECT_EQ(badWalks.load(), 0);
    W32N_HANDLE h = open(service);
    EXPECT_NE(h, W32N_INVALID_HANDLE) << "enabled at the end";
    if (h != W32N_INVALID_HANDLE) W32N_CloseAdapter(h);
}

TEST_F(PacketDriverTest, PciHeaderComesFromTheMachinesBus) {
    test::TempMachine m("default");
    std::uint8_t cfg[64] = {};
    ASSERT_EQ(W32N_GetDevicePCICfg("{6A3B0F21-7C41-4E55-9B1D-2F8C0A1E1002}", cfg), 1);
    EXPECT_EQ(cfg[0] | (cfg[1] << 8), 0x1F3D);
    EXPECT_EQ(cfg[2] | (cfg[3] << 8), 0x1002);
    EXPECT_EQ(W32N_GetDevicePCICfg("{00000000-0000-0000-0000-000000000000}", cfg), 0);
}

// Garbage arriving on the wire is dropped and counted; the reader still gets real frames.
TEST_F(PacketDriverTest, GarbageOnTheWireIsDroppedAndCounted) {
    test::PktMachine m(test::pktProfile({test::pktAdapter("A"), test::pktAdapter("B", {}, "00-1F-3D-00-00-02")}));
    W32N_HANDLE a = open("A"), b = open("B");
    set32(b, OID_GEN_CURRENT_PACKET_FILTER, 0x08);
    std::int32_t tap = QORAPKT_TapOpen("seg");
    ASSERT_GE(tap, 0);
    const std::uint64_t before = QORAPKT_MalformedDropped();
    std::vector<std::vector<std::uint8_t>> garbage = {
        {}, {1, 2, 3}, std::vector<std::uint8_t>(32, 0), std::vector<std::uint8_t>(3000, 0x51)};
    auto valid = frame(100);
    // A well-formed header whose checksum does not match.
    std::vector<std::uint8_t> forged(32 + 100, 0);
    std::memcpy(forged.data(), "QWR2", 4);
    forged[4] = 32;
    forged[8] = 100;
    std::memcpy(forged.data() + 32, valid.data(), 100);
    garbage.push_back(forged);
    Read r(1514);
    ASSERT_EQ(W32N_PacketReadEx(b, r.buffer.data(), &r.count, &r.ov, &Read::done), 1);  // attaches B to the wire
    for (auto& g : garbage) QORAPKT_TapSendRaw(tap, g.data(), static_cast<std::uint32_t>(g.size()));
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (QORAPKT_MalformedDropped() - before < garbage.size() - 1 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(QORAPKT_MalformedDropped() - before, garbage.size() - 1) << "the empty datagram may count too";
    EXPECT_EQ(r.completions, 0);

    std::uint32_t sent = 0;
    ASSERT_EQ(W32N_PacketSend(a, valid.data(), 100, &sent, nullptr), 1);
    ASSERT_TRUE(waitFor(r));
    EXPECT_EQ(r.field(W32N_RECV_LENGTH), 100u);
    std::uint8_t seen[2048];
    EXPECT_EQ(QORAPKT_TapRead(tap, seen, sizeof seen, 1000), 100) << "the tap sees the valid frame";
    QORAPKT_TapClose(tap);
    W32N_CloseAdapter(a);
    W32N_CloseAdapter(b);
}

// A socket attached to the segment gets every frame sent after its attach returned, even
// when the sender has sent on the segment just before.
TEST_F(PacketDriverTest, NewAttachmentGetsFramesSentRightAfter) {
    test::PktMachine m(test::pktProfile({test::pktAdapter("A")}));
    W32N_HANDLE a = open("A");
    auto f = frame(100);
    std::uint32_t sent = 0;
    ASSERT_EQ(W32N_PacketSend(a, f.data(), 100, &sent, nullptr), 1);  // the sender knows the segment now
    for (std::uint8_t tag = 1; tag <= 3; ++tag) {
        std::int32_t tap = QORAPKT_TapOpen("seg");
        ASSERT_GE(tap, 0);
        f[20] = tag;
        ASSERT_EQ(W32N_PacketSend(a, f.data(), 100, &sent, nullptr), 1);
        std::uint8_t seen[2048];
        ASSERT_EQ(QORAPKT_TapRead(tap, seen, sizeof seen, 2000), 100) << "attachment " << int(tag);
        EXPECT_EQ(seen[20], tag);
        QORAPKT_TapClose(tap);
    }
    W32N_CloseAdapter(a);
}

// Counters follow the traffic really sent, by size bucket, for every process of the machine.
TEST_F(PacketDriverTest, CountersFollowTheTraffic) {
    test::PktMachine m(test::pktProfile({test::pktAdapter("NIC")}));
    W32N_HANDLE h = open("NIC");
    std::uint32_t before = 0, after = 0, bucket = 0, sent = 0;
    query32(h, OID_GEN_XMIT_OK, before);
    auto f = frame(1514);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(W32N_PacketSend(h, f.data(), 1514, &sent, nullptr), 1);
    query32(h, OID_GEN_XMIT_OK, after);
    EXPECT_EQ(after - before, 3u);
    query32(h, OID_CUSTOM_TXPKT64OCTETS + 5, bucket);
    EXPECT_EQ(bucket, 3u);
    std::uint64_t bytes = 0;
    request(h, 0, OID_GEN_BROADCAST_BYTES_XMIT, &bytes, 8);
    EXPECT_EQ(bytes, 3u * 1514);
    W32N_CloseAdapter(h);
    // Another open (as another process would) sees the same counters.
    h = open("NIC");
    query32(h, OID_GEN_XMIT_OK, after);
    EXPECT_EQ(after - before, 3u);
    W32N_CloseAdapter(h);
}

}  // namespace
