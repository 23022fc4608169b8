// The General page's logic against a scripted driver: items, lamps, chart scale and samples.
#include <gtest/gtest.h>

#include "adapter/QueryMode.h"
#include "info/GeneralPage.h"
#include "shell/FrameIds.h"
#include "tests/info/FakeAdapter.h"

using namespace qora;
using namespace qora::info;
using namespace qora::ndis;

namespace {

// Records what the page would show instead of drawing it. linkChanges counts every setLinkLamp
// call, so a test can tell "not called" from "set again to the same value". lamp keeps the last
// duration given for each lamp.
struct RecordingHost : IGeneralHost {
    std::string root;
    std::vector<std::string> lines;
    bool linkLit = false;
    std::string linkTip;
    int linkChanges = 0;
    std::map<Lamp, unsigned> lamp;
    std::string unit, fullScale;
    std::vector<std::pair<double, double>> samples;
    std::vector<unsigned> commands;
    unsigned timer = 0;

    // The middle flag is not recorded.
    void setInfoItems(const std::string& r, bool, const std::vector<std::string>& l) override { root = r, lines = l; }
    void setLinkLamp(bool lit, const std::string& tip) override { linkLit = lit, linkTip = tip, ++linkChanges; }
    void lightLamp(Lamp l, unsigned ms) override { lamp[l] = ms; }
    void setChartCaptions(const std::string& u, const std::string& f) override { unit = u, fullScale = f; }
    void pushSample(double s, double r) override { samples.emplace_back(s, r); }
    void startTimer(unsigned id, unsigned) override { timer = id; }
    void raiseCommand(unsigned c) override { commands.push_back(c); }
};

// The fixture's adapter answers vendor OIDs, and the IP lookup is fixed so the IP line is
// predictable.
class GeneralPageTest : public ::testing::Test {
protected:
    GeneralPageTest() {
        test::healthyAdapter(drv, true);
        NicRecord::setText(rec.displayName, "QORA GE1001");
        rec.kind = NicRecord::KindAdapter;
        page.setIpLookup([](const NicRecord&, const std::uint8_t*, bool) { return std::string("10.0.0.12"); });
    }
    // The query mode flag outlives the test, so it is cleared here to keep it from affecting later
    // tests.
    ~GeneralPageTest() override { setQueryModeFlag(false); }
    test::FakeAdapter drv;
    RecordingHost host;
    // Declared after drv and host, which it holds, so those are constructed first. rec reaches the
    // page only through initialise.
    GeneralPage page{host, drv};
    NicRecord rec;
};

TEST_F(GeneralPageTest, ItemsShowAddressSpeedAndDuplexWhileLinked) {
    page.initialise(&rec);
    EXPECT_EQ(host.timer, GeneralTimerId);
    EXPECT_EQ(host.root, "QORA GE1001");
    EXPECT_EQ(host.lines, (std::vector<std::string>{"MAC Address : [00:1F:3D:10:01:01]", "IP Address : 10.0.0.12",
                                                    "Link Speed : 100 Mbps", "Duplex Mode : Full"}));
    EXPECT_TRUE(host.linkLit);
    EXPECT_EQ(host.linkTip, "Media Connected");

    // Status 1 is disconnected: the lamp goes dark, the speed text becomes blank and duplex reads
    // Unknown.
    drv.set(OID_GEN_MEDIA_CONNECT_STATUS, 1);
    page.onTimer(GeneralTimerId);
    EXPECT_FALSE(host.linkLit);
    EXPECT_EQ(host.linkTip, "Media Disconnected");
    EXPECT_EQ(host.lines[2], "Link Speed : ");
    EXPECT_EQ(host.lines[3], "Duplex Mode : Unknown");

    // A failed status read changes nothing.
    drv.fail(OID_GEN_MEDIA_CONNECT_STATUS, NDIS_STATUS_FAILURE);
    // Snapshot taken so the next tick can be shown not to call setLinkLamp at all.
    const int changes = host.linkChanges;
    page.onTimer(GeneralTimerId);
    EXPECT_EQ(host.linkChanges, changes);
}

TEST_F(GeneralPageTest, VlanItemsCarryIdAndNameAndHalfDuplexShows) {
    rec.kind = NicRecord::KindVlan;
    rec.vlanFlag = 12;
    NicRecord::setText(rec.deviceInstanceId, "Office");
    drv.set(OID_CUSTOM_DUPLEX_MODE, 0);
    page.initialise(&rec);
    // A VLAN puts its ID and its name, taken from deviceInstanceId, ahead of the four adapter
    // lines, six lines in all. Vendor duplex 0 reads as Half.
    ASSERT_EQ(host.lines.size(), 6u);
    EXPECT_EQ(host.lines[0], "VLAN ID : 12");
    EXPECT_EQ(host.lines[1], "VLAN Name : Office");
    EXPECT_EQ(host.lines[5], "Duplex Mode : Half");
}

TEST_F(GeneralPageTest, ScaleFollowsModeAndSpeed) {
    struct Case {
        bool bytes;
        std::uint32_t speed;
        bool speedFails;
        std::uint32_t divisor;
        const char* unit;
        const char* caption;
    };
    // In byte mode the divisor is the speed (in 100 bit/s units) divided by 8, which is the bytes
    // per second that make one percent. For example, 1000000 is 12,500,000 B/s and gives 125000,
    // and the caption is the speed in Mbps. In packet mode the divisor is speed/10000 and the
    // caption is 100 times it. A failed speed read falls back to the 100 Mbit/s scale.
    const Case cases[] = {
        {true, 100000, false, 12500, "Mbps", "10"},
        {true, 10000000, false, 1250000, "Mbps", "1000"},
        {true, 1000000, false, 125000, "Mbps", "100"},
        {true, 0, true, 125000, "Mbps", "100"},
        {false, 100000, false, 10, "Packets", "1000"},
        {false, 10000000, false, 1000, "Packets", "100000"},
        {false, 1000000, false, 100, "Packets", "10000"},
        {false, 0, true, 100, "Packets", "10000"},
        // Faster links: full scale at the link's speed.
        {true, 25000000, false, 3125000, "Mbps", "2500"},
        {true, 100000000, false, 12500000, "Mbps", "10000"},
        {true, 250000000, false, 31250000, "Mbps", "25000"},
        {true, 1000000000, false, 125000000, "Mbps", "100000"},
        {false, 100000000, false, 10000, "Packets", "1000000"},
    };
    for (const Case& c : cases) {
        test::FakeAdapter d;
        test::healthyAdapter(d, true);
        // Packet mode is chosen when both directed byte counters are refused, here with two
        // different statuses.
        if (!c.bytes) {
            d.fail(OID_GEN_DIRECTED_BYTES_XMIT, NDIS_STATUS_INVALID_OID);
            d.fail(OID_GEN_DIRECTED_BYTES_RCV, NDIS_STATUS_NOT_SUPPORTED);
        }
        if (c.speedFails)
            d.fail(OID_GEN_LINK_SPEED, NDIS_STATUS_FAILURE);
        else
            d.set(OID_GEN_LINK_SPEED, c.speed);
        // A fresh adapter, host and page for each case keep one case's answers and recordings out
        // of the next.
        RecordingHost h;
        GeneralPage p(h, d);
        p.initialise(&rec);
        EXPECT_EQ(p.bytesMode(), c.bytes);
        EXPECT_EQ(p.divisor(), c.divisor) << c.speed;
        EXPECT_EQ(h.unit, c.unit);
        EXPECT_EQ(h.fullScale, c.caption);
    }
}

// A driver that counts bytes only in total is charted by its totals, at its link's scale.
TEST_F(GeneralPageTest, TotalsChartedWhereBytesAreNotCountedByKind) {
    test::FakeAdapter d;
    test::healthyAdapter(d, true);
    // NOT_COUNTED_APART, unlike the refusals in ScaleFollowsModeAndSpeed, keeps byte mode and
    // makes the page use the total counters.
    d.fail(OID_GEN_DIRECTED_BYTES_XMIT, NDIS_STATUS_NOT_COUNTED_APART);
    d.fail(OID_GEN_DIRECTED_BYTES_RCV, NDIS_STATUS_NOT_COUNTED_APART);
    d.set(OID_GEN_BYTES_XMIT, 1000, 8);
    d.set(OID_GEN_BYTES_RCV, 5000, 8);
    d.set(OID_GEN_LINK_SPEED, 100000000);  // 10 Gbit/s
    RecordingHost h;
    GeneralPage p(h, d);
    p.initialise(&rec);
    ASSERT_TRUE(p.bytesMode());
    d.set(OID_GEN_BYTES_XMIT, 1000 + 1250000000ull, 8);  // 10 Gbit/s for a second: full scale
    d.set(OID_GEN_BYTES_RCV, 5000 + 125000000ull, 8);    // a tenth of it
    p.onTimer(GeneralTimerId);
    // The deltas over the tick are divided by 12,500,000 (100000000 / 8): 1,250,000,000 gives 100
    // and 125,000,000 gives 10.
    EXPECT_EQ(h.samples.back(), std::make_pair(100.0, 10.0));
}

TEST_F(GeneralPageTest, ByteSamplesAndLampTimesFollowTheCounters) {
    page.initialise(&rec);
    drv.set(OID_GEN_DIRECTED_BYTES_XMIT, 1000, 8);
    drv.set(OID_GEN_DIRECTED_BYTES_RCV, 5000, 8);
    drv.set(OID_GEN_XMIT_OK, 100);
    drv.set(OID_GEN_RCV_OK, 100);
    page.onTimer(GeneralTimerId);  // first readings: no previous counters yet
    EXPECT_EQ(host.samples.back(), std::make_pair(0.0, 0.0));

    struct Step {
        std::uint32_t txFrames, rxFrames;
        unsigned sendMs, receiveMs;
    };
    // 801 more frames light the lamp for a second, 5 for 205 ms, none leave it as it was.
    for (Step s : {Step{901, 105, 1000, 205}, Step{901, 105, 0, 0}}) {
        host.lamp.clear();
        // Both steps set the same byte total, so the first step sees a delta of 12,500,000 and the
        // second sees 0.
        drv.set(OID_GEN_DIRECTED_BYTES_XMIT, 1000 + 12500000, 8);
        drv.set(OID_GEN_XMIT_OK, s.txFrames);
        drv.set(OID_GEN_RCV_OK, s.rxFrames);
        page.onTimer(GeneralTimerId);
        // A lamp with no frame change is never lit, so its absence from the cleared map counts as
        // 0 ms.
        EXPECT_EQ(host.lamp.count(Lamp::Send) ? host.lamp[Lamp::Send] : 0u, s.sendMs);
        EXPECT_EQ(host.lamp.count(Lamp::Receive) ? host.lamp[Lamp::Receive] : 0u, s.receiveMs);
    }
    // 12,500,000 bytes in the first of those seconds at 100 Mbit/s: the chart's top.
    ASSERT_GE(host.samples.size(), 2u);
    // The second step pushed one more sample, so size() - 2 is the first step's.
    EXPECT_EQ(host.samples[host.samples.size() - 2], std::make_pair(100.0, 0.0));

    // Shown again (another adapter and back): counters start afresh, the next sample is 0.
    page.initialise(&rec);
    // Without the reset, the delta since the last reading would again be 12,500,000 and give 100.
    drv.set(OID_GEN_DIRECTED_BYTES_XMIT, 1000 + 2 * 12500000, 8);
    page.onTimer(GeneralTimerId);
    EXPECT_EQ(host.samples.back(), std::make_pair(0.0, 0.0));
}

TEST_F(GeneralPageTest, PlainPictureClickRefreshesTheItemsOnly) {
    page.initialise(&rec);
    const std::size_t samples = host.samples.size();
    const int linkChanges = host.linkChanges;
    host.lamp.clear();
    // Traffic that a tick would chart and show on the lamps, and a new speed.
    drv.set(OID_GEN_XMIT_OK, 5000);
    drv.set(OID_GEN_RCV_OK, 5000);
    drv.set(OID_GEN_LINK_SPEED, 10000000);
    // false means a click without the modifier. It re-reads the items, so the new speed shows as
    // "1000 Mbps". It pushes no sample, lights no lamp and leaves the link lamp untouched.
    page.onPictureClicked(false);
    EXPECT_EQ(host.lines.at(2), "Link Speed : 1000 Mbps");
    EXPECT_EQ(host.samples.size(), samples);
    EXPECT_TRUE(host.lamp.empty());
    EXPECT_EQ(host.linkChanges, linkChanges);
}

TEST_F(GeneralPageTest, QueryModeSkipsTicksAndCtrlClickRaisesPhyId) {
    page.initialise(&rec);
    setQueryModeFlag(true);
    const int before = drv.requests;
    page.onTimer(GeneralTimerId);
    page.onPictureClicked(false);
    // With query mode on, neither the tick nor the plain click reaches the driver, as the
    // unchanged request count shows.
    EXPECT_EQ(drv.requests, before);
    page.onPictureClicked(true);
    // A click with the modifier still raises the PHY ID command while query mode is on.
    EXPECT_EQ(host.commands, std::vector<unsigned>{ids::ID_PHY_ID});
}

}  // namespace
