/*
 * Keeps a process-wide registry that maps driver image file names to device names and factories,
 * and opens simulated device files through it. Entries are stored under the lower-cased base file
 * name. openDeviceFile collects the drivers that serve the requested device name. It then scans
 * the machine state's services for a running, not deleted kernel-driver service whose image
 * matches one of them, and calls that driver's factory. pciBus turns the profile's "pci" array
 * into PciFunction records, sorted by bus, device and function. All registry access holds
 * driversMutex().
 */
#include "sim/DeviceDrivers.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/Services.h"
#include "sim/DeviceState.h"

namespace qora::sim {

namespace {

struct DriverEntry {
    std::string deviceName;  // without the "\\.\" prefix
    DeviceFileFactory open;
};

// Drivers register from static initialisers of any library, so the table is a
// function-local static to be ready before the first of them runs.
std::mutex& driversMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, DriverEntry>& drivers() {  // key: lower-case image file name; guarded by driversMutex()
    static std::map<std::string, DriverEntry> d;
    return d;
}

std::string baseName(const std::string& path) {
    // Either separator counts: "C:\drv\x.sys" gives "x.sys". A name without one is returned
    // unchanged.
    auto slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string bareDeviceName(const std::string& name) {
    // Case-insensitive, and at most one four-character prefix is removed: "\\.\HWSCN" gives
    // "HWSCN".
    if (istartsWith(name, "\\\\.\\")) return name.substr(4);
    if (istartsWith(name, "\\??\\")) return name.substr(4);
    return name;
}

// -1 for a non-hex character, which parseConfigHex rejects.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void put16(std::array<std::uint8_t, 256>& c, std::size_t at, std::uint64_t v) {
    // Little-endian, low byte first: 0x1234 at 0 gives c[0] = 0x34 and c[1] = 0x12; higher bits
    // are dropped.
    c[at] = static_cast<std::uint8_t>(v);
    c[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::array<std::uint8_t, 256>& c, std::size_t at, std::uint64_t v) {
    // Two put16 calls, the low half first.
    put16(c, at, v);
    put16(c, at + 2, v >> 16);
}

// A type-0 header from the ID fields, with the values a powered-up adapter would show.
std::array<std::uint8_t, 256> buildHeader(const json& e) {
    // Zero-initialised, so any offset not set below stays 0.
    std::array<std::uint8_t, 256> c{};
    put16(c, 0x00, num(e.value("vendorId", json(0xFFFF))));
    put16(c, 0x02, num(e.value("deviceId", json(0xFFFF))));
    put16(c, 0x04, num(e.value("command", json(0x0007))));
    put16(c, 0x06, num(e.value("status", json(0x0210))));
    c[0x08] = static_cast<std::uint8_t>(num(e.value("revision", json(0))));
    const std::uint64_t classCode = num(e.value("classCode", json(0x020000)));  // Ethernet controller
    c[0x09] = static_cast<std::uint8_t>(classCode);
    c[0x0A] = static_cast<std::uint8_t>(classCode >> 8);
    c[0x0B] = static_cast<std::uint8_t>(classCode >> 16);
    c[0x0C] = 0x10;  // cache line size
    c[0x0D] = 0x40;  // latency timer
    // Packs bus<<8 | device<<3 | function: bus 1, device 2, function 0 gives 0x110. The default
    // bar0 is then 0xF0000000 + (0x110<<12) = 0xF0110000, so each slot gets a distinct default.
    const std::uint64_t slot =
        num(e.value("bus", json(0))) << 8 | num(e.value("device", json(0))) << 3 | num(e.value("function", json(0)));
    put32(c, 0x10, num(e.value("bar0", json(0xF0000000u + (slot << 12)))));
    put16(c, 0x2C, num(e.value("subsystemVendorId", json(0))));
    put16(c, 0x2E, num(e.value("subsystemId", json(0))));
    c[0x3C] = static_cast<std::uint8_t>(num(e.value("interruptLine", json(0x0B))));
    c[0x3D] = static_cast<std::uint8_t>(num(e.value("interruptPin", json(1))));
    return c;
}

}  // namespace

bool parseConfigHex(const std::string& hex, std::array<std::uint8_t, 256>& out) {
    std::size_t n = 0;
    int high = -1;
    for (char c : hex) {
        // Separators are skipped anywhere, even between the two digits of one byte: "1 2" gives
        // 0x12.
        if (c == ' ' || c == '\n' || c == '\t' || c == ':' || c == '-') continue;
        int v = hexDigit(c);
        // The first digit past 256 bytes fails at once.
        if (v < 0 || n >= out.size()) return false;
        if (high < 0) {
            high = v;
        } else {
            // The high nibble comes first: "A5" gives 0xA5.
            out[n++] = static_cast<std::uint8_t>(high << 4 | v);
            high = -1;
        }
    }
    // Needs exactly 512 digits and no dangling nibble. On failure out may be partly written, and
    // pciBus then overwrites it.
    return n == out.size() && high < 0;
}

void registerDeviceDriver(const std::string& imageFileName, const std::string& deviceName, DeviceFileFactory open) {
    std::lock_guard lock(driversMutex());
    // Keyed by the lower-cased base name, so registering the same image again replaces the earlier
    // entry.
    drivers()[toLower(baseName(imageFileName))] = DriverEntry{bareDeviceName(deviceName), std::move(open)};
}

bool hasDeviceDriver(const std::string& imageFileName) {
    std::lock_guard lock(driversMutex());
    return drivers().count(toLower(baseName(imageFileName))) != 0;
}

std::unique_ptr<IDeviceFile> openDeviceFile(MachineContext& ctx, const std::string& name, DWORD* error) {
    // Set first; only a successful open below overwrites it, so a factory that returns null leaves
    // FileNotFound.
    if (error) *error = err::FileNotFound;
    const std::string wanted = bareDeviceName(name);
    // Copied under the lock, so the state read and the factory run without holding the mutex.
    // Several images may serve one device name.
    std::vector<std::pair<std::string, DeviceFileFactory>> candidates;  // image name, factory
    {
        std::lock_guard lock(driversMutex());
        for (const auto& [image, entry] : drivers())
            if (iequals(entry.deviceName, wanted)) candidates.emplace_back(image, entry.open);
    }
    // A missing machine state fails like an unknown device.
    if (candidates.empty() || !ctx.state) return nullptr;

    DeviceFileFactory open;
    ctx.state->read([&](const json& s) {
        for (const auto& service : servicesSection(ctx, s)) {
            if (!service.value("running", false) || service.value("deleted", false)) continue;
            // The service's type must have the KernelDriver bit set.
            if ((num(service.value("type", json(0))) & svc::KernelDriver) == 0) continue;
            const std::string image = toLower(baseName(text(service, "imagePath")));
            for (const auto& c : candidates)
                if (c.first == image) open = c.second;
        }
    });
    if (!open) return nullptr;
    auto file = open(ctx);
    if (file && error) *error = err::Success;
    return file;
}

std::vector<PciFunction> pciBus(MachineContext& ctx) {
    std::vector<PciFunction> bus;
    // A missing or non-array "pci" gives an empty bus.
    auto it = ctx.profile.find("pci");
    if (it == ctx.profile.end() || !it->is_array()) return bus;
    for (const auto& e : *it) {
        if (!e.is_object()) continue;
        PciFunction f;
        f.bus = static_cast<std::uint8_t>(num(e.value("bus", json(0))));
        // The device is masked to 5 bits and the function to 3: device 33 becomes 1. The bus is
        // truncated to 8 bits.
        f.device = static_cast<std::uint8_t>(num(e.value("device", json(0))) & 31);
        f.function = static_cast<std::uint8_t>(num(e.value("function", json(0))) & 7);
        // The hex "config" is used only when it is a string that parses; otherwise the header is
        // built from the ID fields.
        if (!(e.contains("config") && e["config"].is_string() &&
              parseConfigHex(e["config"].get<std::string>(), f.config)))
            f.config = buildHeader(e);
        bus.push_back(f);
    }
    // Ordered by the (bus, device, function) tuple; duplicates are kept.
    std::sort(bus.begin(), bus.end(), [](const PciFunction& a, const PciFunction& b) {
        return std::tie(a.bus, a.device, a.function) < std::tie(b.bus, b.device, b.function);
    });
    return bus;
}

}  // namespace qora::sim
