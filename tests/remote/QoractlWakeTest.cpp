// qoractl wake as a script runs it: exit codes, the page's messages, names from the
// machine's ethers file, and the frame it puts on the wire.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/RunQoractl.h"
#include "tests/support/TempDir.h"

namespace {

struct Outcome {
    int code = -1;
    std::string out;
};

// qoractl beside this program on the default machine, in one state folder for the test.
Outcome wake(const qora::test::TempDir& state, const qora::test::TempDir& wire, const std::string& args) {
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/qoractl";
    const std::string cmd = "QORA_MACHINE=default QORA_STATE_DIR=" + state.path() + " QORA_WIRE_DIR=" + wire.path() +
                            " " + exe + " wake " + args + " 2>&1";
    Outcome r;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
        const int status = ::pclose(p);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return r;
}

TEST(QoractlWake, ExitCodesMessagesAndNames) {
    qora::test::TempDir state, wire;
    std::filesystem::create_directories(state.path());
    wake(state, wire, "1 --arp 10.0.0.1");  // creates the machine's state
    std::ofstream(state.path() + "/ethers") << "# lab machines\n00:1f:3d:20:01:01  office-pc\nbad-line\n";
    struct Case {
        const char* args;
        int code;
        const char* text;  // in the output
    } cases[] = {
        {"1 --magic OFFICE-PC --json", 0, "001F3D200101001F3D200101"},
        {"1 --magic office-pc --secureon 1.2.3.4 --json", 0, "01020304\""},
        {"1 --directed 01:00:5e:00:00:01 10.0.0.9", 0, "01005E000001"},
        {"1 --nbt ab --json", 0, "\"length\":92"},
        {"1 --magic 01:00:5e:00:00:01", 2, "Please input the valid MAC Address of the remote system !"},
        {"1 --magic ff:ff:ff:ff:ff:ff", 2, "PELTRO can't send magic packet with Broadcast MAC Address !"},
        {"1 --magic 00:1f:3d", 2, "Please input the full MAC Address of the remote system !"},
        {"1 --magic nobody", 2, "'nobody' is neither a MAC address"},
        {"1 --arp 255.255.255.255", 2, "Please input the valid IP Address of the remote system !"},
        {"1 --arp 10.0", 2, "Please input the full IP Address of the remote system !"},
        {"1 --nbt SIXTEEN-CHARS-XX", 2, "longer than 15 characters"},
        {"1 --magic office-pc --secureon 1.2.3", 2, "SecureOn password"},
        {"1 --arp 10.0.0.1 --nbt X", 2, "usage"},
        {"1 --magic 00:1f:3d:gg:00:01", 2, "'00:1f:3d:gg:00:01' is malformed"},
        {"1 --magic 00:1f:3d:10:02:02:03", 2, "is malformed"},
        {"1 --arp 10.0.0.300", 2, "'10.0.0.300' is malformed"},
        {"1 --directed 00:1f:3d:10:02:02 10.0.x.1", 2, "is malformed"},
        {"1 --magic office-pc --magic 00:1f:3d:10:02:03", 2, "--magic given more than once"},
        {"9 --arp 10.0.0.1", 1, "no adapter '9' (see qoractl list"},
    };
    for (const Case& c : cases) {
        const Outcome r = wake(state, wire, c.args);
        EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << c.args << "\n" << r.out;
    }
}

// On Windows 95 and NT 4 the IP helper knows no adapter: the sender address of the ARP and
// name-query frames comes from the MIB-II table, as on the page.
TEST(QoractlWake, SenderAddressFromTheMibTableWhereTheIpHelperHasNone) {
    struct Case {
        const char* machine;
        const char* ipHex;  // the adapter's address, as the table gives it
    } cases[] = {{"win95", "C0A80A28"}, {"nt4", "0A000028"}};
    for (const Case& c : cases) {
        qora::test::TempDir state, wire;
        for (const char* kind : {"--arp 10.0.0.1", "--nbt LAB"}) {
            const std::string out = qora::test::runQoractlStdout(c.machine, state.path(), wire.path(),
                                                                 std::string("wake 1 ") + kind + " --json");
            const std::string hex = nlohmann::json::parse(out)["hex"];
            // ARP: sender protocol address at byte 28; NBT: IPv4 source address at byte 26.
            const std::size_t at = std::string(kind).find("arp") != std::string::npos ? 28 : 26;
            EXPECT_EQ(hex.substr(at * 2, 8), c.ipHex) << c.machine << " " << kind;
        }
    }
}

}  // namespace
