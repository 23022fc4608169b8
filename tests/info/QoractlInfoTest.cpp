// qoractl info, stats and sim on the built-in machines, run as a script would, one machine
// state shared by the calls of a test.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/RunQoractl.h"
#include "tests/support/TempDir.h"

namespace {

// Each test gets fresh state and wire directories, so simulated changes carry across one test's
// calls but not between tests.
class QoractlInfoTest : public ::testing::Test {
protected:
    // Runs the tool on the named built-in machine with this test's directories. The exit code is
    // stored only when code is given.
    std::string run(const std::string& args, int* code = nullptr, const std::string& machine = "default") {
        return qora::test::runQoractl(machine, state.path(), wire.path(), args, code);
    }
    // A non-zero exit is reported together with the output. Parsing does not throw, so bad output
    // yields a discarded value and the checks that follow fail.
    nlohmann::json json(const std::string& args) {
        int code = -1;
        const std::string out = run(args, &code);
        EXPECT_EQ(code, 0) << args << "\n" << out;
        return nlohmann::json::parse(out, nullptr, false);
    }
    // Returns the first row whose label matches, or nullptr, so tests can assert that a row is
    // absent.
    static const nlohmann::json* row(const nlohmann::json& tab, const std::string& label) {
        for (const auto& r : tab["rows"])
            if (r["label"] == label) return &r;
        return nullptr;
    }
    qora::test::TempDir state, wire;
};

TEST_F(QoractlInfoTest, InfoShowsTheGeneralPageItemsAndFollowsTheSimulatedLink) {
    auto info = json("info \"QORA GE1001 Gigabit Ethernet Adapter\" --json");
    EXPECT_EQ(info["mac_address"], "00:1f:3d:10:01:01");
    EXPECT_EQ(info["ip_address"], "192.168.10.21");
    // link_speed is given in bit/s.
    EXPECT_EQ(info["link_speed"], 1000000000);
    EXPECT_EQ(info["lines"][3], "Duplex Mode : Full");

    int code = -1;
    // The simulated link change is kept in the state directory and seen by the next call.
    run("sim 2 link=down", &code);
    EXPECT_EQ(code, 0);
    info = json("info 2 --json");
    EXPECT_TRUE(info["link_speed"].is_null());  // no link, no speed
    EXPECT_EQ(info["lines"][3], "Duplex Mode : Unknown");
}

TEST_F(QoractlInfoTest, StatsPrunesRowsTheDriverLacksAndShowsSqeAtTenMegabitHalfDuplex) {
    auto all = json("stats 2 --tab all --json");
    // --tab all gives an array of three tab objects, each carrying the driver header.
    ASSERT_EQ(all.size(), 3u);
    for (const auto& tab : all) {  // the page's header goes with every tab
        EXPECT_EQ(tab["driver_name"], "GET5 Gigabit NDIS Driver");
        EXPECT_EQ(tab["driver_version"], "3.2.0.1");
    }
    EXPECT_EQ(all[1]["rows"].size(), 7u);
    EXPECT_NE(row(all[2], "Tx Jumbo Packets"), nullptr);  // the gigabit driver knows them
    // The gigabit adapter, at its default speed, has no SQE row.
    EXPECT_EQ(row(all[2], "Tx SQE Errors"), nullptr);

    auto fast = json("stats 1 --tab others --json");
    EXPECT_EQ(row(fast, "Tx Jumbo Packets"), nullptr);
    EXPECT_EQ(row(fast, "Rx Mac Control Frames"), nullptr);
    EXPECT_EQ(row(fast, "Tx SQE Errors"), nullptr);
    // The vendor driver version has no build part here.
    EXPECT_EQ((*row(fast, "Vendor Driver Version"))["text"], "3.2");

    int code = -1;
    run("sim \"QORA FE1002 Fast Ethernet Adapter\" speed=10 duplex=half", &code);
    EXPECT_EQ(code, 0);
    fast = json("stats 1 --tab others --json");
    EXPECT_EQ((*row(fast, "Link Speed"))["text"], "10 Mbps");
    // After the sim change, the SQE row appears, and its OID is shown in upper-case hex.
    ASSERT_NE(row(fast, "Tx SQE Errors"), nullptr);
    EXPECT_EQ((*row(fast, "Tx SQE Errors"))["oid"], "0xFF1F3D63");
}

TEST_F(QoractlInfoTest, WatchGivesRatesOfTheBackgroundTraffic) {
    int code = -1;
    run("sim 2 traffic=1000,2000,500000,1500000", &code);
    ASSERT_EQ(code, 0);
    // Each watch reading prints one JSON document on its own line, and the check parses the second
    // line.
    const std::string out = run("stats 2 --watch 1 --count 2 --json", &code);
    EXPECT_EQ(code, 0);
    const auto nl = out.find('\n');
    ASSERT_NE(nl, std::string::npos);
    const auto second = nlohmann::json::parse(out.substr(nl + 1));
    const double rate = (*row(second, "Directed Bytes Rx"))["rate"];
    // 1,500,000 is the fourth traffic figure given to sim. The 10% tolerance allows for timing.
    EXPECT_NEAR(rate, 1500000, 150000);
    EXPECT_TRUE((*row(second, "Rx CRC Error"))["rate"].is_number());
}

TEST_F(QoractlInfoTest, NonsenseIsAUsageErrorAndChangesNothing) {
    // Bad values, unknown keys, an unknown adapter, a sim with nothing to set and a missing
    // argument are all usage errors with exit code 2.
    for (const char* args : {"sim 2 link=sideways", "sim 2 speed=100 duplex=sometimes", "sim nosuch link=down",
                             "sim 2 colour=blue", "sim 2", "stats 2 --tab bogus", "stats 2 --watch 0", "info"}) {
        int code = -1;
        run(args, &code);
        EXPECT_EQ(code, 2) << args;
    }
    EXPECT_EQ(json("info 2 --json")["link_speed"], 1000000000);  // speed=100 was not applied either
    int code = -1;
    // An unknown adapter for info is a runtime failure with exit code 1, not a usage error.
    run("info nosuch", &code);
    EXPECT_EQ(code, 1);
    EXPECT_NE(run("sim --help").find("SIMULATION ONLY"), std::string::npos);
}

}  // namespace
