// The register-level items and the loopback item against the simulated adapter, healthy
// and with each fault switch; the mode protocol and the PHY ID command.
#include <gtest/gtest.h>

#include "adapter/driver/Ndis.h"
#include "adapter/QueryMode.h"
#include "diagnostics/LoopbackTest.h"
#include "diagnostics/PhyIdCommand.h"
#include "diagnostics/RegisterTests.h"
#include "tests/diagnostics/DiagFixture.h"

namespace {

using namespace qora;
using namespace qora::diag;
using qora::test::DiagMachine;
using qora::test::kService;

// Runs the four items inside one begin/end bracket and returns their results in the order mac,
// phy, loopback, cable, with 1 for a pass and 0 for a fail. Each call also checks the bracket
// itself: beginDiagnostics must answer 0 and endDiagnostics true.
std::array<int, 4> runItems() {
    EXPECT_EQ(beginDiagnostics(), 0u);
    std::array<int, 4> r = {MacRegisterTest(), PhyRegisterTest(), LoopbackItem(kService), CableLinkTest()};
    EXPECT_TRUE(endDiagnostics());
    return r;
}

// Back in normal service: enabled, out of register-access mode, link speed readable.
void expectNormalService() {
    std::uint32_t status = 0, speed = 0;
    // A hardware status of 0 reads as ready; while a run holds the adapter the same query answers
    // non-zero.
    EXPECT_EQ(AdapterSession::QueryDword(ndis::OID_GEN_HARDWARE_STATUS, status), 0u);
    EXPECT_EQ(status, 0u) << "adapter left out of service";
    EXPECT_FALSE(queryModeFlag());
    std::uint8_t v = 0;
    EXPECT_FALSE(readMac(0x10, v)) << "registers still reachable: query mode not left";
    EXPECT_EQ(AdapterSession::QueryDword(ndis::OID_GEN_LINK_SPEED, speed), 0u);
}

TEST(RegisterItems, EachFaultFailsExactlyItsRowAndNoneHeals) {
    // One machine serves every case, so each fault must be switched back to none before the next
    // row runs.
    DiagMachine m(nlohmann::json{{"linkSpeed", 10000000}, {"autonegMs", 1500}});
    const struct {
        const char* fault;
        std::array<int, 4> expected;  // mac, phy, loopback, cable
    } cases[] = {
        {"none", {1, 1, 1, 1}},          {"mac-stuck-bit", {0, 1, 1, 1}},    {"phy-loses-writes", {1, 0, 1, 1}},
        {"loopback-lost", {1, 1, 0, 1}}, {"loopback-corrupt", {1, 1, 0, 1}}, {"autoneg-never", {1, 1, 1, 0}},
        {"link-down", {1, 1, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        m.fault(c.fault);
        // Both loopback faults fail only the loopback row, and both autoneg-never and link-down
        // fail only the cable row.
        EXPECT_EQ(runItems(), c.expected);
        expectNormalService();
        m.fault("none");
        // A rerun with the fault cleared must pass all four, so no fault's effect may outlive its
        // switch.
        EXPECT_EQ(runItems(), (std::array<int, 4>{1, 1, 1, 1}));
    }
}

TEST(RegisterItems, ItemsGiveBackWhatTheyChanged) {
    // Presets MAC register 0x12 to 0x3C and PHY register 4 to 0x0061. Reading them back after
    // passing items shows that each item restores what it wrote.
    DiagMachine m(nlohmann::json{{"macRegisters", {{"0x12", "0x3C"}}}, {"phyRegisters", {{"4", "0x0061"}}}});
    ASSERT_EQ(beginDiagnostics(), 0u);
    EXPECT_EQ(MacRegisterTest(), 1);
    EXPECT_EQ(PhyRegisterTest(), 1);
    std::uint8_t mac = 0;
    std::uint16_t phy = 0;
    EXPECT_TRUE(readMac(0x12, mac));
    EXPECT_EQ(mac, 0x3C);
    EXPECT_TRUE(readPhy(4, phy));
    EXPECT_EQ(phy, 0x0061);
    m.fault("phy-loses-writes");
    // Even when the PHY item fails, register 4 must still read 0x0061 afterwards.
    EXPECT_EQ(PhyRegisterTest(), 0);
    EXPECT_TRUE(readPhy(4, phy));
    EXPECT_EQ(phy, 0x0061);
    EXPECT_TRUE(endDiagnostics());
}

TEST(RegisterPrimitives, ReadModifyWriteAndPredicates) {
    DiagMachine m;
    // Outside register-access mode every read fails: predicates answer false both ways,
    // and a read-change-write writes nothing.
    EXPECT_FALSE(macBitsAllSet(0x20, 0x01));
    EXPECT_FALSE(macBitsAllClear(0x20, 0x01));
    EXPECT_FALSE(setMacBits(0x20, 0x01));
    ASSERT_EQ(startQueryMode(), 0u);
    // Register 0x20 starts at 0 here, so every bit under 0xFF is clear.
    EXPECT_TRUE(macBitsAllClear(0x20, 0xFF));
    EXPECT_TRUE(setMacBits(0x20, 0x81));
    // Setting 0x81 and then clearing 0x01 leaves 0x80.
    EXPECT_TRUE(clearMacBits(0x20, 0x01));
    EXPECT_TRUE(macBitsAllSet(0x20, 0x80));
    EXPECT_TRUE(macBitsAllClear(0x20, 0x01));
    EXPECT_TRUE(setPhyBits(4, 0x8000));
    // 0x01E1 with 0x8000 set becomes 0x81E1, so both bit 15 and bit 0 are set.
    EXPECT_TRUE(phyBitsAllSet(4, 0x8001));  // 0x01E1 at power-on
    EXPECT_TRUE(clearPhyBits(4, 0x8001));
    // Clearing 0x8001 leaves 0x01E0.
    EXPECT_TRUE(phyBitsAllClear(4, 0x8001));
    std::uint16_t id = 0;
    EXPECT_TRUE(readPhy(2, id));
    EXPECT_EQ(id, 0x001F);
    EXPECT_TRUE(writePhy(2, 0x1234));  // read-only: keeps the identifier
    EXPECT_TRUE(readPhy(2, id));
    EXPECT_EQ(id, 0x001F);
    EXPECT_EQ(leaveQueryMode(), 0u);
}

// Types 2 and 4 are full duplex, and MAC register 9 bit 0x04 must follow that. From revision 0x40,
// register 4 keeps a single ability bit inside 0x01E0, auto-negotiation stays on, and 0x40 is
// written to MAC 0xA3 (full) or 0xA7 (half). Below 0x40, speed and duplex are forced in register
// 0: type 1 gives 0x2000, type 2 0x2100, type 3 0, type 4 0x0100.
TEST(RegisterItems, ForcedMediaSetsAbilityAndDuplex) {
    const struct {
        std::uint32_t type, revision;
        std::uint16_t advertise;           // revision >= 0x40: the one 10/100 ability left
        std::uint16_t controlSpeedDuplex;  // revision < 0x40: bits 0x2100 of register 0
        bool full;
    } cases[] = {
        {1, 0x50, 0x0080, 0, false}, {2, 0x50, 0x0100, 0, true},  {3, 0x50, 0x0020, 0, false},
        {4, 0x50, 0x0040, 0, true},  {1, 0x30, 0, 0x2000, false}, {2, 0x30, 0, 0x2100, true},
        {3, 0x30, 0, 0x0000, false}, {4, 0x30, 0, 0x0100, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " revision " << c.revision);
        // A fresh machine for each case, because media type and chip revision come from the
        // profile.
        DiagMachine m(nlohmann::json{{"mediaType", c.type}, {"chipRevision", c.revision}});
        ASSERT_EQ(beginDiagnostics(), 0u);
        applyForcedMedia();
        std::uint16_t control = 0, advertise = 0;
        std::uint8_t mac9 = 0, a3 = 0, a7 = 0;
        ASSERT_TRUE(readPhy(0, control) && readPhy(4, advertise) && readMac(9, mac9) && readMac(0xA3, a3) &&
                    readMac(0xA7, a7));
        EXPECT_EQ((mac9 & 0x04) != 0, c.full);
        if (c.revision >= 0x40) {
            EXPECT_EQ(advertise & 0x01E0, c.advertise);
            EXPECT_EQ(c.full ? a3 : a7, 0x40);
            EXPECT_NE(control & 0x1000, 0) << "auto-negotiation enabled again";
        } else {
            EXPECT_EQ(control & 0x2100, c.controlSpeedDuplex);
            EXPECT_EQ(control & 0x5000, 0) << "auto-negotiation off, loopback off";
            EXPECT_EQ(a3 | a7, 0);
        }
        // The cable link must still pass with forced media, on either revision.
        EXPECT_EQ(CableLinkTest(), 1);
        EXPECT_TRUE(endDiagnostics());
    }
}

TEST(RegisterItems, LoopbackThroughRegistersWhenTheDriverLacksTheRequest) {
    // The profile withholds that request from the driver, so the loopback item must take the
    // register path.
    DiagMachine m(nlohmann::json{{"withoutOids", {"0xFF1F3D70"}}});
    ASSERT_EQ(beginDiagnostics(), 0u);
    EXPECT_EQ(LoopbackItem(kService), 1);
    // Every loopback counter must have moved at least once.
    for (auto c : loopbackCounters()) EXPECT_GE(c, 1);
    std::uint8_t mac7 = 0xFF;
    std::uint16_t control = 0;
    ASSERT_TRUE(readMac(7, mac7) && readPhy(0, control));
    EXPECT_EQ(mac7 & 0x06, 0) << "MAC loopback switched off again";
    // Of bits 0x5000 only 0x1000 may remain: loopback bit 0x4000 cleared, auto-negotiation bit
    // 0x1000 back on.
    EXPECT_EQ(control & 0x5000, 0x1000) << "PHY loopback off, auto-negotiation on";
    m.fault("loopback-lost");
    EXPECT_EQ(LoopbackItem(kService), 0);
    EXPECT_TRUE(endDiagnostics());
}

TEST(ModeProtocol, BeginTakesTheAdapterOutOfServiceAndEndBringsItBack) {
    DiagMachine m;
    ASSERT_EQ(beginDiagnostics(), 0u);
    EXPECT_TRUE(queryModeFlag());
    std::uint32_t status = 0;
    EXPECT_EQ(AdapterSession::QueryDword(ndis::OID_GEN_HARDWARE_STATUS, status), 0u);
    // While the bracket holds the adapter, its hardware status is not ready.
    EXPECT_NE(status, 0u);
    EXPECT_TRUE(endDiagnostics());
    expectNormalService();
    // An older driver: the service requests fall back to the legacy one, which it lacks too.
    m.fault("no-vendor-requests");
    EXPECT_EQ(disableAdapter(), ndis::NDIS_STATUS_FAILURE);
    // A refused begin reports the missing request and must leave the query-mode flag clear, so
    // nothing stays held.
    EXPECT_EQ(beginDiagnostics(), ndis::NDIS_STATUS_INVALID_OID);
    EXPECT_FALSE(queryModeFlag());
}

TEST(PhyId, OutcomesTable) {
    const struct {
        const char* fault;
        const char* text;
        MbIcon icon;
    } cases[] = {
        {"none", "PHY Reg0x2 = 0x 001f\t\t\nPHY Reg0x3 = 0x 3d10", MbIcon::Information},
        {"no-vendor-requests",
         "The current driver didn't support this function.\t\nPlease update the driver to the newer version.",
         MbIcon::Exclamation},
        {"query-mode-refused", "StartQueryMode() return error code: c0000001", MbIcon::Error},
    };
    DiagMachine m;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        m.fault(c.fault);
        // Each outcome pairs a message box text with an icon: information for the IDs, exclamation
        // for an old driver, error for a refused mode.
        const PhyIdOutcome o = phyIdOutcome();
        EXPECT_EQ(o.text, c.text);
        EXPECT_EQ(o.icon, c.icon);
        m.fault("none");
        std::uint8_t v = 0;
        // Whether the command succeeded or was refused, it must leave the register-access mode it
        // entered.
        EXPECT_FALSE(readMac(0x10, v)) << "query mode left behind";
    }
    AdapterSession::Close(m.record);
    // With the session closed the command asks for an adapter to be chosen first.
    const PhyIdOutcome closed = phyIdOutcome();
    EXPECT_EQ(closed.text, "Please select the NIC first on the left side of the program.\n");
    EXPECT_EQ(closed.icon, MbIcon::Exclamation);
}

TEST(PhyId, LeavesQueryModeHeldByARunInPlace) {
    DiagMachine m;
    ASSERT_EQ(beginDiagnostics(), 0u);
    m.fault("query-mode-refused");  // a new StartQueryMode would fail: the command must not ask
    // The command reuses the mode the run already holds and does not release it afterwards.
    EXPECT_TRUE(phyIdOutcome().ok);
    std::uint8_t v = 0;
    EXPECT_TRUE(readMac(0x10, v)) << "query mode of the run was left";
    EXPECT_TRUE(queryModeFlag());
    m.fault("none");
    EXPECT_TRUE(endDiagnostics());
}

TEST(LoopbackFrame, BuildAndCheck) {
    const std::uint8_t source[6] = {0x00, 0x1F, 0x3D, 0x01, 0x02, 0x03};
    // Frame layout checked below: bytes 6 to 11 hold the source address, byte 12 is 0x60, byte 14
    // the sequence, text starts at byte 16, and byte 127 is 0x5A filler.
    const auto frame = buildLoopbackFrame(source, 7);
    EXPECT_EQ(frame[12], 0x60);
    EXPECT_EQ(frame[14], 7);
    EXPECT_EQ(std::memcmp(frame.data() + 6, source, 6), 0);
    // The 28-byte compare takes in the literal's terminating NUL, so byte 43 must be 0.
    EXPECT_EQ(std::memcmp(frame.data() + 16, "PELTRO LOOPBACK TEST PACKET", 28), 0);
    EXPECT_EQ(frame[127], 0x5A);
    // A null source leaves the source address bytes zero.
    EXPECT_EQ(buildLoopbackFrame(nullptr, 0)[6], 0);

    const struct {
        const char* what;
        std::function<void(std::array<std::uint8_t, 128>&)> change;
        std::uint32_t length;
        int sequence;
    } cases[] = {
        {"as sent", [](auto&) {}, 128, 7},
        {"text in lower case", [](auto& f) { std::memcpy(f.data() + 16, "peltro loopback test packet", 27); }, 128, 7},
        {"longer frame", [](auto&) {}, 200, 7},
        {"sequence 10", [](auto& f) { f[14] = 10; }, 128, -1},
        {"sequence 0x0109", [](auto& f) { f[14] = 9, f[15] = 1; }, 128, -1},
        {"text altered", [](auto& f) { f[30] ^= 0x01; }, 128, -1},
        {"filler altered", [](auto& f) { f[100] ^= 0x10; }, 128, -1},
        {"cut short", [](auto&) {}, 60, -1},
    };
    for (const auto& c : cases) {
        auto f = frame;
        c.change(f);
        // The sequence comes back, or -1 when the frame is refused. Lower-case text and a longer
        // length are accepted. A sequence of 10, a non-zero byte 15, altered text or filler, and a
        // 60-byte length are all refused.
        EXPECT_EQ(loopbackFrameSequence(f.data(), c.length), c.sequence) << c.what;
    }
}

}  // namespace
