// The NIC Details list: how device properties and PCI header fields are shown, which
// source each system uses, and refusal of a malformed PCI header in a machine profile.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "info/NicDetails.h"
#include "platform/Registry.h"
#include "shell/osinfo/OSInfo.h"
#include "sim/Machine.h"
#include "tests/support/RunQoractl.h"
#include "tests/support/TempMachine.h"
#include "tools/qoractl/AdapterArg.h"

using namespace qora;

namespace {

// Copies every byte of s, embedded zeros included, so the std::string(ptr, n) literals below keep
// their terminators; bytes("no terminator") goes through a plain literal and so stops at its own
// zero.
std::vector<std::uint8_t> bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// Each case pairs a registry type and raw data with the text expected. A string loses one trailing
// zero and is kept whole when it has none. A DWORD shows as upper-case hex only when all four
// bytes are there. Each multi-string entry is bracketed and followed by a space. Binary and
// expandable strings show nothing.
TEST(NicDetailsFormat, DevicePropertiesShowByRegistryType) {
    const std::uint8_t dword1a[] = {0x1a, 0, 0, 0};
    const std::uint8_t shortDword[] = {0x1a, 0};
    struct Case {
        DWORD type;
        std::vector<std::uint8_t> data;
        const char* shown;
    } cases[] = {
        {REG_SZ, bytes(std::string("QORA FE1002\0", 12)), "QORA FE1002"},
        {REG_SZ, bytes("no terminator"), "no terminator"},
        {REG_DWORD, {dword1a, dword1a + 4}, "0x1A"},
        {REG_DWORD, {shortDword, shortDword + 2}, ""},
        {REG_MULTI_SZ, bytes(std::string("PCI\\A\0PCI\\B\0\0", 13)), "[PCI\\A] [PCI\\B] "},
        {REG_MULTI_SZ, bytes(std::string("\0", 1)), ""},
        {REG_BINARY, {dword1a, dword1a + 4}, ""},
        {REG_EXPAND_SZ, bytes(std::string("%SystemRoot%\0", 13)), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(formatDeviceProperty(c.type, c.data.data(), c.data.size()), c.shown);
    }
}

// Byte i holds 0xA0 + i, so each value gives away the offsets it was read from: VendorID from
// bytes 0 and 1 reads 0xA1A0, low byte first, and BaseAddresses[0] from bytes 16 to 19 reads
// 0xB3B2B1B0.
TEST(NicDetailsFormat, PciHeaderRowsDecodeEachFieldLittleEndian) {
    std::uint8_t h[kPciHeaderBytes];
    for (std::size_t i = 0; i < sizeof h; ++i) h[i] = static_cast<std::uint8_t>(0xA0 + i);  // every byte distinct
    // Byte 62 is set low so MinimumGrant shows as 0x0005, padded to four digits like
    // MaximumLatency's 0x00DF from byte 63.
    h[62] = 0x05;
    const auto rows = pciHeaderRows(h);
    ASSERT_EQ(rows.size(), 26u);
    struct Expect {
        std::size_t row;
        const char* label;
        const char* value;
    } expected[] = {
        {0, "VendorID", "0xA1A0"},
        {3, "Status", "0xA7A6"},
        {4, "RevisionID", "0xA8"},
        {11, "BIST", "0xAF"},
        {12, "BaseAddresses[0]", "0xB3B2B1B0"},
        {17, "BaseAddresses[5]", "0xC7C6C5C4"},
        {18, "CardBusCISPtr", "0xCBCAC9C8"},
        {20, "SubsystemID", "0xCFCE"},
        {21, "ROMBaseAddress", "0xD3D2D1D0"},
        {22, "InterruptLine", "0xDC"},  // 52-59 are skipped
        {24, "MinimumGrant", "0x0005"},
        {25, "MaximumLatency", "0x00DF"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.label);
        EXPECT_EQ(rows[e.row].label, e.label);
        EXPECT_EQ(rows[e.row].value, e.value);
    }
}

// Each built-in system's first adapter, as the dialog would list it.
TEST(NicDetailsSystems, EachSystemListsItsOwnSource) {
    // A null firstLabel marks a system with no source, whose list must be empty.
    struct Case {
        const char* machine;
        NicDetailsSource source;
        const char* firstLabel;
        const char* firstValue;
    } cases[] = {
        {"default", NicDetailsSource::DeviceRegistry, "Device Instance ID",
         "PCI\\VEN_1F3D&DEV_1002&SUBSYS_00011F3D&REV_02\\4&2A8C1B5&0&20F0"},
        {"win2000", NicDetailsSource::DeviceRegistry, "Device Instance ID",
         "PCI\\VEN_1F3D&DEV_1001&SUBSYS_00011F3D&REV_01\\4&2A8C1B5&0&18F0"},
        {"win98se", NicDetailsSource::DeviceRegistry, "Device Instance ID",
         "PCI\\VEN_1F3D&DEV_1002&SUBSYS_00011F3D&REV_02\\4&2A8C1B5&0&20F0"},
        {"win95", NicDetailsSource::PciHeader, "VendorID", "0x1F3D"},
        {"nt4", NicDetailsSource::None, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine);
        test::TempMachine m(c.machine);
        // The OS information is reset after this case's machine is created, before osInfo() is
        // handed to collectNicDetails.
        resetOsInfo();
        NicRecord rec;
        ASSERT_TRUE(qoractl::resolveAdapter("1", rec));
        const NicDetails d = collectNicDetails(rec, osInfo());
        EXPECT_EQ(d.source, c.source);
        if (!c.firstLabel) {
            EXPECT_TRUE(d.rows.empty());
            continue;
        }
        ASSERT_FALSE(d.rows.empty());
        EXPECT_EQ(d.rows[0].label, c.firstLabel);
        EXPECT_EQ(d.rows[0].value, c.firstValue);
        // Only the registry source is checked past row 0: 27 rows, the braced bus type GUID in row
        // 3 and "Net" in row 6.
        if (c.source == NicDetailsSource::DeviceRegistry) {
            ASSERT_EQ(d.rows.size(), 27u);
            EXPECT_EQ(d.rows[3].value, "{2668B145-49EC-4A62-B346-BC9E92954E17}") << "bus type GUID, braced";
            EXPECT_EQ(d.rows[6].value, "Net");
        }
    }
}

TEST(NicDetailsSystems, VlanItemsReadTheirOwnDeviceAndMissingDevicesListNothing) {
    test::TempMachine m("default");
    resetOsInfo();
    NicRecord adapter;
    ASSERT_TRUE(qoractl::resolveAdapter("2", adapter));  // the gigabit adapter

    NicRecord vlan;
    vlan.kind = NicRecord::KindVlan;
    NicRecord::setText(vlan.deviceInstanceId, "VLAN 7");  // a VLAN item keeps its name here
    // The adapter's instance ID goes into tail, since the VLAN's own ID field holds its name; row
    // 0 must then show the adapter's ID.
    std::memcpy(vlan.tail, adapter.deviceInstanceId, sizeof adapter.deviceInstanceId);
    const NicDetails fromTail = collectNicDetails(vlan, osInfo());
    ASSERT_FALSE(fromTail.rows.empty());
    EXPECT_STREQ(fromTail.rows[0].value.c_str(), adapter.deviceInstanceId);

    // An instance ID that names no device, and a computer item, both give an empty list rather
    // than an error.
    NicRecord gone = adapter;
    NicRecord::setText(gone.deviceInstanceId, "PCI\\VEN_1F3D&DEV_9999\\0");
    EXPECT_TRUE(collectNicDetails(gone, osInfo()).rows.empty());
    NicRecord computer;
    computer.kind = NicRecord::KindComputer;
    EXPECT_TRUE(collectNicDetails(computer, osInfo()).rows.empty());
}

// Each case rewrites the config of the win95 profile's PCI function with vendor 0x1F3D. The
// Machine constructor must then throw. Its message must name the fault and bus 2 device 4 function
// 0.
TEST(NicDetailsSystems, MalformedPciHeaderIsRefusedWhenTheMachineOpens) {
    test::TempDir dir;
    // 512 hex digits make the 256 bytes required; the first eight, read little-endian, give vendor
    // 0x1F3D and device 0x1002, and digits 28 and 29 are byte 14, changed to 0x7F in the third
    // case.
    std::string good(512, '0');
    good.replace(0, 8, "3D1F0210");  // vendor 0x1F3D, device 0x1002
    struct Case {
        std::string config;
        const char* says;
    } cases[] = {
        {good.substr(0, 256) + "zz" + good.substr(256), "written in hex"},  // all 512 digits still there
        {good.substr(0, 500), "256 bytes"},
        {good.substr(0, 28) + "7F" + good.substr(30), "header type 0x7F"},
        {"3D1F0110" + good.substr(8), "\"deviceId\" 0x1002 disagrees"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        auto profile = nlohmann::json::parse(sim::Machine::builtinProfileText("win95"));
        for (auto& f : profile["pci"])
            if (f["vendorId"] == "0x1F3D") f["config"] = c.config;
        const std::string path = dir.path() + "/bad.json";
        // The temporary stream is destroyed at the end of this statement, flushing and closing the
        // file before the Machine reads it.
        std::ofstream(path) << profile.dump();
        try {
            sim::Machine bad(path, dir.path() + "/state");
            ADD_FAILURE() << "accepted";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("bus 2 device 4 function 0"), std::string::npos) << e.what();
        }
    }
}

// qoractl details as a script runs it: JSON rows, and the exit codes.
std::string qoractl(const std::string& machine, const std::string& args, int& code) {
    // Fresh state and wire directories for each call keep runs from seeing each other's files; the
    // exit status comes back through code.
    test::TempDir state, wire;
    return test::runQoractlStdout(machine, state.path(), wire.path(), args, &code);
}

TEST(NicDetailsQoractl, DetailsPrintsTheRowsAndExitsByOutcome) {
    int code = -1;
    // win95 reads the PCI header, so the JSON names source pci-header and holds its 26 rows,
    // DeviceID second.
    auto j = nlohmann::json::parse(qoractl("win95", "details 1 --json", code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(j["source"], "pci-header");
    ASSERT_EQ(j["rows"].size(), 26u);
    EXPECT_EQ(j["rows"][1]["label"], "DeviceID");
    EXPECT_EQ(j["rows"][1]["value"], "0x1002");

    struct Case {
        const char* machine;
        const char* args;
        int code;
    } cases[] = {
        {"nt4", "details 1", 0},      // no source on this system: an empty list, not a failure
        {"default", "details 9", 1},  // no such adapter
        {"default", "details", 2},    // usage
        {"default", "details 1 --bogus", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        qoractl(c.machine, c.args, code);
        EXPECT_EQ(code, c.code);
    }
}

}  // namespace
