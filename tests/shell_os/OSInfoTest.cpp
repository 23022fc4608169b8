// The OS record's questions, names and version texts, on records and on the shipped machines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/Platform.h"
#include "shell/osinfo/ComputerInfo.h"
#include "shell/osinfo/OSInfo.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace qora;

namespace {

// Only platform and the three version numbers are set; every other field keeps its default, so
// each question and name in these tests rests on these four values.
OSInfo record(DWORD platform, DWORD major, DWORD minor, DWORD build) {
    OSInfo os;
    os.platform = platform;
    os.major = major;
    os.minor = minor;
    os.build = build;
    return os;
}

using qora::test::TempDir;

// A machine opened on a fresh state folder.
struct Machine {
    // dir is declared before p, so the folder exists when the constructor opens the machine in it.
    // Members are destroyed in reverse order, so p goes before its folder is removed.
    TempDir dir;
    std::unique_ptr<Platform> p;
    explicit Machine(const std::string& profile) {
        // The profile names a shipped machine, and its state lives in a "state" subfolder of the
        // fresh temporary folder.
        p = openMachine(profile, (fs::path(dir.path()) / "state").string());
    }
};

}  // namespace

TEST(OSInfoQuestions, AnswerByPlatformAndVersion) {
    struct Row {
        DWORD platform, major, minor, build;
        bool win9x, nt4OrEarlier, win2000OrLater, xpOrLater, win98OrMe;
    } rows[] = {
        {0, 0, 0, 0, false, false, false, false, false},  // detection failed: every answer is no
        {3, 4, 0, 950, true, false, false, false, false},  {3, 4, 10, 2222, true, false, false, false, true},
        {3, 4, 90, 3000, true, false, false, false, true}, {4, 3, 51, 1057, false, true, false, false, false},
        {4, 4, 0, 1381, false, true, false, false, false}, {4, 5, 0, 2195, false, false, true, false, false},
        {4, 5, 1, 2600, false, false, true, true, false},  {4, 6, 0, 6000, false, false, true, true, false},
    };
    for (const auto& r : rows) {
        OSInfo os = record(r.platform, r.major, r.minor, r.build);
        // On failure this labels the row, for example "4 5.1.2600", because the loop's
        // expectations are otherwise alike.
        SCOPED_TRACE(testing::Message() << r.platform << " " << r.major << "." << r.minor << "." << r.build);
        EXPECT_EQ(os.isWin9x(), r.win9x);
        EXPECT_EQ(os.isNT4OrEarlier(), r.nt4OrEarlier);
        EXPECT_EQ(os.isWin2000OrLater(), r.win2000OrLater);
        EXPECT_EQ(os.isWinXPOrLater(), r.xpOrLater);
        EXPECT_EQ(os.isWin98OrME(), r.win98OrMe);
    }
}

