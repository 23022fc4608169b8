// The simulated machine's devices, network configuration engine and services, driven
// through their platform interfaces on a temporary machine state.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/Registry.h"
#include "sim/DeviceDrivers.h"
#include "sim/DeviceState.h"
#include "sim/MachineContext.h"
#include "sim/SimDeviceSetup.h"
#include "sim/SimFiles.h"
#include "sim/SimNetConfig.h"
#include "sim/SimRegistry.h"
#include "sim/SimServices.h"
#include "sim/StateStore.h"
#include "tests/support/ManualClock.h"
#include "tests/support/TempDir.h"

namespace qora::sim {
namespace {

namespace fs = std::filesystem;

// Present NIC with a driver, friendly name and full hardware ID list; its PCI function is bus 0
// device 2.
const char* kNic1 = "PCI\\VEN_1F3D&DEV_1001&SUBSYS_00011F3D&REV_10\\4&1A2B3C4D&0&0010";
// Second present NIC, at device 3, with a driver but no friendly name, which the property test
// relies on.
const char* kNic2 = "PCI\\VEN_1F3D&DEV_1001&SUBSYS_00011F3D&REV_10\\4&1A2B3C4D&0&0018";
// NIC at device 4 that enters the tree only when the bus is re-enumerated ("enumeratedBy":
// "reenumerate").
const char* kHidden = "PCI\\VEN_1F3D&DEV_1001&SUBSYS_00011F3D&REV_10\\4&1A2B3C4D&0&0020";
// NIC marked "present": false at device 5, where the profile's bus has no function, so
// re-enumeration leaves it absent.
const char* kAbsent = "PCI\\VEN_1F3D&DEV_1001&SUBSYS_00011F3D&REV_10\\4&1A2B3C4D&0&0028";

// Profile shared by the tests. It has four PCI functions: three with the NIC's IDs on bus 0 and
// one without IDs on bus 1. It has five devices, the adapter component bound to kNic1 and the
// TCP/IP protocol. "netcfg": true makes the network configuration engine available.
json testProfile() {
    return json::parse(R"JSON({
      "name": "devtest",
      "netcfg": true,
      "pci": [
        { "bus": 0, "device": 2, "function": 0, "vendorId": "0x1F3D", "deviceId": "0x1001", "revision": 16,
          "subsystemVendorId": "0x1F3D", "subsystemId": 1 },
        { "bus": 0, "device": 3, "function": 0, "vendorId": "0x1F3D", "deviceId": "0x1001" },
        { "bus": 0, "device": 4, "function": 0, "vendorId": "0x1F3D", "deviceId": "0x1001" },
        { "bus": 1, "device": 0, "function": 0 }
      ],
      "devices": [
        { "instanceId": "PCI\\VEN_1F3D&DEV_1001&SUBSYS_00011F3D&REV_10\\4&1A2B3C4D&0&0010",
          "classGuid": "{4D36E972-E325-11CE-BFC1-08002BE10318}",
          "hardwareIds": ["PCI\\VEN_1F3D&DEV_1001&SUBSYS_00011F3D&REV_10", "PCI\\VEN_1F3D&DEV_1001"],
          "compatibleIds": ["PCI\\CC_020000"], "driver": "{4D36E972-E325-11CE-BFC1-08002BE10318}\\0001",
          "deviceDesc": "QORA Gigabit Adapter", "friendlyName": "QORA Gigabit Adapter", "mfg": "QORA",
          "service": "QORAGE", "enumerator": "PCI", "pci": { "bus": 0, "device": 2, "function": 0 } },
        { "instanceId": "PCI\\VEN_1F3D&DEV_1001&SUBSYS_00011F3D&REV_10\\4&1A2B3C4D&0&0018",
          "classGuid": "{4D36E972-E325-11CE-BFC1-08002BE10318}",
          "hardwareIds": ["PCI\\VEN_1F3D&DEV_1001"], "driver": "{4D36E972-E325-11CE-BFC1-08002BE10318}\\0002",
          "deviceDesc": "QORA Gigabit Adapter #2", "enumerator": "PCI", "pci": { "bus": 0, "device": 3, "function": 0 } },
        { "instanceId": "PCI\\VEN_1F3D&DEV_1001&SUBSYS_00011F3D&REV_10\\4&1A2B3C4D&0&0020",
          "classGuid": "{4D36E972-E325-11CE-BFC1-08002BE10318}", "hardwareIds": ["PCI\\VEN_1F3D&DEV_1001"],
          "enumerator": "PCI", "enumeratedBy": "reenumerate", "pci": { "bus": 0, "device": 4, "function": 0 } },
        { "instanceId": "PCI\\VEN_1F3D&DEV_1001&SUBSYS_00011F3D&REV_10\\4&1A2B3C4D&0&0028",
          "classGuid": "{4D36E972-E325-11CE-BFC1-08002BE10318}", "hardwareIds": ["PCI\\VEN_1F3D&DEV_1001"],
          "enumerator": "PCI", "present": false, "pci": { "bus": 0, "device": 5, "function": 0 } },
        { "instanceId": "ROOT\\MS_PPPOEMINIPORT\\0000", "classGuid": "{4D36E972-E325-11CE-BFC1-08002BE10318}",
          "hardwareIds": ["ms_pppoeminiport"], "enumerator": "ROOT" }
      ],
      "components": [
        { "class": "adapter", "id": "pci\\ven_1f3d&dev_1001", "displayName": "QORA Gigabit Adapter",
          "pnpDeviceId": "PCI\\VEN_1F3D&DEV_1001&SUBSYS_00011F3D&REV_10\\4&1A2B3C4D&0&0010",
          "instanceGuid": "{11111111-2222-3333-4444-555555555555}", "characteristics": 4 },
        { "class": "protocol", "id": "ms_tcpip", "displayName": "Internet Protocol (TCP/IP)" }
      ]
    })JSON");
}

// One machine: state folder, files, a clock the test drives and the three parts under test.
class Machine {
public:
    using StateHook = decltype(MachineContext::beforeDeviceStateChange);
    // The parts act on the state while being built: a malformed profile throws from here, and
    // opening finishes a cut-short restart. So the store, clock, files and registry are put into
    // ctx before the three parts take it. Another Machine on the same folder shares its state,
    // which is how the tests model a second view of the machine.
    explicit Machine(const std::string& dir, json profile = testProfile(), StateHook hook = nullptr) {
        ctx.name = "devtest";
        ctx.beforeDeviceStateChange = std::move(hook);
        ctx.profile = std::move(profile);
        ctx.stateDir = dir;
        ctx.runtimeDir = dir + "/run";
        // The store starts from an empty object, so the devices and components come from the
        // profile.
        m_store = std::make_unique<StateStore>(dir, [] { return json::object(); });
        ctx.state = m_store.get();
        ctx.clock = &m_clock;
        m_files = std::make_unique<SimFiles>(ctx);
        ctx.files = m_files.get();
        m_registry = std::make_unique<SimRegistry>(ctx);
        ctx.registry = m_registry.get();
        devices = std::make_unique<SimDeviceSetup>(ctx);
        netcfg = std::make_unique<SimNetConfig>(ctx);
        services = std::make_unique<SimServices>(ctx);
    }

    // Creates each parent folder, then the file. The search starts at index 3 to skip the
    // backslash after the drive: for "C:\drivers\old\qorage.inf" it creates C:\drivers, then
    // C:\drivers\old.
    void writeText(const std::string& winPath, const std::string& text) {
        for (auto slash = winPath.find('\\', 3); slash != std::string::npos; slash = winPath.find('\\', slash + 1))
            ctx.files->createDirectory(winPath.substr(0, slash));
        ASSERT_TRUE(ctx.files->writeFile(winPath, std::vector<std::uint8_t>(text.begin(), text.end()))) << winPath;
    }

