// qoractl diag, phyid and sim on the built-in default machine, as a technician runs them.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/TempDir.h"

namespace {

// One machine state for the whole test, shared by the qoractl runs.
class Qoractl {
public:
    std::string run(const std::string& args, int& exitCode) {
        const std::string exe = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/qoractl";
        const std::string cmd = "QORA_MACHINE=default QORA_TIME_SCALE=100 QORA_STATE_DIR=" + m_state.path() +
                                " QORA_WIRE_DIR=" + m_wire.path() + " " + exe + " " + args + " 2>&1";
        std::string out;
        FILE* p = ::popen(cmd.c_str(), "r");
        if (!p) return out;
        std::array<char, 4096> buf;
        while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
        const int status = ::pclose(p);
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return out;
    }
    const std::string& stateDir() const { return m_state.path(); }

private:
    qora::test::TempDir m_state, m_wire;
};

const char* const kGigabit = "{6A3B0F21-7C41-4E55-9B1D-2F8C0A1E1001}";

TEST(QoractlDiag, FaultsFailTheirRowsAndTheAdapterStaysInService) {
    Qoractl q;
    const struct {
        const char* fault;
        int exitCode;
        const char* failing;  // the rows that fail, "" for none, nullptr when the run is refused
    } cases[] = {
        {"none", 0, ""},
        {"mac-stuck-bit", 1, "mac"},
        {"phy-loses-writes", 1, "phy"},
        {"loopback-lost", 1, "loopback"},
        {"loopback-corrupt", 1, "loopback"},
        {"autoneg-never", 1, "cable"},
        {"link-down", 1, "cable"},
        // The maker's adapter without its vendor requests: every row that needs them fails, the
        // cable link included (no other check stands in for it).
        {"no-vendor-requests", 1, "mac,phy,loopback,cable"},
        {"query-mode-refused", 1, nullptr},
    };
    const std::string adapter = std::string("'") + kGigabit + "'";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        int rc = -1;
        q.run("sim " + adapter + " fault=" + c.fault, rc);
        ASSERT_EQ(rc, 0);
        const std::string out = q.run("diag " + adapter + " --times 3 --json", rc);
        EXPECT_EQ(rc, c.exitCode) << out;
        const auto j = nlohmann::json::parse(out.substr(out.find('{')));
        EXPECT_EQ(j["result"], c.failing ? (*c.failing ? "fail" : "pass") : "not_run");
        // The page rechecks the link after a run with the cable-link row; so does the command.
        EXPECT_EQ(j["link_recheck"], c.failing != nullptr) << out;
        if (c.failing) {
            for (const char* row : {"mac", "phy", "loopback", "cable"}) {
                const bool failing = *c.failing && std::string(c.failing).find(row) != std::string::npos;
                EXPECT_NE(j["rows"][row].value("result", ""), "not_supported") << row;
                EXPECT_EQ(j["rows"][row]["fail"], failing ? 3 : 0) << row;
                EXPECT_EQ(j["rows"][row]["pass"], failing ? 0 : 3) << row;
            }
        } else {
            EXPECT_NE(out.find("error code: c0000001"), std::string::npos) << out;
        }
        q.run("sim " + adapter + " fault=none", rc);
        const std::string speed = q.run("query " + adapter + " 0x00010107", rc);
        EXPECT_EQ(rc, 0);
        EXPECT_NE(speed.find("value  10000000"), std::string::npos) << speed;
        const std::string service = q.run("query " + adapter + " 0x00010102", rc);
        EXPECT_NE(service.find("value  0"), std::string::npos) << "hardware status ready again: " << service;
    }
    int rc = -1;
    const std::string phy = q.run("phyid " + adapter, rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(phy, "PHY Reg0x2 = 0x 001f\t\t\nPHY Reg0x3 = 0x 3d10\n");

    const std::string history = q.run("diag --history " + adapter + " --json", rc);
    EXPECT_EQ(rc, 0);
    const auto runs = nlohmann::json::parse(history);
    ASSERT_EQ(runs.size(), std::size(cases));
    // Refused runs are recorded as such, with the adapter's reason, not as stopped runs.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].fault);
        EXPECT_EQ(runs[i].contains("refused"), cases[i].failing == nullptr) << runs[i].dump();
        if (cases[i].failing == nullptr) {
            EXPECT_FALSE(runs[i]["stopped"].get<bool>());
            EXPECT_TRUE(runs[i]["faults"].empty());
        }
    }
    EXPECT_TRUE(runs[7].value("not_supported", nlohmann::json::array()).empty()) << runs[7].dump();
    EXPECT_EQ(runs[7]["faults"], nlohmann::json({"MAC Registers", "PHY Registers", "Loopback", "Cable link"}));
    EXPECT_NE(runs[8].value("refused", "").find("error code: c0000001"), std::string::npos);
}

TEST(QoractlDiag, UsageErrors) {
    Qoractl q;
    for (const char* args : {"diag", "diag 2 --tests mac,disk", "diag 2 --times 3 --continuous", "diag 2 --times -1",
                             "diag 2 --times 0", "diag 2 --times 100001", "diag --history --csv --json",
                             "diag 2 --offline", "diag 2 --driver-test --tests mac", "diag --driver-test"}) {
        int rc = -1;
        const std::string out = q.run(args, rc);
        EXPECT_EQ(rc, 2) << args << ": " << out;
    }
}

}  // namespace

// The driver's own self-test where the driver has none (the simulated drivers do not know
// the request): said with the adapter's name, exit 1, never a pass.
TEST(QoractlDiag, DriverTestWhereTheDriverHasNone) {
    Qoractl q;
    int rc = -1;
    const std::string out = q.run(std::string("diag '") + kGigabit + "' --driver-test --json", rc);
    EXPECT_EQ(rc, 1) << out;
    const auto j = nlohmann::json::parse(out.substr(out.find('{')));
    EXPECT_EQ(j["result"], "not_run");
    EXPECT_EQ(j["reason"], "The driver of QORA GE1001 Gigabit Ethernet Adapter has no self-test.");
    EXPECT_FALSE(j.contains("results"));
}
