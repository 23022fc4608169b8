// The installer when the device installer fails it: the device list cannot be had, a
// device's hardware IDs cannot be read, or a removal is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "SetupTestSupport.h"
#include "resources/StringTable.h"
#include "setup/PnpSetup.h"
#include "setup/SetupStrings.h"
#include "setup/SystemErrorText.h"
#include "sim/DeviceState.h"

using namespace qora;
using namespace qora::setuptest;
using qora::setup::PnpSetup;

namespace {

// Hardware-ID prefixes of the maker's adapters; SetUp collects every present PCI network instance
// that starts with any of them and requires the total to equal the number of prefixes.
const char* const MakerDevices[] = {"PCI\\VEN_1F3D&DEV_1001", "PCI\\VEN_1F3D&DEV_1002", "PCI\\VEN_1F3D&DEV_1005"};

// The machine's device installer with switchable failures; everything else passes through.
class FaultyDevices : public IDeviceSetup {
public:
    // Holds the real installer by reference, so that installer must outlive this wrapper.
    explicit FaultyDevices(IDeviceSetup& real) : m_real(real) {}

    // Zero means no failure; a nonzero value is both the trigger and the code that lastError then
    // reports.
    DWORD listError = 0;      // every device list fails with this
    DWORD propertyError = 0;  // every property read fails with this
    // Refuses only class-installer calls for the Remove function, with access denied; every other
    // install function passes through.
    bool removeRefused = false;

    DevList getClassDevs(const std::string& classGuid, const std::string& enumerator, DWORD flags) override {
        // The comma operator records the error through fail and then returns the invalid list
        // handle.
        if (listError) return fail(listError), InvalidDevList;
        return pass(m_real.getClassDevs(classGuid, enumerator, flags));
    }
    bool destroyList(DevList list) override { return pass(m_real.destroyList(list)); }
    bool enumDevice(DevList list, DWORD index, std::string& instanceId) override {
        return pass(m_real.enumDevice(list, index, instanceId));
    }
    bool openDevice(DevList list, const std::string& instanceId) override {
        return pass(m_real.openDevice(list, instanceId));
    }
    bool getDeviceRegistryProperty(DevList list, const std::string& instanceId, DWORD property, DWORD* regType,
                                   std::uint8_t* buffer, DWORD size, DWORD* required) override {
        // Fails before the real installer is reached, so the caller's buffer and required size are
        // left untouched.
        if (propertyError) return fail(propertyError);
        return pass(m_real.getDeviceRegistryProperty(list, instanceId, property, regType, buffer, size, required));
    }
    bool setClassInstallParams(DevList list, const std::string& instanceId,
                               const PropertyChangeParams* params) override {
        return pass(m_real.setClassInstallParams(list, instanceId, params));
    }
    bool callClassInstaller(DWORD installFunction, DevList list, const std::string& instanceId) override {
        // A refused removal reports access denied through lastError; the real installer is not
        // called, so the device stays.
        if (removeRefused && installFunction == dif::Remove) return fail(err::AccessDenied);
        return pass(m_real.callClassInstaller(installFunction, list, instanceId));
    }
    bool updateDriverForPlugAndPlayDevices(const std::string& hardwareId, const std::string& infPath, bool force,
                                           bool* rebootRequired) override {
        return pass(m_real.updateDriverForPlugAndPlayDevices(hardwareId, infPath, force, rebootRequired));
    }
    bool copyOemInf(const std::string& infPath, const std::string& source, std::string* destination) override {
        return pass(m_real.copyOemInf(infPath, source, destination));
    }
    DWORD locateDevNode(DevInst* out, const std::string& instanceId) override {
        return pass(m_real.locateDevNode(out, instanceId));
    }
    DWORD getDevNodeStatus(DevInst node, DWORD* status, DWORD* problem) override {
        return pass(m_real.getDevNodeStatus(node, status, problem));
    }
    DWORD reenumerateDevNode(DevInst node) override { return pass(m_real.reenumerateDevNode(node)); }
    DWORD waitNoPendingInstallEvents(DWORD timeoutMs) override {
        return pass(m_real.waitNoPendingInstallEvents(timeoutMs));
    }
    // The injected error shows only while the most recent call on this wrapper failed; any passed
    // call clears the flag, so the real installer's own last error is reported again.
    DWORD lastError() const override { return m_failed ? m_error : m_real.lastError(); }

private:
    // Marks the failure and returns false, which is what every bool-returning override needs.
    bool fail(DWORD error) {
        m_failed = true;
        m_error = error;
        return false;
    }
    template <typename T>
    T pass(T result) {
        m_failed = false;
        return result;
    }
    IDeviceSetup& m_real;
    bool m_failed = false;
    DWORD m_error = 0;
};

// The current machine with the faulty installer in place of its own.
class PlatformWithDevices : public Platform {
public:
    // Forwards everything to the real platform except devices(), which returns the wrapper.
    PlatformWithDevices(Platform& real, IDeviceSetup& devices) : m_real(real), m_devices(devices) {}
    IRegistry& registry() override { return m_real.registry(); }
    IDeviceSetup& devices() override { return m_devices; }
    INetConfig& netConfig() override { return m_real.netConfig(); }
    IServiceManager& services() override { return m_real.services(); }
    ISystemInfo& system() override { return m_real.system(); }
    IModules& modules() override { return m_real.modules(); }
    IFiles& files() override { return m_real.files(); }
    IClock& clock() override { return m_real.clock(); }
    std::string machineName() const override { return m_real.machineName(); }
    std::string stateDir() const override { return m_real.stateDir(); }
    std::string runtimeDir() const override { return m_real.runtimeDir(); }

private:
    Platform& m_real;
    IDeviceSetup& m_devices;
};

class PnpSetupErrors : public ::testing::Test {
protected:
    // The scripted UI goes onto the wrapper platform that PnpSetup is given, while the device list
    // is read from the real installer so injected failures cannot affect the count.
    void SetUp() override {
        auto scripted = std::make_unique<ScriptedUserInteraction>();
        ui = scripted.get();
        faulty.setUi(std::move(scripted));
        IDeviceSetup& real = platform().devices();
        const DevList list = real.getClassDevs(classguid::Net, "PCI", digcf::Present);
        std::string instance;
        for (DWORD i = 0; real.enumDevice(list, i, instance); ++i)
            for (const char* id : MakerDevices)
                if (istartsWith(instance, id)) makerInstances.push_back(instance);
        real.destroyList(list);
        // A failed assertion here stops the test before any case runs.
        ASSERT_EQ(makerInstances.size(), std::size(MakerDevices));
    }
    bool present(const std::string& instance) { return sim::devicePresent(m.context(), instance); }
    bool makerDevicesPresent() {
        return std::all_of(makerInstances.begin(), makerInstances.end(), [&](auto& i) { return present(i); });
    }