    // Public so that tests can pass it to functions such as deviceEnabled and read its state.
    MachineContext ctx;
    std::unique_ptr<SimDeviceSetup> devices;
    std::unique_ptr<SimNetConfig> netcfg;
    std::unique_ptr<SimServices> services;
    test::ManualClock& clock() { return m_clock; }

private:
    test::ManualClock m_clock;
    std::unique_ptr<StateStore> m_store;
    std::unique_ptr<SimFiles> m_files;
    std::unique_ptr<SimRegistry> m_registry;
};

class SimDevicesTest : public ::testing::Test {
protected:
    // Each test gets a fresh temporary folder and a Machine on it.
    void SetUp() override {
        m_dir = m_temp.path();
        m = std::make_unique<Machine>(m_dir.string());
    }
    // Closes the machine before the temporary folder goes away.
    void TearDown() override { m.reset(); }

    // Collects IDs by index until enumDevice fails. That failure must be NoMoreItems, and the list
    // is destroyed afterwards in every case.
    std::vector<std::string> list(const std::string& classGuid, const std::string& enumerator, DWORD flags) {
        std::vector<std::string> ids;
        DevList l = m->devices->getClassDevs(classGuid, enumerator, flags);
        EXPECT_NE(l, InvalidDevList);
        std::string id;
        for (DWORD i = 0; m->devices->enumDevice(l, i, id); ++i) ids.push_back(id);
        EXPECT_EQ(m->devices->lastError(), err::NoMoreItems);
        m->devices->destroyList(l);
        return ids;
    }

    // Runs a PropertyChange through the installer for one device on a fresh present-net list, then
    // closes that list. Because the list is closed, a disable made here counts as meant and
    // survives reopening, as the restart tests rely on.
    bool changeState(const std::string& id, DWORD state) {
        DevList l = m->devices->getClassDevs(classguid::Net, "", digcf::Present);
        PropertyChangeParams p;
        p.stateChange = state;
        bool ok = m->devices->openDevice(l, id) && m->devices->setClassInstallParams(l, id, &p) &&
                  m->devices->callClassInstaller(dif::PropertyChange, l, id);
        m->devices->destroyList(l);
        return ok;
    }

