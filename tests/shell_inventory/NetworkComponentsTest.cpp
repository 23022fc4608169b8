// The computer page's component tabs: names of flag bits, the engine on 2000 and later,
// the helper library on the 9x family, nothing on NT 4, and qoractl inventory.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "config/DeviceRestart.h"
#include "resources/StringTable.h"
#include "shell/NetworkComponents.h"
#include "shell/osinfo/OSInfo.h"
#include "sim/Machine.h"
#include "tests/support/RunQoractl.h"
#include "tests/support/TempMachine.h"

using namespace qora;

namespace {

// Tests the network-component inventory behind the computer page's tabs: the text formatters for
// flag bits and problem codes, and listing each component class per simulated system. Depending on
// the system, the list comes from the engine, from the helper library or from nothing. It also
// tests the qoractl inventory command and its exit codes. Each system case builds a TempMachine,
// resets cached OS info, loads the helper library through Helper, and queries a NetworkComponents
// for one class, reading values by property label id through row. Patched machine profiles are
// written as JSON into temporary directories to add registry entries, a disabled adapter or a
// missing engine.
TEST(NetworkComponentTexts, BitsAndProblemsAreNamedInTheirOrder) {
    struct Case {
        std::string (*format)(DWORD);
        DWORD value;
        const char* shown;
    } cases[] = {
        {characteristicsText, 0x20485, "[NCF_FIXED_BINDING] [NCF_FILTER] [NCF_HAS_UI] [NCF_PHYSICAL] [NCF_VIRTUAL] "},
        {characteristicsText, 0x100, ""},  // no name for that bit
        {devnodeStatusText, 0x40A, "[DN_DRIVER_LOADED] [DN_HAS_PROBLEM] [DN_STARTED] "},
        {devnodeStatusText, 0x1E5,
         "[DN_ENUM_LOADED] [DN_HARDWARE_ENUM] [DN_LIAR] [DN_NEED_TO_ENUM] "
         "[DN_NOT_FIRST_TIME] [DN_ROOT_ENUMERATED] "},
        {problemText, 22, "[CM_PROB_DISABLED]"},
        {problemText, 24, "[CM_PROB_DEVICE_NOT_THERE]"},
        {problemText, 5, ""},
        {problemText, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        // Each formatter names only the bits or codes it knows, each in brackets; flag texts end
        // in a space, and an unknown bit or code gives an empty string.
        EXPECT_EQ(c.format(c.value), c.shown);
    }
}

// Value of the row with this label, or "(none)".
std::string row(const NetworkComponents& inv, ComponentClass cls, const ComponentEntry& e, unsigned labelId) {
    const auto labels = inv.propertyLabels(cls);
    const auto values = inv.properties(cls, e);
    // Labels and values are parallel lists, so a size mismatch is reported before the search.
    EXPECT_EQ(values.size(), labels.size());
    // The loop stops at the shorter list, so a mismatch cannot read past the end of either one.
    for (std::size_t i = 0; i < labels.size() && i < values.size(); ++i)
        if (labels[i] == labelId) return values[i];
    // "(none)" marks a missing label, as distinct from a present but empty value.
    return "(none)";
}

// The helper library for the fixture's system, freed afterwards.
struct Helper {
    ModuleHandle handle = DeviceRestart::LoadHelperLibrary();
    // Frees the library when the fixture case ends; the handle was passed to NetworkComponents
    // while it was loaded.
    ~Helper() { DeviceRestart::FreeHelperLibrary(); }
};

TEST(NetworkComponentSystems, EachSystemListsFromItsOwnSource) {
    struct Case {
        const char* machine;
        ComponentClass cls;
        const char* first;  // first entry's text; nullptr: the page stays empty
        unsigned label;
        const char* value;
    } cases[] = {
        {"default", ComponentClass::Nic, "QORA GE1001 Gigabit Ethernet Adapter", 618,
         "PCI\\VEN_1F3D&DEV_1001&SUBSYS_00011F3D&REV_01\\4&2A8C1B5&0&18F0"},
        {"default", ComponentClass::Service, "File and Printer Sharing", 619, "{4D36E974-E325-11CE-BFC1-08002BE10318}"},
        {"win2000", ComponentClass::Protocol, "Internet Protocol (TCP/IP)", 616,
         "[NCF_HAS_UI] [NCF_NOT_USER_REMOVABLE] "},
        {"win95", ComponentClass::Protocol, "Internet Protocol (TCP/IP)", 619,
         "{4D36E975-E325-11CE-BFC1-08002BE10318}"},
        {"win95", ComponentClass::Client, "Client for Workgroup Networks", 624, "NetClient\\0000"},
        {"win98se", ComponentClass::Nic, "QORA FE1002 Fast Ethernet Adapter", 621, "[DN_DRIVER_LOADED] [DN_STARTED] "},
        {"win98se", ComponentClass::Service, "File and Printer Sharing", 614,
         "Allows other computers to access resources on your computer."},
        {"nt4", ComponentClass::Nic, nullptr, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.machine) + " " + str(componentClass(c.cls).tabLabelId));
        test::TempMachine m(c.machine);
        // Clears cached OS info so that osInfo() follows the machine just created.
        resetOsInfo();
        Helper helper;
        NetworkComponents inv(osInfo(), helper.handle);
        // Every listed system counts as reachable, including NT 4, whose page stays empty because
        // it has no inventory.
        EXPECT_TRUE(inv.reachable());
        const auto entries = inv.list(c.cls);
        if (!c.first) {
            EXPECT_FALSE(inv.hasInventory());
            EXPECT_TRUE(entries.empty());
            EXPECT_TRUE(inv.propertyLabels(c.cls).empty());
            continue;
        }
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries[0].text, c.first);
        EXPECT_EQ(entries[0].icon, componentClass(c.cls).icon);
        EXPECT_EQ(row(inv, c.cls, entries[0], c.label), c.value);
    }
}

