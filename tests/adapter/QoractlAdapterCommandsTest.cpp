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

#include "adapter/W32N.h"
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
    for (auto& a : nlohmann::json::parse(json)) out.push_back(a["displayName"]);
    return out;
}

TEST(QoractlAdapterCommands, ListShowsTheMachinesAdapters) {
    EXPECT_EQ(names(qoractl("default", "list --json")),
              (std::vector<std::string>{"QORA FE1002 Fast Ethernet Adapter", "QORA GE1001 Gigabit Ethernet Adapter"}));
    auto all = names(qoractl("default", "list --all --json"));
    EXPECT_EQ(all,
              (std::vector<std::string>{"Generic PCI Fast Ethernet Adapter", "QORA FE1002 Fast Ethernet Adapter",
                                        "QORA GE1001 Gigabit Ethernet Adapter", "QORA WL1005 Wireless LAN Adapter"}));
    EXPECT_EQ(names(qoractl("win98se", "list --json")),
              (std::vector<std::string>{"[1] QORA FE1002 Fast Ethernet Adapter"}));
    int code = 0;
    qoractl("default", "list --bogus", &code);
    EXPECT_EQ(code, 2);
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