    test::TempDir m_temp;
    fs::path m_dir;
    std::unique_ptr<Machine> m;
};

// Compares without case, as device IDs do.
bool contains(const std::vector<std::string>& v, const std::string& s) {
    for (const auto& e : v)
        if (iequals(e, s)) return true;
    return false;
}

TEST_F(SimDevicesTest, ListsFilterByClassEnumeratorAndPresence) {
    auto pciPresent = list(classguid::Net, "PCI", digcf::Present);
    EXPECT_EQ(pciPresent, (std::vector<std::string>{kNic1, kNic2}));  // hidden and absent ones left out
    // AllClasses lists devices of every class, non-present ones included.
    auto all = list("", "", digcf::AllClasses);
    EXPECT_TRUE(contains(all, kAbsent));
    EXPECT_FALSE(contains(all, kHidden));  // not enumerated yet: not in the tree at all
    // No device in the profile has the NetTrans class.
    EXPECT_TRUE(list(classguid::NetTrans, "", digcf::Present).empty());

    // Present without a class and without AllClasses is refused, as is a class that is not a GUID.
    EXPECT_EQ(m->devices->getClassDevs("", "", digcf::Present), InvalidDevList);
    EXPECT_EQ(m->devices->lastError(), err::InvalidParameter);
    EXPECT_EQ(m->devices->getClassDevs("not a guid", "", digcf::Present), InvalidDevList);
    EXPECT_EQ(m->devices->lastError(), err::InvalidClass);
}

TEST_F(SimDevicesTest, RegistryPropertiesCarryTypesAndSizes) {
    // A list of the ROOT enumerator: kNic1 is a PCI device, so it joins only through openDevice.
    DevList l = m->devices->getClassDevs(classguid::Net, "ROOT", digcf::Present);
    ASSERT_TRUE(m->devices->openDevice(l, toLower(kNic1)));  // joins the list; IDs compare without case

    // REG_MULTI_SZ: each ID ends in a NUL and one more NUL ends the list.
    std::string multi =
        std::string("PCI\\VEN_1F3D&DEV_1001&SUBSYS_00011F3D&REV_10") + '\0' + "PCI\\VEN_1F3D&DEV_1001" + '\0' + '\0';
    // Expected type and exact bytes for each property; REG_SZ values include their closing NUL.
    // Address is the little-endian DWORD 0x00020000: device 2 in the high word, function 0 in the
    // low word.
    struct Case {
        DWORD property;
        DWORD type;
        std::string bytes;
    } cases[] = {
        {spdrp::HardwareId, REG_MULTI_SZ, multi},
        {spdrp::FriendlyName, REG_SZ, std::string("QORA Gigabit Adapter") + '\0'},
        {spdrp::Driver, REG_SZ, std::string("{4D36E972-E325-11CE-BFC1-08002BE10318}\\0001") + '\0'},
        {spdrp::Class, REG_SZ, std::string("Net") + '\0'},
        {spdrp::Enumerator, REG_SZ, std::string("PCI") + '\0'},
        {spdrp::BusNumber, REG_DWORD, std::string("\0\0\0\0", 4)},
        {spdrp::Address, REG_DWORD, std::string("\0\0\2\0", 4)},  // device 2, function 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.property);
        DWORD type = 0, required = 0;
        // Size query first, as callers do.
        EXPECT_FALSE(m->devices->getDeviceRegistryProperty(l, kNic1, c.property, &type, nullptr, 0, &required));
        EXPECT_EQ(m->devices->lastError(), err::InsufficientBuffer);
        // The size query must give the exact byte count, terminators included, which is then
        // enough for the real call.
        ASSERT_EQ(required, c.bytes.size());
        std::vector<std::uint8_t> buf(required);
        ASSERT_TRUE(
            m->devices->getDeviceRegistryProperty(l, kNic1, c.property, &type, buf.data(), required, &required));
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(std::string(buf.begin(), buf.end()), c.bytes);
    }

    std::uint8_t buf[64];
    DWORD type = 0, required = 0;
    // kNic2 is not in the list yet, so the lookup fails with NoSuchDevinst before any property is
    // looked at.
    EXPECT_FALSE(
        m->devices->getDeviceRegistryProperty(l, kNic2, spdrp::FriendlyName, &type, buf, sizeof buf, &required))
        << "not a member of the list";
    EXPECT_EQ(m->devices->lastError(), err::NoSuchDevinst);
    ASSERT_TRUE(m->devices->openDevice(l, kNic2));
    EXPECT_FALSE(
        m->devices->getDeviceRegistryProperty(l, kNic2, spdrp::FriendlyName, &type, buf, sizeof buf, &required));
    EXPECT_EQ(m->devices->lastError(), err::InvalidData);  // this device has none
    EXPECT_FALSE(m->devices->openDevice(l, kAbsent));      // present-only list
    m->devices->destroyList(l);
}

TEST_F(SimDevicesTest, RestartDisablesThenEnablesAndBumpsGeneration) {
    // The restart generation counts finished restarts and is read through the machine's state.
    const auto before = deviceRestartGeneration(m->ctx, kNic1);
    ASSERT_TRUE(changeState(kNic1, dics::Disable));
    EXPECT_FALSE(deviceEnabled(m->ctx, kNic1));
    EXPECT_TRUE(devicePresent(m->ctx, kNic1));  // disabled devices stay in the tree
    DevInst node = 0;
    ASSERT_EQ(m->devices->locateDevNode(&node, kNic1), cm::CR_SUCCESS);
    DWORD status = 0, problem = 0;
    ASSERT_EQ(m->devices->getDevNodeStatus(node, &status, &problem), cm::CR_SUCCESS);
    // A disabled node reports the disabled problem and has the has-problem flag set.
    EXPECT_EQ(problem, cm::ProblemDisabled);
    EXPECT_TRUE(status & cm::StatusHasProblem);

    // Another process's view of the machine sees the change.
    Machine other(m_dir.string());
    EXPECT_FALSE(deviceEnabled(other.ctx, kNic1));

    ASSERT_TRUE(changeState(kNic1, dics::Enable));
    ASSERT_EQ(m->devices->getDevNodeStatus(node, &status, &problem), cm::CR_SUCCESS);
    EXPECT_EQ(problem, 0u);
    EXPECT_TRUE(status & cm::StatusStarted);
    EXPECT_FALSE(status & cm::StatusHasProblem);
    // A disable followed by an enable is one restart: the generation moves by exactly one, and
    // only for kNic1.
    EXPECT_EQ(deviceRestartGeneration(other.ctx, kNic1), before + 1);
    EXPECT_EQ(deviceRestartGeneration(m->ctx, kNic2), 0u);

    // The installer needs parameters first, and only known ones are taken.
    DevList l = m->devices->getClassDevs(classguid::Net, "", digcf::Present);
    ASSERT_TRUE(m->devices->openDevice(l, kNic2));
    // Without setClassInstallParams first, the PropertyChange call fails.
    EXPECT_FALSE(m->devices->callClassInstaller(dif::PropertyChange, l, kNic2));
    PropertyChangeParams bad;
    bad.stateChange = 9;
    // An unknown state change is refused when the parameters are set, not later at the installer
    // call.
    EXPECT_FALSE(m->devices->setClassInstallParams(l, kNic2, &bad));
    EXPECT_EQ(m->devices->lastError(), err::InvalidParameter);
    m->devices->destroyList(l);
}

TEST_F(SimDevicesTest, RemoveTakesDeviceAndItsComponentAway) {
    DevList l = m->devices->getClassDevs(classguid::Net, "PCI", digcf::Present);
    ASSERT_TRUE(m->devices->openDevice(l, kNic1));
    // Remove takes the device out of the tree and its adapter component out of the network
    // configuration.
    ASSERT_TRUE(m->devices->callClassInstaller(dif::Remove, l, kNic1));
    EXPECT_FALSE(m->devices->callClassInstaller(dif::Remove, l, kNic1));  // already gone
    EXPECT_EQ(m->devices->lastError(), err::NoSuchDevinst);
    m->devices->destroyList(l);

    EXPECT_FALSE(devicePresent(m->ctx, kNic1));
    EXPECT_FALSE(contains(list(classguid::Net, "", digcf::Present), kNic1));
    DevInst node = 0;
    EXPECT_EQ(m->devices->locateDevNode(&node, kNic1), cm::CR_NO_SUCH_DEVNODE);

    std::unique_ptr<INetCfgEngine> engine;
    // A read-only engine is enough to look components up.
    ASSERT_EQ(m->netcfg->obtain(false, "test", 0, engine, nullptr), hr::S_OK_);
    EXPECT_EQ(engine->findComponent("pci\\ven_1f3d&dev_1001", nullptr), hr::S_FALSE_);

    // The hardware is still on the bus: a re-enumeration finds it again, without a driver
    // until an INF of the store offers one.
    ASSERT_EQ(m->devices->reenumerateDevNode(1), cm::CR_SUCCESS);
    EXPECT_TRUE(devicePresent(m->ctx, kNic1));
    // Found again but without a driver, so it stays disabled until an INF of the store offers one.
    EXPECT_FALSE(deviceEnabled(m->ctx, kNic1));
    EXPECT_EQ(engine->findComponent("pci\\ven_1f3d&dev_1001", nullptr), hr::S_OK_);
    // The copied INF's model line names the NIC's hardware ID, which gives later re-enumerations a
    // driver.
    m->writeText("C:\\src\\qorage.inf", "[Maker]\r\n%Desc% = Inst, PCI\\VEN_1F3D&DEV_1001\r\n");
    ASSERT_TRUE(m->devices->copyOemInf("C:\\src\\qorage.inf", "", nullptr));
    l = m->devices->getClassDevs(classguid::Net, "PCI", digcf::Present);
    // Removed again so the following re-enumeration finds it with the store's INF in place; this
    // time it comes back enabled.
    ASSERT_TRUE(m->devices->callClassInstaller(dif::Remove, l, kNic1));
    m->devices->destroyList(l);
    ASSERT_EQ(m->devices->reenumerateDevNode(1), cm::CR_SUCCESS);
    EXPECT_TRUE(deviceEnabled(m->ctx, kNic1));
}

TEST_F(SimDevicesTest, DriverUpdateRecordsInfOnEveryMatchingPresentDevice) {
    const std::string newInf = "C:\\drivers\\qorage.inf";
    const std::string oldInf = "C:\\drivers\\old\\qorage.inf";
    // Shared models: the maker section lists the NIC's ID, so both INFs match it, and only their
    // DriverVer lines differ.
    const std::string models =
        "[Manufacturer]\r\n%M% = Maker\r\n[Maker]\r\n%Desc% = Inst, PCI\\VEN_1F3D&DEV_1001\r\n[Inst]\r\nBusType = "
        "5\r\n";
    m->writeText(newInf, "[Version]\r\nDriverVer = 03/15/2006,2.20.0.0\r\n" + models);
    m->writeText(oldInf, "[Version]\r\nDriverVer=01/10/2005,1.0.0.0\r\n" + models);
    // other.inf names DEV_10012, which begins with the NIC's ID but is a different ID; the third
    // case shows it does not match even when forced.
    m->writeText("C:\\drivers\\other.inf", "[Maker]\r\n%Desc% = Inst, PCI\\VEN_1F3D&DEV_10012\r\n");

    // The cases run in order on one machine, and later ones depend on earlier ones. Case 4
    // installs the 2.20 INF on both present NICs. Case 5 is refused with NoMoreItems because the
    // installed 2.20 is newer than 1.0. Case 6 forces the older INF in.
    struct Case {
        const char* hardwareId;
        std::string inf;
        bool force;
        bool ok;
        DWORD error;
    } cases[] = {
        {"PCI\\VEN_1F3D&DEV_1001", "C:\\drivers\\missing.inf", false, false, err::FileNotFound},
        {"PCI\\VEN_1F3D&DEV_9999", newInf, false, false, err::NoSuchDevinst},
        {"PCI\\VEN_1F3D&DEV_1001", "C:\\drivers\\other.inf", true, false, err::NoDriverSelected},
        {"pci\\ven_1f3d&dev_1001", newInf, false, true, 0},                  // case-insensitive, both present NICs
        {"PCI\\VEN_1F3D&DEV_1001", oldInf, false, false, err::NoMoreItems},  // installed one is newer
        {"PCI\\VEN_1F3D&DEV_1001", oldInf, true, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.hardwareId) + " " + c.inf);
        bool reboot = true;
        // reboot starts true to prove that the call writes false into it, on failure as on
        // success.
        EXPECT_EQ(m->devices->updateDriverForPlugAndPlayDevices(c.hardwareId, c.inf, c.force, &reboot), c.ok);
        if (!c.ok) {
            EXPECT_EQ(m->devices->lastError(), c.error);
        }
        EXPECT_FALSE(reboot);
    }
    // After the forced case both present NICs record the old INF's path; the absent NIC was never
    // touched.
    m->ctx.state->read([&](const json& s) {
        json devices = devicesSection(m->ctx, s);
        EXPECT_EQ(text(*findDevice(devices, kNic1), "infPath"), oldInf);
        EXPECT_EQ(text(*findDevice(devices, kNic2), "infPath"), oldInf);
        EXPECT_EQ(text(*findDevice(devices, kAbsent), "infPath"), "");  // not present: untouched
    });
}

