/*
 * Reads PCI configuration data for function 0 of each device slot on buses 0..lastBus in one of
 * two ways. scanHwscn installs and starts a kernel driver service and opens its device. For each
 * slot it writes a 20-byte request built by hwscnRequest, reads back up to 256 bytes, and lets
 * parseConfigSpace turn a full answer into a PciFunctionId. scanPorts instead writes an address to
 * port 0xCF8 and reads the dword at 0xCFC through the given IPortIo, using register 0 for the IDs
 * and register 8 for the class bytes. scanPorts drops slots whose IDs read as empty, while
 * scanHwscn keeps every answer of full length.
 */
#include "setup/PciProbe.h"

#include "platform/Platform.h"
#include "platform/PortIo.h"
#include "setup/SetupLog.h"

namespace qora::setup {

namespace {
constexpr std::uint16_t CommandReadConfig = 1;
constexpr std::uint32_t ConfigSpaceSize = 256;
constexpr int DevicesPerBus = 32;
constexpr std::uint16_t ConfigAddressPort = 0xCF8;
constexpr std::uint16_t ConfigDataPort = 0xCFC;

// Stores v little-endian, low byte first: 0x0110 becomes the bytes 0x10, 0x01.
void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
}  // namespace

std::array<std::uint8_t, 20> hwscnRequest(int bus, int device, int function) {
    std::array<std::uint8_t, 20> r{};
    put16(&r[0], CommandReadConfig);
    // Bus goes in the high byte, device in bits 3..7 and function in bits 0..2. Bus 1, device 2,
    // function 0 gives 0x0100 | 0x10 = 0x0110. All bytes not set here stay zero from the r{}
    // initialisation.
    put16(&r[2], static_cast<std::uint16_t>((bus & 0xFF) << 8 | (device & 0x1F) << 3 | (function & 7)));
    put16(&r[8], 0);  // first register
    // The 256-byte length is stored little-endian at offsets 12..13, giving 0x00 and 0x01.
    r[12] = static_cast<std::uint8_t>(ConfigSpaceSize);
    r[13] = static_cast<std::uint8_t>(ConfigSpaceSize >> 8);
    return r;
}

std::optional<PciFunctionId> parseConfigSpace(int bus, int device, const std::uint8_t* d, std::size_t size) {
    // Rejecting short answers keeps the reads of bytes 0..11 in range. Vendor and device IDs are
    // little-endian words at offsets 0 and 2, the subclass is at 10 and the base class at 11.
    if (size < ConfigSpaceSize) return std::nullopt;
    PciFunctionId f;
    f.bus = bus;
    f.device = device;
    f.vendorId = static_cast<std::uint16_t>(d[0] | d[1] << 8);
    f.deviceId = static_cast<std::uint16_t>(d[2] | d[3] << 8);
    f.subClass = d[10];
    f.baseClass = d[11];
    return f;
}

std::optional<std::vector<PciFunctionId>> PciProbe::scanHwscn(const std::string& driverDir, int lastBus) {
    IFiles& files = m_platform.files();
    IServiceManager& sc = m_platform.services();
    std::string image = m_platform.system().systemDirectory() + "\\hwscn.sys";
    // The copy's result is not checked, so a failed copy only shows later if the service cannot
    // start.
    files.copyFile(driverDir + "hwscn.sys", image, false);  // an earlier copy may still serve

    ScHandle manager = sc.openManager();
    if (!manager) return std::nullopt;
    ScHandle service =
        sc.createService(manager, "HWSCN", "HWSCN", svc::KernelDriver, svc::DemandStart, svc::ErrorNormal, image);
    // Creation fails with ServiceExists when an earlier run left the service installed; the
    // existing one is then opened instead.
    if (!service && sc.lastError() == err::ServiceExists) service = sc.openService(manager, "HWSCN");
    bool running = false;
    // A service that is already running counts as started.
    if (service) running = sc.startService(service) || sc.lastError() == err::ServiceAlreadyRunning;
    if (service) sc.closeHandle(service);
    sc.closeHandle(manager);
    if (!running) {
        kSetupLog.write("bus scan driver not started (error " + std::to_string(sc.lastError()) + ")");
        return std::nullopt;
    }

    FileHandle dev = files.openDevice("\\\\.\\HWSCN");
    if (dev == InvalidFile) {
        kSetupLog.write("bus scan driver's device not opened");
        return std::nullopt;
    }
    std::vector<PciFunctionId> found;
    // One buffer serves every slot. A read that returns fewer than 256 bytes leaves got short, and
    // parseConfigSpace drops that slot.
    std::array<std::uint8_t, ConfigSpaceSize> answer{};
    for (int bus = 0; bus <= lastBus; ++bus) {
        for (int device = 0; device < DevicesPerBus; ++device) {
            auto req = hwscnRequest(bus, device, 0);
            DWORD written = 0, got = 0;
            // A failed write or read skips only this slot, not the rest of the scan.
            if (!files.writeDevice(dev, req.data(), static_cast<DWORD>(req.size()), &written)) continue;
            if (!files.readDevice(dev, answer.data(), ConfigSpaceSize, &got)) continue;
            if (auto f = parseConfigSpace(bus, device, answer.data(), got)) found.push_back(*f);
        }
    }
    files.closeDevice(dev);
    return found;
}

std::vector<PciFunctionId> PciProbe::scanPorts(IPortIo& io, int lastBus) {
    std::vector<PciFunctionId> found;
    auto readRegister = [&](int bus, int device, int reg) {
        // Bit 31 enables the access, the bus sits in bits 16..23, the device in bits 11..15,
        // function 0, and the register offset in the low byte. Bus 0, device 3, register 8 gives
        // 0x80000000 | 0x1800 | 8 = 0x80001808.
        io.outDword(ConfigAddressPort, 0x80000000u | static_cast<std::uint32_t>(bus) << 16 |
                                           static_cast<std::uint32_t>(device) << 11 | static_cast<std::uint32_t>(reg));
        return io.inDword(ConfigDataPort);
    };
    for (int bus = 0; bus <= lastBus; ++bus) {
        for (int device = 0; device < DevicesPerBus; ++device) {
            std::uint32_t id = readRegister(bus, device, 0);
            // A vendor ID of 0xFFFF or an all-zero register is taken as no device in the slot.
            if ((id & 0xFFFF) == 0xFFFF || id == 0) continue;  // empty slot
            // Register 8 holds the subclass in bits 16..23 and the base class in bits 24..31.
            std::uint32_t cls = readRegister(bus, device, 8);
            PciFunctionId f;
            f.bus = bus;
            f.device = device;
            f.vendorId = static_cast<std::uint16_t>(id);
            f.deviceId = static_cast<std::uint16_t>(id >> 16);
            f.subClass = static_cast<std::uint8_t>(cls >> 16);
            f.baseClass = static_cast<std::uint8_t>(cls >> 24);
            found.push_back(f);
        }
    }
    return found;
}

}  // namespace qora::setup
