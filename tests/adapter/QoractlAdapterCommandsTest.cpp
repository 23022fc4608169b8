// qoractl list and query on the built-in machines, as a user or script runs them.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "adapter/driver/W32N.h"
#include "tests/qorapkt/PktFixture.h"
#include "tests/support/RunQoractl.h"
#include "tests/support/TempMachine.h"

namespace {

// Runs qoractl on a machine in a fresh state folder.
std::string qoractl(const std::string& machine, const std::string& args, int* exitCode = nullptr) {
    static qora::test::TempDir wire;
    qora::test::TempDir state;
    return qora::test::runQoractl(machine, state.path(), wire.path(), args, exitCode);
}

std::vector<std::string> names(const std::string& json) {
    std::vector<std::string> out;
    for (auto& a : nlohmann::json::parse(json)) out.push_back(a["display_name"]);
    return out;
}

TEST(QoractlAdapterCommands, ListShowsTheMachinesAdapters) {
    EXPECT_EQ(names(qoractl("default", "list --json")),
              (std::vector<std::string>{"QORA FE1002 Fast Ethernet Adapter", "QORA GE1001 Gigabit Ethernet Adapter"}));
    // "--all": the tree's adapters keep their numbers; the others follow, unnumbered.
    const auto all = nlohmann::json::parse(qoractl("default", "list --all --json"));
    std::vector<std::string> shown;
    for (const auto& a : all)
        shown.push_back((a["index"].is_null() ? std::string("-") : std::to_string(a["index"].get<int>())) + " " +
                        a["display_name"].get<std::string>());
    EXPECT_EQ(shown,
              (std::vector<std::string>{"1 QORA FE1002 Fast Ethernet Adapter", "2 QORA GE1001 Gigabit Ethernet Adapter",
                                        "- Generic PCI Fast Ethernet Adapter", "- QORA WL1005 Wireless LAN Adapter"}));
    EXPECT_EQ(names(qoractl("win98se", "list --json")),
              (std::vector<std::string>{"[1] QORA FE1002 Fast Ethernet Adapter"}));
    int code = 0;
    qoractl("default", "list --bogus", &code);
    EXPECT_EQ(code, 2);
}

// Every ADAPTER form reaches the same adapter in every command that takes one: the number of
// "qoractl list", the display name, the service name; a VLAN by its tree text or service; an
// adapter outside the tree by its name. Anything else names the list whose numbers it takes.
TEST(QoractlAdapterCommands, EveryAdapterFormWorksInEveryCommand) {
    qora::test::TempDir wire, state;
    auto run = [&](const std::string& args, int* code) {
        return qora::test::runQoractl("default", state.path(), wire.path(), args, code);
    };
    int code = -1;
    run("vlan add 2 5 Sales", &code);
    ASSERT_EQ(code, 0);
    const auto list =
        nlohmann::json::parse(qora::test::runQoractlStdout("default", state.path(), wire.path(), "list --json"));
    const std::string vlanService = list[1]["vlans"][0]["service"];
    run("diag 2 --times 1", &code);  // a history record to find
    const std::string gigabitService = "{6A3B0F21-7C41-4E55-9B1D-2F8C0A1E1001}";
    const std::vector<std::string> gigabit = {"2", "\"QORA GE1001 Gigabit Ethernet Adapter\"", gigabitService};
    const std::vector<std::string> vlanForms = {"\"Sales (VLAN ID : 5)\"", vlanService};
    const struct {
        const char* command;  // ADAPTER goes where % is
        bool vlans;           // the command works on a VLAN item too
        const char* expect;   // in the output of each form
    } commands[] = {
        {"info % --json", true, "00:1F:3D:10:01:01"},
        {"stats % --json", true, "\"driver_version\""},
        {"details % --json", true, "\"rows\""},
        {"diag --history % --json", false, "GE1001"},
        {"wake % --magic 00:1F:3D:10:02:02 --json", true, "\"sent\":true"},
        {"query % 0x01010102 --len 6 --json", true, "\"status\": \"0x00000000\""},
    };
    for (const auto& c : commands) {
        std::vector<std::string> forms = gigabit;
        if (c.vlans) forms.insert(forms.end(), vlanForms.begin(), vlanForms.end());
        for (const std::string& form : forms) {
            std::string args = c.command;
            args.replace(args.find('%'), 1, form);
            const std::string out = run(args, &code);
            EXPECT_EQ(code, 0) << args << "\n" << out;
            if (form.find("Sales") == std::string::npos && form != vlanService)
                EXPECT_NE(out.find(c.expect), std::string::npos) << args << "\n" << out;
        }
    }
    // Outside the tree: by name, with its device details.
    std::string out = run("details \"Generic PCI Fast Ethernet Adapter\"", &code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("PCI\\VEN_7A11&DEV_0100"), std::string::npos) << out;
    // Unknown adapters: a failure where the command has an adapter to work on, a usage error
    // for the history filter; every message points to "qoractl list".
    const struct {
        const char* args;
        int code;
    } unknown[] = {
        {"info 3", 1},           {"stats bogus", 1},           {"details 0", 1},       {"diag --history bogus", 2},
        {"diag --history 3", 2}, {"wake 3 --arp 10.0.0.1", 1}, {"nettest client 3", 1}};
    for (const auto& u : unknown) {
        out = run(u.args, &code);
        EXPECT_EQ(code, u.code) << u.args << "\n" << out;
        EXPECT_NE(out.find("(see qoractl list"), std::string::npos) << u.args << "\n" << out;
    }
    out = run("list --json --all --json", &code);
    EXPECT_EQ(code, 2) << out;
    EXPECT_NE(out.find("--json given more than once"), std::string::npos) << out;
}

TEST(QoractlAdapterCommands, QueryReportsStatusValueAndNeed) {
    struct Case {
        const char* args;
        const char* status;
        const char* extra;
        int code;  // a request the driver fails is a failure of the command
    } cases[] = {
        {"query \"QORA GE1001 Gigabit Ethernet Adapter\" 0x00010107", "0x00000000", "\"value\": 10000000", 0},
        {"query 2 0xFF1F3D99", "0xC0010017", "", 1},
        {"query 2 0x00010107 --len 2", "0xC0010016", "\"needed\": 5", 1},
        {"query {6A3B0F21-7C41-4E55-9B1D-2F8C0A1E7A11} 0x00010103", "0x00000000", "\"value\": 0", 0},
    };
    for (const auto& c : cases) {
        int exitCode = -1;
        std::string out = qoractl("default", std::string(c.args) + " --json", &exitCode);
        EXPECT_EQ(exitCode, c.code) << c.args;
        EXPECT_NE(out.find(std::string("\"status\": \"") + c.status + "\""), std::string::npos) << c.args << "\n"
                                                                                                << out;
        EXPECT_NE(out.find(c.extra), std::string::npos) << c.args << "\n" << out;
    }
    int code = 0;
    qoractl("default", "query nosuch 0x00010107", &code);
    EXPECT_EQ(code, 1);
    qoractl("default", "query 1 notanumber", &code);
    EXPECT_EQ(code, 2);
}

}  // namespace