// The installer reads the INF as a whole: a text that merely mentions the ID (a truncated
// copy, say) installs nothing, and a UTF-16 file reads like an 8-bit one.
TEST_F(SimDevicesTest, DriverUpdateChecksTheInfLikeTheInstaller) {
    const std::string head =
        "[Version]\r\nClass = Net\r\n[Manufacturer]\r\n%M% = Models, NTx86\r\n"
        "[Models.NTx86]\r\n%Desc% = Inst, PCI\\VEN_1F3D&DEV_1001 ; model line\r\n";
    // In the whole INF the install section copies the files of Inst.Files (nic.sys) and extra.dll,
    // named directly with '@'; both must lie beside the INF.
    const std::string whole = head + "[Inst]\r\nCopyFiles = Inst.Files, @extra.dll\r\n[Inst.Files]\r\nnic.sys,,,2\r\n";
    // Writes little-endian UTF-16: the FF FE byte order mark, then each 8-bit character followed
    // by a zero byte. The result is correct only for ASCII text, which is all it is given here.
    auto utf16 = [](const std::string& text) {
        std::string out = "\xFF\xFE";
        for (char c : text) out += std::string{c, '\0'};
        return out;
    };
    struct Case {
        const char* name;
        std::string inf;
        std::vector<std::string> besideInf;
        DWORD error;  // Success: installs
    } cases[] = {
        {"whole kit", whole, {"nic.sys", "extra.dll"}, err::Success},
        {"saved as UTF-16", utf16(whole), {"nic.sys", "extra.dll"}, err::Success},
        {"with a UTF-8 mark", "\xEF\xBB\xBF" + whole, {"nic.sys", "extra.dll"}, err::Success},
        {"driver file missing", whole, {"extra.dll"}, err::FileNotFound},
        {"directly named file missing", whole, {"nic.sys"}, err::FileNotFound},
        {"cut before the install section", head, {"nic.sys", "extra.dll"}, err::SectionNotFound},
        {"copy section missing", head + "[Inst]\r\nCopyFiles = Gone.Files\r\n", {}, err::SectionNotFound},
        {"ID only in a comment",
         "[Manufacturer]\r\n%M% = Models\r\n[Models]\r\n; PCI\\VEN_1F3D&DEV_1001\r\n",
         {},
         err::NoDriverSelected},
        {"models not listed by a maker",
         "[Models]\r\n%Desc% = Inst, PCI\\VEN_1F3D&DEV_1001\r\n[Inst]\r\n",
         {},
         err::NoDriverSelected},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = "C:\\case" + std::to_string(n++) + "\\";
        m->writeText(dir + "nic.inf", c.inf);
        for (const auto& f : c.besideInf) m->writeText(dir + f, "image");
        bool reboot = false;
        const bool ok =
            m->devices->updateDriverForPlugAndPlayDevices("PCI\\VEN_1F3D&DEV_1001", dir + "nic.inf", true, &reboot);
        EXPECT_EQ(ok, c.error == err::Success);
        if (!ok) {
            EXPECT_EQ(m->devices->lastError(), c.error);
        }
    }
}

TEST_F(SimDevicesTest, CopyOemInfNumbersCopiesAndReusesIdenticalOnes) {
    // The ID appears only in a comment. Copying into the store does not look at models, unlike a
    // driver update.
    m->writeText("C:\\src\\qorage.inf", "[Version]\r\nClass=Net\r\n; PCI\\VEN_1F3D&DEV_1001\r\n");
    m->writeText("C:\\src\\other.inf", "[Version]\r\nClass=Net\r\n");
    std::string first, again, second;
    // Copies land in C:\WINDOWS\inf numbered from oem0. Copying identical content again returns
    // the existing name, and different content takes the next number.
    ASSERT_TRUE(m->devices->copyOemInf("C:\\src\\qorage.inf", "C:\\src\\", &first));
    ASSERT_TRUE(m->devices->copyOemInf("C:\\src\\qorage.inf", "C:\\src\\", &again));
    ASSERT_TRUE(m->devices->copyOemInf("C:\\src\\other.inf", "", &second));
    EXPECT_EQ(first, "C:\\WINDOWS\\inf\\oem0.inf");
    EXPECT_EQ(again, first);
    EXPECT_EQ(second, "C:\\WINDOWS\\inf\\oem1.inf");
    EXPECT_TRUE(m->ctx.files->exists(first));
    EXPECT_FALSE(m->devices->copyOemInf("C:\\src\\missing.inf", "", &first));
    EXPECT_EQ(m->devices->lastError(), err::FileNotFound);
}

TEST_F(SimDevicesTest, ReenumerationFindsDeviceOnTheBusAndInstallsFromStore) {
    // The hidden NIC is not in the tree before re-enumeration, so its node cannot be located
    // either.
    EXPECT_FALSE(devicePresent(m->ctx, kHidden));
    DevInst hidden = 0;
    EXPECT_EQ(m->devices->locateDevNode(&hidden, kHidden), cm::CR_NO_SUCH_DEVNODE);

    m->writeText("C:\\src\\qorage.inf",
                 "[Version]\r\nDriverVer=03/15/2006,2.20.0.0\r\n[Maker]\r\n"
                 "%Desc% = Inst, PCI\\VEN_1F3D&DEV_1001\r\n");
    std::string copied;
    ASSERT_TRUE(m->devices->copyOemInf("C:\\src\\qorage.inf", "C:\\src\\", &copied));
    DevInst root = 0;
    ASSERT_EQ(m->devices->locateDevNode(&root, ""), cm::CR_SUCCESS);
    ASSERT_EQ(m->devices->reenumerateDevNode(root), cm::CR_SUCCESS);
    // Returns 0 once no install started by the re-enumeration is still pending.
    EXPECT_EQ(m->devices->waitNoPendingInstallEvents(0xFFFFFFFF), 0u);

    EXPECT_TRUE(deviceEnabled(m->ctx, kHidden));
    EXPECT_TRUE(contains(list(classguid::Net, "PCI", digcf::Present), kHidden));
    EXPECT_FALSE(devicePresent(m->ctx, kAbsent));  // re-enumeration does not bring back absent hardware
    m->ctx.state->read([&](const json& s) {
        json devices = devicesSection(m->ctx, s);
        EXPECT_EQ(text(*findDevice(devices, kHidden), "infPath"), copied);
        // The newly installed device gets driver key \0003, after \0001 and \0002 held by the
        // profile's two NICs.
        EXPECT_EQ(text(*findDevice(devices, kHidden), "driver"), "{4D36E972-E325-11CE-BFC1-08002BE10318}\\0003");
    });
}

TEST_F(SimDevicesTest, ReenumerationLeavesDeviceWithoutBusFunctionHidden) {
    json profile = testProfile();
    profile["pci"].erase(2);  // bus 0 device 4: the hidden NIC's slot
    // Its own subfolder, so this machine's state is kept apart from the fixture's.
    Machine bare((m_dir / "bare").string(), profile);
    ASSERT_EQ(bare.devices->reenumerateDevNode(1), cm::CR_SUCCESS);
    // Without a bus function at its location, the device is not found by re-enumeration.
    EXPECT_FALSE(devicePresent(bare.ctx, kHidden));
}

TEST_F(SimDevicesTest, PciBusBuildsHeadersFromIdsOrConfigBytes) {
    // One header per PCI entry of the profile, in profile order.
    auto bus = pciBus(m->ctx);
    ASSERT_EQ(bus.size(), 4u);
    EXPECT_EQ(bus[0].vendorId(), 0x1F3D);
    EXPECT_EQ(bus[0].deviceId(), 0x1001);
    EXPECT_EQ(bus[0].revision(), 16);
    EXPECT_EQ(bus[0].subsystemId(), 1);
    EXPECT_EQ(bus[0].classCode(), 0x020000u);
    // Without IDs the function answers like an empty slot.
    EXPECT_EQ(bus[3].bus, 1);
    EXPECT_EQ(bus[3].vendorId(), 0xFFFF);

    json profile = testProfile();
    // Config text is read as two hex digits per byte, with 16-bit fields low byte first: bytes 86
    // 3F give vendor 0x3F86 and bytes 00 11 give device 0x1100. Padding with '0' to 512 digits
    // makes 256 bytes; shorter text is refused, as the "256 bytes" case below shows.
    std::string hex = "863F0011";
    hex.resize(512, '0');
    // The bus is replaced by a single entry given only as raw configuration bytes.
    profile["pci"] = json::array({{{"bus", 2}, {"device", 1}, {"config", hex}}});
    Machine raw((m_dir / "raw").string(), profile);
    auto rawBus = pciBus(raw.ctx);
    ASSERT_EQ(rawBus.size(), 1u);
    EXPECT_EQ(rawBus[0].vendorId(), 0x3F86);
    EXPECT_EQ(rawBus[0].deviceId(), 0x1100);
}

