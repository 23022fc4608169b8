#include "sim/HostFollow.h"

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "platform/Registry.h"
#include "platform/Types.h"
#include "sim/DeviceState.h"
#include "sim/Machine.h"
#include "sim/RegistryTree.h"

namespace qora::sim {

namespace {

constexpr Hive LM = Hive::LocalMachine;
const std::string kClassKey = "System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}";
const std::string kServicesKey = "System\\CurrentControlSet\\Services\\";
const std::string kVlanAdaptersKey = "System\\CurrentControlSet\\Services\\QORAIMTP\\Parameters\\Adapters\\";
// A host interface's driver key names its device by this prefix and the interface's name.
const std::string kMatchingPrefix = "hostnet\\";

// "0012" -> 12; -1 for a name that is not an instance number.
int instanceNumber(const std::string& name) {
    if (name.empty() || name.size() > 8 || name.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoi(name);
}

std::string instanceName(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d", n);
    return text;
}

std::string stringValue(const json& key, const char* name) {
    const json* stored = RegistryTree::findValue(key, name);
    if (!stored) return {};
    const RegValue v = RegistryTree::decodeValue(*stored);
    return std::string(v.data.begin(), v.data.end()).c_str();  // up to the terminator
}

// What the state records: the instance number of each host interface it knows, and every
// number a key or a stored device of the network class uses.
struct Recorded {
    std::map<std::string, int> host;
    std::set<int> used;
};

Recorded recorded(const json& s) {
    Recorded r;
    if (const json* cls = RegistryTree::findKey(s, LM, kClassKey)) {
        if (auto keys = cls->find("keys"); keys != cls->end() && keys->is_array()) {
            for (const auto& k : *keys) {
                const int n = instanceNumber(text(k, "name"));
                if (n < 0) continue;
                r.used.insert(n);
                const std::string matching = stringValue(k, "MatchingDeviceId");
                if (matching.size() > kMatchingPrefix.size() && istartsWith(matching, kMatchingPrefix))
                    r.host.emplace(matching.substr(kMatchingPrefix.size()), n);
            }
        }
    }
    // Devices whose key was never written still hold their number.
    if (auto devices = s.find("devices"); devices != s.end() && devices->is_array()) {
        const std::string classPrefix = kClassKey.substr(kClassKey.rfind('\\') + 1) + "\\";
        for (const auto& d : *devices) {
            const std::string driver = text(d, "driver");
            if (istartsWith(driver, classPrefix)) {
                const int n = instanceNumber(driver.substr(classPrefix.size()));
                if (n >= 0) r.used.insert(n);
            }
        }
    }
    return r;
}

// A host adapter of the profile, as the state records it.
struct ProfileHostAdapter {
    const json* adapter = nullptr;
    std::string ifname, driverKey;
    int number = -1;
};

std::map<std::string, ProfileHostAdapter> profileHostAdapters(const json& profile) {
    std::map<std::string, ProfileHostAdapter> out;
    auto list = profile.find("adapters");
    if (list == profile.end() || !list->is_array()) return out;
    for (const auto& a : *list) {
        auto hw = a.is_object() ? a.find("hardware") : a.end();
        if (hw == a.end() || !hw->is_object() || text(*hw, "host").empty()) continue;
        ProfileHostAdapter p{&a, text(*hw, "host"), text(*hw, "parameterKey")};
        p.number = instanceNumber(p.driverKey.substr(p.driverKey.rfind('\\') + 1));
        out.emplace(p.ifname, std::move(p));
    }
    return out;
}

// What differs between the state and the profile: the interfaces the state records that went
// (by name, with their number) and the profile's adapters it does not record.
struct Difference {
    std::map<std::string, int> gone;
    std::vector<const ProfileHostAdapter*> added;
    bool empty() const { return gone.empty() && added.empty(); }
};

Difference differenceOf(const json& s, const std::map<std::string, ProfileHostAdapter>& adapters) {
    Difference d;
    const Recorded r = recorded(s);
    for (const auto& [ifname, n] : r.host) {
        auto now = adapters.find(ifname);
        if (now == adapters.end() || now->second.number != n) d.gone.emplace(ifname, n);
    }
    for (const auto& [ifname, a] : adapters) {
        auto known = r.host.find(ifname);
        if (known == r.host.end() || known->second != a.number) d.added.push_back(&a);
    }
    return d;
}

void eraseEntries(json& s, const char* section, const char* idField, const std::string& id) {
    auto list = s.find(section);
    if (list == s.end() || !list->is_array()) return;  // still the profile's seed: follows the profile
    for (auto it = list->begin(); it != list->end();)
        it = iequals(text(*it, idField), id) ? list->erase(it) : std::next(it);
}

// The profile's entry of a section whose idField is id; nullptr when there is none.
const json* profileEntry(const json& profile, const char* section, const char* idField, const std::string& id) {
    auto list = profile.find(section);
    if (list == profile.end() || !list->is_array()) return nullptr;
    for (const auto& e : *list)
        if (iequals(text(e, idField), id)) return &e;
    return nullptr;
}

void forgetInterface(json& s, const std::string& ifname, int number) {
    RegistryTree::deleteKey(s, LM, kClassKey + "\\" + instanceName(number));
    const std::string service = hostServiceName(ifname);
    RegistryTree::deleteKey(s, LM, kServicesKey + service);
    RegistryTree::deleteKey(s, LM, kVlanAdaptersKey + service);
    const std::string device = hostDeviceId(ifname);
    eraseEntries(s, "devices", "instanceId", device);
    eraseEntries(s, "components", "pnpDeviceId", device);
}

void recordInterface(const MachineContext& ctx, json& s, const ProfileHostAdapter& a) {
    // Its driver key and the keys under it, as the profile has them; whatever the state held
    // under that number before was a gone interface's.
    RegistryTree::deleteKey(s, LM, a.driverKey);
    json keys = json::object();
    if (auto hklm = ctx.profile.find("registry"); hklm != ctx.profile.end() && hklm->contains("HKLM")) {
        const auto& all = hklm->at("HKLM").get_ref<const json::object_t&>();
        // Sorted by path: the key and its subkeys follow one another.
        for (auto it = all.lower_bound(a.driverKey); it != all.end() && it->first.rfind(a.driverKey, 0) == 0; ++it)
            if (it->first == a.driverKey || it->first.rfind(a.driverKey + "\\", 0) == 0) keys[it->first] = it->second;
    }
    RegistryTree::applyProfile(s, json{{"HKLM", std::move(keys)}});
    Machine::seedTcpip(s, *a.adapter);
    const std::string device = text(*a.adapter, "device");
    if (auto devices = s.find("devices"); devices != s.end() && devices->is_array()) {
        eraseEntries(s, "devices", "instanceId", device);
        if (const json* d = profileEntry(ctx.profile, "devices", "instanceId", device))
            s["devices"].push_back(seedDevice(*d));
    }
    if (auto components = s.find("components"); components != s.end() && components->is_array()) {
        eraseEntries(s, "components", "pnpDeviceId", device);
        if (const json* c = profileEntry(ctx.profile, "components", "pnpDeviceId", device))
            s["components"].push_back(seedComponent(ctx, *c));
    }
}

}  // namespace

HostInstanceNumbers hostInstanceNumbers(const std::vector<HostInterfaceInfo>& interfaces, const json& state) {
    Recorded r = recorded(state);
    std::set<std::string> names;
    for (const auto& i : interfaces) names.insert(i.name);
    for (const auto& [ifname, n] : r.host)
        if (!names.count(ifname)) r.used.erase(n);  // going: its number is free again
    HostInstanceNumbers out;
    for (const auto& i : interfaces)
        if (auto known = r.host.find(i.name); known != r.host.end()) out[i.name] = known->second;
    int next = 1;
    for (const auto& i : interfaces) {
        if (out.count(i.name)) continue;
        while (r.used.count(next)) ++next;
        out[i.name] = next;
        r.used.insert(next);
    }
    return out;
}

void followHostInterfaces(MachineContext& ctx) {
    if (!ctx.state) return;
    const auto adapters = profileHostAdapters(ctx.profile);
    bool differs = false;
    ctx.state->read([&](const json& s) { differs = !differenceOf(s, adapters).empty(); });
    if (!differs) return;
    ctx.state->modify([&](json& s) {
        const Difference d = differenceOf(s, adapters);  // the state may have changed meanwhile
        for (const auto& [ifname, n] : d.gone) forgetInterface(s, ifname, n);
        for (const ProfileHostAdapter* a : d.added) recordInterface(ctx, s, *a);
        return !d.empty();
    });
}

}  // namespace qora::sim
