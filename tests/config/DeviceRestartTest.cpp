// Device restart and removal on the simulated machines.
#include <gtest/gtest.h>

#include <cstring>

#include "adapter/AdapterSession.h"
#include "adapter/NicRecord.h"
#include "config/DeviceRestart.h"
#include "shell/osinfo/OSInfo.h"
#include "sim/DeviceState.h"
#include "tests/support/TempMachine.h"

using namespace qora;

namespace {

// These instance ids name devices of the "default" profile; the sim queries below look the devices
// up by them.
const char* kGe1001 = "PCI\\VEN_1F3D&DEV_1001&SUBSYS_00011F3D&REV_01\\4&2A8C1B5&0&18F0";
const char* kFe1002 = "PCI\\VEN_1F3D&DEV_1002&SUBSYS_00011F3D&REV_02\\4&2A8C1B5&0&20F0";

NicRecord adapter(const char* service, const char* instanceId) {
    NicRecord r;
    r.kind = NicRecord::KindAdapter;
    NicRecord::setText(r.serviceName, service);
    NicRecord::setText(r.deviceInstanceId, instanceId);
    return r;
}

// Resets OS info on entry and exit so each profile's system is detected afresh. It frees the
// helper library so a load in one block does not carry into the next.
struct OnMachine {
    test::TempMachine machine;
    explicit OnMachine(const char* profile) : machine(profile) { resetOsInfo(); }
    ~OnMachine() {
        DeviceRestart::FreeHelperLibrary();
        resetOsInfo();
    }
};

}  // namespace

TEST(DeviceRestart, InstanceIdByKind) {
    NicRecord vlan;
    vlan.kind = NicRecord::KindVlan;
    // A VLAN's device id is read from the tail, not from deviceInstanceId.
    NicRecord::setText(vlan.deviceInstanceId, "VLAN 7");  // the VLAN's name, not a device
    std::strcpy(reinterpret_cast<char*>(vlan.tail), "ROOT\\QORAIMMP\\0001");
    EXPECT_EQ(DeviceRestart::InstanceIdOf(vlan), "ROOT\\QORAIMMP\\0001");
    EXPECT_EQ(DeviceRestart::InstanceIdOf(adapter("x", kGe1001)), kGe1001);
    NicRecord root;
    root.kind = NicRecord::KindComputer;
    // A computer record has no device, so the id is empty.
    EXPECT_EQ(DeviceRestart::InstanceIdOf(root), "");
}

TEST(DeviceRestart, RestartOfCurrentAdapterClosesAndReopensIt) {
    OnMachine m("default");
    NicRecord r = adapter("{6A3B0F21-7C41-4E55-9B1D-2F8C0A1E1001}", kGe1001);
    // Open returns 1 on success; the restart below needs an open session to reopen.
    ASSERT_EQ(AdapterSession::Open(r), 1);
    const auto before = sim::deviceRestartGeneration(m.machine.context(), kGe1001);
    EXPECT_EQ(DeviceRestart::Restart(r), 1);
    // A higher generation shows the device really restarted while staying enabled.
    EXPECT_GT(sim::deviceRestartGeneration(m.machine.context(), kGe1001), before);
    EXPECT_TRUE(sim::deviceEnabled(m.machine.context(), kGe1001));
    // The record still holds a handle, so the session was reopened, and a query through it
    // succeeds.
    ASSERT_NE(r.handle, -1);
    std::uint32_t value = 0;
    EXPECT_EQ(AdapterSession::QueryDword(0x00010103 /* media supported */, value), 0u);
    AdapterSession::Close(r);

    NicRecord unknown = adapter("x", "PCI\\VEN_1F3D&DEV_FFFF\\0");
    // An id matching no device makes the restart fail with 0.
    EXPECT_EQ(DeviceRestart::Restart(unknown), 0);
}

TEST(DeviceRestart, RemoveOn2000AndLaterTakesTheDeviceAway) {
    OnMachine m("default");
    NicRecord r = adapter("{6A3B0F21-7C41-4E55-9B1D-2F8C0A1E1002}", kFe1002);
    ASSERT_TRUE(sim::devicePresent(m.machine.context(), kFe1002));
    EXPECT_EQ(DeviceRestart::Remove(r), 1);
    EXPECT_FALSE(sim::devicePresent(m.machine.context(), kFe1002));
    EXPECT_EQ(DeviceRestart::Remove(r), 0);  // already gone
}

TEST(DeviceRestart, OlderSystems) {
    {
        // NT 4: neither restart nor removal does anything.
        OnMachine m("nt4");
        NicRecord r = adapter("QFE41", "");
        EXPECT_EQ(DeviceRestart::Restart(r), 0);
        EXPECT_EQ(DeviceRestart::Remove(r), 0);
        // NT 4 has no helper library to load.
        EXPECT_EQ(DeviceRestart::LoadHelperLibrary(), 0u);
    }
    {
        // 9x: removal only through the helper library; without it, silent failure.
        OnMachine m("win98se");
        NicRecord r = adapter("0001", kFe1002);
        EXPECT_EQ(DeviceRestart::Restart(r), 0);
        EXPECT_EQ(DeviceRestart::Remove(r), 0);
        // The helper load counts as successful only at 32 or above; after it, removal works.
        ASSERT_GE(DeviceRestart::LoadHelperLibrary(), 32u);
        EXPECT_EQ(DeviceRestart::Remove(r), 1);
        EXPECT_FALSE(sim::devicePresent(m.machine.context(), kFe1002));
        NicRecord other = adapter("0009", "");
        // A record without an instance id cannot be removed even with the helper loaded.
        EXPECT_EQ(DeviceRestart::Remove(other), 0);
    }
}
