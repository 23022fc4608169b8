#pragma once
// Direct I/O-port access, as programs of the Windows 9x family use it (PCI configuration
// mechanism 1 through ports 0xCF8/0xCFC). Offered by the machine where it exists;
// a machine registers its provider when it is loaded.

#include <cstdint>
#include <functional>
#include <memory>

namespace qora {

class Platform;

class IPortIo {
public:
    virtual ~IPortIo() = default;
    virtual void outDword(std::uint16_t port, std::uint32_t value) = 0;
    virtual std::uint32_t inDword(std::uint16_t port) = 0;  // 0xFFFFFFFF from an unused port
};

using PortIoProvider = std::function<std::unique_ptr<IPortIo>(Platform&)>;

// Installs the provider (replacing an earlier one).
void setPortIoProvider(PortIoProvider provider);
// The ports of the given platform; nullptr when no provider is installed or it offers none.
std::unique_ptr<IPortIo> openPortIo(Platform& platform);

}  // namespace qora
