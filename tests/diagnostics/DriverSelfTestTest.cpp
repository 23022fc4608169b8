// The driver's self-test answer as the program reads it: names and results, the driver's
// verdict, and answers whose counts run past their bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "adapter/driver/Ndis.h"
#include "diagnostics/DriverSelfTest.h"
#include "diagnostics/DriverSelfTestRows.h"

using namespace qora::diag;
using namespace qora::ndis;

namespace {

std::vector<std::uint8_t> answer(std::uint32_t flags, std::uint32_t count,
                                 const std::vector<std::pair<std::string, std::uint64_t>>& items) {
    std::vector<std::uint8_t> b(8 + items.size() * (DriverSelfTestNameLength + 8), 0);
    std::memcpy(b.data(), &flags, 4);
    std::memcpy(b.data() + 4, &count, 4);
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::uint8_t* at = b.data() + 8 + i * (DriverSelfTestNameLength + 8);
        std::memcpy(at, items[i].first.data(), std::min<std::size_t>(items[i].first.size(), DriverSelfTestNameLength));
        std::memcpy(at + DriverSelfTestNameLength, &items[i].second, 8);
    }
    return b;
}

}  // namespace

TEST(DriverSelfTest, AnswersReadOrRefused) {
    const std::string full(DriverSelfTestNameLength, 'n');  // a name filling its slot, no zero
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool readable, failed;
        std::size_t items;
    } cases[] = {
        {"online, passed", answer(0, 2, {{"Register test", 0}, {full, 0}}), true, false, 2},
        {"offline, failed by the driver", answer(3, 1, {{"Loopback test", 0}}), true, true, 1},
        {"a result nonzero", answer(1, 2, {{"Link test", 0}, {"EEPROM test", 5}}), true, true, 2},
        {"no tests", answer(0, 0, {}), true, false, 0},
        {"count past the bytes", answer(0, 3, {{"Link test", 0}}), false, false, 0},
        {"count beyond the most", answer(0, DriverSelfTestMaxItems + 1, {}), false, false, 0},
        {"shorter than its head", std::vector<std::uint8_t>(6, 0), false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DriverSelfTestOutcome o;
        ASSERT_EQ(decodeDriverSelfTest(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()), o), c.readable);
        if (!c.readable) continue;
        EXPECT_EQ(o.failed, c.failed);
        ASSERT_EQ(o.items.size(), c.items);
    }
    DriverSelfTestOutcome o;
    const auto b = answer(1, 2, {{"Register test", 0}, {full, 7}});
    ASSERT_TRUE(decodeDriverSelfTest(b.data(), static_cast<std::uint32_t>(b.size()), o));
    EXPECT_TRUE(o.offline);
    EXPECT_EQ(o.items[0].name, "Register test");
    EXPECT_EQ(o.items[1].name, full);
    EXPECT_EQ(o.items[1].result, 7u);
}

// The driver's test names as drivers give them, matched to the page's rows, and whether each
// runs only in the offline part.
TEST(DriverSelfTestRows, TestNamesMatchedToRows) {
    const struct {
        const char* name;
        int row;
        bool offline;
    } cases[] = {
        {"Register test  (offline)", RowMacRegisters, true},
        {"Eeprom test    (offline)", -1, true},
        {"Interrupt test (offline)", -1, true},
        {"Loopback test  (offline)", RowLoopback, true},
        {"Link test   (on/offline)", RowCableLink, false},
        {"register_test (offline)", RowMacRegisters, true},
        {"phy loopback test (offline)", RowLoopback, true},
        {"PHY register test", RowPhyRegisters, false},
        {"link test         (online) ", RowCableLink, false},
        {"nvram test        (online) ", -1, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rowOfDriverTest(c.name), c.row) << c.name;
        EXPECT_EQ(driverTestNeedsOffline(c.name), c.offline) << c.name;
    }
}

