// The driver's request table: every OID the information pages read is answered under the
// name the pages show for it, each OID has one row, and the direction rules (read-only,
// set-only, vendor requests that take data in either way) hold at the driver's entry point.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "adapter/driver/Ndis.h"
#include "adapter/driver/NdisRequestRecord.h"
#include "adapter/driver/W32N.h"
#include "info/OidCatalogue.h"
#include "sim/qorapkt/OidTable.h"
#include "tests/qorapkt/PktFixture.h"

using namespace qora;
using namespace qora::ndis;

namespace {

std::uint32_t request(W32N_HANDLE h, std::uint32_t type, std::uint32_t oid, void* buf, std::uint32_t len) {
    NdisRequestRecord r{};
    r.prepare(type, oid, buf, len);
    return W32N_MakeNdisRequest(h, &r, nullptr, 1);
}

class OidTableTest : public ::testing::Test {
protected:
    // A maker adapter that knows every vendor request, the maximum link speed included.
    test::PktMachine machine{test::pktProfile({test::pktAdapter("NIC1", {{"maxLinkSpeed", 1000000}})})};
    W32N_HANDLE h = W32N_OpenAdapterA("\\Device\\NIC1");
    void TearDown() override { W32N_CloseAdapter(h); }
};

TEST_F(OidTableTest, EveryOidThePagesReadIsAnsweredUnderItsName) {
    ASSERT_NE(h, -1);
    for (info::Tab tab : {info::Tab::General, info::Tab::Ieee, info::Tab::Others}) {
        for (const info::OidEntry& e : info::tabEntries(tab)) {
            if (e.oid == 0) continue;  // listed, never read
            // Byte totals of drivers that count bytes only in total: the maker's count them by
            // kind, and their rows go as the page deletes any row its driver does not have.
            if (e.oid == OID_GEN_BYTES_XMIT || e.oid == OID_GEN_BYTES_RCV) {
                EXPECT_EQ(pkt::findOidRow(e.oid), nullptr) << e.name;
                continue;
            }
            SCOPED_TRACE(e.name);
            const pkt::OidRow* row = pkt::findOidRow(e.oid);
            ASSERT_NE(row, nullptr);
            EXPECT_STREQ(row->name, e.name);
            std::uint8_t buf[260] = {};
            EXPECT_EQ(request(h, NdisRequestRecord::Query, e.oid, buf, e.width == 0 ? 260 : e.width / 8),
                      NDIS_STATUS_SUCCESS);
        }
    }
}

TEST_F(OidTableTest, EachOidHasOneRowAndTheMakersDriverKnowsEveryVendorRow) {
    ASSERT_NE(h, -1);
    std::set<std::uint32_t> seen;
    for (const pkt::OidRow& row : pkt::oidTable()) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(seen.insert(row.oid).second) << "a second row";
        EXPECT_TRUE(row.query || row.set);
        if ((row.oid & 0xFFFFFF00) != 0xFF1F3D00 || !row.query) continue;
        std::uint8_t buf[260] = {};
        EXPECT_NE(request(h, NdisRequestRecord::Query, row.oid, buf, sizeof buf), NDIS_STATUS_INVALID_OID);
    }
}

TEST_F(OidTableTest, DirectionRulesHoldAtTheEntryPoint) {
    ASSERT_NE(h, -1);
    constexpr std::uint32_t Q = NdisRequestRecord::Query, S = NdisRequestRecord::Set;
    struct Case {
        std::uint32_t type, oid, length, status;
        const char* why;
    } cases[] = {
        {S, OID_GEN_LINK_SPEED, 4, NDIS_STATUS_NOT_SUPPORTED, "read-only"},
        {S, OID_CUSTOM_DUPLEX_MODE, 4, NDIS_STATUS_NOT_SUPPORTED, "read-only vendor request"},
        {S, 0x0001FFFF, 4, NDIS_STATUS_NOT_SUPPORTED, "a set of an unknown OID"},
        {Q, 0x0001FFFF, 4, NDIS_STATUS_INVALID_OID, "a query of an unknown OID"},
        {Q, 0xFF1F3DEE, 4, NDIS_STATUS_INVALID_OID, "a vendor OID no driver knows"},
        {Q, OID_802_3_MULTICAST_LIST, 12, NDIS_STATUS_INVALID_OID, "set-only"},
        {S, OID_802_3_MULTICAST_LIST, 12, NDIS_STATUS_SUCCESS, "set-only"},
        {S, OID_802_3_MULTICAST_LIST, 7, NDIS_STATUS_INVALID_LENGTH, "not whole addresses"},
        {S, OID_GEN_CURRENT_LOOKAHEAD, 4, NDIS_STATUS_SUCCESS, "both ways"},
        {Q, OID_GEN_CURRENT_LOOKAHEAD, 4, NDIS_STATUS_SUCCESS, "both ways"},
        {Q, OID_CUSTOM_LOOPBACK_MODE, 4, NDIS_STATUS_SUCCESS, "takes data in as a query"},
        {Q, OID_CUSTOM_LOOPBACK_MODE, 2, NDIS_STATUS_INVALID_LENGTH, "takes data in as a query"},
        {Q, OID_CUSTOM_LINK_RECHECK, 0, NDIS_STATUS_SUCCESS, "takes data in as a query"},
        {S, OID_CUSTOM_LINK_RECHECK, 0, NDIS_STATUS_SUCCESS, "and as a set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.oid) + " " + c.why);
        std::uint8_t buf[16] = {};
        EXPECT_EQ(request(h, c.type, c.oid, buf, c.length), c.status);
    }
}

}  // namespace
