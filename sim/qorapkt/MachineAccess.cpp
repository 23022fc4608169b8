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

// A member read as a number in place (0 when absent or not a number).
std::uint64_t numberAt(const json& o, const char* key) {
    auto it = o.find(key);
    return it == o.end() ? 0 : number(*it, 0);
}

// Two watches of one machine's context (an expired one still names its own).
bool sameMachine(const std::weak_ptr<const void>& a, const std::weak_ptr<const void>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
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
    // The usual form, read digit by digit (a host profile has thousands); anything else as the
    // format below reads it.
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (text.size() == 17) {
        std::array<std::uint8_t, 6> bytes{};
        bool plain = true;
        for (std::size_t i = 0; i < 6 && plain; ++i) {
            const int hi = hex(text[3 * i]), lo = hex(text[3 * i + 1]);
            const char separator = i < 5 ? text[3 * i + 2] : '-';
            plain = hi >= 0 && lo >= 0 && (separator == '-' || separator == ':');
            bytes[i] = static_cast<std::uint8_t>(hi << 4 | lo);
        }
        if (plain) {
            out = bytes;
            return true;
        }
    }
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
    e.vendorId = static_cast<std::uint16_t>(numberAt(a, "vendorId"));
    e.deviceId = static_cast<std::uint16_t>(numberAt(a, "deviceId"));
    e.exclude = static_cast<std::uint32_t>(numberAt(a, "exclude"));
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

MachineAccess::StateKey MachineAccess::stateKey() {
    sim::MachineContext& c = ctx();
    StateKey key;
    key.machine = c.seeds;
    key.list = profileAdapters();
    key.size = key.list ? key.list->size() : 0;
    if (!c.state) return key;
    try {
        c.state->readStamped([&](const json&, std::uint64_t stamp) { key.stamp = stamp; });
    } catch (...) {
        // Fallback: the state cannot be read now, so nothing is cached; the readings that need it
        // report why, as without the cache.
        key.stamp = 0;
    }
    return key;
}

bool MachineAccess::cacheFor(const StateKey& key) {
    if (key.stamp == 0 || !key.list) return false;
    const bool sameList =
        sameMachine(m_cacheKey.machine, key.machine) && m_cacheKey.list == key.list && m_cacheKey.size == key.size;
    if (sameList && m_cacheKey.stamp == key.stamp) return true;
    // A thread that read the key before another reloaded the state: its answers are not kept.
    if (sameList && key.stamp < m_cacheKey.stamp) return false;
    m_cacheKey = key;
    m_entries.assign(key.size, Made{});
    m_devices.reset();
    m_present.reset();
    return true;
}

std::shared_ptr<const AdapterEntry> MachineAccess::entryAt(const StateKey& key, std::size_t i) {
    {
        std::lock_guard lock(m_cacheMutex);
        if (cacheFor(key) && m_entries[i].done) return m_entries[i].entry;
    }
    // Made outside the lock: it reads the state (the parameters of the driver's last start).
    auto made = std::make_shared<AdapterEntry>();
    std::shared_ptr<const AdapterEntry> entry;
    if (entryFrom((*key.list)[i], *made)) entry = std::move(made);
    std::lock_guard lock(m_cacheMutex);
    if (cacheFor(key) && !m_entries[i].done) m_entries[i] = Made{true, entry};
    return entry;
}

std::vector<std::shared_ptr<const AdapterEntry>> MachineAccess::allEntries(const StateKey& key) {
    std::vector<std::shared_ptr<const AdapterEntry>> out;
    out.reserve(key.size);
    for (std::size_t i = 0; i < key.size; ++i)
        if (auto e = entryAt(key, i)) out.push_back(std::move(e));
    return out;
}

void MachineAccess::followHost() {
    try {
        if (sim::Machine* m = sim::Machine::current()) m->followHost();
    } catch (...) {
        kLog.caught("the host's interfaces not looked at again");
    }
}

std::vector<AdapterEntry> MachineAccess::adapters() {
    std::vector<AdapterEntry> out;
    for (const auto& e : allEntries(stateKey())) out.push_back(*e);
    return out;
}

std::shared_ptr<const AdapterEntry> MachineAccess::lookUpService(const StateKey& key, const std::string& service) {
    // One lookup in an index of the names: an open costs one entry's conversion, not the whole list's.
    if (const json* list = key.list) {
        std::optional<std::size_t> at;
        {
            std::lock_guard lock(m_indexMutex);
            if (m_indexedList != list || m_indexedSize != list->size()) {
                m_serviceIndex.clear();
                for (std::size_t i = 0; i < list->size(); ++i) {
                    const json& a = (*list)[i];
                    auto it = a.is_object() ? a.find("service") : a.end();
                    if (it != a.end() && it->is_string())
                        m_serviceIndex.emplace(toUpper(it->get_ref<const std::string&>()), i);
                }
                m_indexedList = list;
                m_indexedSize = list->size();
            }
            if (auto f = m_serviceIndex.find(toUpper(service)); f != m_serviceIndex.end()) at = f->second;
        }
        if (at) {
            // A new machine may have its list where the old one's was: trust the index only if it still matches.
            auto entry = entryAt(key, *at);
            if (entry && iequals(entry->service, service)) return entry;
        }
        // Not in the index (a VLAN's adapter), or the index was another machine's: look through the list.
        {
            std::lock_guard lock(m_indexMutex);
            if (at) m_indexedList = nullptr;
        }
        for (std::size_t i = 0; i < list->size(); ++i) {
            const json& e = (*list)[i];
            if (e.is_object() && e.contains("service") && e["service"].is_string() &&
                iequals(e["service"].get_ref<const std::string&>(), service))
                return entryAt(key, i);
        }
    }
    // Not in the profile: a virtual adapter of the intermediate driver (a VLAN), if any.
    const auto present = presentAdapterList();
    for (const AdapterEntry& e : *present)
        if (iequals(e.service, service)) return std::shared_ptr<const AdapterEntry>(present, &e);
    return nullptr;
}

bool MachineAccess::adapterByService(const std::string& service, AdapterEntry& out) {
    auto found = lookUpService(stateKey(), service);
    if (!found) return false;
    out = *found;
    return true;
}

std::shared_ptr<const AdapterEntry> MachineAccess::adapterByService(const std::string& service, DeviceStatus& device) {
    const StateKey key = stateKey();
    auto found = lookUpService(key, service);
    device = found ? statusOf(key, found->device) : DeviceStatus{};
    return found;
}

std::shared_ptr<const MachineAccess::DeviceTable> MachineAccess::deviceTable(const StateKey& key) {
    {
        std::lock_guard lock(m_cacheMutex);
        if (cacheFor(key) && m_devices) return m_devices;
    }
    auto table = std::make_shared<DeviceTable>();
    try {
        for (auto& [id, s] : sim::deviceStatuses(ctx()))
            table->emplace(id, DeviceStatus{s.present, s.enabled, s.restartGeneration});
    } catch (...) {
        kLog.caught("device states of the machine");
        return nullptr;
    }
    std::lock_guard lock(m_cacheMutex);
    if (cacheFor(key) && !m_devices) m_devices = table;
    return table;
}

MachineAccess::DeviceStatus MachineAccess::statusOf(const StateKey& key, const std::string& instanceId) {
    if (instanceId.empty()) return {true, true, 0};
    // Without a cache (the state is changing) one device is looked up, not every one.
    if (key.stamp == 0) return deviceStatus(instanceId);
    const auto table = deviceTable(key);
    if (!table) return {};
    auto found = table->find(toUpper(instanceId));
    return found == table->end() ? DeviceStatus{} : found->second;
}

std::vector<AdapterEntry> MachineAccess::presentAdapters() {
    return *presentAdapterList();
}

std::shared_ptr<const std::vector<AdapterEntry>> MachineAccess::presentAdapterList() {
    const StateKey key = stateKey();
    {
        std::lock_guard lock(m_cacheMutex);
        if (cacheFor(key) && m_present) return m_present;
    }
    auto out = std::make_shared<std::vector<AdapterEntry>>();
    const std::vector<std::shared_ptr<const AdapterEntry>> all = allEntries(key);
    const auto devices = deviceTable(key);  // one look at the state for every adapter
    for (const auto& a : all) {
        if (!a->device.empty()) {
            auto found = devices ? devices->find(toUpper(a->device)) : DeviceTable::const_iterator{};
            if (!devices || found == devices->end() || !found->second.present) continue;
        }
        out->push_back(*a);
    }
    std::vector<sim::VirtualAdapterInfo> virtuals;
    try {
        virtuals = sim::virtualAdapters(ctx());
    } catch (...) {
        kLog.caught("virtual adapters left out");
    }
    const std::size_t physical = out->size();
    for (const auto& v : virtuals) {
        for (std::size_t i = 0; i < physical; ++i) {
            const AdapterEntry& parent = (*out)[i];
            if (!iequals(parent.service, v.parentService)) continue;
            AdapterEntry e;
            e.name = v.displayName;
            e.description = v.displayName;
            e.service = v.instanceGuid;
            e.device = v.pnpDeviceId;
            e.segment = parent.segment;
            e.mac = parent.mac;
            e.hardware = parent.hardware;
            e.hostInterface = parent.hostInterface;
            e.standardRequestsOnly = true;
            e.vlanId = v.vlanId & 0x0FFF;
            // The host's VLAN interface tags and untags by itself: frames go through it as they are.
            if (!v.hostLink.empty()) {
                e.hardware["host"] = v.hostLink;
                e.vlanId = 0;
            }
            out->push_back(std::move(e));
            break;
        }
    }
    std::lock_guard lock(m_cacheMutex);
    if (cacheFor(key) && !m_present) m_present = out;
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
    return static_cast<int>(system().platformId);
}

int MachineAccess::majorVersion() {
    return static_cast<int>(system().majorVersion);
}

int MachineAccess::minorVersion() {
    return static_cast<int>(system().minorVersion);
}

MachineAccess::SystemVersion MachineAccess::system() {
    // Asked twice by every open: the record is the profile's, which stays as it is for the machine's life.
    std::weak_ptr<const void> machine = ctx().seeds;
    {
        std::lock_guard lock(m_systemMutex);
        if (sameMachine(m_systemOf, machine)) return m_system;
    }
    const OsVersionInfoEx v = osVersion();
    std::lock_guard lock(m_systemMutex);
    m_system = {v.platformId, v.majorVersion, v.minorVersion};
    m_systemOf = std::move(machine);
    return m_system;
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
