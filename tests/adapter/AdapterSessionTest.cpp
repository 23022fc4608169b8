// The current-adapter session, one-off queries, channels and the network test's adapter
// operations, on simulated adapters.
#include <gtest/gtest.h>

#include <cstring>

#include "adapter/AdapterChannel.h"
#include "adapter/AdapterSession.h"
#include "adapter/EndOfTestCounters.h"
#include "adapter/driver/Ndis.h"
#include "adapter/NicRecord.h"
#include "adapter/PacketFilters.h"
#include "adapter/QueryAdapterOnce.h"
#include "adapter/driver/W32N.h"
#include "config/DeviceRestart.h"
#include "sim/qorapkt/SimControls.h"
#include "tests/qorapkt/PktFixture.h"

using namespace qora;
using namespace qora::ndis;
using nlohmann::json;

namespace {

// An adapter-kind record naming only its service, with every other field as the record's defaults
// leave it.
NicRecord recordFor(const std::string& service) {
    NicRecord r;
    r.kind = NicRecord::KindAdapter;
    NicRecord::setText(r.serviceName, service);
    return r;
}

// Three simulated adapters: NIC with link speed 1000000, TOKEN with medium 1 and ARC with medium
// 6, the last two at fixed addresses.
class AdapterSessionTest : public ::testing::Test {
protected:
    test::PktMachine m{test::pktProfile({test::pktAdapter("NIC", {{"linkSpeed", 1000000}}),
                                         test::pktAdapter("TOKEN", {{"medium", 1}}, "00-1F-3D-00-00-02"),
                                         test::pktAdapter("ARC", {{"medium", 6}}, "00-1F-3D-00-00-03")})};
};

TEST_F(AdapterSessionTest, OpenAndCloseKeepTheRecordAndSessionInStep) {
    NicRecord rec = recordFor("NIC");
    ASSERT_EQ(AdapterSession::Open(rec), 1);
    const std::int32_t handle = rec.handle;
    EXPECT_NE(handle, -1);
    EXPECT_EQ(AdapterSession::handle(), handle);
    // A second Open of the same record returns 0 and leaves its handle as it was.
    EXPECT_EQ(AdapterSession::Open(rec), 0) << "already open";
    EXPECT_EQ(rec.handle, handle);

    std::uint32_t v = 0;
    EXPECT_EQ(AdapterSession::QueryDword(OID_GEN_LINK_SPEED, v), 0u);
    EXPECT_EQ(v, 1000000u);

    EXPECT_EQ(AdapterSession::Close(rec), 1);
    EXPECT_EQ(rec.handle, -1);
    EXPECT_EQ(AdapterSession::Close(rec), 0) << "nothing to close";

    // A record that cannot be opened: every later request fails, the dword reads 0xFFFFFFFF.
    NicRecord missing = recordFor("MISSING");
    EXPECT_EQ(AdapterSession::Open(missing), 0);
    EXPECT_EQ(missing.handle, -1);
    v = 1;
    EXPECT_NE(AdapterSession::QueryDword(OID_GEN_LINK_SPEED, v), 0u);
    EXPECT_EQ(v, 0xFFFFFFFFu);
}

// Query reports the bytes needed plus one: a dword link speed asked with 2 bytes needs 4 + 1 = 5,
// the 6-byte current address asked with 4 needs 6 + 1 = 7.
TEST_F(AdapterSessionTest, ReportsBytesNeededPlusOneAndFailedDwords) {
    NicRecord rec = recordFor("NIC");
    ASSERT_EQ(AdapterSession::Open(rec), 1);
    struct Case {
        std::uint32_t oid;
        std::uint32_t length;
        std::uint32_t status;
        std::uint32_t needed;  // 99 = left as it was
    } cases[] = {
        {OID_GEN_LINK_SPEED, 2, NDIS_STATUS_BUFFER_TOO_SHORT, 5},
        {OID_802_3_CURRENT_ADDRESS, 4, NDIS_STATUS_BUFFER_TOO_SHORT, 7},
        {OID_GEN_LINK_SPEED, 4, 0, 99},
        {0xFF1F3DEE, 4, NDIS_STATUS_INVALID_OID, 99},
    };
    for (const auto& c : cases) {
        std::uint8_t buf[16] = {};
        std::uint32_t needed = 99;
        EXPECT_EQ(AdapterSession::Query(c.oid, buf, c.length, needed), c.status) << std::hex << c.oid;
        EXPECT_EQ(needed, c.needed) << std::hex << c.oid;
    }
    // Filter bit 0x10000 is refused with NDIS_STATUS_NOT_SUPPORTED.
    std::uint32_t filter = 0x10000, needed = 99;
    EXPECT_EQ(AdapterSession::Set(OID_GEN_CURRENT_PACKET_FILTER, &filter, 4, needed), NDIS_STATUS_NOT_SUPPORTED);
    std::uint32_t v = 0;
    EXPECT_EQ(AdapterSession::QueryDword(0xFF1F3DEE, v), NDIS_STATUS_INVALID_OID);
    EXPECT_EQ(v, 0xFFFFFFFFu);
    AdapterSession::Close(rec);
}

// Opens an adapter by service name for a single request, in the form with a status out-parameter
// and in the form without.
TEST_F(AdapterSessionTest, QueryAdapterOnceReachesAnyAdapterInBothForms) {
    std::uint32_t v = 0, needed = 0, status = 7;
    EXPECT_TRUE(QueryAdapterOnce("TOKEN", OID_GEN_MEDIA_SUPPORTED, &v, 4, needed, status));
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(v, 1u);
    // A 3-byte buffer for the dword link speed: false, buffer too short, needed 4 + 1 = 5.
    EXPECT_FALSE(QueryAdapterOnce("NIC", OID_GEN_LINK_SPEED, &v, 3, needed, status));
    EXPECT_EQ(status, NDIS_STATUS_BUFFER_TOO_SHORT);
    EXPECT_EQ(needed, 5u);
    EXPECT_FALSE(QueryAdapterOnce("NIC", 0xFF1F3DEE, &v, 4, needed));
    // An unknown service gives false with a nonzero status.
    EXPECT_FALSE(QueryAdapterOnce("NOPE", OID_GEN_LINK_SPEED, &v, 4, needed, status));
    EXPECT_NE(status, 0u);
}

// NIC and TOKEN take the chain (result 1, filter 0x21); ARC gets result 0 and filter 0. The clear
// callback runs exactly once in all three cases, including ARC's failure.
TEST_F(AdapterSessionTest, ChannelsTakeTheirMediumsFilterChain) {
    struct Case {
        const char* service;
        std::uint32_t medium;
        int result;
        std::uint32_t filter;
    } cases[] = {{"NIC", 0, 1, 0x21}, {"TOKEN", 1, 1, 0x21}, {"ARC", 6, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.service);
        AdapterChannel* ch = AdapterChannel::open(c.service);
        ASSERT_NE(ch, nullptr);
        EXPECT_EQ(ch->medium(), c.medium);
        EXPECT_EQ(ch->maximumTotalSize(), 1514u);
        int cleared = 0;
        EXPECT_EQ(ch->setLoopbackReceiveMode([&] { cleared++; }), c.result);
        EXPECT_EQ(cleared, 1);
        std::uint32_t filter = 0xFF;
        EXPECT_EQ(ch->queryDword(OID_GEN_CURRENT_PACKET_FILTER, filter), 0u);
        EXPECT_EQ(filter, c.filter);
        // Records on the list are freed with the channel (the sanitizers watch this).
        for (int i = 0; i < 3; ++i) ASSERT_NE(ch->addReceiveRecord(1514 + 112), nullptr);
        // The receive list is circular: a head whose next is not itself holds records.
        EXPECT_NE(ch->receiveList()->next, ch->receiveList());
        AdapterChannel::close(ch);
    }
    // An unknown service opens no channel.
    EXPECT_EQ(AdapterChannel::open("NOPE"), nullptr);
}

TEST_F(AdapterSessionTest, NetworkTestOperationsOnAnAdapterHandle) {
    W32N_HANDLE h = W32N_OpenAdapterA("\\Device\\NIC");
    ASSERT_NE(h, -1);
    W32N_OVERLAPPED ov{};
    EXPECT_EQ(RunFilterChain(h, &ov, FilterChain::NetTestServer), 1);
    EXPECT_EQ(RunFilterChain(h, &ov, FilterChain::StopReceiving), 1);
    // The first offset/length pair installs (0); the second is refused with 22.
    EXPECT_EQ(InstallReceiveFilter(h, {12, 2}), 0);
    EXPECT_EQ(InstallReceiveFilter(h, {12, 40}), 22);
    const std::uint8_t mac[6] = {0x00, 0x1F, 0x3D, 0, 0, 1};
    EXPECT_EQ(SuppressOwnFrames(h, mac), 1);

    // On the open handle no counter reads as the failed value 0xFFFFFFFF.
    EndOfTestCounters c;
    c.read(h, &ov);
    for (std::uint32_t v : c.values) EXPECT_NE(v, 0xFFFFFFFFu);
    EXPECT_STREQ(c.vendorDescription, "Adapter NIC [1]");
    W32N_CloseAdapter(h);

    // On a closed handle every slot reads as failed and the text as "Unknown"; a chain fails.
    c.read(h, &ov);
    for (std::uint32_t v : c.values) EXPECT_EQ(v, 0xFFFFFFFFu);
    EXPECT_STREQ(c.vendorDescription, "Unknown");
    EXPECT_EQ(RunFilterChain(h, &ov, FilterChain::NetTestClient), 0);
}

}  // namespace

