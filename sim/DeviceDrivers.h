#pragma once
// Drivers of the simulated machine. A kernel-driver service whose image file name has a
// registered driver serves a device file ("\\.\NAME") while the service is running.
// Also the machine's PCI bus, as the drivers that probe hardware see it.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Types.h"
#include "sim/MachineContext.h"

namespace qora::sim {

// One open device file. Each open gets its own object.
class IDeviceFile {
public:
    virtual ~IDeviceFile() = default;
    virtual bool write(const void* data, DWORD size, DWORD* written) = 0;
    virtual bool read(void* data, DWORD size, DWORD* read) = 0;
};

using DeviceFileFactory = std::function<std::unique_ptr<IDeviceFile>(MachineContext&)>;

// Registers the driver loaded for a service image file name (e.g. "hwscn.sys", compared
// case-insensitively, path ignored) and the device name it serves (e.g. "\\.\HWSCN";
// the "\\.\" prefix is optional). Registering the same image again replaces it.
void registerDeviceDriver(const std::string& imageFileName, const std::string& deviceName, DeviceFileFactory open);

// True when a driver is registered for that image file name (path ignored).
bool hasDeviceDriver(const std::string& imageFileName);

// Opens a device file by name ("\\.\HWSCN" or "HWSCN"). Only succeeds while a running
// kernel-driver service of the machine has that driver's image file; otherwise nullptr
// and *error (when given) = err::FileNotFound.
std::unique_ptr<IDeviceFile> openDeviceFile(MachineContext& ctx, const std::string& name, DWORD* error = nullptr);

// Registers a driver at load time: `static DeviceDriverRegistrar r{"x.sys", "\\\\.\\X", factory};`
struct DeviceDriverRegistrar {
    DeviceDriverRegistrar(const std::string& imageFileName, const std::string& deviceName, DeviceFileFactory open) {
        registerDeviceDriver(imageFileName, deviceName, std::move(open));
    }
};

// One PCI function with its 256-byte configuration space (little-endian header fields).
struct PciFunction {
    std::uint8_t bus = 0;
    std::uint8_t device = 0;    // 0..31
    std::uint8_t function = 0;  // 0..7
    std::array<std::uint8_t, 256> config{};

    std::uint16_t vendorId() const { return static_cast<std::uint16_t>(config[0] | (config[1] << 8)); }
    std::uint16_t deviceId() const { return static_cast<std::uint16_t>(config[2] | (config[3] << 8)); }
    std::uint8_t revision() const { return config[8]; }
    std::uint32_t classCode() const {
        return static_cast<std::uint32_t>(config[9] | (config[10] << 8) | (config[11] << 16));
    }
    std::uint16_t subsystemVendorId() const { return static_cast<std::uint16_t>(config[0x2C] | (config[0x2D] << 8)); }
    std::uint16_t subsystemId() const { return static_cast<std::uint16_t>(config[0x2E] | (config[0x2F] << 8)); }
    std::uint32_t dword(std::size_t offset) const {
        offset &= 0xFC;
        return static_cast<std::uint32_t>(config[offset] | (config[offset + 1] << 8) | (config[offset + 2] << 16) |
                                          (static_cast<std::uint32_t>(config[offset + 3]) << 24));
    }
};

// A 256-byte configuration space written in hex; spaces, tabs, newlines, ':' and '-' may
// separate the digits. False for any other character or another length.
bool parseConfigHex(const std::string& hex, std::array<std::uint8_t, 256>& out);

// The PCI functions of the machine's profile ("pci"), sorted by bus/device/function.
// (The machine refuses a profile with a malformed "config" when it opens.)
std::vector<PciFunction> pciBus(MachineContext& ctx);

}  // namespace qora::sim
