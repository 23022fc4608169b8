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

// Runs one shell line with the machine's variables set; returns standard output (standard
// error goes to errFile, when one is named).
std::string run(const std::string& stateDir, const std::string& line, int& exitCode, const std::string& errFile = "") {
    const std::string cmd = "QORA_MACHINE=default QORA_STATE_DIR=" + stateDir + " " + line + " 2>" +
                            (errFile.empty() ? std::string("/dev/null") : "'" + errFile + "'");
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
        {"crossed pair", "pair2=crossed3", "--link --json", 1, "/link/wire_map/2/1", 4},
        {"pair 4 shorted", "pair4=short@30", "--link --json", 1, "/messages/0",
         "This function is available only while link speed is 1000Mbps."},
        {"unplugged", "link=down", "--link --json", 1, "/link/termination/0/status", "Open"},
        {"query mode refused", "fault=query-mode-refused", "--json", 1, "/summary/not_measured/6",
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
         "Error!!! Device or Driver imcompatible to this property."},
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
    EXPECT_NEAR(j.value(nlohmann::json::json_pointer("/link/channels/1/length_metres"), 0.0), 50.0, 1.0);
}

TEST(QoractlCable, PlotDrawsTheThreeChartsIntoAPicture) {
    qora::test::TempDir state, out;
    const std::string png = out.path() + "/loss.png";
    int code = -1;
    run(state.path(), binDir() + "/qoractl cable \"QORA GE1001 Gigabit Ethernet Adapter\" --loss --plot " + png, code);
#ifndef QORA_HAVE_CABLE_CHART
    // Built without the toolkit: nothing to draw with, said as a usage error.
    EXPECT_EQ(code, 2);
    EXPECT_FALSE(std::filesystem::exists(png));
    return;
#endif
    EXPECT_EQ(code, 0);
    // A PNG of the three charts stacked: 900 x 900 in its header.
    const std::string file = qora::test::readFileText(png);
    ASSERT_GE(file.size(), 24u);
    EXPECT_EQ(file.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(file.substr(16, 8), std::string("\0\0\x03\x84\0\0\x03\x84", 8));
}

// qoractl draws through a module beside it, loaded only for a picture: without it, or with one
// the loader refuses, the picture fails with the module's name and the loader's reason, and the
// measurement is still reported.
TEST(QoractlCable, PlotWithoutItsDrawingModuleSaysWhyAndStillReports) {
#ifndef QORA_HAVE_CABLE_CHART
    GTEST_SKIP() << "built without the Qt programs: qoractl draws no charts";
#endif
    const struct {
        const char* what;
        const char* moduleContent;  // nullptr: no module
        const char* args;
        const char* reason;  // the loader's
        const char* report;  // in standard output
    } cases[] = {
        {"missing", nullptr, "--loss", "cannot open shared object file", "Cable Analysis\n  Cable Loss"},
        {"not a library", "not a shared object, only text long enough to be read as a header\n", "--loss --json",
         "invalid ELF header", "\"kind\": \"Cable Loss\""},
    };
    for (const auto& tc : cases) {
        // A copy of qoractl in a folder of its own, the measurement libraries linked beside it.
        qora::test::TempDir folder, state, out;
        std::filesystem::copy_file(binDir() + "/qoractl", folder.path() + "/qoractl");
        for (const auto& entry : std::filesystem::directory_iterator(binDir())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("lib", 0) == 0 && name != "libqora_cable_plot.so")
                std::filesystem::create_symlink(entry.path(), folder.path() + "/" + name);
        }
        const std::string module = folder.path() + "/libqora_cable_plot.so";
        if (tc.moduleContent) std::ofstream(module) << tc.moduleContent;
        const std::string png = out.path() + "/loss.png", errFile = out.path() + "/err.txt";
        int code = -1;
        const std::string stdoutText =
            run(state.path(),
                folder.path() + "/qoractl cable \"QORA GE1001 Gigabit Ethernet Adapter\" " + tc.args + " --plot " + png,
                code, errFile);
        const std::string err = qora::test::readFileText(errFile);
        EXPECT_EQ(code, 1) << tc.what;
        EXPECT_NE(err.find("cannot draw " + png + ": cannot load libqora_cable_plot.so: " + module), std::string::npos)
            << tc.what << ": " << err;
        EXPECT_NE(err.find(tc.reason), std::string::npos) << tc.what << ": " << err;
        EXPECT_NE(stdoutText.find(tc.report), std::string::npos) << tc.what << ": " << stdoutText;
        EXPECT_FALSE(std::filesystem::exists(png)) << tc.what;
    }
}
