#include "sim/qorapkt/MachineAccess.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/Types.h"
#include "sim/DeviceDrivers.h"
#include "sim/DeviceState.h"
#include "sim/DriverParameters.h"
#include "sim/Machine.h"

namespace qora::pkt {

namespace {

sim::MachineContext& ctx() {
    platform();  // creates the machine from the environment on first use
    sim::Machine* m = sim::Machine::current();
    if (!m) throw std::runtime_error("the platform is not a simulated machine");
    return m->context();
}

constexpr LogCategory kLog{"qorapkt"};

std::uint64_t number(const json& v, std::uint64_t fallback) {
    return sim::num(v, fallback);  // never throws: anything but a number is the fallback
}

OsVersionInfoEx osVersion() {
    OsVersionInfoEx v;
    if (!platform().system().getVersionEx(v)) throw std::runtime_error("the machine has no operating-system record");
    return v;
}

std::string textOf(const json& o, const char* key) {
    auto it = o.find(key);
    return (it != o.end() && it->is_string()) ? it->get<std::string>() : std::string();
}

}  // namespace

MachineAccess& MachineAccess::instance() {
    static MachineAccess access;
    return access;
}

bool parseMac(const std::string& text, std::array<std::uint8_t, 6>& out) {
    unsigned v[6];
    char s1, s2, s3, s4, s5;
    int n = std::sscanf(text.c_str(), "%2x%c%2x%c%2x%c%2x%c%2x%c%2x", &v[0], &s1, &v[1], &s2, &v[2], &s3, &v[3], &s4,
                        &v[4], &s5, &v[5]);
    if (n != 11) return false;
    for (char s : {s1, s2, s3, s4, s5})
        if (s != '-' && s != ':') return false;
    for (int i = 0; i < 6; ++i) out[i] = static_cast<std::uint8_t>(v[i]);
    return true;
}

namespace {

// One profile adapter entry; false when it names no service (cannot be opened: not an adapter).
bool entryFrom(const json& a, AdapterEntry& e) {
    if (!a.is_object()) return false;
    e.name = textOf(a, "name");
    e.description = textOf(a, "description");
    e.service = textOf(a, "service");
    e.device = textOf(a, "device");
    e.segment = textOf(a, "segment");
    if (e.service.empty()) return false;
    e.vendorId = static_cast<std::uint16_t>(number(a.value("vendorId", json()), 0));
    e.deviceId = static_cast<std::uint16_t>(number(a.value("deviceId", json()), 0));
    e.exclude = static_cast<std::uint32_t>(number(a.value("exclude", json()), 0));
    if (!parseMac(textOf(a, "stationAddress"), e.mac)) {
        // A stable made-up address so every process agrees.
        std::uint32_t h = 2166136261u;
        for (char c : e.service) h = (h ^ static_cast<std::uint8_t>(c)) * 16777619u;
        e.mac = {0x02,
                 0x00,
                 static_cast<std::uint8_t>(h >> 24),
                 static_cast<std::uint8_t>(h >> 16),
                 static_cast<std::uint8_t>(h >> 8),
                 static_cast<std::uint8_t>(h)};
    }
    auto hw = a.find("hardware");
    if (hw != a.end() && hw->is_object()) {
        e.hardware = *hw;
        if (auto host = hw->find("host"); host != hw->end() && host->is_string())
            e.hostInterface = host->get<std::string>();
    }
    // The driver runs with the parameters it read at its last start.
    if (!e.device.empty()) sim::applyDriverParameters(e.hardware, sim::loadedDriverParameters(ctx(), e.device));
    return true;
}

const json* profileAdapters() {
    const json& profile = ctx().profile;
    auto it = profile.find("adapters");
    return it == profile.end() || !it->is_array() ? nullptr : &*it;
}

}  // namespace

std::vector<AdapterEntry> MachineAccess::adapters() {
    std::vector<AdapterEntry> out;
    if (const json* list = profileAdapters()) {
        for (const json& a : *list) {
            AdapterEntry e;
            if (entryFrom(a, e)) out.push_back(std::move(e));
        }
    }
    return out;
}

bool MachineAccess::adapterByService(const std::string& service, AdapterEntry& out) {
    // One lookup in an index of the names: an open costs one entry's conversion, not the whole list's.
    if (const json* list = profileAdapters()) {
        auto upper = [](std::string t) {
            for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return t;
        };
        std::optional<std::size_t> at;
        {
            std::lock_guard lock(m_indexMutex);
            if (m_indexedList != list || m_indexedSize != list->size()) {
                m_serviceIndex.clear();
                for (std::size_t i = 0; i < list->size(); ++i) {
                    const json& a = (*list)[i];
                    auto it = a.is_object() ? a.find("service") : a.end();
                    if (it != a.end() && it->is_string()) m_serviceIndex.emplace(upper(it->get<std::string>()), i);
                }
                m_indexedList = list;
                m_indexedSize = list->size();
            }
            if (auto f = m_serviceIndex.find(upper(service)); f != m_serviceIndex.end()) at = f->second;
        }
        if (at) {
            const json& a = (*list)[*at];
            auto it = a.find("service");
            // A new machine may have its list where the old one's was: trust the index only if it still matches.
            if (it != a.end() && it->is_string() && iequals(it->get_ref<const std::string&>(), service))
                return entryFrom(a, out);
        }
        // Not in the index (a VLAN's adapter), or the index was another machine's: look through the list.
        {
            std::lock_guard lock(m_indexMutex);
            if (at) m_indexedList = nullptr;
        }
        for (const json& e : *list)
            if (e.is_object() && e.contains("service") && e["service"].is_string() &&
                iequals(e["service"].get_ref<const std::string&>(), service))
                return entryFrom(e, out);
    }
    // Not in the profile: a virtual adapter of the intermediate driver (a VLAN), if any.
    for (AdapterEntry& e : presentAdapters())
        if (iequals(e.service, service)) {
            out = std::move(e);
            return true;
        }
    return false;
}

std::vector<AdapterEntry> MachineAccess::presentAdapters() {
    std::vector<AdapterEntry> out;
    std::vector<AdapterEntry> all = adapters();
    std::vector<std::string> devices;
    for (const auto& a : all) devices.push_back(a.device);
    std::vector<bool> present;
    try {
        present = sim::devicesPresent(ctx(), devices);  // one look at the state for every adapter
    } catch (...) {
        kLog.caught("device presence of the adapters");
        present.assign(all.size(), false);
    }
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].device.empty() || present[i]) out.push_back(std::move(all[i]));
    std::vector<sim::VirtualAdapterInfo> virtuals;
    try {
        virtuals = sim::virtualAdapters(ctx());
    } catch (...) {
        kLog.caught("virtual adapters left out");
    }
    const std::size_t physical = out.size();
    for (const auto& v : virtuals) {
        for (std::size_t i = 0; i < physical; ++i) {
            if (!iequals(out[i].service, v.parentService)) continue;
            AdapterEntry e;
            e.name = v.displayName;
            e.description = v.displayName;
            e.service = v.instanceGuid;
            e.device = v.pnpDeviceId;
            e.segment = out[i].segment;
            e.mac = out[i].mac;
            e.hardware = out[i].hardware;
            e.hostInterface = out[i].hostInterface;
            e.standardRequestsOnly = true;
            e.vlanId = v.vlanId & 0x0FFF;
            // The host's VLAN interface tags and untags by itself: frames go through it as they are.
            if (!v.hostLink.empty()) {
                e.hardware["host"] = v.hostLink;
                e.vlanId = 0;
            }
            out.push_back(std::move(e));
            break;
        }
    }
    return out;
}

