// The simulation controls of a running machine: link, speed, duplex, background traffic and
// sleep, seen through an open adapter as the suite's programs see them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "adapter/AdapterSession.h"
#include "adapter/NicRecord.h"
#include "adapter/driver/Ndis.h"
#include "platform/Platform.h"
#include "sim/Machine.h"
#include "sim/qorapkt/SimControls.h"
#include "tests/qorapkt/PktFixture.h"
#include "tests/support/ManualClock.h"

using namespace qora;
using namespace qora::ndis;
using namespace qora::pkt;

namespace {

class SimControlsTest : public ::testing::Test {
protected:
    SimControlsTest() {
        NicRecord::setText(rec.serviceName, "NIC");
        rec.kind = NicRecord::KindAdapter;
        EXPECT_TRUE(findSimAdapter("nic", adapter));
        EXPECT_EQ(AdapterSession::Open(rec), 1);
    }
    ~SimControlsTest() override { AdapterSession::Close(rec); }

    std::uint32_t dword(std::uint32_t oid) {
        std::uint32_t v = 0;
        EXPECT_EQ(AdapterSession::QueryDword(oid, v), 0u) << std::hex << oid;
        return v;
    }
    std::uint64_t counter(std::uint32_t oid) {
        std::uint64_t v = 0;
        std::uint32_t needed = 0;
        EXPECT_EQ(AdapterSession::Query(oid, &v, 8, needed), 0u);
        return v;
    }
    void apply(SimChange (*prepare)(const AdapterEntry&, const std::string&), const std::string& value) {
        prepare(adapter, value)();
    }

