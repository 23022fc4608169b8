// Configuration-engine access, the device-setup binding and the intermediate driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/access/NetCfgAccess.h"
#include "platform/Platform.h"
#include "shell/osinfo/OSInfo.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace qora;

namespace {

// Installs a fresh machine as the process's platform; long engine waits run 100x faster.
class MachineTest : public testing::Test {
protected:
    // Each call builds a new temporary directory holding the machine's state, installs that
    // machine as the platform and re-detects the OS from its profile.
    void use(const std::string& profile) {
        setenv("QORA_TIME_SCALE", "100", 1);  // restored after the test by the test main
        m_temp = std::make_unique<test::TempDir>();
        m_dir = m_temp->path();
        setPlatform(openMachine(profile, (m_dir / "state").string()));
        resetOsInfo();
    }
    // The platform is dropped before the directory holding its state is deleted.
    void TearDown() override {
        setPlatform(nullptr);
        resetOsInfo();
        m_temp.reset();
    }
    std::unique_ptr<test::TempDir> m_temp;
    fs::path m_dir;
};

// Reads the INF from the source tree as raw bytes; a missing file yields an empty vector.
std::vector<std::uint8_t> sourceInf() {
    std::ifstream in(std::string(QORA_SOURCE_DIR) + "/sim/imdriver/qoraimtp.inf", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string s = ss.str();
    return {s.begin(), s.end()};
}

}  // namespace

TEST_F(MachineTest, WriteLockHeldByAnotherClientIsRefusedWithItsName) {
    use("default");
    std::unique_ptr<INetCfgEngine> holder;
    // Another client takes the write lock first, so the next write request must be refused.
    ASSERT_GE(NetCfgObtain(true, "OtherTool", holder, nullptr), 0);

    std::unique_ptr<INetCfgEngine> engine;
    std::string name;
    // The refusal leaves the engine null and reports the holder's client name.
    EXPECT_EQ(NetCfgObtain(true, kNetCfgClientName, engine, &name), hr::NETCFG_E_NO_WRITE_LOCK);
    EXPECT_EQ(engine, nullptr);
    EXPECT_EQ(name, "OtherTool");
    // Reading needs no lock.
    EXPECT_GE(NetCfgObtain(false, kNetCfgClientName, engine, nullptr), 0);
    // The release flag matches how the engine was obtained: false for read, true for write.
    NetCfgRelease(engine, false);

    NetCfgRelease(holder, true);
    // Once the holder releases its lock, the same write request succeeds.
    EXPECT_GE(NetCfgObtain(true, kNetCfgClientName, engine, &name), 0);
    NetCfgRelease(engine, true);
}

// This test binary has no INF beside it: the system directory is the fallback.
TEST_F(MachineTest, IntermediateDriverInstallsFromTheSystemDirectoryAndIsRemovedWithItsServices) {
    use("default");
    Platform& p = platform();
    ASSERT_FALSE(NetCfgIsInstalled(kIntermediateProtocolId));
    // Installing fails while no INF exists anywhere, and nothing is left installed.
    EXPECT_LT(InstallIntermediateDriver(), 0) << "no INF anywhere";
    EXPECT_FALSE(NetCfgIsInstalled(kIntermediateProtocolId));

    // Writing the INF into the system directory is enough for the install fallback to find it.
    ASSERT_TRUE(p.files().writeFile(p.system().systemDirectory() + "\\qoraimtp.inf", sourceInf()));
    EXPECT_EQ(InstallIntermediateDriver(), 0);
    EXPECT_TRUE(NetCfgIsInstalled(kIntermediateProtocolId));
    ScHandle scm = p.services().openManager();
    // Installing also registers the protocol as a service.
    ScHandle svc = p.services().openService(scm, kIntermediateProtocolId);
    EXPECT_NE(svc, 0u);
    p.services().closeHandle(svc);

    RemoveIntermediateDriver();
    EXPECT_FALSE(NetCfgIsInstalled(kIntermediateProtocolId));
    // Removal deletes both the protocol's and the miniport's services.
    for (const char* name : {kIntermediateProtocolId, kIntermediateMiniportId})
        EXPECT_EQ(p.services().openService(scm, name), 0u) << name;
    p.services().closeHandle(scm);
}

TEST_F(MachineTest, FindsAdapterComponentByInstanceGuid) {
    use("default");
    std::unique_ptr<INetCfgEngine> engine;
    ASSERT_GE(NetCfgObtain(false, kNetCfgClientName, engine, nullptr), 0);
    std::vector<NetComponentInfo> adapters;
    ASSERT_GE(engine->enumComponents(classguid::Net, adapters), 0);
    ASSERT_FALSE(adapters.empty());
    NetComponentInfo found;
    // Looks up the last enumerated adapter by its instance GUID; a GUID matching no adapter
    // returns false.
    ASSERT_TRUE(NetCfgFindAdapterByGuid(*engine, adapters.back().instanceGuid, found));
    EXPECT_EQ(found.id, adapters.back().id);
    EXPECT_FALSE(NetCfgFindAdapterByGuid(*engine, *Guid::parse("{00000000-0000-0000-0000-000000000001}"), found));
    NetCfgRelease(engine, false);
}

TEST_F(MachineTest, SetupApiBindingLoadsOncePerUsersAndFailsWithoutTheLibrary) {
    use("default");
    auto& binding = SetupApiBinding::instance();
    {
        SetupApiUser a;
        SetupApiUser b;
        EXPECT_TRUE(binding.loaded());
        // Two users still give a module reference count of 1: the library loads once, for the
        // first user.
        EXPECT_EQ(platform().modules().refCount("SETUPAPI.DLL"), 1);
        DevList list = binding.getClassDevs(classguid::Net, "", digcf::Present);
        ASSERT_NE(list, InvalidDevList);
        std::string id;
        EXPECT_TRUE(binding.enumDevice(list, 0, id));
        EXPECT_TRUE(binding.destroyList(list));
    }
    // It unloads when the last user leaves the scope.
    EXPECT_FALSE(binding.loaded());
    EXPECT_EQ(platform().modules().refCount("SETUPAPI.DLL"), 0);
}

TEST_F(MachineTest, SetupApiBindingOnNt4HasNoLibrary) {
    use("nt4");
    SetupApiUser user;
    EXPECT_FALSE(SetupApiBinding::instance().loaded());
    // Without the library, calls fail with InvalidDevList.
    EXPECT_EQ(SetupApiBinding::instance().getClassDevs(classguid::Net, "", digcf::Present), InvalidDevList);
}