bool MachineAccess::devicePresent(const std::string& instanceId) {
    try {
        return sim::devicePresent(ctx(), instanceId);
    } catch (...) {
        kLog.caught("device presence of " + instanceId);
        return false;
    }
}

bool MachineAccess::deviceEnabled(const std::string& instanceId) {
    try {
        return sim::deviceEnabled(ctx(), instanceId);
    } catch (...) {
        kLog.caught("device state of " + instanceId);
        return false;
    }
}

std::uint64_t MachineAccess::restartGeneration(const std::string& instanceId) {
    if (instanceId.empty()) return 0;
    try {
        return sim::deviceRestartGeneration(ctx(), instanceId);
    } catch (...) {
        kLog.caught("restart count of " + instanceId);
        return 0;
    }
}

MachineAccess::DeviceStatus MachineAccess::deviceStatus(const std::string& instanceId) {
    if (instanceId.empty()) return {true, true, 0};
    try {
        const sim::DeviceStatus s = sim::deviceStatus(ctx(), instanceId);
        return {s.present, s.enabled, s.restartGeneration};
    } catch (...) {
        kLog.caught("device state of " + instanceId);
        return {};
    }
}

bool MachineAccess::pciConfig(const AdapterEntry& adapter, std::uint8_t* out64) {
    if (adapter.hostInterface) {
        // A host interface: its PCI function's header as the kernel shows it (none for virtual ones).
        const std::string& name = *adapter.hostInterface;
        if (name.empty() || name.find('/') != std::string::npos || name[0] == '.') return false;
        std::FILE* f = std::fopen(("/sys/class/net/" + name + "/device/config").c_str(), "rb");
        if (!f) return false;
        const bool ok = std::fread(out64, 1, 64, f) == 64;
        std::fclose(f);
        return ok;
    }
    try {
        // The adapter's device names its PCI location; without one, match by IDs.
        int bus = -1, dev = -1, fn = -1;
        const json& profile = ctx().profile;
        auto devices = profile.find("devices");
        if (!adapter.device.empty() && devices != profile.end() && devices->is_array()) {
            for (const json& d : *devices) {
                if (!d.is_object() || !iequals(textOf(d, "instanceId"), adapter.device)) continue;
                auto p = d.find("pci");
                if (p != d.end() && p->is_object()) {
                    bus = static_cast<int>(number(p->value("bus", json()), 0));
                    dev = static_cast<int>(number(p->value("device", json()), 0));
                    fn = static_cast<int>(number(p->value("function", json()), 0));
                }
            }
        }
        for (const auto& f : sim::pciBus(ctx())) {
            bool match = bus >= 0 ? (f.bus == bus && f.device == dev && f.function == fn)
                                  : (f.vendorId() == adapter.vendorId && f.deviceId() == adapter.deviceId);
            if (match) {
                std::memcpy(out64, f.config.data(), 64);
                return true;
            }
        }
    } catch (...) {
        kLog.caught("PCI header of " + adapter.service);
    }
    return false;
}