    // Members are initialised in declaration order, so the wrapper and its platform are built
    // after the temporary machine and take platform().devices() from it.
    test::TempMachine m{"default"};
    OSInfo os = detectOs();
    FaultyDevices devices{platform().devices()};
    PlatformWithDevices faulty{platform(), devices};
    ScriptedUserInteraction* ui = nullptr;
    std::vector<std::string> makerInstances;
};

// The expected system-error box text for a failed step: the step's string together with the error
// code.
std::string report(unsigned step, DWORD error) {
    return setup::systemErrorReport(str(step), error);
}

}  // namespace

TEST_F(PnpSetupErrors, RemovalReportsAndStopsAtTheFirstFailure) {
    using namespace setup::ids;
    struct Case {
        const char* name;
        DWORD listError, propertyError;
        bool removeRefused;
        // Box texts in the order they must appear; the memory and buffer cases expect a second box
        // after the error report.
        std::vector<std::string> boxes;
    } cases[] = {
        {"no device list", err::AccessDenied, 0, false, {report(StepGetClassDevs, err::AccessDenied)}},
        {"unreadable IDs", 0, err::InvalidData, false, {report(StepGetRegistryProperty, err::InvalidData)}},
        {"no memory for the IDs",
         0,
         err::NotEnoughMemory,
         false,
         {report(StepGetRegistryProperty, err::NotEnoughMemory), str(MemoryAllocationFailed)}},
        {"IDs beyond any buffer",
         0,
         err::InsufficientBuffer,
         false,
         {report(StepGetRegistryProperty, err::InsufficientBuffer), str(MemoryAllocationFailed)}},
        {"removal refused", 0, 0, true, {str(RemoveDeviceFailed)}},
    };
    // Each case shares the wrapper but builds a fresh PnpSetup and clears earlier boxes, so only
    // this case's boxes are compared.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui->boxes.clear();
        devices.listError = c.listError;
        devices.propertyError = c.propertyError;
        devices.removeRefused = c.removeRefused;
        PnpSetup s(faulty, os, binDir());
        s.remove();
        EXPECT_EQ(boxTexts(*ui), c.boxes);
        for (const auto& box : ui->boxes) EXPECT_EQ(box.icon, MbIcon::Error);
        // After every failing case all maker devices must still be present, so removal stops
        // before it takes away any device.
        EXPECT_TRUE(makerDevicesPresent());
    }
    // The same machine without failures: the maker's devices go.
    devices.listError = devices.propertyError = 0;
    devices.removeRefused = false;
    ui->boxes.clear();
    // With every failure switched off, the same removal shows no box and takes away every
    // collected instance.
    PnpSetup(faulty, os, binDir()).remove();
    EXPECT_TRUE(ui->boxes.empty());
    for (const auto& instance : makerInstances) EXPECT_FALSE(present(instance)) << instance;
}

// Locating and reading the INF never touch the device list, so both succeed; matching fails on the
// list and yields no result, and install still reports and closes its progress window.
TEST_F(PnpSetupErrors, InstallWithoutDeviceListReportsAndUpdatesNothing) {
    writeDriverKit("C:\\kit\\");
    devices.listError = err::AccessDenied;
    PnpSetup s(faulty, os, binDir());
    s.options() = setup::PnpSetupOptions::parse("-d C:\\kit", "C:\\");
    ASSERT_EQ(s.findInf(), 0);
    ASSERT_EQ(s.readInf(), 0);
    EXPECT_EQ(s.matchDevices(), std::nullopt);
    // Clears any boxes left by matchDevices so that only install's boxes are checked.
    ui->boxes.clear();
    s.install();
    ASSERT_FALSE(ui->boxes.empty());
    EXPECT_EQ(ui->boxes.front().text, report(setup::ids::StepGetClassDevs, err::AccessDenied));
    // No maker device may gain an installed INF name when the list could not be had.
    for (const char* id : MakerDevices) EXPECT_FALSE(device(m, id).contains("infName")) << id;
    ASSERT_FALSE(ui->progressLog.empty());
    EXPECT_EQ(ui->progressLog.back(), "close");
}
