// qoractl sim and qoractl cable as a script runs them: exit codes and what they report.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/TempDir.h"

namespace {

std::string binDir() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// Runs one shell line with the machine's variables set; returns standard output.
std::string run(const std::string& stateDir, const std::string& line, int& exitCode) {
    const std::string cmd = "QORA_MACHINE=default QORA_STATE_DIR=" + stateDir + " " + line + " 2>/dev/null";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buf;
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
    const int status = ::pclose(p);
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

}  // namespace

TEST(QoractlCable, ExitCodesAndReportsFollowTheCable) {
    const std::string q = binDir() + "/qoractl";
    const std::string gigabit = "\"QORA GE1001 Gigabit Ethernet Adapter\"";
    const struct {
        const char* what;
        std::string simKeys;  // empty: the profile's cable
        std::string args;
        int exit;
        const char* jsonPointer;  // a value the report must hold
        nlohmann::json expected;
    } cases[] = {
        {"healthy cable", "", "--json", 0, "/link/channels/1/channel", "B"},
        {"long cable", "cable=cat5e,length=130", "--loss --json", 1, "/loss/0/curves/3/compliant", "No"},
        {"open pair", "pair2=open@12", "--link --json", 1, "/link/termination/1/status", "Open"},
        {"open pair, loss", "pair2=open@12", "--loss --json", 1, "/messages/0",
         "This function is available only while link speed is 1000Mbps."},
        {"140 m cable", "cable=cat5e,length=140", "--link --json", 1, "/link/quality", "Poor"},
        {"crossed pair", "pair2=crossed3", "--link --json", 1, "/link/wireMap/2/1", 4},
        {"pair 4 shorted", "pair4=short@30", "--link --json", 1, "/messages/0",
         "This function is available only while link speed is 1000Mbps."},
        {"unplugged", "link=down", "--link --json", 1, "/link/termination/0/status", "Open"},
        {"query mode refused", "fault=query-mode-refused", "--json", 1, "/summary/notMeasured/6",
         "Minimum SNR Margin(dB)"},
        {"query mode refused, loss", "fault=query-mode-refused", "--loss --json", 1, "/loss/0/curves/0/status",
         "not measured"},
        // The termination status alone, link up or not: exit 0 only when every pair is terminated.
        {"termination, healthy", "", "--termination --json", 0, "/link/termination/3/status", "Terminated"},
        {"termination, faults", "pair2=open@12 pair3=mismatch@20", "--termination --json", 1,
         "/link/termination/2/status", "Impedance mismatch"},
        {"termination, faults", "pair2=open@12 pair3=mismatch@20", "--termination --json", 1,
         "/link/termination/1/metres", 12.0},
        {"not gigabit", "", "\"QORA FE1002 Fast Ethernet Adapter\" --json", 1, "/applies", false},
        {"not gigabit", "", "\"QORA FE1002 Fast Ethernet Adapter\" --json", 1, "/messages/0",
         "Error!!!\nDevice or Driver imcompatible to this property."},
    };
    for (const auto& tc : cases) {
        qora::test::TempDir state;
        int code = -1;
        if (!tc.simKeys.empty()) {
            run(state.path(), q + " sim " + gigabit + " " + tc.simKeys, code);
            ASSERT_EQ(code, 0) << tc.what;
        }
        const bool otherAdapter = tc.args.rfind("\"", 0) == 0;
        const std::string out = run(state.path(), q + " cable " + (otherAdapter ? "" : gigabit + " ") + tc.args, code);
        EXPECT_EQ(code, tc.exit) << tc.what;
        const auto j = nlohmann::json::parse(out, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << tc.what << ": " << out;
        EXPECT_EQ(j.value(nlohmann::json::json_pointer(tc.jsonPointer), nlohmann::json()), tc.expected) << tc.what;
    }
}

TEST(QoractlCable, WithoutTheLibrariesBesideItSaysSoAndExitsTwo) {
    qora::test::TempDir folder, state;
    const std::string copy = folder.path() + "/qoractl";
    std::filesystem::copy_file(binDir() + "/qoractl", copy);
    int code = -1;
    const std::string out = run(state.path(), copy + " cable \"QORA GE1001 Gigabit Ethernet Adapter\" --json", code);
    EXPECT_EQ(code, 2);
    const auto j = nlohmann::json::parse(out, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << out;
    EXPECT_EQ(j["messages"], nlohmann::json::array({"Error load SMIRW.dll"}));
}

TEST(QoractlCable, BadSimulationValuesAreUsageErrors) {
    qora::test::TempDir state;
    const std::string q = binDir() + "/qoractl";
    for (const char* keys : {"pair2=open@500", "cable=cat9", "pair7=open@3", "bogus=1", "pair2",
                             "length2=10 pair2=open@12", "pair1=open@3 speed=7"}) {
        int code = -1;
        run(state.path(), q + " sim \"QORA GE1001 Gigabit Ethernet Adapter\" " + keys, code);
        EXPECT_EQ(code, 2) << keys;
    }
    // Nothing of the refused lines was kept: the cable is the profile's, and meets every limit.
    int code = -1;
    const auto j = nlohmann::json::parse(
        run(state.path(), q + " cable \"QORA GE1001 Gigabit Ethernet Adapter\" --link --json", code), nullptr, false);
    EXPECT_EQ(code, 0);
    EXPECT_NEAR(j.value(nlohmann::json::json_pointer("/link/channels/1/lengthMetres"), 0.0), 50.0, 1.0);
}

TEST(QoractlCable, PlotDrawsTheThreeChartsIntoAPicture) {
#ifndef QORA_HAVE_CABLE_CHART
    GTEST_SKIP() << "built without the Qt programs: qoractl draws no charts";
#endif
    qora::test::TempDir state, out;
    const std::string png = out.path() + "/loss.png";
    int code = -1;
    run(state.path(), binDir() + "/qoractl cable \"QORA GE1001 Gigabit Ethernet Adapter\" --loss --plot " + png, code);
    EXPECT_EQ(code, 0);
    std::ifstream in(png, std::ios::binary);
    std::string head(8, '\0');
    in.read(head.data(), 8);
    EXPECT_EQ(head, std::string("\x89PNG\r\n\x1a\n", 8));
}