TEST_F(SimDevicesTest, MalformedDeviceEntriesAreReportedWhenTheMachineOpens) {
    // Each patch is merged into a fresh profile. merge_patch replaces whole arrays, so a patched
    // "devices" or "pci" holds only the entries given, and the error text must name the section,
    // file or rule that failed.
    struct Case {
        const char* patch;  // merged into the test profile
        const char* key;
    } cases[] = {
        {R"({"devices": [{"instanceId": "ROOT\\X\\0", "classGuid": "net"}]})", "\"devices\""},
        {R"({"devices": [{"instanceId": "A", "classGuid": "{4D36E972-E325-11CE-BFC1-08002BE10318}"},
                         {"instanceId": "a", "classGuid": "{4D36E972-E325-11CE-BFC1-08002BE10318}"}]})",
         "listed twice"},
        {R"({"devices": [{"instanceId": "A", "classGuid": "{4D36E972-E325-11CE-BFC1-08002BE10318}",
                          "enumeratedBy": "reenumerate"}]})",
         "\"pci\" location"},
        {R"({"pci": [{"bus": 0, "device": 32}]})", "\"device\""},
        {R"({"pci": [{"bus": 0, "config": "00 11"}]})", "256 bytes"},
        {R"({"components": [{"class": "bridge", "id": "x"}]})", "\"components\""},
        {R"({"services": [{"displayName": "no name"}]})", "\"services\""},
        {R"({"infComponents": {"x.inf": [{"class": "protocol"}]}})", "x.inf"},
    };
    // The cases are a class GUID that is not a GUID, two IDs equal except for case, and a
    // re-enumerated device with no pci location. They also cover device number 32, config text not
    // 256 bytes long, an unknown component class, a service without a name, and an INF component
    // without an id.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.patch);
        json profile = testProfile();
        profile.merge_patch(json::parse(c.patch));
        try {
            // Every case reuses the same folder; construction is expected to throw.
            Machine bad((m_dir / "bad").string(), profile);
            ADD_FAILURE() << "accepted";
        } catch (const MachineError& e) {
            EXPECT_NE(std::string(e.what()).find(c.key), std::string::npos) << e.what();
        }
    }
}

// --- network configuration ---