namespace {

// A restarted device comes back from power-on state: the counters start again, and the
// current adapter is open again afterwards.
TEST(AdapterRestart, RestartedDeviceStartsAfresh) {
    // The wire goes to a fresh folder through QORA_WIRE_DIR and the machine is temporary, so the
    // restart touches no other test's segments or state.
    test::TempDir wire;
    test::ScopedEnv wireEnv("QORA_WIRE_DIR", wire.path());
    test::TempMachine m("default");
    // The record names both the adapter's service and its plug-and-play instance.
    NicRecord rec = recordFor("{6A3B0F21-7C41-4E55-9B1D-2F8C0A1E1002}");
    NicRecord::setText(rec.deviceInstanceId, "PCI\\VEN_1F3D&DEV_1002&SUBSYS_00011F3D&REV_02\\4&2A8C1B5&0&20F0");
    ASSERT_EQ(AdapterSession::Open(rec), 1);
    pkt::AdapterEntry entry;  // only the frames sent here are counted
    ASSERT_TRUE(pkt::findSimAdapter(rec.serviceName, entry));
    pkt::prepareTraffic(entry, "0,0")();
    std::vector<std::uint8_t> frame(60, 0xFF);
    std::uint32_t sent = 0, xmit = 0;
    // Two 60-byte frames, so the transmit counter reads 2 before the restart.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(W32N_PacketSend(AdapterSession::handle(), frame.data(), 60, &sent, nullptr), 1);
    AdapterSession::QueryDword(OID_GEN_XMIT_OK, xmit);
    EXPECT_EQ(xmit, 2u);
    // After the restart the session's handle is open again, and XMIT_OK reads 0: the counters
    // start afresh.
    ASSERT_NE(DeviceRestart::Restart(rec), 0);
    EXPECT_NE(rec.handle, -1) << "reopened";
    AdapterSession::QueryDword(OID_GEN_XMIT_OK, xmit);
    EXPECT_EQ(xmit, 0u);
    AdapterSession::Close(rec);
}

}  // namespace