namespace {

// A driver with the five tests of the emulated gigabit NICs; results by name, counted runs.
struct StandInDriver {
    std::vector<std::string> names{"Register test  (offline)", "Eeprom test    (offline)", "Interrupt test (offline)",
                                   "Loopback test  (offline)", "Link test   (on/offline)"};
    std::vector<std::uint64_t> results{40, 0, 0, 13, 0};
    std::uint32_t status = 0;  // of a run
    int runs = 0;
    std::vector<bool> offlineAsked;

    DriverTestRows rows() {
        DriverTestRows::Driver d;
        d.list = [this](const std::string&) {
            DriverSelfTestOutcome o;
            o.listed = true;
            for (const auto& n : names) o.items.push_back({n, 0});
            return o;
        };
        d.run = [this](bool offline, const std::string&) {
            ++runs;
            offlineAsked.push_back(offline);
            DriverSelfTestOutcome o;
            o.status = status;
            if (status != 0) {
                o.message = "refused";
                return o;
            }
            o.offline = offline;
            // An online run leaves the offline tests at 0 without running them.
            for (std::size_t i = 0; i < names.size(); ++i)
                o.items.push_back({names[i], offline || !driverTestNeedsOffline(names[i]) ? results[i] : 0});
            return o;
        };
        return DriverTestRows(d);
    }
};

}  // namespace

// The driver's failures are failures (never "not supported", never a pass), one run of its
// test serves a cycle of rows, the offline part runs when a checked row needs it, and a row
// the driver names no test for keeps its own test.
TEST(DriverSelfTestRows, RowsFromOneDriverRunPerCycle) {
    StandInDriver driver;
    DriverTestRows rows = driver.rows();
    DiagnosticsParams p;
    p.itemMask = AllRowsMask;
    p.run = 1;
    for (int cycle = 0; cycle < 2; ++cycle) {
        EXPECT_EQ(rows.rowResult(RowMacRegisters, p), 0) << "register test code 40";
        EXPECT_EQ(rows.rowResult(RowPhyRegisters, p), std::nullopt) << "no such test: the row's own";
        EXPECT_EQ(rows.rowResult(RowLoopback, p), 0) << "loopback test code 13";
        EXPECT_EQ(rows.rowResult(RowCableLink, p), 1);
    }
    EXPECT_EQ(driver.runs, 2);
    EXPECT_EQ(driver.offlineAsked, (std::vector<bool>{true, true}));
    EXPECT_TRUE(rows.needsOffline(1u << RowLoopback, "eth0"));
    EXPECT_FALSE(rows.needsOffline(1u << RowCableLink, "eth0")) << "the link test runs online";

    const DriverTestRows::Report r = rows.report(1);
    ASSERT_TRUE(r.ran);
    ASSERT_EQ(r.items.size(), 5u);
    EXPECT_EQ(driverTestLine(r.items[0], r.offline), "Register test  (offline): failed (code 40)");
    EXPECT_EQ(driverTestLine(r.items[1], r.offline), "Eeprom test    (offline): passed");
    EXPECT_FALSE(rows.report(2).ran) << "another run's report is not this one's";

    // Only the cable row checked: the online part alone; the offline tests it did not run are
    // said so, not passed.
    p.run = 2;
    p.itemMask = 1u << RowCableLink;
    EXPECT_EQ(rows.rowResult(RowCableLink, p), 1);
    EXPECT_EQ(driver.offlineAsked.back(), false);
    const DriverTestRows::Report online = rows.report(2);
    EXPECT_EQ(driverTestLine(online.items[3], online.offline),
              "Loopback test  (offline): not run (the driver ran only its online part)");

    // A driver refusing the run: the row fails (denied: not run, with the reason).
    driver.status = NDIS_STATUS_FAILURE;
    p.run = 3;
    EXPECT_EQ(rows.rowResult(RowCableLink, p), 0);
    driver.status = NDIS_STATUS_ACCESS_DENIED;
    p.run = 4;
    EXPECT_EQ(rows.rowResult(RowCableLink, p), UnsupportedDenied);

    // A driver without tests: every row its own.
    driver.names.clear();
    p.run = 5;
    p.itemMask = AllRowsMask;
    for (int row = 0; row < RowCount; ++row) EXPECT_EQ(rows.rowResult(row, p), std::nullopt);
}
