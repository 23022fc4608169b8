/*
 * Checks how a Machine loads its profile. A malformed or wrongly typed profile, a non-regular file
 * or an unknown name must end in a MachineError that names the file, line and column and leaves
 * the file's bytes as they were. Most tests build a Machine from a profile path and a state
 * folder, or open a TempMachine and then read through platform(), so version, registry and file
 * queries answer from that profile. The built-in profiles are checked against what their OS would
 * report. Seed files must land only under drive_c in the state folder, and a broken state file
 * makes openMachine fail in the same way.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/Platform.h"
#include "platform/Registry.h"
#include "sim/Machine.h"
#include "tests/support/TempMachine.h"

using namespace qora;
using qora::sim::json;
using qora::sim::Machine;
using qora::test::readFileText;
using qora::test::TempDir;
using qora::test::TempMachine;

// Each case writes one broken profile, expects the Machine constructor to throw, and checks the
// reported place and an expected part of the message.
TEST(Profiles, MalformedProfilesNameFileLineAndColumnAndStayUntouched) {
    struct Case {
        const char* what;
        std::string text;
        int line, column;
        const char* mentions;
    } cases[] = {
        {"syntax", "{\n  \"os\": {\"platformId\": 2},\n  \"adapters\": [ }\n}\n", 3, 17, ""},
        {"no os", "{\n  \"name\": \"x\"\n}\n", 0, 0, "\"os\""},
        {"adapters not a list", "{\n  \"os\": {},\n  \"adapters\": {}\n}\n", 3, 3, "\"adapters\""},
        {"bad station address",
         "{\"os\": {},\n \"adapters\": [{\"service\": \"s\",\n  \"stationAddress\": \"00-1F\"}]}", 3, 3,
         "stationAddress"},
        {"bad registry value", "{\"os\": {},\n \"registry\": {\"HKLM\": {\"A\": {\"v\": true}}}}", 2, 2, "A\\v"},
        {"bad registry number", "{\"os\": {},\n \"registry\": {\"HKLM\": {\"A\": {\"v\": {\"dword\": \"0x1G\"}}}}}", 2,
         2, "A\\v\": bad number"},
        {"bad registry bytes", "{\"os\": {},\n \"registry\": {\"HKCU\": {\"A\": {\"v\": {\"binary\": \"abc\"}}}}}", 2,
         2, "odd number of hex digits"},
        {"unknown hive", "{\"os\": {},\n \"registry\": {\"HKXX\": {}}}", 2, 2, "unknown registry hive"},
        {"traffic not an object",
         "{\"os\": {},\n \"adapters\": [{\"service\": \"s\", \"hardware\": {\n  \"background\": 5}}]}", 3, 3,
         "must be an object"},
        {"traffic key unknown",
         "{\"os\": {},\n \"adapters\": [{\"service\": \"s\", \"hardware\": {\n  \"background\": {\"rxFrames\": 3}}}]}",
         3, 3, "unknown key \"rxFrames\""},
        {"traffic negative",
         "{\"os\": {},\n \"adapters\": [{\"service\": \"s\", \"hardware\": {\n  \"background\": {\"txFramesPerSec\": "
         "-4}}}]}",
         3, 3, "\"txFramesPerSec\" must be a whole number"},
        // Found by fuzzing: the library refuses the number with another exception than a syntax error.
        {"number too large", "{\"os\": {\n \"build\": 1E999}}", 2, 11, "number overflow"},
        // Far past the bound: refused at its first bracket too deep, before anything recurses.
        {"nested 50,000 deep", "{\"os\": {},\n \"x\": " + std::string(50000, '[') + std::string(50000, ']') + "}", 2,
         1006, "levels deep"},
        {"traffic bytes too few per frame",
         "{\"os\": {},\n \"adapters\": [{\"service\": \"s\", \"hardware\": {\n  \"background\": {\"rxFramesPerSec\": "
         "10, \"rxBytesPerSec\": 100}}}]}",
         3, 3, "between 60 and 1514"},
    };
    // Each case gets its own TempDir, so every profile and state path starts in an empty folder.
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.path() + "/broken.json";
        // Written in binary so the bytes on disk are exactly c.text, which the positions and the
        // final comparison count on.
        std::ofstream(path, std::ios::binary) << c.text;
        try {
            Machine m(path, dir.path() + "/state");
            // Reached only if the constructor returned without throwing.
            ADD_FAILURE() << c.what << ": no error";
        } catch (const MachineError& e) {
            EXPECT_EQ(e.file(), path) << c.what;
            EXPECT_EQ(e.line(), c.line) << c.what << ": " << e.what();
            // The column is compared only for errors that have a line; "no os" reports 0 for both.
            if (c.line) {
                EXPECT_EQ(e.column(), c.column) << c.what << ": " << e.what();
            }
            // For the syntax case `mentions` is empty, and find of an empty string always
            // succeeds, so only the position is checked there.
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << c.what << ": " << e.what();
        }
        // A refused profile must stay exactly as it was written.
        EXPECT_EQ(readFileText(path), c.text) << c.what;
    }
}

// A shipped profile with one field given another type: refused with the field's name and
// place, never left to fail later in whatever reads that field.
TEST(Profiles, FieldsOfTheWrongTypeNameFileLineAndField) {
    // Each case changes one field of the shipped default profile, given by a JSON pointer, to a
    // value of the wrong type.
    struct Case {
        const char* pointer;  // the field changed
        json value;
        const char* field;  // as the message names it
        const char* expected;
    } cases[] = {
        {"/adapters/0/ip", json::array(), "adapters[0].ip", "must be an object"},
        {"/adapters/1/hardware", "fast", "adapters[1].hardware", "must be an object"},
        {"/adapters/0/ip/dhcp", 1, "adapters[0].ip.dhcp", "must be true or false"},
        {"/adapters/0/hardware/link", "up", "adapters[0].hardware.link", "must be a number or true or false"},
        {"/adapters/0/hardware/cable/length", "37", "adapters[0].hardware.cable.length", "must be a number"},
        {"/devices/0/hardwareIds", json::object(), "devices[0].hardwareIds", "must be a list"},
        {"/devices/0/hardwareIds/0", 7, "devices[0].hardwareIds[0]", "must be text"},
        {"/os/extendedQuery", "yes", "os.extendedQuery", "must be true or false"},
        {"/services/0/running", json::object(), "services[0].running", "must be true or false"},
        {"/components/0/displayName", json::array(), "components[0].displayName", "must be text"},
    };
    // Parsed once and copied for each case, so every case differs from the shipped profile in one
    // field only.
    const json shipped = json::parse(Machine::builtinProfileText("default"));
    for (const auto& c : cases) {
        json profile = shipped;
        // The pointer names the one field to overwrite, for example `/adapters/0/ip/dhcp` set to
        // the number 1.
        profile[json::json_pointer(c.pointer)] = c.value;
        // An indent of 2 puts each object key and each list entry on its own line, which the line
        // check below depends on.
        const std::string text = profile.dump(2);
        TempDir dir;
        const std::string path = dir.path() + "/typed.json";
        std::ofstream(path, std::ios::binary) << text;
        try {
            Machine m(path, dir.path() + "/state");
            ADD_FAILURE() << c.pointer << ": no error";
        } catch (const MachineError& e) {
            const std::string what = e.what();
            EXPECT_EQ(e.file(), path);
            // The message must read the quoted field and then the rule, for example
            // `"adapters[0].ip.dhcp" must be true or false`.
            EXPECT_NE(what.find(std::string("\"") + c.field + "\" " + c.expected), std::string::npos) << what;
            // The line holds the field's key (or, in a list, the entry itself).
            ASSERT_GT(e.line(), 0) << what;
            std::istringstream lines(text);
            std::string line;
            // Reads lines up to the reported 1-based line, so `line` ends up holding that line's
            // text.
            for (int i = 0; i < e.line(); ++i) std::getline(lines, line);
            // Last segment of the pointer: "dhcp" for `/adapters/0/ip/dhcp`, and "0" for
            // `/devices/0/hardwareIds/0`.
            const std::string last = std::string(c.pointer).substr(std::string(c.pointer).rfind('/') + 1);
            // An all-digit segment is a list index, and a list entry has no key on its line.
            const bool index = last.find_first_not_of("0123456789") == std::string::npos;
            // A list entry's line must show the dumped value itself (7 for hardwareIds[0]); any
            // other field's line must show its quoted key.
            EXPECT_NE(line.find(index ? c.value.dump() : "\"" + last + "\""), std::string::npos) << what << "\n"
                                                                                                 << line;
        }
    }
}

// Opening a FIFO for reading blocks until a writer appears, so this test only finishes if the
// file's type is checked before the profile is opened; a directory must be refused the same way.
TEST(Profiles, AProfileThatIsNoRegularFileIsRefusedAtOnce) {
    TempDir dir;
    const std::string fifo = dir.path() + "/pipe.json";
    // Owner-only FIFO inside the temporary folder.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The second path is the TempDir itself, which is a directory.
    for (const std::string& path : {fifo, dir.path()}) {
        try {
            Machine m(path, dir.path() + "/state");
            ADD_FAILURE() << path << ": opened";
        } catch (const MachineError& e) {
            EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
        }
    }
}

// A name that is neither a readable path nor a built-in profile; the error must list the built-in
// names, "default" among them.
TEST(Profiles, UnknownNameListsTheBuiltInOnes) {
    TempDir dir;
    try {
        Machine m("no-such-machine", dir.path());
        FAIL();
    } catch (const MachineError& e) {
        EXPECT_NE(std::string(e.what()).find("default"), std::string::npos) << e.what();
    }
}

// An empty state folder argument selects $XDG_STATE_HOME/qora/machines/<profile>, with the runtime
// folder at "run" below it.
TEST(Profiles, DefaultStateFolderFollowsXdg) {
    TempDir dir;
    const char* old = std::getenv("XDG_STATE_HOME");
    // Copied, because setenv may invalidate the pointer that getenv returned.
    std::string saved = old ? old : "";
    ::setenv("XDG_STATE_HOME", dir.path().c_str(), 1);
    {
        // The inner scope destroys the Machine before the variable is restored.
        Machine m("peer", "");
        EXPECT_EQ(m.stateDir(), dir.path() + "/qora/machines/peer");
        EXPECT_EQ(m.runtimeDir(), m.stateDir() + "/run");
    }
    // Put back or removed, so later tests see the environment as it was before.
    if (old)
        ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_STATE_HOME");
}

// What the rest of the system reads from each built-in machine.
TEST(Profiles, BuiltInMachinesAnswerWhatTheirOsWould) {
    // Expected answers for one built-in profile: its version numbers, whether the extended query
    // exists, and one registry string its OS keeps.
    struct Case {
        const char* profile;
        DWORD platformId, major, minor, build;
        bool extended;
        const char* valuePath;
        const char* valueName;
        const char* value;
    } cases[] = {
        {"default", 2, 5, 1, 2600, true, "System\\CurrentControlSet\\Control\\ProductOptions", "ProductType", "WinNT"},
        {"peer", 2, 5, 1, 2600, true, "System\\CurrentControlSet\\Control\\ProductOptions", "ProductType", "WinNT"},
        {"win2000", 2, 5, 0, 2195, true, "Software\\Microsoft\\Windows NT\\CurrentVersion", "CSDVersion",
         "Service Pack 4"},
        {"nt4", 2, 4, 0, 1381, true, "Software\\Microsoft\\Windows NT\\CurrentVersion", "CSDVersion", "Service Pack 6"},
        {QORA_NT4_PLAIN_PROFILE, 2, 4, 0, 1381, false, "Software\\Microsoft\\Windows NT\\CurrentVersion", "CSDVersion",
         "Service Pack 6"},
        {"win95", 1, 4, 0, 1111, true, "Software\\Microsoft\\Windows\\CurrentVersion", "SubVersionNumber", " B"},
        {"win98se", 1, 4, 10, 2222, true, "Software\\Microsoft\\Windows\\CurrentVersion", "SubVersionNumber", " A"},
        {"winme", 1, 4, 90, 3000, true, "Software\\Microsoft\\Windows\\CurrentVersion", "SubVersionNumber", ""},
    };
    // Records the profiles tested here, so the final loop fails for any built-in profile that has
    // no case.
    std::set<std::string> seen;
    for (const auto& c : cases) {
        TempMachine m(c.profile);
        seen.insert(c.profile);
        // TempMachine makes platform() answer from this profile until m goes out of scope.
        ISystemInfo& sys = platform().system();
        EXPECT_EQ(sys.hasExtendedVersionQuery(), c.extended) << c.profile;
        OsVersionInfoEx v;
        // Without the extended query, as in QORA_NT4_PLAIN_PROFILE, getVersionEx must fail instead
        // of filling v.
        if (c.extended) {
            ASSERT_TRUE(sys.getVersionEx(v)) << c.profile;
            EXPECT_EQ(v.platformId, c.platformId) << c.profile;
            EXPECT_EQ(v.majorVersion, c.major) << c.profile;
            EXPECT_EQ(v.minorVersion, c.minor) << c.profile;
            // Only the low 16 bits of buildNumber are compared.
            EXPECT_EQ(v.buildNumber & 0xFFFF, c.build) << c.profile;
        } else {
            EXPECT_FALSE(sys.getVersionEx(v)) << c.profile;
        }
        // The plain version packs major into the low byte and minor into the next byte, and sets
        // bit 31 for platformId 1. For win98se (4.10) that gives a low word of 0x0A04 with the top
        // bit set.
        const DWORD plain = sys.getVersion();
        EXPECT_EQ(plain & 0xFF, c.major) << c.profile;
        EXPECT_EQ((plain >> 8) & 0xFF, c.minor) << c.profile;
        EXPECT_EQ((plain & 0x80000000u) != 0, c.platformId == 1) << c.profile;
        std::string value;
        // Compared exactly, so the leading space in " B" and the empty winme value both count.
        EXPECT_TRUE(reg::readString(platform().registry(), Hive::LocalMachine, c.valuePath, c.valueName, value))
            << c.profile;
        EXPECT_EQ(value, c.value) << c.profile;
        // The workgroup comes from the workstation query on NT, from the registry on 9x.
        if (c.platformId == 2) {
            // NT answers the workgroup query, while 9x must answer nothing there and keep the
            // workgroup under VNETSUP instead.
            EXPECT_TRUE(sys.workstationLanGroup().has_value()) << c.profile;
        } else {
            EXPECT_FALSE(sys.workstationLanGroup().has_value()) << c.profile;
            EXPECT_TRUE(reg::readString(platform().registry(), Hive::LocalMachine,
                                        "System\\CurrentControlSet\\Services\\VxD\\VNETSUP", "Workgroup", value));
        }
    }
    // Fails for every built-in name that no case above covered.
    for (const auto& name : Machine::builtinProfiles()) EXPECT_TRUE(seen.count(name)) << "untested profile " << name;
}

// Every maker adapter must be reachable the way the inventory reaches it.
TEST(Profiles, MakerAdaptersHaveTheirDriverKeysDevicesAndAddressState) {
    // The checks run for every built-in profile; devices and services are collected fresh for each
    // one.
    for (const auto& name : Machine::builtinProfiles()) {
        TempMachine m(name);
        const json& p = m.context().profile;
        // A profile whose os object has no platformId counts as platform 2.
        const bool nineX = p["os"].value("platformId", 2) == 1;
        std::set<std::string> devices, services;
        // Instance ids are upper-cased so that an adapter's device reference matches regardless of
        // case.
        for (const auto& d : p.value("devices", json::array())) devices.insert(toUpper(d.value("instanceId", "")));
        for (const auto& a : p["adapters"]) {
            const std::string service = a.value("service", "");
            // insert().second is false on a repeat, so service names must be unique even when they
            // differ only in case.
            EXPECT_TRUE(services.insert(toUpper(service)).second) << name << ": duplicate service " << service;
            if (a.contains("device")) {
                // An adapter's device must name one of the listed devices.
                EXPECT_TRUE(devices.count(toUpper(a["device"].get<std::string>()))) << name << " " << service;
            }
            // Only adapters with vendorId 0x1F3D and an exclude that is absent or zero go on;
            // sim::num reads both values.
            if (sim::num(a["vendorId"]) != 0x1F3D || sim::num(a.value("exclude", json(0))) != 0) continue;
            const std::string desc = a.value("description", "");
            auto open = desc.find('['), close = desc.find(']');
            ASSERT_NE(open, std::string::npos) << name << ": " << desc;
            // The instance number sits between the first '[' and the first ']' of the description,
            // so "... [3]" gives 3.
            const int instance = std::stoi(desc.substr(open + 1, close - open - 1));
            char key[160];
            // %04d zero-pads the instance, so 3 becomes "0003". 9x profiles use the
            // Services\Class\Net tree, NT profiles the Control\Class tree.
            std::snprintf(
                key, sizeof key,
                nineX ? "System\\CurrentControlSet\\Services\\Class\\Net\\%04d"
                      : "System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\%04d",
                instance);
            EXPECT_TRUE(platform().registry().keyExists(Hive::LocalMachine, key)) << name << ": " << key;
            if (a.contains("ip")) {
                // Starts at 9, which matches neither expected value, so a read that left it
                // untouched fails the comparison.
                DWORD dhcp = 9;
                EXPECT_TRUE(reg::readDword(platform().registry(), Hive::LocalMachine,
                                           "System\\CurrentControlSet\\Services\\" + service + "\\Parameters\\Tcpip",
                                           "EnableDHCP", dhcp))
                    << name << " " << service;
                // dhcp defaults to false, so an ip object without it must store EnableDHCP as 0.
                EXPECT_EQ(dhcp, a["ip"].value("dhcp", false) ? 1u : 0u);
            }
        }
    }
}

// The default profile's adapter instance 0001 must offer enum, int and edit parameters, at least
// one with Base 16 and at least one optional edit field.
TEST(Profiles, DefaultGigabitAdapterDescribesAllParameterKinds) {
    TempMachine m("default");
    IRegistry& r = platform().registry();
    const std::string inst = "System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\0001";
    DWORD vlan = 1;
    // The starting value does not matter; only the read's success is checked.
    EXPECT_TRUE(reg::readDword(r, Hive::LocalMachine, inst, "VLANID", vlan));
    std::set<std::string> kinds;
    std::string base16, optional;
    std::string sub;
    // Enumerates the parameter subkeys by index until the call stops succeeding. The path is
    // spelled "PARAMS" here and "params" below, which works only because key names are
    // case-insensitive.
    for (DWORD i = 0; r.enumKey(Hive::LocalMachine, inst + "\\Ndi\\PARAMS", i, sub) == err::Success; ++i) {
        std::string type, value;
        reg::readString(r, Hive::LocalMachine, inst + "\\Ndi\\params\\" + sub, "type", type);
        // Types are lower-cased, so the profile's spelling of the type value does not matter.
        kinds.insert(toLower(type));
        if (reg::readString(r, Hive::LocalMachine, inst + "\\Ndi\\params\\" + sub, "Base", value) && value == "16")
            base16 = sub;
        if (toLower(type) == "edit" &&
            reg::readString(r, Hive::LocalMachine, inst + "\\Ndi\\params\\" + sub, "optional", value) && value == "1")
            optional = sub;
    }
    EXPECT_TRUE(kinds.count("enum") && kinds.count("int") && kinds.count("edit"));
    EXPECT_FALSE(base16.empty());
    EXPECT_FALSE(optional.empty());
    // Enum options keep the order the profile gives them.
    RegValue first;
    // Index 0 of the SpeedDuplex enum key must be the value named "0".
    ASSERT_EQ(r.enumValue(Hive::LocalMachine, inst + "\\Ndi\\params\\SpeedDuplex\\enum", 0, first), err::Success);
    EXPECT_EQ(first.name, "0");
}

// A seed file is readable in any spelling of its path, and a reopen after deleting it must not
// bring it back, so seeding happens once per state folder.
TEST(Profiles, SeedFilesAppearOnDriveCOnce) {
    TempDir dir;
    const std::string path = dir.path() + "/seeded.json";
    // A minimal profile: version fields and one seed file.
    std::ofstream(path) << R"({"os": {"platformId": 2, "major": 5, "minor": 1, "build": 2600},
        "files": {"C:\\WINDOWS\\inf\\seed.inf": "[Version]\n"}})";
    {
        TempMachine m(path);
        std::vector<std::uint8_t> data;
        // The same file as seeded, spelled with different case.
        ASSERT_TRUE(platform().files().readFile("c:\\windows\\INF\\SEED.INF", data));
        EXPECT_EQ(std::string(data.begin(), data.end()), "[Version]\n");
        ASSERT_TRUE(platform().files().deleteFile("C:\\WINDOWS\\inf\\seed.inf"));
        // Loads the same profile and state folder again.
        m.reopen();
        EXPECT_FALSE(platform().files().exists("C:\\WINDOWS\\inf\\seed.inf"));
        struct stat st {};
        // Drive C: maps to drive_c inside the state folder, and the seeded folder there must be
        // owner-only (0700).
        ASSERT_EQ(::stat((m.stateDir() + "/drive_c/WINDOWS/inf").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

// A profile is data: its seed files land on drive C: inside the state folder and nowhere else.
TEST(Profiles, SeedFilesOutsideDriveCAreRefusedNamingTheEntry) {
    // `outside` stands for host files that a profile must not reach.
    TempDir dir, outside;
    const std::string victim = outside.path() + "/existing.txt";
    std::ofstream(victim) << "theirs";
    // The victim's host path as a Z: path with backslashes, for example /tmp/a/existing.txt
    // becomes Z:\tmp\a\existing.txt.
    std::string onZ = "Z:" + victim;
    std::replace(onZ.begin(), onZ.end(), '/', '\\');
    const std::string entries[] = {
        onZ,                           // the host's own drive
        outside.path() + "/new.txt",   // a host path
        "\\new.txt",                   // rooted, on the current drive
        "C:\\..\\..\\..\\new.txt",     // out of drive C:
        "C:\\WINDOWS\\..\\..\\x.txt",  //
        "D:\\new.txt",                 // an unmapped drive
        "new.txt",                     // relative to the current folder
        "C:\\WINDOWS\\",               // no file
    };
    for (const std::string& entry : entries) {
        const std::string path = dir.path() + "/seeds.json";
        // A profile holding only an os object and the one seed entry under test.
        json profile = {{"os", {{"platformId", 2}, {"major", 5}}}, {"files", {{entry, "mine"}}}};
        std::ofstream(path) << profile.dump(1);
        try {
            Machine m(path, dir.path() + "/state");
            ADD_FAILURE() << entry << ": accepted";
        } catch (const MachineError& e) {
            // The message must quote the entry as "files.<entry>" and give a line.
            EXPECT_NE(std::string(e.what()).find("\"files." + entry + "\""), std::string::npos) << e.what();
            EXPECT_GT(e.line(), 0) << e.what();
        }
        // After each refusal the host file still holds "theirs", and no new.txt exists outside or
        // in the test's current folder.
        EXPECT_EQ(readFileText(victim), "theirs");
        EXPECT_FALSE(std::filesystem::exists(outside.path() + "/new.txt")) << entry;
        EXPECT_FALSE(std::filesystem::exists("new.txt")) << entry;
    }
}

// A broken state file must make openMachine fail with its place and must not be rewritten.
TEST(Profiles, OpeningAMachineWithABrokenStateFails) {
    TempDir dir;
    const std::string state = dir.path() + "/state.json";
    // The empty element between the two commas makes this invalid JSON.
    std::ofstream(state) << "{\"registry\": [1, 2,,]}";
    try {
        auto p = openMachine("default", dir.path());
        FAIL() << "opened a machine with a broken state";
    } catch (const MachineError& e) {
        EXPECT_EQ(e.file(), state);
        EXPECT_EQ(e.line(), 1);
        EXPECT_EQ(e.column(), 20);  // the second comma
    }
    EXPECT_EQ(readFileText(state), "{\"registry\": [1, 2,,]}");
}