// The driver's answers depend on the system; without the machine's OS record it has none
// to give, and says so rather than assume one.
int MachineAccess::platformId() {
    return static_cast<int>(osVersion().platformId);
}

int MachineAccess::majorVersion() {
    return static_cast<int>(osVersion().majorVersion);
}

int MachineAccess::minorVersion() {
    return static_cast<int>(osVersion().minorVersion);
}

std::string MachineAccess::runtimeDir() {
    std::string dir = ctx().runtimeDir;
    if (dir.empty()) dir = platform().runtimeDir();
    std::lock_guard lock(m_identityMutex);
    if (m_runtimeMade != dir) {
        ::mkdir(ctx().stateDir.c_str(), 0700);
        ::mkdir(dir.c_str(), 0700);
        m_runtimeMade = dir;
    }
    return dir;
}

std::string MachineAccess::machineIdentity() {
    const std::string& dir = ctx().stateDir;
    {
        // Asked at every open: the folder is resolved once, not through the file system each time.
        std::lock_guard lock(m_identityMutex);
        if (!m_identityOf.empty() && m_identityOf == dir) return m_identity;
    }
    char real[4096];
    if (!::realpath(dir.c_str(), real)) return dir;  // not there yet: asked again next time
    std::lock_guard lock(m_identityMutex);
    m_identityOf = dir;
    m_identity = real;
    return m_identity;
}

}  // namespace qora::pkt