TEST_F(SimDevicesTest, WriteLockRefusedAfterWaitWithHolderNameAcrossProcesses) {
    // ready carries 'y' or 'n' from the child once it has tried for the write lock; release tells
    // the child to drop it.
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other configuration client: takes the lock and holds it until told.
        Machine holder(m_dir.string());
        std::unique_ptr<INetCfgEngine> engine;
        // The client name given here is what a refused caller is told as the holder.
        HRESULT r = holder.netcfg->obtain(true, "Other Client", 0, engine, nullptr);
        char c = r == hr::S_OK_ ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(release[0], &c, 1);
        engine.reset();
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');

    std::unique_ptr<INetCfgEngine> engine;
    std::string holder;
    // The holder is another process: the wait is host time, whatever the machine's clock does.
    const auto start = std::chrono::steady_clock::now();
    // Waits the 300 ms and is refused with the holder's name filled in and no engine.
    EXPECT_EQ(m->netcfg->obtain(true, "PELTRO", 300, engine, &holder), hr::NETCFG_E_NO_WRITE_LOCK);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_EQ(holder, "Other Client");
    EXPECT_FALSE(engine);
    // Reading needs no lock.
    ASSERT_EQ(m->netcfg->obtain(false, "PELTRO", 0, engine, nullptr), hr::S_OK_);
    EXPECT_EQ(engine->findComponent("MS_TCPIP", nullptr), hr::S_OK_);
    // An engine obtained for reading cannot install.
    EXPECT_EQ(engine->install(classguid::NetTrans, "QORAIMTP"), hr::NETCFG_E_NO_WRITE_LOCK);
    engine.reset();

    // A writer that comes while the holder finishes waits for it instead of being refused.
    ASSERT_EQ(::write(release[1], &c, 1), 1);
    // The release was just sent, so the child may still hold the lock; the 10000 ms wait covers
    // its exit instead of being refused.
    EXPECT_EQ(m->netcfg->obtain(true, "PELTRO", 10000, engine, &holder), hr::S_OK_);
    int status = 0;
    ::waitpid(child, &status, 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

TEST_F(SimDevicesTest, ComponentsCarryAllFields) {
    std::unique_ptr<INetCfgEngine> engine;
    ASSERT_EQ(m->netcfg->obtain(false, "PELTRO", 0, engine, nullptr), hr::S_OK_);
    std::vector<NetComponentInfo> adapters;
    ASSERT_EQ(engine->enumComponents(classguid::Net, adapters), hr::S_OK_);
    // The profile has exactly one adapter component.
    ASSERT_EQ(adapters.size(), 1u);
    const auto& a = adapters[0];
    EXPECT_EQ(a.pnpDeviceId, kNic1);
    EXPECT_EQ(a.instanceGuid.toString(), "{11111111-2222-3333-4444-555555555555}");
    EXPECT_EQ(a.characteristics, 4u);
    // The parameter key is the device's driver entry under the class key: {class GUID}\0001.
    EXPECT_EQ(a.parameterKey,
              "System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\0001");

    // A component without a GUID in the profile gets the same one in every process.
    NetComponentInfo tcp1, tcp2;
    ASSERT_EQ(engine->findComponent("ms_tcpip", &tcp1), hr::S_OK_);
    // A second Machine on the same folder looks up the same component on its own.
    Machine other(m_dir.string());
    std::unique_ptr<INetCfgEngine> engine2;
    ASSERT_EQ(other.netcfg->obtain(false, "x", 0, engine2, nullptr), hr::S_OK_);
    ASSERT_EQ(engine2->findComponent("ms_tcpip", &tcp2), hr::S_OK_);
    EXPECT_EQ(tcp1.instanceGuid, tcp2.instanceGuid);
    EXPECT_NE(tcp1.instanceGuid, Guid{});
    EXPECT_EQ(tcp1.classGuid, classguid::NetTrans);

    // After uninitialize the engine refuses a lookup with NOT_INITIALIZED.
    engine->uninitialize();
    EXPECT_EQ(engine->findComponent("ms_tcpip", nullptr), hr::NETCFG_E_NOT_INITIALIZED);
}

TEST_F(SimDevicesTest, IntermediateDriverInstallNeedsCopiedInf) {
    std::unique_ptr<INetCfgEngine> engine;
    ASSERT_EQ(m->netcfg->obtain(true, "PELTRO", 10000, engine, nullptr), hr::S_OK_);
    EXPECT_LT(engine->install(classguid::NetTrans, "QORAIMTP"), 0);  // no INF copied yet

    m->writeText("C:\\QORA\\qoraimtp.inf", "[Version]\r\nClass=NetTrans\r\n");
    std::string copy;
    ASSERT_TRUE(m->devices->copyOemInf("C:\\QORA\\qoraimtp.inf", "", &copy));
    ASSERT_TRUE(m->ctx.files->deleteFile(copy));  // as the setup programs' clean-up does
    // With the copy deleted, install fails again: the INF has to be in the store when installing,
    // not only have been copied once.
    EXPECT_LT(engine->install(classguid::NetTrans, "QORAIMTP"), 0);
    ASSERT_TRUE(m->devices->copyOemInf("C:\\QORA\\qoraimtp.inf", "", &copy));
    EXPECT_EQ(engine->install(classguid::Net, "QORAIMTP"), hr::E_INVALIDARG_);  // wrong class
    ASSERT_EQ(engine->install(classguid::NetTrans, "QORAIMTP"), hr::S_OK_);
    EXPECT_EQ(engine->findComponent("QORAIMTP", nullptr), hr::S_OK_);  // this engine sees it staged

    {  // others see nothing before apply
        Machine other(m_dir.string());
        std::unique_ptr<INetCfgEngine> reader;
        ASSERT_EQ(other.netcfg->obtain(false, "x", 0, reader, nullptr), hr::S_OK_);
        EXPECT_EQ(reader->findComponent("QORAIMTP", nullptr), hr::S_FALSE_);
    }
    // apply makes the install visible to other engines and writes its registry keys and services.
    ASSERT_EQ(engine->apply(), hr::S_OK_);

    NetComponentInfo info;
    ASSERT_EQ(engine->findComponent("qoraimtp", &info), hr::S_OK_);
    EXPECT_EQ(info.classGuid, classguid::NetTrans);
    // The protocol's Parameters\Adapters key exists after apply.
    EXPECT_TRUE(m->ctx.registry->keyExists(Hive::LocalMachine,
                                           "System\\CurrentControlSet\\Services\\QORAIMTP\\Parameters\\Adapters"));
    ScHandle scm = m->services->openManager();
    // Installing the protocol also creates the QORAIMMP service alongside QORAIMTP.
    for (const char* name : {"QORAIMTP", "QORAIMMP"}) {
        ScHandle s = m->services->openService(scm, name);
        EXPECT_NE(s, 0u) << name;
        m->services->closeHandle(s);
    }

    // Deinstall is staged like install: uninitialize without apply throws it away, so a fresh
    // engine still finds the protocol.
    ASSERT_EQ(engine->deinstall("QORAIMTP"), hr::S_OK_);
    engine->uninitialize();  // not applied: dropped
    engine.reset();
    ASSERT_EQ(m->netcfg->obtain(false, "x", 0, engine, nullptr), hr::S_OK_);
    EXPECT_EQ(engine->findComponent("QORAIMTP", nullptr), hr::S_OK_);
}

// A restart is one operation for the system: a caller killed between the disable and the
// enable does not leave the device disabled for good; the next opening of the machine
// finishes it. A disable whose caller closed its list is meant, and stays.
TEST_F(SimDevicesTest, RestartCutShortIsFinishedWhenTheMachineIsNextOpened) {
    // A caller that disables the device and dies before the enable (its list never closed).
    auto disableAndDie = [&] {
        // Disables kNic1 in a forked child that exits without destroying its list; the lambda
        // returns whether that disable succeeded.
        const pid_t child = ::fork();
        if (child == 0) {
            Machine caller(m_dir.string());
            DevList l = caller.devices->getClassDevs(classguid::Net, "", digcf::Present);
            PropertyChangeParams p;
            p.stateChange = dics::Disable;
            const bool ok = caller.devices->openDevice(l, kNic1) &&
                            caller.devices->setClassInstallParams(l, kNic1, &p) &&
                            caller.devices->callClassInstaller(dif::PropertyChange, l, kNic1);
            ::_exit(ok ? 0 : 1);
        }
        int status = 0;
        return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    const auto before = deviceRestartGeneration(m->ctx, kNic1);
    ASSERT_TRUE(disableAndDie());
    EXPECT_FALSE(deviceEnabled(m->ctx, kNic1));
    // Opening the machine again finds the disable whose list was never closed, enables the device
    // and counts it as one restart.
    Machine reopened(m_dir.string());
    EXPECT_TRUE(deviceEnabled(reopened.ctx, kNic1));
    EXPECT_EQ(deviceRestartGeneration(reopened.ctx, kNic1), before + 1) << "the driver started again";

    // A program that stays open finishes it at its next device list.
    ASSERT_TRUE(disableAndDie());
    EXPECT_FALSE(deviceEnabled(m->ctx, kNic1));
    // Building and closing a device list is enough for the machine that stayed open to finish the
    // pending restart.
    m->devices->destroyList(m->devices->getClassDevs(classguid::Net, "", digcf::Present));
    EXPECT_TRUE(deviceEnabled(m->ctx, kNic1));

    // changeState closes its list, so this disable is meant and survives reopening.
    ASSERT_TRUE(changeState(kNic2, dics::Disable));
    Machine again(m_dir.string());
    EXPECT_FALSE(deviceEnabled(again.ctx, kNic2)) << "a disable that was meant stays";
}

// A device carried out outside the machine (a host interface): the opening that finishes a
// cut-short restart starts it there too; one that may not (no privilege) leaves the restart
// for a later opening. A disable refused outside leaves the record as it was.
TEST_F(SimDevicesTest, RestartCutShortIsFinishedOutsideTheMachineToo) {
    // calls records each device and change the hook receives; answer is what it returns, and a
    // nonzero answer also sets the reason text.
    std::vector<std::pair<std::string, std::uint32_t>> calls;
    DWORD answer = err::Success;
    auto hook = [&](const std::string& id, std::uint32_t change, std::string& reason) -> std::uint32_t {
        calls.emplace_back(id, change);
        if (answer) reason = "refused outside";
        return answer;
    };
    const pid_t child = ::fork();
    if (child == 0) {
        // The child's hook accepts every change. After a successful disable the child kills itself
        // with SIGKILL, so nothing runs to finish the restart.
        Machine caller(m_dir.string(), testProfile(),
                       [](const std::string&, std::uint32_t, std::string&) { return std::uint32_t{0}; });
        DevList l = caller.devices->getClassDevs(classguid::Net, "", digcf::Present);
        PropertyChangeParams p;
        p.stateChange = dics::Disable;
        if (caller.devices->openDevice(l, kNic1) && caller.devices->setClassInstallParams(l, kNic1, &p) &&
            caller.devices->callClassInstaller(dif::PropertyChange, l, kNic1))
            ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Only a successful disable reaches raise(SIGKILL); exit code 1 means the disable never
    // happened.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the caller did not get to the disable";

    answer = err::AccessDenied;
    // Opening tries to start kNic1 outside with Enable. When refused, it keeps the device recorded
    // as disabled and the restart pending.
    Machine unprivileged(m_dir.string(), testProfile(), hook);
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, std::uint32_t>>{{kNic1, dics::Enable}}));
    EXPECT_FALSE(deviceEnabled(unprivileged.ctx, kNic1)) << "recorded as started while it is still stopped";

    calls.clear();
    answer = err::Success;
    // A later opening retries, the hook accepts and the device is enabled.
    Machine privileged(m_dir.string(), testProfile(), hook);
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, std::uint32_t>>{{kNic1, dics::Enable}}));
    EXPECT_TRUE(deviceEnabled(privileged.ctx, kNic1));
    calls.clear();
    Machine later(m_dir.string(), testProfile(), hook);
    // The restart is finished, so a third opening asks the hook nothing.
    EXPECT_TRUE(calls.empty()) << "finished once";

    // Refused outside: neither disabled nor left as a restart to finish.
    answer = err::AccessDenied;
    DevList l = later.devices->getClassDevs(classguid::Net, "", digcf::Present);
    PropertyChangeParams p;
    p.stateChange = dics::Disable;
    ASSERT_TRUE(later.devices->openDevice(l, kNic1) && later.devices->setClassInstallParams(l, kNic1, &p));
    // The hook refuses the disable: the call fails, lastErrorText carries the hook's reason, and
    // the device stays enabled.
    EXPECT_FALSE(later.devices->callClassInstaller(dif::PropertyChange, l, kNic1));
    EXPECT_EQ(later.devices->lastErrorText(), "refused outside");
    EXPECT_TRUE(deviceEnabled(later.ctx, kNic1));
    later.ctx.state->read([&](const json& s) {
        // No device record may keep a restartBy entry after the refused disable.
        for (const auto& d : s["devices"])
            EXPECT_FALSE(d.contains("restartBy")) << d.dump() << ": a refused disable left a restart behind";
    });
    later.devices->destroyList(l);
}