// osName needs a registry even for 9x records, so a win95 machine supplies one. Within minor 0,
// build 950 is plain 95, 951 to 1080 is SP1 and 1111 is OSR2. Within minor 10, 1998 is plain 98,
// 2000 is SP1 and 2222 is Second Edition.
TEST(OSInfoNames, NineXFamilyFirstMatchWins) {
    Machine m("win95");
    struct Row {
        DWORD minor, build;
        const char* name;
    } rows[] = {
        {0, 950, "Windows 95"},
        {0, 951, "Windows 95 SP1"},
        {0, 1080, "Windows 95 SP1"},
        {0, 1111, "Windows 95 OSR2"},
        {10, 1998, "Windows 98"},
        {10, 2000, "Windows 98 SP1"},
        {10, 2222, "Windows 98 Second Edition"},
        {90, 3000, "Windows Millenium Edition"},
        {50, 100, "Windows ??"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(record(3, 4, r.minor, r.build).osName(m.p->registry()), r.name) << r.minor << "." << r.build;
    // Outside the 9x and NT families, platform 2 gives "Windows" and 5 gives "Windows CE" whatever
    // the version, and any other platform gives "Unknown OS".
    EXPECT_EQ(record(2, 3, 10, 0).osName(m.p->registry()), "Windows");
    EXPECT_EQ(record(5, 3, 0, 0).osName(m.p->registry()), "Windows CE");
    EXPECT_EQ(record(7, 1, 0, 0).osName(m.p->registry()), "Unknown OS");
}

// NT names come from the ProductType value, matched without regard to case (servernt, LANMANNT,
// LanmanNT all match). A type no row knows falls back to plain "Windows NT", and version 6.0 gets
// an empty name.
TEST(OSInfoNames, NtFamilyFollowsProductTypeAndSuite) {
    Machine m("win2000");
    IRegistry& r = m.p->registry();
    const std::string key = "System\\CurrentControlSet\\Control\\ProductOptions";
    struct Row {
        DWORD major, minor;
        const char* type;
        std::vector<std::string> suite;
        const char* name;
    } rows[] = {
        {4, 0, "WinNT", {}, "Windows NT (Workstation)"},
        {4, 0, "servernt", {}, "Windows NT (Server)"},
        {4, 0, "LANMANNT", {}, "Windows NT (Primary Domain Controller)"},
        {4, 0, "LANSECNT", {}, "Windows NT (Backup Domain Controller)"},
        {4, 0, "Other", {}, "Windows NT"},
        {5, 0, "WinNT", {}, "Windows 2000 (Professional)"},
        {5, 0, "LanmanNT", {}, "Windows 2000 (Domain Controller)"},
        {5, 0, "WinNT", {"Personal"}, "Windows 2000 (Professional)"},  // the suite is asked on XP only
        {5, 1, "ServerNT", {}, "Windows XP (Server)"},
        {5, 1, "WinNT", {"Small Business", "personal"}, "Windows XP (Personal)"},
        {6, 0, "WinNT", {}, ""},
    };
    for (const auto& row : rows) {
        // Each row rewrites both values in the same key, so no row sees the type or suite left by
        // the previous one.
        ASSERT_EQ(reg::writeString(r, Hive::LocalMachine, key, "ProductType", row.type), err::Success);
        ASSERT_EQ(reg::writeMultiString(r, Hive::LocalMachine, key, "ProductSuite", row.suite), err::Success);
        // Platform 4 selects the NT path. The build of 1 plays no part in these names.
        EXPECT_EQ(record(4, row.major, row.minor, 1).osName(r), row.name) << row.type;
    }
}

// The version text prints the minor as two digits (4.00, 5.00, 4.10) and appends any service pack
// or 9x sub-version.
TEST(OSInfoVersion, TextsWithBuildSubVersionAndServicePack) {
    Machine m("win95");
    IRegistry& r = m.p->registry();
    ASSERT_EQ(reg::writeString(r, Hive::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion",
                               "SubVersionNumber", " B"),
              err::Success);
    // The record's build is 1111, but the expected text shows 950. The two spaces come from the
    // separator plus the leading space of the " B" value written above.
    EXPECT_EQ(record(3, 4, 0, 1111).versionText(r), "4.00.950  B");

    OSInfo w2k = record(4, 5, 0, 2195);
    // A nonzero spNumber adds " Service Pack N". The 6.0 record below keeps its default and gets
    // no suffix.
    w2k.spNumber = 3;
    EXPECT_EQ(w2k.versionText(r), "5.00.2195 Service Pack 3");
    EXPECT_EQ(record(4, 6, 0, 6000).versionText(r), "6.00.6000");
}

namespace {
// Opens a machine whose profile is the given OS record on top of the shipped win2000 one.
std::unique_ptr<Platform> machineWithOs(TempDir& dir, const std::string& osJson) {
    fs::path profile = fs::path(dir.path()) / "m.json";
    std::ofstream(profile) << R"({"name": "probe", "os": )" << osJson << "}";
    return openMachine(profile.string(), (fs::path(dir.path()) / "state").string());
}
}  // namespace

// Detection maps the reported platformId 2 to 4, 1 to 3, 0 to 2 and 3 to 5. The service pack
// number is read from a csd text such as "Service Pack 3"; "Update" gives 0. For the 9x row the
// expected build 2222 is the low 16 bits of 67766446. The platformId 0 row expects minor 10 and
// build 0 whatever was reported.
TEST(OSInfoDetect, ExtendedQueryMapsPlatformsAndServicePack) {
    struct Row {
        const char* os;
        DWORD platform, major, minor, build, sp;
    } rows[] = {
        {R"({"platformId": 2, "major": 5, "minor": 0, "build": 2195, "csd": "Service Pack 3"})", 4, 5, 0, 2195, 3},
        {R"({"platformId": 2, "major": 5, "minor": 1, "build": 2600, "csd": "Update"})", 4, 5, 1, 2600, 0},
        {R"({"platformId": 1, "major": 4, "minor": 10, "build": 67766446, "csd": " A"})", 3, 4, 10, 2222, 0},
        {R"({"platformId": 0, "major": 3, "minor": 11, "build": 7, "csd": "x"})", 2, 3, 10, 0, 0},
        {R"({"platformId": 3, "major": 2, "minor": 0, "build": 5, "csd": ""})", 5, 2, 0, 5, 0},
    };
    for (const auto& r : rows) {
        // A fresh folder per row keeps one profile's state from reaching the next.
        TempDir dir;
        auto p = machineWithOs(dir, r.os);
        OSInfo os;
        ASSERT_TRUE(os.detect(p->system(), p->registry())) << r.os;
        EXPECT_EQ(os.platform, r.platform) << r.os;
        EXPECT_EQ(os.major, r.major) << r.os;
        EXPECT_EQ(os.minor, r.minor) << r.os;
        EXPECT_EQ(os.build, r.build) << r.os;
        EXPECT_EQ(os.spNumber, r.sp) << r.os;
    }
}

// With the extended query off, the csd text is empty, so the service pack number comes from the
// csdVersionValue registry value: "Service Pack 6" gives 6.
TEST(OSInfoDetect, PlainQueryTakesServicePackFromRegistry) {
    TempDir dir;
    auto p = machineWithOs(dir, R"({"platformId": 2, "major": 4, "minor": 0, "build": 1381, "csd": "",
                                    "extendedQuery": false, "csdVersionValue": "Service Pack 6"})");
    OSInfo os;
    ASSERT_TRUE(os.detect(p->system(), p->registry()));
    EXPECT_EQ(os.platform, 4u);
    EXPECT_EQ(os.major, 4u);
    EXPECT_EQ(os.minor, 0u);
    EXPECT_EQ(os.spNumber, 6);
}

// Every shipped machine names its system as the computer page shows it.
TEST(ComputerPage, ShippedMachinesNameTheirSystem) {
    struct Row {
        const char* profile;
        const char* name;
        const char* version;
    } rows[] = {
        {"default", "Windows XP (Professional)", "5.01.2600 Service Pack 2"},
        {"peer", "Windows XP (Professional)", "5.01.2600 Service Pack 2"},
        {"win2000", "Windows 2000 (Professional)", "5.00.2195 Service Pack 4"},
        {"nt4", "Windows NT (Workstation)", "4.00.1381 Service Pack 6"},
        {"win95", "Windows 95 OSR2", "4.00.950  B"},
        {"win98se", "Windows 98 Second Edition", "4.10.2222  A"},
        {"winme", "Windows Millenium Edition", "4.90.3000"},
    };
    for (const auto& r : rows) {
        Machine m(r.profile);
        OSInfo os;
        ASSERT_TRUE(os.detect(m.p->system(), m.p->registry())) << r.profile;
        auto page = computerPageRows(*m.p, os);
        // The page has five label/value pairs. Row 0 is the computer name (1 to 15 characters),
        // row 2 the workgroup, row 3 the OSInfo name and row 4 its version text.
        ASSERT_EQ(page.size(), 5u);
        EXPECT_EQ(page[0].first, "Computer Name");
        EXPECT_FALSE(page[0].second.empty()) << r.profile;
        EXPECT_LE(page[0].second.size(), 15u);
        EXPECT_FALSE(page[2].second.empty()) << r.profile << ": workgroup";
        EXPECT_EQ(page[3].second, r.name) << r.profile;
        EXPECT_EQ(page[4].second, r.version) << r.profile;
    }
}
