/*
 * Tests the simulated file layer. C: paths map into a drive_c folder under the machine's state
 * folder, matched without regard to case but stored in the spelling first used, while Z: maps onto
 * the host's root. Errors go to lastError as codes such as FileNotFound or PathNotFound. The tests
 * also cover .exe names that resolve to extensionless host programs, wildcard listing, and device
 * opening, which fails when no driver runs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/Platform.h"
#include "sim/SimFiles.h"
#include "tests/support/TempMachine.h"

using namespace qora;
using qora::test::TempMachine;
namespace fs = std::filesystem;

namespace {
std::vector<std::uint8_t> bytes(const std::string& s) {
    return {s.begin(), s.end()};
}
}  // namespace

TEST(SimFiles, DriveCHoldsTheSystemFoldersAndMatchesAnyCase) {
    TempMachine m;
    IFiles& f = platform().files();
    const std::string driveC = m.stateDir() + "/drive_c";
    EXPECT_TRUE(f.isDirectory(platform().system().systemDirectory()));
    EXPECT_TRUE(f.isDirectory("C:\\WINDOWS\\inf"));
    // toHost returns the spelling already on disk (WINDOWS, system32), not the one asked for.
    EXPECT_EQ(f.toHost("c:\\windows\\SYSTEM32"), driveC + "/WINDOWS/system32");

    ASSERT_TRUE(f.writeFile("C:\\Windows\\INF\\Test.INF", bytes("x")));
    // The new file keeps the spelling of its creating call, "Test.INF", inside the existing folder
    // spellings.
    EXPECT_TRUE(fs::exists(driveC + "/WINDOWS/inf/Test.INF"));
    EXPECT_TRUE(f.exists("c:\\WINDOWS\\inf\\test.inf"));
    // Writing under another spelling replaces the file rather than adding a second one.
    ASSERT_TRUE(f.writeFile("C:\\WINDOWS\\INF\\TEST.inf", bytes("yy")));
    std::vector<std::uint8_t> data;
    ASSERT_TRUE(f.readFile("C:\\WINDOWS\\inf\\Test.INF", data));
    EXPECT_EQ(data, bytes("yy"));
    EXPECT_EQ(f.findFiles("C:\\WINDOWS\\inf\\*").size(), 1u);

    EXPECT_FALSE(f.readFile("C:\\WINDOWS\\inf\\missing.inf", data));
    EXPECT_EQ(f.lastError(), err::FileNotFound);
    EXPECT_FALSE(f.writeFile("C:\\NoSuchDir\\x.txt", bytes("x")));
    EXPECT_EQ(f.lastError(), err::PathNotFound);
    // With the fail-if-exists flag true, a target differing only in case is the source itself, so
    // the copy is refused with FileExists.
    EXPECT_FALSE(f.copyFile("C:\\WINDOWS\\inf\\test.inf", "C:\\WINDOWS\\inf\\TEST.INF", true));
    EXPECT_EQ(f.lastError(), err::FileExists);
    EXPECT_TRUE(f.copyFile("C:\\WINDOWS\\inf\\test.inf", "C:\\WINDOWS\\copy.inf", true));
    EXPECT_TRUE(f.deleteFile("c:\\windows\\COPY.INF"));
    EXPECT_FALSE(f.exists("C:\\WINDOWS\\copy.inf"));
    // A drive letter with no mapping yields an empty host path.
    EXPECT_TRUE(f.toHost("Q:\\anything").empty());
}

TEST(SimFiles, HostPathsMapBothWays) {
    TempMachine m;
    IFiles& f = platform().files();
    EXPECT_EQ(f.toHost("Z:\\tmp"), "/tmp");
    EXPECT_EQ(f.fromHost("/tmp"), "Z:\\tmp");
    const std::string sys = platform().system().systemDirectory();
    EXPECT_EQ(f.fromHost(f.toHost(sys)), sys);
    // The running program is a host file reached through Z:.
    const std::string exe = platform().system().moduleFileName();
    EXPECT_EQ(exe.substr(0, 3), "Z:\\");
    EXPECT_TRUE(f.exists(exe));
}

TEST(SimFiles, ExeNamesFallBackToTheHostProgram) {
    TempMachine m;
    IFiles& f = platform().files();
    const std::string dir = m.stateDir() + "/drive_c/Tools";
    fs::create_directories(dir);
    std::ofstream(dir + "/PnpSetup") << "#!";
    std::ofstream(dir + "/real.exe") << "#!";
    // No host file named PnpSetup.EXE exists, so the extensionless PnpSetup is taken. A real file
    // named real.exe is used as it is.
    EXPECT_EQ(f.toHost("C:\\TOOLS\\PNPSETUP.EXE"), dir + "/PnpSetup");
    EXPECT_EQ(f.toHost("C:\\tools\\REAL.EXE"), dir + "/real.exe");
    EXPECT_FALSE(f.exists("C:\\Tools\\Other.exe"));
}

TEST(SimFiles, FindFilesMatchesWildcardsIgnoringCase) {
    TempMachine m;
    IFiles& f = platform().files();
    for (const char* n : {"oem0.inf", "OEM1.INF", "oem12.pnf", "readme", "net.inf"})
        ASSERT_TRUE(f.writeFile(std::string("C:\\WINDOWS\\inf\\") + n, bytes(n)));
    struct Case {
        const char* pattern;
        std::vector<std::string> expect;
    } cases[] = {
        {"C:\\WINDOWS\\inf\\*.inf", {"net.inf", "oem0.inf", "OEM1.INF"}},
        {"C:\\WINDOWS\\inf\\oem?.*", {"oem0.inf", "OEM1.INF"}},
        {"C:\\WINDOWS\\inf\\OEM*", {"oem0.inf", "OEM1.INF", "oem12.pnf"}},
        {"C:\\WINDOWS\\inf\\*.*", {"net.inf", "oem0.inf", "OEM1.INF", "oem12.pnf", "readme"}},
        {"C:\\WINDOWS\\inf\\nothing*", {}},
        {"C:\\NoDir\\*", {}},
    };
    // Results list stored spellings in case-insensitive order. "?" matches exactly one character,
    // so oem12.pnf fails "oem?.*". "*.*" also matches readme, which has no dot. A missing folder
    // gives an empty list rather than an error.
    for (const auto& c : cases) EXPECT_EQ(f.findFiles(c.pattern), c.expect) << c.pattern;
}

TEST(SimFiles, DeviceFilesNeedARunningDriver) {
    TempMachine m;
    // No driver is running for this device name, so the open fails and sets FileNotFound.
    EXPECT_EQ(platform().files().openDevice("\\\\.\\NOSUCHDEV"), InvalidFile);
    EXPECT_EQ(platform().files().lastError(), err::FileNotFound);
    // A handle that was never opened cannot be closed.
    EXPECT_FALSE(platform().files().closeDevice(12345));
}