    test::PktMachine m{test::pktProfile({test::pktAdapter("NIC", {{"linkSpeed", 1000000}})})};
    NicRecord rec;
    AdapterEntry adapter;
};

TEST_F(SimControlsTest, LinkSpeedAndDuplexChangeWhatTheDriverAnswers) {
    EXPECT_EQ(dword(OID_GEN_MEDIA_CONNECT_STATUS), 0u);
    apply(prepareLink, "down");
    EXPECT_EQ(dword(OID_GEN_MEDIA_CONNECT_STATUS), 1u);
    apply(prepareLink, "up");
    EXPECT_EQ(dword(OID_GEN_MEDIA_CONNECT_STATUS), 0u);
    apply(prepareSpeed, "10");
    EXPECT_EQ(dword(OID_GEN_LINK_SPEED), 100000u);
    apply(prepareSpeed, "1000");
    EXPECT_EQ(dword(OID_GEN_LINK_SPEED), 10000000u);
    apply(prepareDuplex, "half");
    EXPECT_EQ(dword(OID_CUSTOM_DUPLEX_MODE), 0u);
    EXPECT_EQ(dword(OID_GEN_MAC_OPTIONS) & 0x10, 0u);
}

TEST_F(SimControlsTest, TrafficRunsOnTheClockAndStopsWithoutLosingWhatWasCounted) {
    EXPECT_EQ(counter(OID_GEN_DIRECTED_FRAMES_XMIT), 0u);
    apply(prepareTraffic, "1000000,2000,100000000,120000");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (dword(OID_GEN_XMIT_OK) < 100000 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    apply(prepareTraffic, "0,0");
    const std::uint64_t frames = counter(OID_GEN_DIRECTED_FRAMES_XMIT), bytes = counter(OID_GEN_DIRECTED_BYTES_XMIT);
    EXPECT_GE(frames, 100000u);
    // Folded at one instant: exactly 100 bytes per frame, less what truncation drops.
    EXPECT_GE(bytes, 100 * frames);
    EXPECT_LT(bytes, 100 * (frames + 1));
    EXPECT_EQ(counter(OID_GEN_DIRECTED_FRAMES_XMIT), frames);  // stopped
    // No traffic flows without a link; what was counted stays.
    apply(prepareTraffic, "1000000,0");
    apply(prepareLink, "down");
    const std::uint64_t down = counter(OID_GEN_DIRECTED_FRAMES_XMIT);
    EXPECT_GE(down, frames);
    EXPECT_EQ(counter(OID_GEN_DIRECTED_FRAMES_XMIT), down);
    EXPECT_EQ(dword(0xFF1F3D5A), static_cast<std::uint32_t>(frames));  // 100 bytes: the 65-127 bucket
}

TEST_F(SimControlsTest, SuspendDropsOpenHandlesUntilReopened) {
    apply(preparePower, "suspend");
    std::uint32_t v = 0;
    EXPECT_EQ(AdapterSession::QueryDword(OID_GEN_LINK_SPEED, v), NDIS_STATUS_INVALID_HANDLE);
    AdapterSession::Close(rec);
    ASSERT_EQ(AdapterSession::Open(rec), 1);
    EXPECT_EQ(dword(OID_GEN_LINK_SPEED), 1000000u);
}

// A gigabit link needs four sound pairs: a PHY falls back to 100 Mbit/s on pairs 1 and 2 when
// pair 3 or 4 is broken, and has no link when pair 1 or 2 is; a partner must answer.
TEST_F(SimControlsTest, CableAndPartnerDecideLinkAndSpeed) {
    apply(prepareSpeed, "1000");
    const struct {
        const char* key;
        const char* value;
        std::uint32_t connect;  // 0 connected, 1 not
        std::uint32_t speed;
    } cases[] = {
        {"pair2", "mismatch@20", 0, 10000000}, {"pair3", "crossed4", 0, 10000000}, {"pair3", "open@20", 0, 1000000},
        {"pair4", "short@5", 0, 1000000},      {"pair1", "open@3", 1, 0},          {"pair2", "short@12", 1, 0},
    };
    for (const auto& tc : cases) {
        prepareCable(adapter, {{"cable", "reset"}, {tc.key, tc.value}})();
        EXPECT_EQ(dword(OID_GEN_MEDIA_CONNECT_STATUS), tc.connect) << tc.key << "=" << tc.value;
        if (tc.connect == 0) EXPECT_EQ(dword(OID_GEN_LINK_SPEED), tc.speed) << tc.key << "=" << tc.value;
    }
    prepareCable(adapter, {{"cable", "reset"}})();
    EXPECT_EQ(dword(OID_GEN_LINK_SPEED), 10000000u);
    apply(preparePartner, "absent");
    EXPECT_EQ(dword(OID_GEN_MEDIA_CONNECT_STATUS), 1u);
    apply(preparePartner, "present");
    EXPECT_EQ(dword(OID_GEN_MEDIA_CONNECT_STATUS), 0u);
}

// The cable keys of one command line are checked together on one copy: a later key that does
// not fit an earlier one leaves the cable as it was.
TEST_F(SimControlsTest, CableKeysChangeAllOrNothing) {
    EXPECT_THROW(prepareCable(adapter, {{"length2", "10"}, {"pair2", "open@12"}}), std::invalid_argument);
    EXPECT_THROW(prepareCable(adapter, {{"pair2", "open@12"}, {"pair9", "open@1"}}), std::invalid_argument);
    EXPECT_EQ(dword(OID_GEN_MEDIA_CONNECT_STATUS), 0u) << "pair 2 not opened";
    // Pair 2 is still about 50 m long: a fault at 40 m fits.
    EXPECT_NO_THROW(prepareCable(adapter, {{"pair2", "open@40"}})());
    EXPECT_EQ(dword(OID_GEN_MEDIA_CONNECT_STATUS), 1u);
    EXPECT_NO_THROW(prepareCable(adapter, {{"cable", "reset"}, {"length2", "10"}, {"pair2", "open@8"}}));
}

// On a machine whose clock the test drives, the hardware keeps that time: negotiation after a
// PHY reset and background traffic move only when the clock does.
TEST(SimHardwareClock, NegotiationAndTrafficFollowThePlatformClock) {
    test::PktMachine m{test::pktProfile({test::pktAdapter("NIC", {{"autonegMs", 1500}})})};
    auto owned = std::make_unique<test::ManualClock>(1000);
    test::ManualClock& clock = *owned;
    m.machine().machine().useClock(std::move(owned));
    NicRecord rec;
    NicRecord::setText(rec.serviceName, "NIC");
    rec.kind = NicRecord::KindAdapter;
    ASSERT_EQ(AdapterSession::Open(rec), 1);
    auto dword = [](std::uint32_t oid) {
        std::uint32_t v = 0;
        EXPECT_EQ(AdapterSession::QueryDword(oid, v), 0u);
        return v;
    };
    auto registers = [](std::uint8_t op, std::uint8_t reg, std::uint16_t value) {
        std::uint8_t record[4] = {op, reg, static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
        std::uint32_t needed = 0;
        return AdapterSession::Query(OID_CUSTOM_REGISTER_ACCESS, record, 4, needed);
    };
    EXPECT_EQ(dword(OID_GEN_MEDIA_CONNECT_STATUS), 0u) << "up from power-on";
    ASSERT_EQ(registers(regop::StartQueryMode, 0, 0), 0u);
    ASSERT_EQ(registers(regop::WritePhy, 0, 0x8000), 0u);
    EXPECT_EQ(dword(OID_GEN_MEDIA_CONNECT_STATUS), 1u) << "negotiating";
    clock.advance(1499);
    EXPECT_EQ(dword(OID_GEN_MEDIA_CONNECT_STATUS), 1u);
    clock.advance(1);
    EXPECT_EQ(dword(OID_GEN_MEDIA_CONNECT_STATUS), 0u);
    ASSERT_EQ(registers(regop::LeaveQueryMode, 0, 0), 0u);

    AdapterEntry adapter;
    ASSERT_TRUE(findSimAdapter("NIC", adapter));
    const std::uint32_t before = dword(OID_GEN_XMIT_OK);
    prepareTraffic(adapter, "1000,0")();
    EXPECT_EQ(dword(OID_GEN_XMIT_OK), before);
    clock.advance(2000);
    EXPECT_EQ(dword(OID_GEN_XMIT_OK), before + 2000);
    AdapterSession::Close(rec);
}

TEST_F(SimControlsTest, NonsenseIsRefusedAndChangesNothing) {
    struct Case {
        SimChange (*prepare)(const AdapterEntry&, const std::string&);
        const char* value;
    };
    for (Case c : {Case{prepareLink, "sideways"}, Case{prepareSpeed, "25"}, Case{prepareSpeed, ""},
                   Case{prepareDuplex, "Full "}, Case{prepareTraffic, "10"}, Case{prepareTraffic, "1,2,3"},
                   Case{prepareTraffic, "-1,2"}, Case{prepareTraffic, "10,10,100,6000"}, Case{prepareTraffic, "a,b"},
                   Case{preparePower, "hibernate"}, Case{preparePartner, "gone"}})
        EXPECT_THROW(c.prepare(adapter, c.value), std::invalid_argument) << c.value;
    EXPECT_EQ(dword(OID_GEN_MEDIA_CONNECT_STATUS), 0u);
    EXPECT_EQ(dword(OID_GEN_LINK_SPEED), 1000000u);
    EXPECT_FALSE(findSimAdapter("NOPE", adapter));
}

}  // namespace

// A host interface's adapter keeps no shared state until something needs it (a listing opens a
// thousand of them for their addresses), yet a suspend made meanwhile still drops the handle
// opened before it, and the adapter opens again afterwards.
TEST(HostAdapterState, MappedWhenFirstNeededAndASuspendStillDropsOlderHandles) {
    test::PktMachine m{test::pktProfile({test::pktAdapter("HOSTLO", {{"host", "lo"}})})};
    NicRecord rec;
    NicRecord::setText(rec.serviceName, "HOSTLO");
    rec.kind = NicRecord::KindAdapter;
    ASSERT_EQ(AdapterSession::Open(rec), 1);
    std::uint8_t mac[6] = {};
    std::uint32_t needed = 0;
    EXPECT_EQ(AdapterSession::Query(OID_802_3_CURRENT_ADDRESS, mac, sizeof mac, needed), 0u);
    const std::string stateFile = platform().runtimeDir() + "/qorapkt-HOSTLO.hw";
    EXPECT_FALSE(std::filesystem::exists(stateFile));

    AdapterEntry adapter;
    ASSERT_TRUE(findSimAdapter("HOSTLO", adapter));
    preparePower(adapter, "suspend")();
    EXPECT_TRUE(std::filesystem::exists(stateFile));
    std::uint32_t v = 0;
    EXPECT_EQ(AdapterSession::QueryDword(OID_GEN_MEDIA_CONNECT_STATUS, v), NDIS_STATUS_INVALID_HANDLE);
    AdapterSession::Close(rec);
    ASSERT_EQ(AdapterSession::Open(rec), 1);
    EXPECT_EQ(AdapterSession::Query(OID_802_3_CURRENT_ADDRESS, mac, sizeof mac, needed), 0u);
    AdapterSession::Close(rec);
}