// Virtual adapters of one component are numbered "#2", "#3"...: a number freed by a removal
// is given again, never one another instance still bears.
TEST_F(SimDevicesTest, VirtualAdaptersGetNamesOfTheirOwn) {
    // Puts the intermediate INF in the store; the installs below need it there.
    m->writeText("C:\\QORA\\qoraimtp.inf", "[Version]\r\nClass=NetTrans\r\n");
    ASSERT_TRUE(m->devices->copyOemInf("C:\\QORA\\qoraimtp.inf", "", nullptr));
    std::unique_ptr<INetCfgEngine> engine;
    ASSERT_EQ(m->netcfg->obtain(true, "PELTRO", 10000, engine, nullptr), hr::S_OK_);
    auto virtuals = [&] {
        std::vector<NetComponentInfo> all, out;
        engine->enumComponents(classguid::Net, all);
        for (const auto& c : all)
            if (c.id == "QORAIMMP") out.push_back(c);
        return out;
    };
    // Four installs take the plain name, then #2, #3 and #4, in install order.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(engine->install(classguid::Net, "QORAIMMP"), hr::S_OK_);
    ASSERT_EQ(engine->apply(), hr::S_OK_);
    // virtuals() keeps install order, so index 1 is "#2", and once it is gone index 1 is "#3".
    ASSERT_EQ(engine->deinstall(virtuals()[1].instanceGuid.toString()), hr::S_OK_);  // "#2"
    ASSERT_EQ(engine->deinstall(virtuals()[1].instanceGuid.toString()), hr::S_OK_);  // "#3"
    ASSERT_EQ(engine->apply(), hr::S_OK_);
    // Three new installs take the freed #2 and #3 and then #5, since #4 is still in use; sorted,
    // the names run from the plain one through #5.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(engine->install(classguid::Net, "QORAIMMP"), hr::S_OK_);
    ASSERT_EQ(engine->apply(), hr::S_OK_);
    std::vector<std::string> names;
    for (const auto& c : virtuals()) names.push_back(c.displayName);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"QORA Virtual Adapter", "QORA Virtual Adapter #2", "QORA Virtual Adapter #3",
                                        "QORA Virtual Adapter #4", "QORA Virtual Adapter #5"}));
}

TEST_F(SimDevicesTest, VirtualAdapterTakesAnnouncedVlan) {
    // Offers as profiles write them: services per component, the intermediate layout implied.
    json profile = testProfile();
    profile["infComponents"] = json::parse(R"JSON({ "QORAIMTP.INF": [
        { "class": "protocol", "id": "QORAIMTP", "displayName": "IM protocol",
          "services": [ { "name": "QORAIMTP", "type": 1, "imagePath": "System32\\DRIVERS\\qoraim.sys" } ] },
        { "class": "adapter", "id": "QORAIMMP", "displayName": "Virtual Adapter", "bindName": "QORAIMMP",
          "services": [ { "name": "QORAIMMP", "type": 1, "imagePath": "System32\\DRIVERS\\qoraim.sys" } ] } ] })JSON");
    // Replaces the fixture's machine with one on a subfolder built from this profile; assigning to
    // m destroys the old machine first.
    m = std::make_unique<Machine>((m_dir / "offers").string(), profile);
    m->writeText("C:\\QORA\\qoraimtp.inf", "[Version]\r\nClass=NetTrans\r\n");
    ASSERT_TRUE(m->devices->copyOemInf("C:\\QORA\\qoraimtp.inf", "", nullptr));
    std::unique_ptr<INetCfgEngine> engine;
    ASSERT_EQ(m->netcfg->obtain(true, "PELTRO", 10000, engine, nullptr), hr::S_OK_);
    ASSERT_EQ(engine->install(classguid::NetTrans, "QORAIMTP"), hr::S_OK_);
    ASSERT_EQ(engine->apply(), hr::S_OK_);

    IRegistry& reg = *m->ctx.registry;
    // The key under the protocol's Adapters is named by the physical adapter's instance GUID from
    // the profile.
    const std::string adapterKey =
        "System\\CurrentControlSet\\Services\\QORAIMTP\\Parameters\\Adapters\\{11111111-2222-3333-4444-555555555555}";
    ASSERT_EQ(reg.createKey(Hive::LocalMachine, adapterKey), err::Success);
    // AddVLANID and AddVLANName announce the VLAN that the next virtual adapter takes.
    ASSERT_EQ(reg::writeDword(reg, Hive::LocalMachine, adapterKey, "AddVLANID", 5), err::Success);
    ASSERT_EQ(reg::writeString(reg, Hive::LocalMachine, adapterKey, "AddVLANName", "Sales"), err::Success);

    ASSERT_EQ(engine->install(classguid::Net, "QORAIMMP"), hr::S_OK_);
    std::vector<NetComponentInfo> adapters;
    ASSERT_EQ(engine->enumComponents(classguid::Net, adapters), hr::S_OK_);
    // Staged only, yet the virtual adapter is already listed by this engine, after the profile's
    // adapter.
    ASSERT_EQ(adapters.size(), 2u);
    const NetComponentInfo vlan = adapters[1];
    EXPECT_EQ(vlan.id, "QORAIMMP");
    EXPECT_NE(vlan.instanceGuid, Guid{});
    EXPECT_FALSE(vlan.pnpDeviceId.empty());
    ASSERT_EQ(engine->apply(), hr::S_OK_);

    EXPECT_TRUE(deviceEnabled(m->ctx, vlan.pnpDeviceId));
    DWORD id = 0;
    std::string name;
    // On apply the announced values move to the virtual adapter's parameter key as VLANID and
    // VLANName.
    ASSERT_TRUE(reg::readDword(reg, Hive::LocalMachine, vlan.parameterKey, "VLANID", id));
    ASSERT_TRUE(reg::readString(reg, Hive::LocalMachine, vlan.parameterKey, "VLANName", name));
    EXPECT_EQ(id, 5u);
    EXPECT_EQ(name, "Sales");
    std::vector<std::string> bindings;
    ASSERT_TRUE(reg::readMultiString(reg, Hive::LocalMachine, adapterKey, "UpperBindings", bindings));
    // The physical adapter's key lists the virtual adapter as its only upper binding.
    EXPECT_EQ(bindings, std::vector<std::string>{"\\Device\\" + vlan.instanceGuid.toString()});
    EXPECT_FALSE(reg::readDword(reg, Hive::LocalMachine, adapterKey, "AddVLANID", id));  // consumed
    auto listed = virtualAdapters(m->ctx);                                               // what the packet driver sees
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].instanceGuid, vlan.instanceGuid.toString());
    // parentService is the physical adapter's GUID, the key the VLAN was announced under.
    EXPECT_EQ(listed[0].parentService, "{11111111-2222-3333-4444-555555555555}");
    EXPECT_EQ(listed[0].vlanId, 5u);
    EXPECT_EQ(listed[0].vlanName, "Sales");

    // A second instance is told apart by its GUID when removing.
    ASSERT_EQ(engine->install(classguid::Net, "QORAIMMP"), hr::S_OK_);
    ASSERT_EQ(engine->apply(), hr::S_OK_);
    // With two instances, the component ID alone is ambiguous, so removal by ID is refused.
    EXPECT_EQ(engine->deinstall("QORAIMMP"), hr::E_INVALIDARG_);
    ASSERT_EQ(engine->deinstall(vlan.instanceGuid.toString()), hr::S_OK_);
    ASSERT_EQ(engine->apply(), hr::S_OK_);
    EXPECT_FALSE(devicePresent(m->ctx, vlan.pnpDeviceId));
    EXPECT_EQ(virtualAdapters(m->ctx).size(), 1u);  // the second one stays
    // Removing the same GUID again reports kNotFound.
    EXPECT_EQ(engine->deinstall(vlan.instanceGuid.toString()), SimNetConfig::kNotFound);
}

TEST_F(SimDevicesTest, EngineAbsentWhereProfileSaysSo) {
    json profile = testProfile();
    profile["netcfg"] = false;
    Machine old((m_dir / "old").string(), profile);
    std::unique_ptr<INetCfgEngine> engine;
    EXPECT_FALSE(old.netcfg->available());
    // With the engine absent, obtain fails with a negative result and hands out no engine.
    EXPECT_LT(old.netcfg->obtain(false, "PELTRO", 0, engine, nullptr), 0);
    EXPECT_FALSE(engine);
}

