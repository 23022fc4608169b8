/*
 * Answers the simulated machine's system queries (version, names, directories, network adapters,
 * shutdown) from the profile in ctx.profile, the state document and the registry. interfaces()
 * builds a list of a loopback entry, the profile's present adapters and the enabled VLAN adapters.
 * It caches that list per state generation and patches in kernel-assigned addresses on every call.
 * adaptersInfo and the owned SNMP agent both read this list. Some answers depend on which builtin
 * modules SimModules reports.
 */
#include "sim/SimSystemInfo.h"

#include <unistd.h>

#include <cctype>
#include <filesystem>

#include "platform/Registry.h"
#include "sim/DeviceState.h"
#include "sim/HostVlans.h"
#include "sim/SimDhcp.h"
#include "sim/SimModules.h"
#include "sim/SimSnmpAgent.h"

namespace qora::sim {

namespace {

// A missing or non-object "os" gives a shared empty object, so every value() call below falls back
// to its default.
const json& osRecord(const MachineContext& ctx) {
    static const json empty = json::object();
    auto it = ctx.profile.find("os");
    return it != ctx.profile.end() && it->is_object() ? *it : empty;
}

// A value that is present but not a string, such as a number, also gives the fallback.
std::string jtext(const json& j, const char* key, const std::string& fallback = {}) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// A member object of the profile as it is, without a copy; an empty object when absent. (value()
// would copy it, and a host profile has thousands.)
const json& member(const json& object, const char* key) {
    static const json kEmpty = json::object();
    auto it = object.find(key);
    return it != object.end() ? *it : kEmpty;
}

}  // namespace

SimSystemInfo::SimSystemInfo(MachineContext& ctx, SimModules& modules)
    : m_ctx(ctx), m_modules(modules), m_agent(std::make_unique<SimSnmpAgent>(ctx, *this)) {}

SimSystemInfo::~SimSystemInfo() = default;

bool SimSystemInfo::hasExtendedVersionQuery() const {
    return osRecord(m_ctx).value("extendedQuery", true);
}

bool SimSystemInfo::getVersionEx(OsVersionInfoEx& out) {
    if (!hasExtendedVersionQuery()) return false;
    const json& os = osRecord(m_ctx);
    out.majorVersion = static_cast<DWORD>(num(os.value("major", json(0))));
    out.minorVersion = static_cast<DWORD>(num(os.value("minor", json(0))));
    out.platformId = static_cast<DWORD>(num(os.value("platformId", json(2))));
    DWORD build = static_cast<DWORD>(num(os.value("build", json(0)))) & 0xFFFF;
    // The 9x family puts major and minor into the high word of the build number.
    if (out.platformId == 1) build |= (out.majorVersion & 0xFF) << 24 | (out.minorVersion & 0xFF) << 16;
    out.buildNumber = build;
    // The service-pack text is cut to 127 characters.
    out.csdVersion = jtext(os, "csd").substr(0, 127);
    return true;
}

// Packs major into the low byte, minor into the next byte and the build, limited to 15 bits, into
// the high word, with the top bit set when platformId is not 2. Major 5, minor 1 and build 2600
// give 0x0A280105, or 0x8A280105 on another platform.
DWORD SimSystemInfo::getVersion() {
    const json& os = osRecord(m_ctx);
    DWORD major = static_cast<DWORD>(num(os.value("major", json(0)))) & 0xFF;
    DWORD minor = static_cast<DWORD>(num(os.value("minor", json(0)))) & 0xFF;
    DWORD build = static_cast<DWORD>(num(os.value("build", json(0)))) & 0x7FFF;
    DWORD high = build;
    if (num(os.value("platformId", json(2))) != 2) high |= 0x8000;
    return major | minor << 8 | high << 16;
}

bool SimSystemInfo::computerName(std::string& out) {
    std::string name;
    // The registry value wins, then the profile, then the default, and the result is cut to 15
    // characters.
    if (!m_ctx.registry ||
        !reg::readString(*m_ctx.registry, Hive::LocalMachine,
                         "System\\CurrentControlSet\\Control\\ComputerName\\ComputerName", "ComputerName", name))
        name = jtext(m_ctx.profile, "computerName", "QORA-PC");
    out = name.substr(0, 15);
    return true;
}

bool SimSystemInfo::userName(std::string& out) {
    out = jtext(m_ctx.profile, "userName", "user").substr(0, 256);
    return true;
}

std::optional<std::string> SimSystemInfo::workstationLanGroup() {
    if (!m_modules.hasBuiltin("NETAPI32.DLL")) return std::nullopt;
    return jtext(m_ctx.profile, "workgroup", "WORKGROUP");
}

std::vector<std::uint8_t> SimSystemInfo::parseStationAddress(const std::string& s) {
    // Digit by digit, without a number conversion for each byte: a host profile has thousands.
    std::vector<std::uint8_t> out;
    out.reserve(6);
    std::size_t digits = 0;
    unsigned byte = 0;
    for (char c : s) {
        if (c == '-' || c == ':' || c == ' ') continue;
        // Separators may appear anywhere and are skipped, but any other non-hex character fails
        // the whole address.
        if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
        const unsigned value = std::isdigit(static_cast<unsigned char>(c))
                                   ? static_cast<unsigned>(c - '0')
                                   : static_cast<unsigned>(std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
        byte = byte << 4 | value;
        if (++digits % 2 == 0) {
            out.push_back(static_cast<std::uint8_t>(byte));
            byte = 0;
        }
    }
    // Exactly 12 digits are needed. "00-1A-2b-3C-4d-5E" gives {0x00, 0x1A, 0x2B, 0x3C, 0x4D,
    // 0x5E}, while 11 or 13 digits give an empty result.
    if (digits != 12) return {};
    return out;
}

std::vector<SimInterface> SimSystemInfo::interfaces() {
    // Runs before the generation is read, so anything it writes to the state is counted in the
    // cache check below.
    dhcp::settle(m_ctx);
    // Everything below comes from the profile and the state (an unchanged state gives the same
    // list), except the addresses of host VLANs, which are the kernel's.
    std::lock_guard lock(m_interfacesMutex);
    // Without a state the generation is all ones and the cache is never used.
    const std::uint64_t generation = m_ctx.state ? m_ctx.state->generation() : ~0ULL;
    // Takes a copy of the list and fills the recorded positions with the kernel's current IPv4
    // address, or leaves them empty when there is none. The cache therefore never holds these
    // addresses.
    auto withKernelAddresses = [this](std::vector<SimInterface> list) {
        for (const auto& [at, link] : m_kernelAddressed) {
            const auto a = hostVlanKernel().ipv4(link);
            list[at].ip = a ? a->address : std::string();
            list[at].mask = a ? a->mask : std::string();
        }
        return list;
    };
    if (m_ctx.state && generation == m_interfacesGeneration) return withKernelAddresses(m_interfaces);
    m_kernelAddressed.clear();
    std::vector<SimInterface> out;
    SimInterface lo;
    lo.index = 1;
    lo.description = "Loopback Interface";
    lo.loopback = true;
    lo.ip = "127.0.0.1";
    lo.mask = "255.0.0.0";
    lo.speedBps = 10000000;
    out.push_back(lo);

    // The profile's adapters, as the packet driver knows them; presence comes from the device model.
    static const json kNone = json::array();
    const json* adapters = &kNone;  // read in place: a host profile lists thousands
    if (auto it = m_ctx.profile.find("adapters"); it != m_ctx.profile.end() && it->is_array()) adapters = &*it;
    // Presence of every adapter's device from one reading of the state.
    std::vector<std::string> devices;
    devices.reserve(adapters->size());
    for (const auto& a : *adapters) devices.push_back(a.is_object() ? jtext(a, "device") : std::string());
    const std::vector<bool> present = devicesPresent(m_ctx, devices);
    // The loopback is 1, and adapter k gets k+2 even when adapters before it are skipped. If the
    // second adapter is absent, the third still has index 4.
    DWORD index = 1;
    for (std::size_t k = 0; k < adapters->size(); ++k) {
        const json& a = (*adapters)[k];
        ++index;
        // An adapter that names no device counts as present.
        if (!a.is_object() || !(devices[k].empty() || present[k])) continue;
        SimInterface i;
        i.index = index;
        i.name = jtext(a, "service");
        const auto description = a.find("description");  // the name only where it has none
        i.description =
            description != a.end() && description->is_string() ? description->get<std::string>() : jtext(a, "name");
        i.address = parseStationAddress(jtext(a, "stationAddress"));
        const json& ip = member(a, "ip");
        i.dhcp = ip.value("dhcp", false);
        i.ip = jtext(ip, "address");
        // The default mask is used only when an address is given.
        i.mask = jtext(ip, "mask", i.ip.empty() ? "" : "255.255.255.0");
        boundAddress(i);
        const json& hw = member(a, "hardware");
        // Link and speed as the packet driver reports them (speed in units of 100 bit/s).
        const json& faults = member(hw, "faults");
        i.up = hw.value("link", true) && !faults.value("linkDown", false);
        // A linkSpeed of 1000000 gives 100000000 bit/s.
        i.speedBps = num(hw.value("linkSpeed", json(1000000)), 1000000) * 100ULL;
        out.push_back(std::move(i));
    }
    // The VLANs' virtual adapters: their own bindings on their parent's hardware.
    const std::size_t physical = out.size();
    for (const auto& v : virtualAdapters(m_ctx)) {
        if (!v.enabled) continue;
        // Only physical entries are searched: it starts at 1 to skip the loopback and stops before
        // any VLAN. The first matching parent is used, and a VLAN with no matching parent is left
        // out.
        for (std::size_t k = 1; k < physical; ++k) {
            if (!iequals(out[k].name, v.parentService)) continue;
            SimInterface i = out[k];
            i.index = ++index;
            i.name = v.instanceGuid;
            i.description = v.displayName;
            i.dhcp = true;
            i.ip.clear();
            i.mask.clear();
            if (!v.hostLink.empty()) {
                // A host interface's VLAN: the address the kernel gives it, none when it has none.
                i.dhcp = false;
                // out.size() before the push is the position this entry will have in the list.
                m_kernelAddressed.emplace_back(out.size(), v.hostLink);
            } else {
                boundAddress(i);
            }
            out.push_back(i);
            break;
        }
    }
    m_interfaces = std::move(out);
    m_interfacesGeneration = generation;
    return withKernelAddresses(m_interfaces);
}

void SimSystemInfo::boundAddress(SimInterface& i) {
    // What the binding holds now (a DHCP address may have come or gone since the start).
    if (i.name.empty()) return;
    m_ctx.state->read([&](const json& s) {
        dhcp::Binding b;
        if (!dhcp::readBinding(s, i.name, b)) return;
        i.dhcp = b.dhcp;
        i.ip = b.address;
        i.mask = b.mask;
        // An all-zero address stands for no address, so the address and mask are cleared.
        if (i.ip == "0.0.0.0") i.ip.clear(), i.mask.clear();
    });
}

DWORD SimSystemInfo::adaptersInfo(std::vector<IpAdapterInfo>& out) {
    out.clear();
    if (!m_modules.hasBuiltin("IPHLPAPI.DLL")) return err::NotSupported;
    // Only platformId 1 counts as the 9x family; the default is 2.
    const bool nineX = num(osRecord(m_ctx).value("platformId", json(2))) == 1;
    for (const auto& i : interfaces()) {
        if (i.loopback) continue;
        IpAdapterInfo info;
        // The 9x IP helper has no service names; callers match by hardware address there.
        info.adapterName = nineX ? std::string() : i.name;
        info.description = i.description;
        info.address = i.address;
        info.index = i.index;
        info.ipAddress = i.ip.empty() ? "0.0.0.0" : i.ip;
        info.ipMask = i.mask.empty() ? "0.0.0.0" : i.mask;
        info.dhcpEnabled = i.dhcp;
        out.push_back(info);
    }
    return err::Success;
}

ISnmpAgent* SimSystemInfo::snmpAgent() {
    if (!m_modules.hasBuiltin("INETMIB1.DLL")) return nullptr;
    return m_agent.get();
}

std::string SimSystemInfo::windowsDirectory() {
    return jtext(osRecord(m_ctx), "windowsDir", "C:\\WINDOWS");
}

std::string SimSystemInfo::systemDirectory() {
    const json& os = osRecord(m_ctx);
    // For example, the default is C:\\WINDOWS\\system32, or C:\\WINDOWS\\SYSTEM when platformId is
    // 1; a "systemDir" in the profile overrides both.
    std::string def = windowsDirectory() + (num(os.value("platformId", json(2))) == 1 ? "\\SYSTEM" : "\\system32");
    return jtext(os, "systemDir", def);
}

std::string SimSystemInfo::moduleFileName() {
    std::error_code ec;
    // On failure ec is set and the path is empty, so an empty path is mapped.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return m_ctx.files ? m_ctx.files->fromHost(exe.string()) : exe.string();
}

std::string SimSystemInfo::currentDirectory() {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    std::string s = m_ctx.files ? m_ctx.files->fromHost(cwd.string()) : cwd.string();
    // A trailing backslash is dropped except on a drive root such as "C:\\" (three characters).
    if (s.size() > 3 && s.back() == '\\') s.pop_back();
    return s;
}

bool SimSystemInfo::setCurrentDirectory(const std::string& dir) {
    if (dir.empty() || !m_ctx.files) return false;
    std::error_code ec;
    // This changes the working directory of the whole host process, not only of the calling
    // thread.
    std::filesystem::current_path(m_ctx.files->toHost(dir), ec);
    return !ec;
}

bool SimSystemInfo::adjustShutdownPrivilege() {
    m_ctx.state->modify([](json& s) {
        s["shutdownPrivilege"] = true;
        return true;
    });
    return true;
}

// Only appends a {flags, tick} record to the state's "reboots" array, replacing a value there that
// is not an array; nothing is stopped.
bool SimSystemInfo::exitWindows(DWORD flags) {
    const DWORD tick = tickCount();
    m_ctx.state->modify([&](json& s) {
        json& r = s["reboots"];
        if (!r.is_array()) r = json::array();
        r.push_back(json{{"flags", flags}, {"tick", tick}});
        return true;
    });
    return true;
}

DWORD SimSystemInfo::tickCount() {
    // Milliseconds are truncated to 32 bits and wrap after about 49.7 days; the result is 0 when
    // there is no clock.
    return m_ctx.clock ? static_cast<DWORD>(m_ctx.clock->nowMs()) : 0;
}

}  // namespace qora::sim
