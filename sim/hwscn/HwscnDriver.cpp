/*
 * Gives simulated programs two ways to read PCI configuration bytes from the machine's bus list.
 * One is a device file that takes a binary request by write and answers it on the next read. The
 * other is a port-I/O object that latches an address on one port and answers dword reads on
 * another. Both look up a function by bus, device and function with findFunction. installHwscn
 * registers the device factory and the port provider once per process, and the provider answers
 * only for a Machine whose profile platformId is 1.
 */
#include "sim/hwscn/HwscnDriver.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "sim/Machine.h"

namespace qora::sim {

namespace {

constexpr DWORD RequestSize = 20;
constexpr std::uint16_t CommandReadConfig = 1;
constexpr std::uint16_t ConfigAddressPort = 0xCF8;
constexpr std::uint16_t ConfigDataPort = 0xCFC;
constexpr DWORD PlatformWin9x = 1;

std::uint16_t get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<std::uint32_t>(p[3]) << 24;
}

const PciFunction* findFunction(const std::vector<PciFunction>& bus, int b, int d, int f) {
    for (const auto& fn : bus)
        if (fn.bus == b && fn.device == d && fn.function == f) return &fn;
    return nullptr;
}

}  // namespace

bool HwscnDevice::write(const void* data, DWORD size, DWORD* written) {
    if (written) *written = 0;
    if (!data || size < RequestSize) return false;
    const auto* p = static_cast<const std::uint8_t*>(data);
    if (get16(p) != CommandReadConfig) return false;
    std::uint16_t location = get16(p + 2);
    // Location 0x0108 decodes to bus 1, device 1 (bits 7..3) and function 0. The first register is
    // the 16 bits at offset 8 and the count the 32 bits at offset 12. A second write before a read
    // replaces the pending request.
    m_pending = Request{location >> 8, (location >> 3) & 0x1F, location & 7, get16(p + 8), get32(p + 12)};
    if (written) *written = RequestSize;
    return true;
}

bool HwscnDevice::read(void* data, DWORD size, DWORD* read) {
    if (read) *read = 0;
    if (!m_pending || !data) return false;
    Request r = *m_pending;
    // The request is consumed here, so each write yields at most one answer, and a read without a
    // prior write fails.
    m_pending.reset();
    const PciFunction* fn = findFunction(m_bus, r.bus, r.device, r.function);
    if (!fn || r.firstRegister >= fn->config.size()) return true;  // nothing there: an empty answer
    // Example: 256 config bytes, first register 0x40, count 256 and a 64-byte buffer give n =
    // min(192, 256, 64) = 64.
    std::size_t n = std::min<std::size_t>({fn->config.size() - r.firstRegister, r.count, size});
    std::memcpy(data, fn->config.data() + r.firstRegister, n);
    if (read) *read = static_cast<DWORD>(n);
    return true;
}

void ConfigMechanism1::outDword(std::uint16_t port, std::uint32_t value) {
    if (port == ConfigAddressPort) m_address = value;
}

std::uint32_t ConfigMechanism1::inDword(std::uint16_t port) {
    if (port == ConfigAddressPort) return m_address;
    // Address 0x80000810 selects bus 0, device 1, function 0, register 0x10. The read gives all
    // ones when bit 31 is clear, for any other port, or when no function is at the address.
    if (port != ConfigDataPort || !(m_address & 0x80000000u)) return 0xFFFFFFFFu;
    int bus = (m_address >> 16) & 0xFF, device = (m_address >> 11) & 0x1F, function = (m_address >> 8) & 7;
    const PciFunction* fn = findFunction(m_bus, bus, device, function);
    return fn ? fn->dword(m_address & 0xFC) : 0xFFFFFFFFu;
}

void installHwscn() {
    static std::once_flag once;
    std::call_once(once, [] {
        registerDeviceDriver("hwscn.sys", "\\\\.\\HWSCN", [](MachineContext& ctx) -> std::unique_ptr<IDeviceFile> {
            return std::make_unique<HwscnDevice>(pciBus(ctx));
        });
        // Direct port access exists only on the 9x family.
        setPortIoProvider([](Platform& p) -> std::unique_ptr<IPortIo> {
            auto* machine = dynamic_cast<Machine*>(&p);
            if (!machine) return nullptr;
            const auto& os = machine->context().profile.value("os", json::object());
            if (num(os.value("platformId", json(0))) != PlatformWin9x) return nullptr;
            return std::make_unique<ConfigMechanism1>(pciBus(machine->context()));
        });
    });
}

}  // namespace qora::sim
