/*
 * Tests the adapter parameter editor: reading descriptors from an instance's class key, checking
 * and converting values, and driving SettingPageCore through selection, editing, Apply, Cancel and
 * Default. Each test opens a TempMachine profile and calls resetOsInfo before reading, so
 * descriptors and registry reads come from that machine. The local Host stands in for the user
 * interface: it counts restarts, records every message and declines every question.
 * PlatformSettingHost performs the real device restart, so the adapter can be queried afterwards.
 * A page is used in a fixed order: refresh with a record, select a parameter, change it through
 * the matching editor call, then apply or cancel.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "adapter/NicRecord.h"
#include "adapter/QueryAdapterOnce.h"
#include "config/ConfigIds.h"
#include "config/PlatformSettingHost.h"
#include "platform/Platform.h"
#include "platform/Registry.h"
#include "resources/StringTable.h"
#include "shell/osinfo/OSInfo.h"
#include "tests/support/TempMachine.h"

using namespace qora;
using qora::test::TempMachine;

namespace {

// Instance 0001 of the network class key, the same instance number as gigabit(); stored() reads
// values back from here.
constexpr const char* kKey = "System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\0001";

// restartDevice succeeds only while refusal is empty, and message always answers No, so any offer
// the page makes is declined.
struct Host : ISettingPageHost {
    // The comma operator counts the call before the result is taken, so restarts also grows when a
    // restart is refused.
    bool restartDevice(NicRecord&) override { return ++restarts, refusal.empty(); }
    std::string restartFailure() const override { return refusal; }
    MbAnswer message(const std::string& text, MbIcon, MbButtons) override {
        messages.push_back(text);
        return MbAnswer::No;
    }
    void reboot() override {}
    int restarts = 0;
    std::string refusal;  // non-empty: the restart fails with it
    std::vector<std::string> messages;
};

// serviceName is the name QueryAdapterOnce opens in the Apply tests, and instanceNumber 1 is the
// instance whose descriptors the first test reads directly.
NicRecord gigabit() {
    NicRecord r;
    r.kind = NicRecord::KindAdapter;
    r.instanceNumber = 1;
    NicRecord::setText(r.displayName, "QORA GE1001 Gigabit Ethernet Adapter");
    NicRecord::setText(r.serviceName, "{6A3B0F21-7C41-4E55-9B1D-2F8C0A1E1001}");
    NicRecord::setText(r.deviceInstanceId, "PCI\\VEN_1F3D&DEV_1001&SUBSYS_00011F3D&REV_01\\4&2A8C1B5&0&18F0");
    return r;
}

// Linear search comparing names exactly; it gives -1 when no parameter has that name.
int indexOf(const SettingPageCore& page, const std::string& name) {
    for (std::size_t i = 0; i < page.params().size(); ++i)
        if (page.params()[i].name == name) return static_cast<int>(i);
    return -1;
}

// "<absent>" lets a test tell a deleted value from one stored as an empty string.
std::string stored(const std::string& name) {
    std::string v;
    return reg::readString(platform().registry(), Hive::LocalMachine, kKey, name, v) ? v : "<absent>";
}

}  // namespace

TEST(ParamDescriptors, ReadWithTheirKindsBasesAndLimits) {
    TempMachine m("default");
    resetOsInfo();
    std::vector<ParamDescriptor> params;
    // The argument 1 is the instance number; the unknown instance 42 at the end of the test makes
    // the read fail.
    ASSERT_TRUE(ReadParamDescriptors(osInfo(), 1, params));
    std::vector<std::string> names;
    for (const auto& d : params) names.push_back(d.name);
    // "RxDescriptors" ("long") is not offered.
    EXPECT_EQ(names, (std::vector<std::string>{"SpeedDuplex", "FlowControl", "MaxFrameSize", "InterruptMask",
                                               "NetworkAddress", "DriverTag"}));
    // InterruptMask is read in base 16 with a maximum of 255, while MaxFrameSize is decimal with a
    // maximum of 9014.
    EXPECT_EQ(params[3].base, 16);
    EXPECT_EQ(params[3].maximum, 255);
    EXPECT_EQ(params[2].base, 10);
    EXPECT_EQ(params[2].maximum, 9014);
    EXPECT_EQ(params[4].optional, 1);
    EXPECT_EQ(params[5].optional, 0);
    // Enum values convert both ways: the stored "4" displays as its option text, and that text
    // maps back to "4" even in a different case.
    EXPECT_EQ(ParamDisplayOf(params[0], "4"), "100Mbps/Full Duplex");
    EXPECT_EQ(ParamValueOf(params[0], "100MBPS/full duplex"), "4");

    // Worked cases: "FF" on the base-16 parameter comes back as "ff", while hex "100" is 256,
    // above 255, and is refused. "9" is no enum value, and "20000" exceeds 9014. Empty text is
    // taken for the optional NetworkAddress but refused for DriverTag, whose optional is 0.
    struct Case {
        int index;
        const char* text;
        const char* value;  // nullptr: refused
    } cases[] = {
        {0, "4", "4"},
        {0, "100Mbps/Full Duplex", "4"},
        {0, "9", nullptr},
        {2, "9014", "9014"},
        {2, "20000", nullptr},
        {2, "12x", nullptr},
        {3, "FF", "ff"},
        {3, "100", nullptr},
        {4, "", ""},
        {5, "", nullptr},
        {5, "TOOLONGTAG", nullptr},
        {5, "NEW", "NEW"},
    };
    for (const auto& c : cases) {
        auto check = CheckParamValue(params[static_cast<std::size_t>(c.index)], c.text);
        if (c.value)
            EXPECT_EQ(check.value, std::optional<std::string>(c.value)) << c.text;
        else
            EXPECT_TRUE(!check.value && !check.error.empty()) << c.text;
    }
    EXPECT_FALSE(ReadParamDescriptors(osInfo(), 42, params));
}

TEST(SettingPage, EditorsLabelsAndButtons) {
    TempMachine m("default");
    resetOsInfo();
    Host host;
    SettingPageCore page(host);
    // Right after refresh no value is pending, so Apply starts disabled.
    ASSERT_TRUE(page.refresh(gigabit(), osInfo()));
    EXPECT_FALSE(page.applyEnabled());

    // Enum: help text two options a line, label follows the pending choice.
    const int speed = indexOf(page, "SpeedDuplex");
    page.select(speed);
    EXPECT_EQ(page.editor().editor, SettingPageCore::Editor::Combo);
    EXPECT_EQ(page.editor().comboSelection, 0);
    // Options are listed two per line, each line after the first starting with \r\n\t\t, followed
    // by the factory default and the last selection.
    EXPECT_EQ(page.editor().help,
              "Option :\t\t[ Auto Negotiation ] [ 10Mbps/Half Duplex ] \r\n\t\t[ 10Mbps/Full Duplex ] "
              "[ 100Mbps/Half Duplex ] \r\n\t\t[ 100Mbps/Full Duplex ] [ 1000Mbps/Full Duplex ] "
              "\r\nFactory default :\tAuto Negotiation\r\nLast selection :\tAuto Negotiation");
    page.comboChanged("100Mbps/Full Duplex");
    EXPECT_EQ(page.label(static_cast<std::size_t>(speed)), "Link Speed & Duplex : 100Mbps/Full Duplex");
    EXPECT_TRUE(page.changedIcon(static_cast<std::size_t>(speed)));
    EXPECT_TRUE(page.applyEnabled());
    // Choosing the current option again, in any case, clears the pending change and turns Apply
    // off again.
    page.comboChanged("AUTO NEGOTIATION");  // same as current, ignoring case: no change
    EXPECT_FALSE(page.applyEnabled());

    // Int: a value above the maximum becomes the maximum when the selection moves on.
    const int frame = indexOf(page, "MaxFrameSize");
    page.select(frame);
    // Non-numeric text is refused outright, while 50000 is accepted as text and only clamped to
    // 9014 once the selection leaves the row.
    EXPECT_FALSE(page.spinChanged("lots"));
    EXPECT_TRUE(page.spinChanged("50000"));
    // Selecting -1 leaves every row and returns to the Root editor.
    page.select(-1);
    EXPECT_EQ(page.editor().editor, SettingPageCore::Editor::Root);
    EXPECT_EQ(page.params()[static_cast<std::size_t>(frame)].pendingValue, "9014");

    // Edit: "Not Exist" on an empty optional value changes nothing; Cancel drops the rest.
    const int address = indexOf(page, "NetworkAddress");
    page.select(address);
    // An optional value that is empty opens with radios and Not Exist already selected, so
    // clicking it marks nothing as changed.
    EXPECT_TRUE(page.editor().radios && page.editor().notExistSelected);
    page.notExistClicked();
    EXPECT_FALSE(page.changedIcon(static_cast<std::size_t>(address)));
    // Cancel drops the clamped frame size too; afterwards neither Apply nor Default has anything
    // to act on.
    page.cancel();
    EXPECT_FALSE(page.applyEnabled());
    EXPECT_FALSE(page.defaultEnabled());
}

// Apply writes the changed values, deletes an emptied edit value and restarts the device,
// whose driver then runs with them.
TEST(SettingPage, ApplyWritesRestartsAndTheAdapterFollows) {
    TempMachine m("default");
    resetOsInfo();
    // The platform host really restarts the device, so the adapter's reports below reflect the
    // written registry.
    PlatformSettingHost host;
    SettingPageCore page(host);
    ASSERT_TRUE(page.refresh(gigabit(), osInfo()));
    page.select(indexOf(page, "SpeedDuplex"));
    page.comboChanged("100Mbps/Full Duplex");
    page.select(indexOf(page, "DriverTag"));
    page.textChanged("");
    page.select(indexOf(page, "MaxFrameSize"));
    page.spinChanged("9014");
    // Default becomes enabled because pending values now differ from the factory defaults.
    EXPECT_TRUE(page.defaultEnabled());
    page.apply();
    EXPECT_FALSE(page.applyEnabled());
    EXPECT_EQ(stored("SpeedDuplex"), "4");
    EXPECT_EQ(stored("DriverTag"), "<absent>");
    EXPECT_EQ(stored("MaxFrameSize"), "9014");
    EXPECT_EQ(page.params()[static_cast<std::size_t>(indexOf(page, "SpeedDuplex"))].currentValue, "4");

    // Each OID is queried with a 4-byte buffer after the restart and must report the listed value.
    struct Oid {
        std::uint32_t oid, value;
    } oids[] = {{0x00010107, 1000000}, {0xFF1F3D01, 1}, {0x00010106, 9000}};
    for (const auto& o : oids) {
        std::uint32_t v = 0, needed = 0;
        ASSERT_TRUE(QueryAdapterOnce(gigabit().serviceName, o.oid, &v, 4, needed));
        EXPECT_EQ(v, o.value) << std::hex << o.oid;
    }
    // Back to the defaults: Default enables nothing more to reset afterwards.
    page.resetToDefaults();
    EXPECT_FALSE(page.defaultEnabled());
    page.apply();
    EXPECT_EQ(stored("DriverTag"), "QORA");
    std::uint32_t speed = 0, needed = 0;
    ASSERT_TRUE(QueryAdapterOnce(gigabit().serviceName, 0x00010107, &speed, 4, needed));
    EXPECT_EQ(speed, 10000000u);
}

// The page's edit box and "qoractl params set" take the same text: what one refuses the other
// refuses with the same words, and the page keeps the value it had.
TEST(SettingPage, TextTheCommandLineRefusesIsRefusedWithTheSameMessage) {
    TempMachine m("default");
    resetOsInfo();
    Host host;
    SettingPageCore page(host);
    ASSERT_TRUE(page.refresh(gigabit(), osInfo()));
    const int tag = indexOf(page, "DriverTag");
    page.select(tag);
    // Copied before the loop so each refused text is checked against the same descriptor the page
    // holds.
    const ParamDescriptor d = page.params()[static_cast<std::size_t>(tag)];
    // Newline, tab, DEL and the UTF-8 encoding of the C1 NEL character are all control characters.
    for (const char* text : {"A\nB", "TAB\tX", "DEL\x7f", "NEL\xc2\x85"}) {
        host.messages.clear();
        EXPECT_FALSE(page.textChanged(text)) << text;
        ASSERT_EQ(host.messages.size(), 1u) << text;
        EXPECT_EQ(host.messages[0], CheckParamValue(d, text).error) << text;
        EXPECT_EQ(host.messages[0], str(config::sid::ValueControl)) << text;
        // A refused text leaves the editor showing the value it had before.
        EXPECT_EQ(page.editor().text, d.currentValue) << text;
        EXPECT_FALSE(page.applyEnabled()) << text;
    }
    host.messages.clear();
    EXPECT_TRUE(page.textChanged("NEW"));
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(page.applyEnabled());
    // The radio path refuses a carriage return the same way and keeps the last accepted "NEW".
    EXPECT_FALSE(page.valueRadioClicked("X\rY"));
    EXPECT_EQ(page.editor().text, "NEW") << "the last value taken stays";
}

// A program killed at any moment of Apply: after the next opening of the machine the value the
// page shows is the value the adapter runs with (the old one or the new one).
TEST(SettingPage, AKillAtAnyMomentOfApplyLeavesTheShownValueApplied) {
    // beforeWrite picks whether the child dies before or after change() runs inside the restart. A
    // frame is the stored value minus the 14-byte header: 1514 gives 1500 and 9014 gives 9000.
    struct Case {
        const char* when;
        bool beforeWrite;
        const char* shown;
        std::uint32_t frame;  // what the adapter reports: the largest frame without its header
    } cases[] = {
        {"device stopped, value not yet written", true, "1514", 1500},
        {"value written, device not yet started", false, "9014", 9000},
    };
    for (const auto& c : cases) {
        TempMachine m("default");
        resetOsInfo();
        // Apply runs in a forked child so that it can die mid-restart while the parent keeps the
        // machine to inspect.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            struct Dying : PlatformSettingHost {
                bool beforeWrite = false;
                // The wrapped change callback always ends the process with status 9, so the
                // restart never returns to the page.
                bool restartDeviceWith(NicRecord& r, const std::function<void()>& change) override {
                    return PlatformSettingHost::restartDeviceWith(r, [&] {
                        if (beforeWrite) ::_exit(9);
                        change();
                        ::_exit(9);
                    });
                }
            } host;
            host.beforeWrite = c.beforeWrite;
            SettingPageCore page(host);
            if (!page.refresh(gigabit(), osInfo())) ::_exit(1);
            page.select(indexOf(page, "MaxFrameSize"));
            page.spinChanged("9014");
            page.apply();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // Status 9 proves the kill point was reached; 0 would mean Apply finished and 1 that
        // refresh failed.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << c.when;
        // Reopening reloads the machine as after a crash; the adapter must then report the frame
        // that matches the stored value.
        m.reopen();
        EXPECT_EQ(stored("MaxFrameSize"), c.shown) << c.when;
        std::uint32_t frame = 0, needed = 0;
        ASSERT_TRUE(QueryAdapterOnce(gigabit().serviceName, 0x00010106, &frame, 4, needed)) << c.when;
        EXPECT_EQ(frame, c.frame) << c.when;
    }
}

// A device that refuses its restart: the page says why (one message), and no success is shown.
TEST(SettingPage, ARefusedRestartIsShownWithItsReason) {
    TempMachine m("default");
    resetOsInfo();
    // An empty refusal means the restart succeeds and no message appears; otherwise exactly one
    // message carries the reason.
    for (const std::string refusal : {"", "The kernel refused the largest frame: Invalid argument."}) {
        Host host;
        host.refusal = refusal;
        SettingPageCore page(host);
        ASSERT_TRUE(page.refresh(gigabit(), osInfo()));
        page.select(indexOf(page, "MaxFrameSize"));
        // The machine is shared by both rounds, so the second round uses 5000 to differ from the
        // 4000 the first may have stored.
        page.spinChanged(refusal.empty() ? "4000" : "5000");
        page.apply();
        EXPECT_EQ(host.restarts, 1);
        if (refusal.empty()) {
            EXPECT_TRUE(host.messages.empty());
        } else {
            ASSERT_EQ(host.messages.size(), 1u);
            EXPECT_EQ(host.messages[0], "The device did not take the new parameters: " + refusal);
        }
    }
}

// Under win98se Apply asks one question, which Host answers No; under nt4 it asks nothing, and
// neither profile restarts the device.
TEST(SettingPage, NineXOffersARebootAndNt4Neither) {
    struct Case {
        const char* profile;
        std::size_t messages;
    } cases[] = {{"win98se", 1}, {"nt4", 0}};
    for (const auto& c : cases) {
        TempMachine m(c.profile);
        resetOsInfo();
        // The page only offers Tag because the test adds an edit-type descriptor for it under
        // Ndi\PARAMS of that profile's instance key.
        const std::string key = ParamInstanceKey(osInfo(), 1);
        platform().registry().createKey(Hive::LocalMachine, key + "\\Ndi\\PARAMS\\Tag");
        reg::writeString(platform().registry(), Hive::LocalMachine, key + "\\Ndi\\PARAMS\\Tag", "type", "edit");
        NicRecord r = gigabit();
        Host host;
        SettingPageCore page(host);
        ASSERT_TRUE(page.refresh(r, osInfo())) << c.profile;
        page.select(indexOf(page, "Tag"));
        page.textChanged("X");
        page.apply();
        std::string v;
        // The value is written under either profile, even without a restart.
        EXPECT_TRUE(reg::readString(platform().registry(), Hive::LocalMachine, key, "Tag", v) && v == "X") << c.profile;
        EXPECT_EQ(host.restarts, 0) << c.profile;
        EXPECT_EQ(host.messages.size(), c.messages) << c.profile;
    }
}
