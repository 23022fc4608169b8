// The Statistics page's logic against a scripted driver: pruning, the SQE rule, the Others
// tab's periodic mode, timers only while visible, query mode and tooltips.
#include <gtest/gtest.h>

#include <set>

#include "adapter/QueryMode.h"
#include "info/StatisticsPage.h"
#include "shell/InternalOptions.h"
#include "tests/info/FakeAdapter.h"

using namespace qora;
using namespace qora::info;
using namespace qora::ndis;

namespace {

// running holds the timer ids currently started, and created records the order in which lists were
// built. While current is true, the page counts as the one on screen.
struct RecordingHost : IStatisticsHost {
    std::set<unsigned> running;
    std::vector<Tab> created;
    std::map<Tab, bool> shown;
    bool current = true;
    void headerChanged() override {}
    void createList(Tab t) override { created.push_back(t); }
    void showList(Tab t, bool s) override { shown[t] = s; }
    void rowsChanged(Tab) override {}
    void startTimer(unsigned id, unsigned) override { running.insert(id); }
    void killTimer(unsigned id) override { running.erase(id); }
    bool isCurrentPage() const override { return current; }
};

std::vector<unsigned> labels(const std::vector<StatRow>& rows) {
    std::vector<unsigned> l;
    for (const StatRow& r : rows) l.push_back(r.labelId);
    return l;
}

// Returns nullptr when the label has no row.
const StatRow* row(const std::vector<StatRow>& rows, unsigned label) {
    for (const StatRow& r : rows)
        if (r.labelId == label) return &r;
    return nullptr;
}

class StatisticsPageTest : public ::testing::Test {
protected:
    StatisticsPageTest() {
        NicRecord::setText(rec.displayName, "QORA FE1002");
        rec.kind = NicRecord::KindAdapter;
    }
    // Both flags outlive the test, so they are reset here.
    ~StatisticsPageTest() override {
        setQueryModeFlag(false);
        InternalOptions::setOidTooltips(false);
    }
    test::FakeAdapter drv;
    RecordingHost host;
    // Declared after drv and host, which it holds, so those are constructed first.
    StatisticsPage page{host, drv};
    NicRecord rec;
};

TEST_F(StatisticsPageTest, ListsAreCreatedOnFirstSelectionAndTimersRunOnlyWhileVisible) {
    test::healthyAdapter(drv, true);
    page.activate(&rec);
    // Activation builds only the General list and starts only timer 258. The other lists wait for
    // their first selection.
    EXPECT_EQ(host.created, std::vector<Tab>{Tab::General});
    EXPECT_EQ(host.running, std::set<unsigned>{258});
    EXPECT_EQ(page.driverName(), "Test NDIS Driver");
    // The version comes from the vendor driver version 0 and the vendor build 7.
    EXPECT_EQ(page.driverVersion(), "0.0.0.7");

    page.selectTab(Tab::Others);
    page.selectTab(Tab::General);
    // Others is built once despite being selected, and after leaving it, it is hidden and its
    // timer is not left running.
    EXPECT_EQ(host.created, (std::vector<Tab>{Tab::General, Tab::Others}));
    EXPECT_FALSE(host.shown[Tab::Others]);
    EXPECT_EQ(host.running, std::set<unsigned>{258});

    page.deactivate();
    // Deactivation stops every timer, and activation restarts only 258.
    EXPECT_TRUE(host.running.empty());
    page.activate(&rec);
    EXPECT_EQ(host.running, std::set<unsigned>{258});
}

TEST_F(StatisticsPageTest, UnsupportedRowsAreDeletedAndTheRestKeepTheirPlaces) {
    test::healthyAdapter(drv, false);  // no vendor OIDs at all
    drv.fail(OID_GEN_RCV_NO_BUFFER, NDIS_STATUS_NOT_SUPPORTED);
    drv.fail(OID_GEN_CURRENT_PACKET_FILTER, NDIS_STATUS_FAILURE);
    drv.fail(OID_GEN_VENDOR_DRIVER_VERSION, NDIS_STATUS_FAILURE);
    drv.set(OID_GEN_XMIT_OK, 42);
    page.activate(&rec);
    page.selectTab(Tab::Ieee);
    page.selectTab(Tab::Others);

    // Rows the driver lacks are removed, taking General from 21 rows to 18, 674 among the removed.
    EXPECT_EQ(page.rows(Tab::General).size(), 18u);
    EXPECT_EQ(row(page.rows(Tab::General), 674), nullptr);
    EXPECT_EQ(row(page.rows(Tab::General), 670)->text, "42");
    // Ieee keeps seven of its ten rows, in catalogue order.
    EXPECT_EQ(labels(page.rows(Tab::Ieee)), (std::vector<unsigned>{690, 691, 692, 695, 696, 697, 698}));

    const auto& others = page.rows(Tab::Others);
    std::vector<unsigned> general;
    for (unsigned l = 700; l <= 719; ++l) general.push_back(l);
    // With no vendor OIDs, only labels 700 to 719 remain on Others.
    EXPECT_EQ(labels(others), general);
    EXPECT_EQ(row(others, 713)->text, "3221225473");
    EXPECT_EQ(row(others, 712)->text, "0.0.0.0");
    // 1000000 in units of 100 bit/s shows as 100 Mbps.
    EXPECT_EQ(row(others, 705)->text, "100 Mbps");
    EXPECT_EQ(row(others, 711)->text, "Test adapter");

    // A value that reappears later never lands in the row that took the deleted row's place.
    drv.set(OID_GEN_RCV_NO_BUFFER, 999);
    drv.set(OID_GEN_DIRECTED_BYTES_XMIT, 5, 8);
    // A Full refresh fills 675 with the new counter but does not bring back 674, even though its
    // OID now answers.
    page.refresh(Tab::General, StatisticsPage::Mode::Full);
    EXPECT_EQ(row(page.rows(Tab::General), 675)->text, "5");
    EXPECT_EQ(row(page.rows(Tab::General), 674), nullptr);
}

// A driver that counts frames only in total: the kinds it does not count apart keep their rows,
// empty and with the reason; the totals and what it does count are shown.
TEST_F(StatisticsPageTest, RowsNotCountedApartStayEmptyWithTheReason) {
    test::healthyAdapter(drv, false);
    const std::uint32_t notApart[] = {OID_GEN_DIRECTED_BYTES_XMIT, OID_GEN_DIRECTED_FRAMES_XMIT,
                                      OID_GEN_BROADCAST_FRAMES_RCV, OID_GEN_DIRECTED_FRAMES_RCV};
    for (std::uint32_t oid : notApart) drv.fail(oid, NDIS_STATUS_NOT_COUNTED_APART);
    drv.set(OID_GEN_MULTICAST_FRAMES_RCV, 7, 8);
    drv.set(OID_GEN_BYTES_XMIT, 123456789012ull, 8);
    page.activate(&rec);
    const auto& rows = page.rows(Tab::General);
    for (unsigned label : {675u, 676u, 682u, 686u}) {
        const StatRow* r = row(rows, label);
        ASSERT_NE(r, nullptr) << label;
        // These rows keep their place with an empty text and no value, and the reason mentions
        // that the driver does not count them apart.
        EXPECT_EQ(r->text, "") << label;
        EXPECT_FALSE(r->hasValue) << label;
        EXPECT_NE(r->reason.find("Not counted apart"), std::string::npos) << label;
    }
    EXPECT_EQ(row(rows, 684)->text, "7");
    // A counter the driver does keep has no reason.
    EXPECT_EQ(row(rows, 684)->reason, "");
    EXPECT_EQ(row(rows, 21990)->text, "123456789012");
    EXPECT_EQ(row(rows, 21991), nullptr);  // a total the driver does not have: gone, as any such row
}

TEST_F(StatisticsPageTest, SqeRowNeedsTenMegabitHalfDuplexAndThenStays) {
    test::healthyAdapter(drv, true);
    drv.set(OID_CUSTOM_TXSQEERRORS, 3);
    page.activate(&rec);
    page.selectTab(Tab::Others);
    // The healthy adapter runs at 100 Mbit/s, so only 57 of Others' 58 catalogue rows are present.
    EXPECT_EQ(row(page.rows(Tab::Others), 1193), nullptr);  // 100 Mbit/s
    EXPECT_EQ(page.rows(Tab::Others).size(), 57u);

    drv.set(OID_GEN_LINK_SPEED, 100000);
    // Timer 260 drives the Others tab's periodic refresh, which also applies the SQE rule again.
    page.onTimer(260);  // 10 Mbit/s but full duplex: still absent
    EXPECT_EQ(row(page.rows(Tab::Others), 1193), nullptr);
    drv.set(OID_CUSTOM_DUPLEX_MODE, 0);
    page.onTimer(260);
    // A speed of 100000 (10 Mbit/s) together with vendor duplex 0 (half) brings the row in with
    // its value, at index 35 in catalogue order.
    ASSERT_NE(row(page.rows(Tab::Others), 1193), nullptr);
    EXPECT_EQ(row(page.rows(Tab::Others), 1193)->text, "3");
    EXPECT_EQ(page.rows(Tab::Others)[35].labelId, 1193u);  // after Rx Long Error Packets

    drv.set(OID_CUSTOM_DUPLEX_MODE, 1);
    // Once shown, the row stays when duplex returns to full, and only a speed other than 10 Mbit/s
    // removes it.
    page.onTimer(260);
    EXPECT_NE(row(page.rows(Tab::Others), 1193), nullptr);
    drv.set(OID_GEN_LINK_SPEED, 1000000);
    page.onTimer(260);
    EXPECT_EQ(row(page.rows(Tab::Others), 1193), nullptr);
}

TEST_F(StatisticsPageTest, PeriodicModeLeavesConstantRowsAlone) {
    test::healthyAdapter(drv, true);
    page.activate(&rec);
    page.selectTab(Tab::Others);
    drv.set(OID_GEN_MAXIMUM_FRAME_SIZE, 1500);
    drv.set(OID_GEN_HARDWARE_STATUS, 4);
    drv.set(OID_CUSTOM_RXOKPKTS, 77);
    // The periodic refresh updates the hardware status and the vendor counter but leaves 704 at
    // the value read on activation.
    page.onTimer(260);
    const auto& others = page.rows(Tab::Others);
    EXPECT_EQ(row(others, 704)->text, "0");
    EXPECT_EQ(row(others, 700)->text, "Hardware Not Ready");
    EXPECT_EQ(row(others, 1183)->text, "77");
    page.deactivate();
    page.activate(&rec);  // an activation refreshes everything
    EXPECT_EQ(row(page.rows(Tab::Others), 704)->text, "1500");
}

TEST_F(StatisticsPageTest, QueryModeKeepsValuesUntilTheNextActivation) {
    test::healthyAdapter(drv, true);
    page.activate(&rec);
    setQueryModeFlag(true);
    drv.set(OID_GEN_XMIT_OK, 9);
    const int before = drv.requests;
    // In query mode, neither a timer tick nor the first selection of Ieee reads the driver, so
    // General keeps its 0.
    page.onTimer(258);
    page.selectTab(Tab::Ieee);  // built, but not read
    EXPECT_EQ(drv.requests, before);
    EXPECT_EQ(row(page.rows(Tab::General), 670)->text, "0");
    page.deactivate();
    // Activation reads the driver even with the flag still set, which brings in the 9.
    page.activate(&rec);
    EXPECT_EQ(row(page.rows(Tab::General), 670)->text, "9");
}

TEST_F(StatisticsPageTest, VendorDescriptionRetriesAtTheSizeAsked) {
    test::healthyAdapter(drv, true);
    // The answer is 301 bytes with its NUL. FakeAdapter refuses any shorter buffer and reports 302
    // as needed, so the full text appears only if the page retries at that size.
    drv.setText(OID_GEN_VENDOR_DESCRIPTION, std::string(300, 'x'));
    page.activate(&rec);
    page.selectTab(Tab::Others);
    EXPECT_EQ(row(page.rows(Tab::Others), 711)->text, std::string(300, 'x'));
}

TEST_F(StatisticsPageTest, TooltipsShowOidNamesOnlyWithTheOption) {
    test::healthyAdapter(drv, true);
    page.activate(&rec);
    // The argument is a row index, not a label: index 5 on General is label 675. Its OID name
    // appears only once the option is on, and an index past the rows gives "".
    EXPECT_EQ(page.tooltip(Tab::General, 5), "");
    InternalOptions::setOidTooltips(true);
    EXPECT_EQ(page.tooltip(Tab::General, 5), "OID_GEN_DIRECTED_BYTES_XMIT");
    EXPECT_EQ(page.tooltip(Tab::General, 99), "");
}

}  // namespace
