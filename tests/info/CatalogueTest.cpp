// Value formatting of the OID catalogue and the shape of its three tab tables.
#include <gtest/gtest.h>

#include <set>

#include "info/OidCatalogue.h"

using namespace qora::info;

namespace {

// One expected text per format and raw value. The suite below checks formatValue against each case
// by exact string match, so trailing spaces in flag lists count.
struct FormatCase {
    Format format;
    std::uint64_t value;
    const char* text;
};

// Names the case by the text it expects (the default prints raw bytes, a pointer among them).
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

// Speed takes units of 100 bit/s and truncates: 25000000 is 2.5 Gbit/s but shows as "2 Gbps", and
// 9990000 stays "999 Mbps". VersionA splits a 32-bit value into 16-bit halves, but a value below
// 0x10000 into bytes, so 0x00030002 and 0x0302 both give "3.2". NdisVersion uses only the low 16
// bits, so 0x00070501 gives "5.1".
class FormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTest, GivesTheListText) {
    EXPECT_EQ(formatValue(GetParam().format, GetParam().value), GetParam().text);
}

// Flag formats end each name with a space, and zero gives "0" for PacketFilter but "" for
// MacOptions. Codes past a table's end or in its gaps (HardwareStatus 5, Medium 11 and 14) give
// "". YesNo treats any nonzero value as "Yes", and Decimal keeps all 64 bits. BusCapability reads
// four nibbles, from lowest to highest: 32-bit, 64-bit, 33 MHz and 66 MHz. The parts present are
// joined by "  ~~  ", so 0x0111 gives "33 MHz  ~~  32/64 Bit".
INSTANTIATE_TEST_SUITE_P(
    Rules, FormatTest,
    ::testing::Values(
        FormatCase{Format::Speed, 10000000, "1 Gbps"}, FormatCase{Format::Speed, 9990000, "999 Mbps"},
        FormatCase{Format::Speed, 25000000, "2 Gbps"}, FormatCase{Format::Speed, 100000, "10 Mbps"},
        FormatCase{Format::VersionA, 0x00030002, "3.2"}, FormatCase{Format::VersionA, 0x0302, "3.2"},
        FormatCase{Format::VersionA, 0x00010000, "1.0"},
        FormatCase{Format::PacketFilter, 0x0B,
                   "[NDIS_PACKET_TYPE_DIRECTED] [NDIS_PACKET_TYPE_MULTICAST] [NDIS_PACKET_TYPE_BROADCAST] "},
        FormatCase{Format::PacketFilter, 0, "0"},
        FormatCase{Format::PacketFilter, 0x9000, "[NDIS_PACKET_TYPE_MAC_FRAME] [NDIS_PACKET_TYPE_GROUP] "},
        FormatCase{Format::MacOptions, 0, ""},
        FormatCase{Format::MacOptions, 0x50, "[NDIS_MAC_OPTION_FULL_DUPLEX] [NDIS_MAC_OPTION_8021P_PRIORITY] "},
        FormatCase{Format::VendorId, 0xab12, "0xAB12"}, FormatCase{Format::NdisVersion, 0x00070501, "5.1"},
        FormatCase{Format::HardwareStatus, 0, "Hardware Ready"},
        FormatCase{Format::HardwareStatus, 4, "Hardware Not Ready"}, FormatCase{Format::HardwareStatus, 5, ""},
        FormatCase{Format::Medium, 0, "Ethernet (802.3)"}, FormatCase{Format::Medium, 10, "Infrared (IrDA)"},
        FormatCase{Format::Medium, 11, ""}, FormatCase{Format::Medium, 13, "IEEE 1394 Bus"},
        FormatCase{Format::Medium, 14, ""}, FormatCase{Format::ConnectStatus, 0, "Media Connected"},
        FormatCase{Format::ConnectStatus, 1, "Media Disconnected"}, FormatCase{Format::YesNo, 2, "Yes"},
        FormatCase{Format::YesNo, 0, "No"}, FormatCase{Format::Decimal, 0xFFFFFFFFFFull, "1099511627775"},
        FormatCase{Format::BusCapability, 0x1111, "33/66 MHz  ~~  32/64 Bit"},
        FormatCase{Format::BusCapability, 0x0011, "32/64 Bit"},
        FormatCase{Format::BusCapability, 0x0111, "33 MHz  ~~  32/64 Bit"},
        // A 64-bit-only bus is not shown as "/64".
        FormatCase{Format::BusCapability, 0x0110, "33 MHz  ~~  64 Bit"}, FormatCase{Format::BusCapability, 0, ""}));

TEST(CatalogueTest, StationAddressDuplexAndHeaderVersion) {
    const std::uint8_t mac[6] = {0x00, 0x1f, 0x3d, 0xab, 0x01, 0xfe};
    EXPECT_EQ(formatStationAddress(mac), "[00:1F:3D:AB:01:FE]");
    EXPECT_EQ(formatGeneralSpeed(10000000), "1000 Mbps");
    EXPECT_EQ(formatDuplex(1), "FULL");
    EXPECT_EQ(formatDuplex(0), "HALF");
    EXPECT_EQ(formatDriverVersionLine(false, 0x00030002, true, 9), "0.0.0.0");
    EXPECT_EQ(formatDriverVersionLine(true, 0x00030002, true, 9), "3.2.0.9");
    EXPECT_EQ(formatDriverVersionLine(true, 0x0302, false, 0), "3.2");
}

TEST(CatalogueTest, TabsListTheirRowsOnceInOrder) {
    struct Shape {
        Tab tab;
        std::size_t rows;
        unsigned first, last;
    };
    // Others ends at label 61263, far from its 700 start, so labels are not contiguous. Only the
    // counts and the two ends are fixed.
    for (Shape s :
         {Shape{Tab::General, 21, 670, 688}, Shape{Tab::Ieee, 10, 690, 699}, Shape{Tab::Others, 58, 700, 61263}}) {
        auto rows = tabEntries(s.tab);
        ASSERT_EQ(rows.size(), s.rows);
        EXPECT_EQ(rows.front().labelId, s.first);
        EXPECT_EQ(rows.back().labelId, s.last);
        std::set<unsigned> labels;
        std::set<std::uint32_t> oids;
        // Labels must be unique within a tab. OIDs must be unique too, except zero, which several
        // rows may share.
        for (const OidEntry& e : rows) {
            EXPECT_TRUE(labels.insert(e.labelId).second) << e.labelId;
            if (e.oid) {
                EXPECT_TRUE(oids.insert(e.oid).second) << std::hex << e.oid;
            }
        }
    }
    // OID names are looked up per tab: label 1193 has a name on Others and none on General.
    EXPECT_EQ(oidNameFor(Tab::Others, 1193), "OID_CUSTOM_TXSQEERRORS");
    EXPECT_EQ(oidNameFor(Tab::General, 1193), "");
    // Label 675 on the General tab holds a 64-bit counter.
    EXPECT_EQ(findByLabel(Tab::General, 675)->width, 64u);
}

}  // namespace
