/*
 * Tests PCI discovery. The machine's HWSCN device answers a 20-byte request for one
 * bus/device/function with 256 bytes of configuration space. PciProbe scans either through the
 * HWSCN service or through the configuration ports, which exist only on the 9x profile. makerSlots
 * reduces a scan to (bus << 8 | device, deviceId) pairs for vendor 0x1F3D.
 */
#include <gtest/gtest.h>

#include "SetupTestSupport.h"
#include "platform/PortIo.h"
#include "setup/PciProbe.h"
#include "sim/hwscn/HwscnDriver.h"

using namespace qora;
using namespace qora::setuptest;
using qora::setup::PciFunctionId;
using qora::setup::PciProbe;

namespace {

// Bus 2, device 3 packs to 0x203.
std::vector<std::pair<int, std::uint16_t>> makerSlots(const std::vector<PciFunctionId>& found) {
    std::vector<std::pair<int, std::uint16_t>> out;
    for (const auto& f : found)
        if (f.vendorId == 0x1F3D) out.emplace_back(f.bus << 8 | f.device, f.deviceId);
    return out;
}

}  // namespace

// The driver is installed before the machine is built. A valid request always writes 20 bytes, and
// the read returns 256 bytes for a present function and 0 for a missing function or an empty slot.
// parseConfigSpace yields a value only for a full 256 bytes.
TEST(HwscnDriver, AnswersRequestsFromTheBus) {
    sim::installHwscn();
    test::TempMachine m("default");
    sim::HwscnDevice dev(sim::pciBus(m.context()));
    struct Case {
        int bus, device, function;
        DWORD expectedBytes;
        std::uint16_t vendor, deviceId;
    } cases[] = {
        {2, 3, 0, 256, 0x1F3D, 0x1001},
        {0, 7, 1, 256, 0x7A11, 0x7111},
        {2, 3, 1, 0, 0, 0},   // no such function
        {7, 31, 0, 0, 0, 0},  // empty slot
    };
    for (const auto& c : cases) {
        auto req = setup::hwscnRequest(c.bus, c.device, c.function);
        DWORD written = 0, got = 0;
        ASSERT_TRUE(dev.write(req.data(), static_cast<DWORD>(req.size()), &written));
        EXPECT_EQ(written, 20u);
        std::uint8_t answer[256] = {};
        ASSERT_TRUE(dev.read(answer, sizeof answer, &got));
        EXPECT_EQ(got, c.expectedBytes) << c.bus << ":" << c.device << "." << c.function;
        auto f = setup::parseConfigSpace(c.bus, c.device, answer, got);
        EXPECT_EQ(f.has_value(), c.expectedBytes == 256);
        if (f) {
            EXPECT_EQ(f->vendorId, c.vendor);
            EXPECT_EQ(f->deviceId, c.deviceId);
        }
    }
    // Malformed requests are refused; a read without a request gives nothing.
    std::uint8_t shortReq[10] = {1};
    std::uint8_t buf[256];
    DWORD n = 0;
    EXPECT_FALSE(dev.write(shortReq, sizeof shortReq, &n));
    auto badCommand = setup::hwscnRequest(2, 3, 0);
    badCommand[0] = 7;
    EXPECT_FALSE(dev.write(badCommand.data(), 20, &n));
    EXPECT_FALSE(dev.read(buf, sizeof buf, &n));
}

// The default machine holds four maker functions, at 2:3, 2:4, 2:6 and 2:7, and the 0x1005 one
// reports subclass 0x80. After the scan the HWSCN service can still be opened.
TEST(PciProbe, HwscnServiceFindsTheMakerAdaptersAndStaysInstalled) {
    sim::installHwscn();
    test::TempMachine m("default");
    PciProbe probe(platform());
    auto found = probe.scanHwscn(binDir(), 255);
    ASSERT_TRUE(found);
    using Slot = std::pair<int, std::uint16_t>;
    EXPECT_EQ(makerSlots(*found),
              (std::vector<Slot>{{0x203, 0x1001}, {0x204, 0x1002}, {0x206, 0x1005}, {0x207, 0x1006}}));
    for (const auto& f : *found)
        if (f.deviceId == 0x1005) {
            EXPECT_EQ(f.subClass, 0x80);
        }

    IServiceManager& sc = platform().services();
    ScHandle mgr = sc.openManager();
    ScHandle svc = sc.openService(mgr, "HWSCN");
    EXPECT_NE(svc, 0u);
    sc.closeHandle(svc);
    sc.closeHandle(mgr);
    // A second probe reuses the installed, running service.
    EXPECT_TRUE(probe.scanHwscn(binDir(), 7));
}

// With no driver image in the given folder the scan fails and gives no list.
TEST(PciProbe, WithoutTheDriverImageNothingIsProbed) {
    sim::installHwscn();
    test::TempMachine m("default");
    PciProbe probe(platform());
    EXPECT_FALSE(probe.scanHwscn("C:\\nowhere\\", 7));
}

// The default profile offers no port access, while win98se does.
TEST(PciProbe, ConfigurationPortsOnlyOnThe9xFamily) {
    sim::installHwscn();
    {
        test::TempMachine m("default");
        EXPECT_EQ(openPortIo(platform()), nullptr);
    }
    test::TempMachine m("win98se");
    auto io = openPortIo(platform());
    ASSERT_NE(io, nullptr);
    // Without the enable bit the data port reads as empty.
    io->outDword(0xCF8, 2u << 16 | 4u << 11);
    // The address 2u << 16 | 4u << 11 selects bus 2, device 4 without bit 31, the enable bit, so
    // the data port returns all ones.
    EXPECT_EQ(io->inDword(0xCFC), 0xFFFFFFFFu);
    PciProbe probe(platform());
    using Slot = std::pair<int, std::uint16_t>;
    // A port scan on this profile finds a single maker function, at 2:4 with device 0x1002.
    EXPECT_EQ(makerSlots(probe.scanPorts(*io, 255)), (std::vector<Slot>{{0x204, 0x1002}}));
}