namespace {

TEST(QoractlAdapterCommands, CaptureShowsWhatIsSentOnTheSegment) {
    qora::test::TempDir wire;
    qora::test::ScopedEnv wireEnv("QORA_WIRE_DIR", wire.path());
    qora::test::TempMachine m("default");
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/qoractl";
    std::string out;
    std::thread capture([&] {
        FILE* p = ::popen((exe + " capture lab --count 1 --timeout 10000").c_str(), "r");
        if (!p) return;
        std::array<char, 8192> buf;
        while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
        ::pclose(p);
    });
    // Wait until the tap is on the segment, then send one frame from the Fast Ethernet adapter.
    auto attached = [&] {
        std::error_code ec;
        for (auto& e : std::filesystem::directory_iterator(wire.path() + "/lab", ec))
            if (e.path().filename().string().rfind("tap-", 0) == 0) return true;
        return false;
    };
    for (int i = 0; i < 1000 && !attached(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    W32N_HANDLE h = W32N_OpenAdapterA("\\Device\\{6A3B0F21-7C41-4E55-9B1D-2F8C0A1E1002}");
    ASSERT_NE(h, -1);
    std::vector<std::uint8_t> frame(60, 0xAB);
    std::memset(frame.data(), 0xFF, 6);
    std::uint32_t sent = 0;
    EXPECT_EQ(W32N_PacketSend(h, frame.data(), 60, &sent, nullptr), 1);
    capture.join();
    W32N_CloseAdapter(h);
    std::string expected = "FFFFFFFFFFFF";
    for (int i = 6; i < 60; ++i) expected += "AB";
    EXPECT_EQ(out, expected + "\n");
}

}  // namespace