// --- services ---

class EchoDevice : public IDeviceFile {
public:
    // Keeps a copy of the last data written and reports all of it as written.
    bool write(const void* data, DWORD size, DWORD* written) override {
        m_last.assign(static_cast<const char*>(data), size);
        *written = size;
        return true;
    }
    // Hands back up to size bytes of the last write without consuming them, so each read repeats
    // it.
    bool read(void* data, DWORD size, DWORD* read) override {
        *read = std::min<DWORD>(size, static_cast<DWORD>(m_last.size()));
        std::memcpy(data, m_last.data(), *read);
        return true;
    }

private:
    std::string m_last;
};

TEST_F(SimDevicesTest, ServiceLifecycleLoadsDriverWhileRunning) {
    // Ties the driver image SimDevTestEcho.sys to a device path and to a factory that makes the
    // EchoDevice answering it.
    registerDeviceDriver("SimDevTestEcho.sys", "\\\\.\\SIMDEVTESTECHO",
                         [](MachineContext&) { return std::make_unique<EchoDevice>(); });
    IServiceManager& scm = *m->services;
    ScHandle manager = scm.openManager();
    ASSERT_NE(manager, 0u);
    EXPECT_EQ(scm.openService(manager, "ECHO"), 0u);
    EXPECT_EQ(scm.lastError(), err::ServiceDoesNotExist);

    // A lower-case image path: the image is matched to the registered driver without regard to
    // case.
    const std::string image = "C:\\WINDOWS\\system32\\simdevtestecho.sys";
    ScHandle s =
        scm.createService(manager, "ECHO", "ECHO", svc::KernelDriver, svc::DemandStart, svc::ErrorNormal, image);
    ASSERT_NE(s, 0u);
    // Service names compare without case, so "echo" collides with "ECHO".
    EXPECT_EQ(scm.createService(manager, "echo", "ECHO", svc::KernelDriver, svc::DemandStart, svc::ErrorNormal, image),
              0u);
    EXPECT_EQ(scm.lastError(), err::ServiceExists);

    EXPECT_FALSE(scm.startService(s));  // image file not on the machine yet
    EXPECT_EQ(scm.lastError(), err::FileNotFound);
    EXPECT_EQ(openDeviceFile(m->ctx, "\\\\.\\SIMDEVTESTECHO"), nullptr);

    m->writeText(image, "driver");
    ASSERT_TRUE(scm.startService(s));
    EXPECT_FALSE(scm.startService(s));
    EXPECT_EQ(scm.lastError(), err::ServiceAlreadyRunning);
    // Device paths compare without case too, and the device opens only while its service runs.
    auto dev = openDeviceFile(m->ctx, "\\\\.\\simdevtestecho");
    ASSERT_NE(dev, nullptr);
    DWORD n = 0;
    char buf[8] = {};
    ASSERT_TRUE(dev->write("ping", 4, &n));
    ASSERT_TRUE(dev->read(buf, sizeof buf, &n));
    EXPECT_EQ(std::string(buf, n), "ping");

    DWORD state = 0;
    ASSERT_TRUE(scm.controlService(s, svc::ControlStop, &state));
    EXPECT_EQ(state, svc::StateStopped);
    // Stopping a service that is already stopped fails with ServiceNotActive.
    EXPECT_FALSE(scm.controlService(s, svc::ControlStop, &state));
    EXPECT_EQ(scm.lastError(), err::ServiceNotActive);
    // After the stop the device file no longer opens.
    EXPECT_EQ(openDeviceFile(m->ctx, "SIMDEVTESTECHO"), nullptr);

    ASSERT_TRUE(scm.deleteService(s));
    EXPECT_TRUE(scm.closeHandle(s));
    // A handle closes once; closing it again fails with InvalidHandle.
    EXPECT_FALSE(scm.closeHandle(s));
    EXPECT_EQ(scm.lastError(), err::InvalidHandle);
    // With the service deleted and its handle closed, it no longer exists.
    EXPECT_EQ(scm.openService(manager, "ECHO"), 0u);
    EXPECT_EQ(scm.lastError(), err::ServiceDoesNotExist);
    scm.closeHandle(manager);
}

TEST_F(SimDevicesTest, RunningServiceDeletedOnlyWhenStopped) {
    IServiceManager& scm = *m->services;
    ScHandle manager = scm.openManager();
    ScHandle s = scm.createService(manager, "SVC", "SVC", svc::Win32OwnProcess, svc::DemandStart, svc::ErrorNormal,
                                   "C:\\svc.exe");
    ASSERT_TRUE(scm.startService(s));
    // Deleting a running service only marks it; its name stays taken until it stops.
    ASSERT_TRUE(scm.deleteService(s));
    EXPECT_EQ(scm.createService(manager, "SVC", "SVC", svc::Win32OwnProcess, svc::DemandStart, svc::ErrorNormal, ""),
              0u);
    EXPECT_EQ(scm.lastError(), err::ServiceMarkedForDelete);
    DWORD state = 0;
    ASSERT_TRUE(scm.controlService(s, svc::ControlStop, &state));
    // Stopping the marked service completes the delete, though its handle is still open.
    EXPECT_EQ(scm.openService(manager, "SVC"), 0u);
}

// Instance GUIDs are written and read digit by digit: the text form keeps its byte order and
// case, and a malformed text is refused rather than read at the wrong places.
TEST(GuidText, ReadsTheUsualFormsAndRefusesTheRest) {
    struct Case {
        const char* text;
        const char* expect;  // nullptr: refused
    } cases[] = {
        {"{6A3B0F21-7C41-4E55-9B1D-2F8C0A1E1002}", "{6A3B0F21-7C41-4E55-9B1D-2F8C0A1E1002}"},
        {"6a3b0f21-7c41-4e55-9b1d-2f8c0a1e1002", "{6A3B0F21-7C41-4E55-9B1D-2F8C0A1E1002}"},
        {"{00000000-0000-0000-0000-000000000001}", "{00000000-0000-0000-0000-000000000001}"},
        {"{6A3B0F21-7C41-4E55-9B1D-2F8C0A1E100}", nullptr},    // a digit short
        {"{6A3B0F21-7C41-4E55-9B1D-2F8C0A1E10022}", nullptr},  // a digit over
        {"{6A3B0F21-7C41-4E55-9B1D-2F8C0A1E10G2}", nullptr},   // not hex
        {"{6A3B0F2-17C41-4E55-9B1D-2F8C0A1E1002}", nullptr},   // a dash out of place
        {"{-A3B0F21-7C41-4E55-9B1D-2F8C0A1E1002}", nullptr},   // a dash for a digit
        {"6A3B0F21-7C41-4E55-9B1D-2F8C0A1E1002}", nullptr},    // one brace
        {"", nullptr},
    };
    for (const auto& c : cases) {
        // Braced and bare forms are accepted in either case, and the output is braced upper case.
        // Wrong lengths, non-hex digits, misplaced dashes and a single brace are refused.
        auto g = Guid::parse(c.text);
        ASSERT_EQ(g.has_value(), c.expect != nullptr) << c.text;
        if (g) EXPECT_EQ(g->toString(), c.expect) << c.text;
    }
    // Data1..Data3 are little-endian in memory.
    auto g = Guid::parse("{01020304-0506-0708-090A-0B0C0D0E0F10}");
    ASSERT_TRUE(g);
    // Data1 (01020304) is stored reversed as 4,3,2,1, and Data2 and Data3 are swapped as 6,5 and
    // 8,7. The last eight bytes keep their text order, 9 to 16.
    EXPECT_EQ(g->bytes, (std::array<std::uint8_t, 16>{4, 3, 2, 1, 6, 5, 8, 7, 9, 10, 11, 12, 13, 14, 15, 16}));
}

}  // namespace
}  // namespace qora::sim
