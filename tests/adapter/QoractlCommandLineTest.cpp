// qoractl as a command-line tool: help from its command table, "did you mean", --version,
// usage errors, --json refused where there is no data, output without window texts, and the
// shape of its JSON (snake_case keys, bare addresses, speeds in bit/s).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "tests/support/RunQoractl.h"
#include "tests/support/TempDir.h"
#include "tools/qoractl/CommandLineUi.h"
#include "tools/qoractl/JsonOut.h"

namespace {

using qora::test::runQoractl;
using qora::test::runQoractlStdout;

// Keeps one wire folder and one state folder for the object's lifetime, so successive runs of the
// same test share adapter state; stdoutOf returns standard output only.
struct Machine {
    qora::test::TempDir wire, state;
    std::string run(const std::string& args, int* code = nullptr, const char* machine = "default") {
        return runQoractl(machine, state.path(), wire.path(), args, code);
    }
    std::string stdoutOf(const std::string& args, int* code = nullptr) {
        return runQoractlStdout("default", state.path(), wire.path(), args, code);
    }
};

std::size_t count(const std::string& text, const std::string& word) {
    std::size_t n = 0;
    // The search resumes one character after each hit, so overlapping hits count, e.g. "aa" occurs
    // twice in "aaa".
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

TEST(QoractlCommandLine, EveryWayToAskForHelpAnswersOnStandardOutput) {
    Machine m;
    const char* const commands[] = {"list", "diag", "vlan", "stats", "capture", "sim", "completion", "params"};
    for (const char* c : commands) {
        int code = -1;
        const std::string help = m.stdoutOf(std::string(c) + " --help", &code);
        EXPECT_EQ(code, 0) << c;
        // rfind with position 0 tests only for the prefix.
        EXPECT_EQ(help.rfind(std::string("usage: qoractl ") + c, 0), 0u) << help;
        EXPECT_NE(help.find("\noptions:\n"), std::string::npos) << help;
        EXPECT_NE(help.find("exit status: "), std::string::npos) << help;
        EXPECT_EQ(m.stdoutOf(std::string(c) + " -h", &code), help) << c;
        EXPECT_EQ(m.stdoutOf(std::string("help ") + c, &code), help) << c;
        // Help wins over whatever else is on the line, adapter names included.
        EXPECT_EQ(m.stdoutOf(std::string(c) + " no-such-adapter --bogus --help", &code), help) << c;
        EXPECT_EQ(code, 0) << c;
    }
    // Command-specific details appear in the help: diag mentions "default 5" and sim its
    // link=up|down form.
    EXPECT_NE(m.stdoutOf("diag --help").find("default 5"), std::string::npos);
    EXPECT_NE(m.stdoutOf("sim --help").find("link=up|down"), std::string::npos);
}

TEST(QoractlCommandLine, GlobalHelpVersionAndMistypedCommands) {
    Machine m;
    int code = -1;
    const std::string help = m.stdoutOf("--help", &code);
    EXPECT_EQ(code, 0);
    std::size_t lines = 0, start = 0;
    // Checks that each newline-terminated line is at most 80 characters and counts the lines; any
    // text after the last newline is not checked.
    for (std::size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1, ++lines)
        EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
    EXPECT_LT(lines, 40u);
    // The global help lists watch-addresses as an indented command line.
    EXPECT_NE(help.find("\n  watch-addresses "), std::string::npos) << help;

    EXPECT_NE(m.stdoutOf("--version", &code).find("qoractl "), std::string::npos);
    EXPECT_EQ(code, 0);

    const struct {
        const char* typed;
        const char* suggested;
    } typos[] = {{"lst", "'list'"}, {"stat", "'stats'"}, {"vlna", "'vlan'"}, {"help dgia", "'diag'"}};
    for (const auto& t : typos) {
        const std::string out = m.run(t.typed, &code);
        EXPECT_EQ(code, 2) << t.typed;
        EXPECT_NE(out.find(std::string("did you mean ") + t.suggested), std::string::npos) << out;
        // A suggestion must come without the full command list.
        EXPECT_EQ(out.find("commands:"), std::string::npos) << "the whole help again: " << out;
    }
}

TEST(QoractlCommandLine, UsageErrorsSayUsageOnceAndJsonIsRefusedWithoutData) {
    Machine m;
    const char* const wrong[] = {"vlan add 1",     "diag 1 --times 0",    "stats 1 --watch x",
                                 "info",           "stats 1 --count 3",   "completion bash --json",
                                 "metrics --json", "sim 1 link=up --json"};
    for (const char* w : wrong) {
        int code = -1;
        const std::string out = m.run(w, &code);
        EXPECT_EQ(code, 2) << w << "\n" << out;
        EXPECT_EQ(count(out, "usage:"), 1u) << w << "\n" << out;
    }
    int code = -1;
    EXPECT_NE(m.run("metrics --json", &code).find("--json does not apply"), std::string::npos);
}

TEST(QoractlCommandLine, NoWindowTextsOnTheCommandLine) {
    Machine m;
    int code = -1;
    // Takes adapter 2's link down in the shared state folder before the commands below run.
    m.run("sim 2 link=down", &code);
    ASSERT_EQ(code, 0);
    const char* const commands[] = {"cable 2 --link",  "vlan add 2 7 Eng",           "vlan change 2 7 --name Ops --yes",
                                    "vlan remove 2 7", "params 1 set SpeedDuplex 2", "diag 2 --tests loopback",
                                    "phyid 1"};
    for (const char* c : commands) {
        const std::string out = m.run(c, &code);
        EXPECT_EQ(out.find('\r'), std::string::npos) << c << "\n" << out;
        EXPECT_EQ(out.find("Click OK"), std::string::npos) << c << "\n" << out;
        // No line may begin with bracketed text, and no carriage return or "Click OK" prompt may
        // appear anywhere.
        EXPECT_FALSE(std::regex_search(out, std::regex(R"(^\[[^\]]*\])", std::regex::multiline))) << c << "\n" << out;
    }
}

TEST(QoractlCommandLine, DiagPrintsTheSelectedRowsOnly) {
    Machine m;
    int code = -1;
    const std::string out = m.stdoutOf("diag 1 --tests loopback --times 2", &code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("Loopback"), std::string::npos) << out;
    EXPECT_NE(out.find("passed (2 of 2 cycles)"), std::string::npos) << out;
    // Only the Loopback row is printed, so no MAC row shows.
    EXPECT_EQ(out.find("MAC"), std::string::npos) << out;
    // Per-cycle counts are not printed when --verbose is absent.
    EXPECT_EQ(out.find(" / "), std::string::npos) << "per-cycle counts without --verbose: " << out;
}

TEST(QoractlCommandLine, StatsWatchIsAnIntervalAndCaptureLeavesAPcapWhenStopped) {
    Machine m;
    int code = -1;
    // Three readings one second apart: the first in full, then what changed.
    const std::string watch = m.stdoutOf("stats 1 --watch 1 --count 3", &code);
    EXPECT_EQ(code, 0) << watch;
    // The first reading prints in full, so its section heading appears once; later readings print
    // only what changed.
    EXPECT_EQ(count(watch, "[general]"), 1u) << watch;
    EXPECT_NE(watch.find("after 1 s:"), std::string::npos) << watch;
    EXPECT_NE(watch.find("after 2 s:"), std::string::npos) << watch;
    // With --count 3 the readings fall at 0, 1 and 2 s, so "after 3 s:" must not appear.
    EXPECT_EQ(watch.find("after 3 s:"), std::string::npos) << watch;

    // SIGTERM before any frame: the file holds the pcap header (magic, version 2.4, Ethernet).
    const std::string file = m.state.path() + "/stopped.pcap";
    // qoractl is expected beside the test binary, found through /proc/self/exe.
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/qoractl";
    // Starts a capture in the background, stops it with SIGTERM after one second, and takes its
    // status from wait, which must be 0.
    const std::string said = qora::test::runCommand(
        "QORA_MACHINE=default QORA_STATE_DIR=" + m.state.path() + " QORA_WIRE_DIR=" + m.wire.path() + " " + exe +
            " capture quiet-segment --write " + file + " 2>&1 & pid=$!; sleep 1; kill -TERM $pid; wait $pid",
        &code);
    EXPECT_EQ(code, 0) << said;
    EXPECT_NE(said.find("listening on segment 'quiet-segment'"), std::string::npos) << said;
    std::ifstream pcap(file, std::ios::binary);
    std::string header(24, '\0');
    ASSERT_TRUE(pcap.read(header.data(), 24)) << "no pcap header in " << file;
    // The standard pcap magic 0xa1b2c3d4 stored little-endian.
    EXPECT_EQ(header.substr(0, 4), std::string("\xd4\xc3\xb2\xa1", 4));
    // Offset 20 is the first byte of the little-endian link-type field.
    EXPECT_EQ(header[20], 1);  // link type Ethernet
}

// Keys in snake_case all through; an upper-case letter in a key is a left-over.
void expectSnakeKeys(const nlohmann::json& j, const std::string& where) {
    // Arrays are descended into, and every object key at any depth must match [a-z0-9_]+.
    if (j.is_array())
        for (const auto& v : j) expectSnakeKeys(v, where);
    if (!j.is_object()) return;
    for (const auto& [k, v] : j.items()) {
        EXPECT_TRUE(std::regex_match(k, std::regex("[a-z0-9_]+"))) << where << ": key '" << k << "'";
        expectSnakeKeys(v, where);
    }
}

TEST(QoractlCommandLine, JsonKeysAndValuesAreShapedForScripts) {
    Machine m;
    const char* const commands[] = {"list --json",      "info 1 --json",           "info 2 --json",
                                    "stats 1 --json",   "details 1 --json",        "params 1 --json",
                                    "vlan list --json", "machine --json",          "inventory --json",
                                    "phyid 1 --json",   "diag 1 --times 1 --json", "query 1 0x00010107 --json",
                                    "cable 2 --json",   "diag --history --json"};
    for (const char* c : commands) {
        int code = -1;
        const std::string out = m.stdoutOf(c, &code);
        nlohmann::json j;
        ASSERT_NO_THROW(j = nlohmann::json::parse(out)) << c << "\n" << out;
        expectSnakeKeys(j, c);
    }
    const auto info = nlohmann::json::parse(m.stdoutOf("info 1 --json"));
    // The MAC must be bare, six lowercase hex pairs joined by colons, with no brackets.
    EXPECT_TRUE(std::regex_match(info["mac_address"].get<std::string>(), std::regex("([0-9a-f]{2}:){5}[0-9a-f]{2}")))
        << info.dump();
    ASSERT_TRUE(info["link_speed"].is_number()) << info.dump();
    // link_speed is a number in bit/s, so even 10 Mbit/s gives at least 10000000.
    EXPECT_GE(info["link_speed"].get<std::uint64_t>(), 10'000'000u);
    EXPECT_TRUE(std::regex_match(info["duplex"].get<std::string>(), std::regex("[a-z_]+"))) << info.dump();
}

TEST(QoractlJson, KeysValuesAndWindowTextsAreConverted) {
    const struct {
        const char* in;
        const char* out;
    } keys[] = {{"linkSpeed", "link_speed"},
                {"out_of_order", "out_of_order"},
                {"MACAddress", "mac_address"},
                {"Cable Length (m)", "cable_length_m"},
                {"rtt_us", "rtt_us"},
                {"p99", "p99"},
                {"vlanId", "vlan_id"},
                {"0", "0"},
                {"frequencyMHz", "frequency_mhz"},
                {"Minimum SNR Margin (dB)", "minimum_snr_margin_db"}};
    // camelCase splits at each capital, a run of capitals splits before its last one ("MACAddress"
    // to "mac_address"), and spaces and parentheses in window labels collapse into single
    // underscores.
    for (const auto& k : keys) EXPECT_EQ(qoractl::snakeKey(k.in), k.out) << k.in;

    // Brackets are stripped, dashes become colons and hex turns lowercase; text or fewer than six
    // octets give no value.
    EXPECT_EQ(qoractl::bareMac("[00:1F:3D:10:01:01]").value_or("-"), "00:1f:3d:10:01:01");
    EXPECT_EQ(qoractl::bareMac("00-1F-3D-10-01-0A").value_or("-"), "00:1f:3d:10:01:0a");
    EXPECT_FALSE(qoractl::bareMac("Not available"));
    EXPECT_FALSE(qoractl::bareMac("[00:1F:3D]"));
    // Decimal rates with Mbps, Gbps or Gbit/s units convert to whole bit/s, e.g. 2.5 Gbit/s gives
    // 2500000000; text without a rate gives nothing.
    EXPECT_EQ(qoractl::bitsPerSecond("100 Mbps").value_or(0), 100'000'000u);
    EXPECT_EQ(qoractl::bitsPerSecond("1 Gbps").value_or(0), 1'000'000'000u);
    EXPECT_EQ(qoractl::bitsPerSecond("2.5 Gbit/s").value_or(0), 2'500'000'000u);
    EXPECT_FALSE(qoractl::bitsPerSecond("Unknown"));
    EXPECT_EQ(qoractl::stateWord("FULL"), "full");
    // Words are lowercased and spaces become underscores.
    EXPECT_EQ(qoractl::stateWord("Not Supported"), "not_supported");

    // Here the part after the blank line is dropped, a trailing carriage return is trimmed, and a
    // single newline becomes a space.
    EXPECT_EQ(qoractl::commandLineText("Link is down.\n\nClick OK to get Cable Termination Status."), "Link is down.");
    EXPECT_EQ(qoractl::commandLineText("Adding VLAN...\r"), "Adding VLAN...");
    EXPECT_EQ(qoractl::commandLineText("one\ntwo"), "one two");
}

}  // namespace