// A 9x machine whose registry holds a second protocol under the same name, one without a
// name, and a disabled adapter.
std::string patched95(const std::string& dir) {
    auto profile = nlohmann::json::parse(sim::Machine::builtinProfileText("win95"));
    auto& hklm = profile["registry"]["HKLM"];
    const std::string trans = "System\\CurrentControlSet\\Services\\Class\\NetTrans\\";
    // Entry 0001 repeats the TCP/IP name, 0002 has no DriverDesc, and 0003 adds a second named
    // protocol with a ComponentId.
    hklm[trans + "0001"] = {{"DriverDesc", "Internet Protocol (TCP/IP)"}, {"DeviceVxDs", "tcpip2.vxd"}};
    hklm[trans + "0002"] = {{"DeviceVxDs", "nameless.vxd"}};
    hklm[trans + "0003"] = {{"DriverDesc", "IPX/SPX-compatible Protocol"}, {"ComponentId", "NWLINK"}};
    // Every device of the matching class is given problem 22, which the formatter shows as
    // CM_PROB_DISABLED.
    for (auto& d : profile["devices"])
        if (d["classGuid"] == "{4D36E972-E325-11CE-BFC1-08002BE10318}") d["problem"] = 22;
    const std::string path = dir + "/win95-more.json";
    std::ofstream(path) << profile.dump();
    return path;
}

TEST(NetworkComponentSystems, HelperListsEachNameOnceAndReportsDeviceProblems) {
    test::TempDir dir;
    test::TempMachine m(patched95(dir.path()));
    resetOsInfo();
    Helper helper;
    NetworkComponents inv(osInfo(), helper.handle);
    const auto protocols = inv.list(ComponentClass::Protocol);
    // Only two protocols are listed: the repeated name and the entry without a name add no rows.
    ASSERT_EQ(protocols.size(), 2u);
    EXPECT_EQ(protocols[0].text, "Internet Protocol (TCP/IP)");
    EXPECT_EQ(protocols[1].text, "IPX/SPX-compatible Protocol");
    EXPECT_EQ(row(inv, ComponentClass::Protocol, protocols[1], 615), "NWLINK");
    EXPECT_EQ(row(inv, ComponentClass::Protocol, protocols[1], 625), "") << "a missing text leaves its row empty";

    const auto nics = inv.list(ComponentClass::Nic);
    ASSERT_EQ(nics.size(), 1u);
    EXPECT_EQ(row(inv, ComponentClass::Nic, nics[0], 622), "[CM_PROB_DISABLED]");
    // With a problem recorded, the adapter's status text also includes DN_HAS_PROBLEM.
    EXPECT_NE(row(inv, ComponentClass::Nic, nics[0], 621).find("[DN_HAS_PROBLEM] "), std::string::npos);
}

TEST(NetworkComponentSystems, UnreachableSourcesLeaveThePagesEmpty) {
    test::TempMachine m("win95");
    resetOsInfo();
    // Without a helper handle, the 9x source is unreachable and lists nothing.
    NetworkComponents withoutHelper(osInfo(), 0);
    EXPECT_FALSE(withoutHelper.reachable());
    EXPECT_TRUE(withoutHelper.list(ComponentClass::Protocol).empty());

    test::TempDir dir;
    auto profile = nlohmann::json::parse(sim::Machine::builtinProfileText("win2000"));
    // Turning netcfg off in the profile leaves the 2000 machine without its engine, so it is
    // unreachable too, even with a zero helper handle.
    profile["netcfg"] = false;
    const std::string path = dir.path() + "/win2000-noengine.json";
    std::ofstream(path) << profile.dump();
    test::TempMachine noEngine(path);
    resetOsInfo();
    NetworkComponents inv(osInfo(), 0);
    EXPECT_FALSE(inv.reachable());
    EXPECT_TRUE(inv.list(ComponentClass::Nic).empty());
}

std::string qoractl(const std::string& machine, const std::string& args, int& code) {
    // Fresh state and wire directories for each run, removed when the call returns, so runs share
    // nothing.
    test::TempDir state, wire;
    return test::runQoractlStdout(machine, state.path(), wire.path(), args, &code);
}

TEST(NetworkComponentQoractl, InventoryPrintsEveryClassAndExitsByOutcome) {
    int code = -1;
    auto j = nlohmann::json::parse(qoractl("win98se", "inventory --class protocol --json", code));
    EXPECT_EQ(code, 0);
    ASSERT_EQ(j["classes"].size(), 1u);
    EXPECT_EQ(j["classes"][0]["tab"], "Protocol");
    // The fifth property of the first protocol holds its registry subkey under NetTrans.
    EXPECT_EQ(j["classes"][0]["components"][0]["properties"][4]["value"], "NetTrans\\0000");

    test::TempDir dir;
    auto profile = nlohmann::json::parse(sim::Machine::builtinProfileText("win2000"));
    profile["netcfg"] = false;
    const std::string noEngine = dir.path() + "/noengine.json";
    std::ofstream(noEngine) << profile.dump();
    struct Case {
        std::string machine;
        const char* args;
        int code;
    } cases[] = {
        {"nt4", "inventory", 0},  // nothing to list is not a failure
        {noEngine, "inventory", 1},
        {"default", "inventory --class bridge", 2},
        {"default", "inventory extra", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        qoractl(c.machine, c.args, code);
        // Exit code 0 means success even when nothing is listed, 1 an unreachable engine, and 2 an
        // unknown class or an extra argument.
        EXPECT_EQ(code, c.code);
    }
}

}  // namespace
