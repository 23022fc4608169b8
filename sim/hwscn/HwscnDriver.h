#pragma once
// The PCI configuration reader of the simulated machine: the "hwscn.sys" kernel driver
// (device "\\.\HWSCN") for the NT family, and configuration mechanism 1 (ports
// 0xCF8/0xCFC) for the 9x family. Both read the machine's PCI bus.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/PortIo.h"
#include "sim/DeviceDrivers.h"

namespace qora::sim {

// Registers the driver and the port provider with this process; safe to call again.
void installHwscn();

// One open of "\\.\HWSCN": a 20-byte request is written, the answer read.
// Request (little-endian): command (16 bits, 1 = read configuration space), location
// (16 bits: bus << 8 | device << 3 | function), 4 reserved bytes, first register
// (16 bits), 2 reserved bytes, byte count (32 bits), 4 reserved bytes.
// Answer: the configuration bytes from the first register, up to the count; nothing
// when no function is at that location.
class HwscnDevice : public IDeviceFile {
public:
    explicit HwscnDevice(std::vector<PciFunction> bus) : m_bus(std::move(bus)) {}
    bool write(const void* data, DWORD size, DWORD* written) override;
    bool read(void* data, DWORD size, DWORD* read) override;

private:
    struct Request {
        int bus, device, function;
        std::uint16_t firstRegister;
        std::uint32_t count;
    };
    std::vector<PciFunction> m_bus;
    std::optional<Request> m_pending;
};

// Configuration mechanism 1 over a PCI bus: an address written to 0xCF8 (enable bit 31,
// bus 23..16, device 15..11, function 10..8, register 7..2) selects the dword read from 0xCFC.
class ConfigMechanism1 : public IPortIo {
public:
    explicit ConfigMechanism1(std::vector<PciFunction> bus) : m_bus(std::move(bus)) {}
    void outDword(std::uint16_t port, std::uint32_t value) override;
    std::uint32_t inDword(std::uint16_t port) override;

private:
    std::vector<PciFunction> m_bus;
    std::uint32_t m_address = 0;
};

}  // namespace qora::sim
