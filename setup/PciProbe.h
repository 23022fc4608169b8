#pragma once
// Probing the PCI bus for the setup programs: through the hwscn kernel driver on the
// NT family, through configuration mechanism 1 (ports 0xCF8/0xCFC) on the 9x family.
// Function 0 of every device slot is read.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "setup/SetupCommon.h"

namespace qora {
class Platform;
class IPortIo;
}  // namespace qora

namespace qora::setup {

struct PciFunctionId {
    int bus = 0;
    int device = 0;
    std::uint16_t vendorId = 0;
    std::uint16_t deviceId = 0;
    std::uint8_t baseClass = 0;
    std::uint8_t subClass = 0;
};

// The 20-byte read request of the hwscn driver (command 1, register 0, 256 bytes).
std::array<std::uint8_t, 20> hwscnRequest(int bus, int device, int function);
// Fields of an answer; nullopt for an answer shorter than the 256-byte configuration space.
std::optional<PciFunctionId> parseConfigSpace(int bus, int device, const std::uint8_t* data, std::size_t size);

class PciProbe {
public:
    explicit PciProbe(Platform& platform) : m_platform(platform) {}

    // Installs "hwscn.sys" from driverDir ("...\" form) as service "HWSCN", starts it and
    // reads buses 0..lastBus. nullopt when the service or its device cannot be used.
    // The service stays installed.
    std::optional<std::vector<PciFunctionId>> scanHwscn(const std::string& driverDir, int lastBus);

    // Configuration mechanism 1: registers 0 and 8 of each slot on buses 0..lastBus.
    std::vector<PciFunctionId> scanPorts(IPortIo& io, int lastBus);

private:
    Platform& m_platform;
};

}  // namespace qora::setup
