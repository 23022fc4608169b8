/*
 * Keeps the kernel's VLAN interfaces on the host's adapters and the machine's record of them in
 * step, in both directions. hostAdapters finds the profile adapters that carry a "hardware.host"
 * interface name. syncHostVlans (on a stored state) and addHostVlans (on a profile before opening)
 * turn each kernel VLAN on such an adapter into a virtual device, a network component marked with
 * "hostLink", driver values and a binding on the parent. hostVirtualAdapterChange and
 * hostVlanStateChange carry the machine's own edits back to the kernel. Every kernel call goes
 * through hostVlanKernel(), which is RunningKernel unless useHostVlanKernel has installed another.
 */
#include "sim/HostVlans.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "platform/PrivateFiles.h"
#include "platform/Registry.h"
#include "sim/DeviceState.h"
#include "sim/RegistryTree.h"
#include "sim/host/RouteLink.h"

namespace qora::sim {

namespace {

// Status codes handed back to the machine; errorOf maps errno values onto the last three.
constexpr DWORD kDisable = 2;          // DICS_DISABLE
constexpr DWORD kGenFailure = 31;      // ERROR_GEN_FAILURE
constexpr DWORD kNotSupported = 50;    // ERROR_NOT_SUPPORTED
constexpr DWORD kAlreadyExists = 183;  // ERROR_ALREADY_EXISTS
// Each parent adapter's service has a subkey here whose UpperBindings lists the "\Device\{guid}"
// of every VLAN bound to it.
constexpr const char* kAdaptersKey = "System\\CurrentControlSet\\Services\\QORAIMTP\\Parameters\\Adapters";
// A VLAN's driver key is this prefix followed by its device's "driver" value.
constexpr const char* kNetClassKey = "System\\CurrentControlSet\\Control\\Class\\";
constexpr const char* kMiniportId = "QORAIMMP";
// The ID list always has 32 slots of four digits, so 128 characters.
constexpr unsigned kIdListSlots = 32;

// Forwards each call to the matching host:: function; used whenever no other kernel has been
// installed.
class RunningKernel : public HostVlanKernel {
public:
    std::vector<host::VlanLinkInfo> list() override { return host::dumpVlanLinks(); }
    bool mayChange() override { return host::mayChangeInterfaces(); }
    int create(const std::string& parent, std::uint16_t id, const std::string& ifname, const std::string& alias,
               std::string& reason) override {
        return host::createVlanLink(parent, id, ifname, alias, reason);
    }
    int remove(const std::string& ifname, std::string& reason) override { return host::deleteLink(ifname, reason); }
    int setAlias(const std::string& ifname, const std::string& alias, std::string& reason) override {
        return host::setLinkAlias(ifname, alias, reason);
    }
    int setUp(const std::string& ifname, bool up, std::string& reason) override {
        host::LinkChange c;
        c.up = up;
        return host::changeLink(ifname, c, reason);
    }
    // The name must fit in ifr_name with room for its terminator, which the zeroed ifreq supplies.
    // Each ask yields "" when its ioctl fails, and a missing address gives nullopt even if a
    // netmask came back.
    std::optional<Ipv4> ipv4(const std::string& ifname) override {
        if (ifname.empty() || ifname.size() >= IFNAMSIZ) return std::nullopt;
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return std::nullopt;
        auto ask = [&](unsigned long request) -> std::string {
            ifreq r{};
            std::memcpy(r.ifr_name, ifname.data(), ifname.size());
            if (::ioctl(fd, request, &r) != 0) return {};  // EADDRNOTAVAIL: it has none
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&r.ifr_addr)->sin_addr, text, sizeof text);
            return text;
        };
        Ipv4 out{ask(SIOCGIFADDR), ask(SIOCGIFNETMASK)};
        ::close(fd);
        if (out.address.empty()) return std::nullopt;
        return out;
    }
};

// Set by useHostVlanKernel and not owned here; null selects RunningKernel.
HostVlanKernel* g_kernel = nullptr;

struct HostAdapter {
    // ifname comes from "hardware.host", service from the adapter, and driverKey from
    // "hardware.parameterKey" (empty when absent).
    std::string ifname, service, driverKey;
};

// The profile's adapters that host interfaces serve, by interface name.
std::unordered_map<std::string, HostAdapter> hostAdapters(const json& profile) {
    // Adapters that are not objects, or that have no host name, are skipped. When two adapters
    // name the same host interface, the later one wins.
    std::unordered_map<std::string, HostAdapter> out;
    auto list = profile.find("adapters");
    if (list == profile.end() || !list->is_array()) return out;
    for (const auto& a : *list) {
        if (!a.is_object()) continue;
        auto hw = a.find("hardware");
        if (hw == a.end() || !hw->is_object() || text(*hw, "host").empty()) continue;
        out[text(*hw, "host")] = HostAdapter{text(*hw, "host"), text(a, "service"), text(*hw, "parameterKey")};
    }
    return out;
}

std::unordered_map<std::string, HostAdapter> hostAdapters(const MachineContext& ctx) {
    return hostAdapters(ctx.profile);
}

const HostAdapter* adapterByService(const std::unordered_map<std::string, HostAdapter>& adapters,
                                    const std::string& service) {
    // A case-insensitive scan that returns the first match in the map's unspecified order, or null
    // when there is none.
    for (const auto& [name, a] : adapters)
        if (iequals(a.service, service)) return &a;
    return nullptr;
}

// A VLAN the machine records for a host adapter.
struct Recorded {
    // link is the kernel interface name from "hostLink". id and name are read from VLANID and
    // VLANName in the driver key, and stay 0 and "" when that key is missing.
    std::string guid, link, parentService, parameterKey, deviceId;
    std::uint32_t id = 0;
    std::string name;
};

// Reads up to the first four bytes as little-endian. For example, data 0A 00 00 00 gives 10; a
// missing value gives 0.
std::uint32_t dwordOf(const json* stored) {
    if (!stored) return 0;
    const RegValue v = RegistryTree::decodeValue(*stored);
    std::uint32_t out = 0;
    for (std::size_t i = 0; i < 4 && i < v.data.size(); ++i) out |= std::uint32_t{v.data[i]} << (8 * i);
    return out;
}

// Stops at the first NUL, so stored "Sales\0" gives "Sales".
std::string textOf(const json* stored) {
    if (!stored) return {};
    const RegValue v = RegistryTree::decodeValue(*stored);
    return std::string(v.data.begin(), v.data.end()).c_str();  // up to the terminator
}

// Only components that carry a hostLink count as host VLANs; the others are the machine's own.
std::vector<Recorded> recordedVlans(const MachineContext& ctx, const json& s) {
    std::vector<Recorded> out;
    for (const auto& c : storedComponents(ctx, s)) {
        if (text(c, "hostLink").empty()) continue;
        Recorded r;
        r.guid = text(c, "instanceGuid");
        r.link = text(c, "hostLink");
        r.parentService = text(c, "parentService");
        r.parameterKey = text(c, "parameterKey");
        r.deviceId = text(c, "pnpDeviceId");
        if (const json* key = RegistryTree::findKey(s, Hive::LocalMachine, r.parameterKey)) {
            r.id = dwordOf(RegistryTree::findValue(*key, "VLANID"));
            r.name = textOf(RegistryTree::findValue(*key, "VLANName"));
        }
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<std::string> readMulti(const json* stored) {
    // A missing value reads as an empty list.
    return stored ? RegistryTree::decodeMulti(RegistryTree::decodeValue(*stored).data) : std::vector<std::string>{};
}

// Any existing entry is removed case-insensitively before one is added, so recording the same guid
// twice leaves a single entry. An emptied list deletes the value, but the service key is still
// created.
void setBinding(json& s, const std::string& service, const std::string& guid, bool present) {
    const std::string path = std::string(kAdaptersKey) + "\\" + service;
    json& key = RegistryTree::createKey(s, Hive::LocalMachine, path);
    auto bindings = readMulti(RegistryTree::findValue(key, "UpperBindings"));
    const std::string entry = "\\Device\\" + guid;
    std::erase_if(bindings, [&](const std::string& b) { return iequals(b, entry); });
    if (present) bindings.push_back(entry);
    if (bindings.empty())
        RegistryTree::deleteValue(key, "UpperBindings");
    else
        RegistryTree::setMulti(s, Hive::LocalMachine, path, "UpperBindings", bindings);
}

// The ID is stored as a little-endian DWORD, so 100 becomes 64 00 00 00. The name is stored as
// REG_SZ with its NUL.
void setVlanValues(json& s, const std::string& parameterKey, std::uint32_t id, const std::string& name) {
    json& key = RegistryTree::createKey(s, Hive::LocalMachine, parameterKey);
    std::vector<std::uint8_t> idBytes(4);
    for (int i = 0; i < 4; ++i) idBytes[i] = static_cast<std::uint8_t>(id >> (8 * i));
    RegistryTree::setValue(key, RegistryTree::makeValue("VLANID", REG_DWORD, idBytes));
    std::vector<std::uint8_t> nameBytes(name.begin(), name.end());
    nameBytes.push_back(0);
    RegistryTree::setValue(key, RegistryTree::makeValue("VLANName", REG_SZ, nameBytes));
}

// The VLAN ID list of the physical adapter: four digits per VLAN, 32 slots.
std::string idListDigits(const std::vector<std::uint32_t>& ids) {
    // Each ID is cut to 16 bits and then taken modulo 10000. For example, {10, 200} gives
    // "00100200" followed by 120 zeros; IDs beyond slot 32 are dropped.
    std::string digits(kIdListSlots * 4, '0');
    for (std::size_t k = 0; k < ids.size() && k < kIdListSlots; ++k) {
        char four[8];
        std::snprintf(four, sizeof four, "%04u", (ids[k] & 0xFFFF) % 10000);
        digits.replace(k * 4, 4, four);
    }
    return digits;
}

// The list in the adapter's driver key; none without VLANs.
void setIdList(json& s, const std::string& parameterKey, const std::vector<std::uint32_t>& ids) {
    // Adapters without a driver key get no list at all.
    if (parameterKey.empty()) return;
    json& key = RegistryTree::createKey(s, Hive::LocalMachine, parameterKey);
    // Deleting the value instead of writing all zeros leaves no list on an adapter whose last VLAN
    // went.
    if (ids.empty()) {
        RegistryTree::deleteValue(key, "VLANIDList");
        return;
    }
    const std::string digits = idListDigits(ids);
    RegistryTree::setValue(key, RegistryTree::makeValue("VLANIDList", REG_MULTI_SZ, {digits.begin(), digits.end()}));
}

// Removes only the first component and the first device that match, then the VLAN's driver key,
// its Services key, and its binding on the parent.
void forget(json& s, const Recorded& r) {
    json& comps = s["components"];
    for (auto it = comps.begin(); it != comps.end(); ++it)
        if (iequals(text(*it, "instanceGuid"), r.guid)) {
            comps.erase(it);
            break;
        }
    json& devices = s["devices"];
    for (auto it = devices.begin(); it != devices.end(); ++it)
        if (iequals(text(*it, "instanceId"), r.deviceId)) {
            devices.erase(it);
            break;
        }
    if (!r.parameterKey.empty()) RegistryTree::deleteKey(s, Hive::LocalMachine, r.parameterKey);
    RegistryTree::deleteKey(s, Hive::LocalMachine, "System\\CurrentControlSet\\Services\\" + r.guid);
    setBinding(s, r.parentService, r.guid, false);
}

// The virtual adapter of a VLAN the kernel has: its device (numbered after `devices`), its
// network component, and the VLAN's name as the machine keeps it.
struct KernelVlanRecord {
    json device, component;
    std::string guid, parameterKey, name;
};
// The device is numbered against the devices passed in, so callers must pass the section before
// appending to it. The guid is built from the parent's service and the interface name. The kept
// name is the kernel alias when there is one, else the interface name.
KernelVlanRecord kernelVlanRecord(const json& devices, const HostAdapter& parent, const host::VlanLinkInfo& v) {
    KernelVlanRecord r;
    r.device = newVirtualDevice(devices, kMiniportId, v.name, "Linux", kMiniportId);
    r.guid = stableGuid("host-vlan/" + parent.service + "/" + v.name);
    r.parameterKey = kNetClassKey + text(r.device, "driver");
    r.name = v.alias.empty() ? v.name : v.alias;
    r.component = {{"id", kMiniportId},
                   {"classGuid", classguid::Net},
                   {"instanceGuid", r.guid},
                   {"displayName", v.name},
                   {"bindName", r.guid},
                   {"pnpDeviceId", text(r.device, "instanceId")},
                   {"characteristics", 33},
                   {"parameterKey", r.parameterKey},
                   {"parentService", parent.service},
                   {"hostLink", v.name}};
    return r;
}

// A virtual adapter for a VLAN the kernel has and the machine did not know.
void record(json& s, const HostAdapter& parent, const host::VlanLinkInfo& v) {
    // The device section is read before the push, so the new device is numbered after those
    // already stored.
    KernelVlanRecord r = kernelVlanRecord(s["devices"], parent, v);
    s["devices"].push_back(std::move(r.device));
    s["components"].push_back(std::move(r.component));
    setVlanValues(s, r.parameterKey, v.id, r.name);
    setBinding(s, parent.service, r.guid, true);
}

// The kernel's VLANs on the machine's host adapters.
std::vector<host::VlanLinkInfo> kernelVlans(const std::unordered_map<std::string, HostAdapter>& adapters) {
    // VLANs whose parent is not one of the machine's host adapters are left out.
    auto all = hostVlanKernel().list();
    std::erase_if(all, [&](const host::VlanLinkInfo& v) { return !adapters.count(v.parent); });
    return all;
}

// For example, EPERM and EACCES give access denied, and any errno not listed gives kGenFailure.
DWORD errorOf(int e) {
    switch (e) {
        case EPERM:
        case EACCES:
            return err::AccessDenied;
        case EOPNOTSUPP:
            return kNotSupported;
        case EEXIST:
            return kAlreadyExists;
        default:
            return kGenFailure;
    }
}

}  // namespace

HostVlanKernel& hostVlanKernel() {
    // Built on the first call; returned only while no other kernel is installed.
    static RunningKernel running;
    return g_kernel ? *g_kernel : running;
}

void useHostVlanKernel(HostVlanKernel* kernel) {
    // Passing nullptr returns to RunningKernel. The caller keeps ownership, and the object must
    // outlive its use.
    g_kernel = kernel;
}

void addHostVlanCapability(nlohmann::json& hklm, const std::string& driverKey) {
    // Writes profile-form plain JSON values and overwrites any already present, unlike the state
    // path in syncHostVlans, which fills only missing values.
    json& key = hklm[driverKey];
    key["VLANID"] = 0;
    key["8021pqtag"] = "1";
}

// Drops a VLAN interface only when its parent is itself in the list; a VLAN whose parent was
// skipped stays as an interface of its own.
void dropVlanInterfaces(std::vector<HostInterfaceInfo>& list, const std::vector<host::VlanLinkInfo>& vlans) {
    if (vlans.empty()) return;
    std::unordered_set<std::string> names;
    for (const auto& i : list) names.insert(i.name);
    std::unordered_set<std::string> drop;
    for (const auto& v : vlans)
        if (names.count(v.parent)) drop.insert(v.name);
    std::erase_if(list, [&](const HostInterfaceInfo& i) { return drop.count(i.name) > 0; });
}

void syncHostVlans(MachineContext& ctx) {
    const auto adapters = hostAdapters(ctx);
    // Without host adapters or a stored state there is nothing to follow.
    if (adapters.empty() || !ctx.state) return;
    // A command of another program that holds the configuration is between the kernel and its
    // record: left to it (the next opening follows whatever it leaves).
    const int lock = openPrivateFile(ctx.stateDir + "/netcfg.lock", O_RDWR | O_CREAT, nullptr);
    // The lock is tried without waiting: if another holder has it, this opening changes nothing.
    if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        if (lock >= 0) ::close(lock);
        return;
    }
    // Closing the descriptor on every return also releases the flock.
    struct Unlock {
        int fd;
        ~Unlock() { ::close(fd); }
    } unlock{lock};
    // The kernel's list is read once under the lock and serves both the comparison and the
    // rewrite.
    const auto kernel = kernelVlans(adapters);
    // A record matches only when the link, the parent service (case-insensitive), the ID and the
    // name all agree with the kernel.
    auto same = [](const Recorded& r, const host::VlanLinkInfo& v, const HostAdapter& parent) {
        return r.link == v.name && iequals(r.parentService, parent.service) && r.id == v.id &&
               r.name == (v.alias.empty() ? v.name : v.alias);
    };
    // A state made before its adapters carried VLANs gets their capability from the profile
    // (tagging only where it has no value of its own).
    std::vector<std::string> capable;
    // A state made from the profile during this opening already has these values, so only older
    // states are checked.
    if (auto registry = ctx.profile.find("registry");
        !ctx.state->madeFromProfileHere() && registry != ctx.profile.end() && registry->contains("HKLM")) {
        const json& keys = registry->at("HKLM");
        for (const auto& [ifname, a] : adapters)
            if (auto key = keys.find(a.driverKey); key != keys.end() && key->contains("VLANID"))
                capable.push_back(a.driverKey);
    }
    // The state is only read first, so an unchanged machine is not written: it differs when the
    // counts differ, when any kernel VLAN lacks an exact match, or when a capable key lacks
    // VLANID.
    bool differs = false;
    ctx.state->read([&](const json& s) {
        const auto recorded = recordedVlans(ctx, s);
        differs = recorded.size() != kernel.size();
        for (const auto& v : kernel)
            differs |= std::none_of(recorded.begin(), recorded.end(),
                                    [&](const Recorded& r) { return same(r, v, adapters.at(v.parent)); });
        // One index is shared by every lookup in the loop.
        KeyIndex index;  // the class key holds every adapter's key: not searched once per adapter
        for (const auto& key : capable) {
            const json* k = RegistryTree::findKey(s, Hive::LocalMachine, key, &index);
            differs |= !k || !RegistryTree::findValue(*k, "VLANID");
        }
    });
    if (!differs) return;
    ctx.state->modify([&](json& s) {
        ensureDeviceSections(ctx, s);
        // Only missing values are filled in; values already present stay as the user left them.
        for (const auto& key : capable) {
            json& k = RegistryTree::createKey(s, Hive::LocalMachine, key);
            if (!RegistryTree::findValue(k, "VLANID"))
                RegistryTree::setValue(k, RegistryTree::makeValue("VLANID", REG_DWORD, {0, 0, 0, 0}));
            if (!RegistryTree::findValue(k, "8021pqtag"))
                RegistryTree::setValue(k, RegistryTree::makeValue("8021pqtag", REG_SZ, {'1', 0}));
        }
        std::unordered_set<std::string> services;
        // First pass: a record the kernel no longer has, matched by link and parent service, is
        // forgotten; each other record takes the kernel's ID and name.
        for (const auto& r : recordedVlans(ctx, s)) {
            const auto v = std::find_if(kernel.begin(), kernel.end(), [&](const host::VlanLinkInfo& k) {
                return k.name == r.link && iequals(adapters.at(k.parent).service, r.parentService);
            });
            // Parents whose VLANs all went are collected too, so their ID lists get cleared.
            services.insert(r.parentService);
            if (v == kernel.end())
                forget(s, r);
            else
                setVlanValues(s, r.parameterKey, v->id, v->alias.empty() ? v->name : v->alias);
        }
        // Read again after the forgets. A kernel VLAN is recorded only when no record has its link
        // name.
        const auto now = recordedVlans(ctx, s);
        for (const auto& v : kernel) {
            const HostAdapter& parent = adapters.at(v.parent);
            services.insert(parent.service);
            if (std::none_of(now.begin(), now.end(), [&](const Recorded& r) { return r.link == v.name; }))
                record(s, parent, v);
        }
        // Each adapter's ID list names the VLANs it carries.
        const auto after = recordedVlans(ctx, s);
        for (const auto& service : services) {
            const HostAdapter* a = adapterByService(adapters, service);
            // A parent service that is no longer among the host adapters is skipped.
            if (!a) continue;
            std::vector<std::uint32_t> ids;
            for (const auto& r : after)
                if (iequals(r.parentService, service)) ids.push_back(r.id);
            setIdList(s, a->driverKey, ids);
        }
        return true;
    });
}

void addHostVlans(nlohmann::json& profile) {
    // Each VLAN is written in profile form (plain numbers, strings and JSON arrays) in the
    // kernel's order.
    const auto adapters = hostAdapters(profile);
    if (adapters.empty()) return;
    // In the order the machine's opening records them, so that it finds each as it is.
    std::map<std::string, std::vector<std::uint32_t>> ids;  // by the adapter's driver key
    json& hklm = profile["registry"]["HKLM"];
    for (const auto& v : kernelVlans(adapters)) {
        const HostAdapter& parent = adapters.at(v.parent);
        // The sections become arrays before kernelVlanRecord numbers a new device against them.
        if (!profile["devices"].is_array()) profile["devices"] = json::array();
        if (!profile["components"].is_array()) profile["components"] = json::array();
        KernelVlanRecord r = kernelVlanRecord(profile["devices"], parent, v);
        profile["devices"].push_back(std::move(r.device));
        profile["components"].push_back(std::move(r.component));
        hklm[r.parameterKey]["VLANID"] = v.id;
        hklm[r.parameterKey]["VLANName"] = r.name;
        json& bindings = hklm[std::string(kAdaptersKey) + "\\" + parent.service]["UpperBindings"];
        if (!bindings.is_array()) bindings = json::array();
        bindings.push_back("\\Device\\" + r.guid);
        // A parent with no driver key gets its bindings but no ID list.
        if (!parent.driverKey.empty()) ids[parent.driverKey].push_back(v.id);
    }
    for (const auto& [key, list] : ids) hklm[key]["VLANIDList"] = json::array({idListDigits(list)});
}

std::uint32_t hostVirtualAdapterChange(MachineContext& ctx, VirtualAdapterChange& change, std::string& reason) {
    reason.clear();
    const auto adapters = hostAdapters(ctx);
    const HostAdapter* parent = adapterByService(adapters, change.parentService);
    // Success without a kernel call when the parent is not a host adapter, or when a removal has
    // no hostLink (a VLAN of the machine's own).
    if (!parent || (!change.add && change.hostLink.empty())) return err::Success;  // not a host VLAN
    HostVlanKernel& k = hostVlanKernel();
    // Permission is checked before any attempt, so a refusal names the parent interface rather
    // than a failed call.
    if (!k.mayChange()) {
        reason = host::changePermissionMessage(parent->ifname);
        return err::AccessDenied;
    }
    // Removal: ENODEV is counted as success.
    if (!change.add) {
        const int e = k.remove(change.hostLink, reason);
        // One already gone (deleted outside) is what was asked.
        if (e == 0 || e == ENODEV) return err::Success;
        reason = "The kernel refused to delete the VLAN interface " + change.hostLink + ": " + reason + ".";
        return errorOf(e);
    }
    // The range check applies only to adds. For example, 0 or 4095 is refused before the kernel is
    // asked.
    if (change.vlanId < 1 || change.vlanId > 4094) {
        reason = "VLAN ID " + std::to_string(change.vlanId) + " is not one the kernel takes (1 to 4094).";
        return err::InvalidParameter;
    }
    const std::string ifname = host::vlanInterfaceName(parent->ifname, static_cast<std::uint16_t>(change.vlanId));
    if (const int e =
            k.create(parent->ifname, static_cast<std::uint16_t>(change.vlanId), ifname, change.vlanName, reason);
        e != 0) {
        reason = "The kernel refused VLAN " + std::to_string(change.vlanId) + " (" + ifname + ") on " + parent->ifname +
                 ": " + reason + ". Nothing was changed.";
        return errorOf(e);
    }
    // On success hostLink is set, so the caller records the new interface under the kernel's name.
    change.hostLink = ifname;
    return err::Success;
}

std::optional<DWORD> hostVlanStateChange(MachineContext& ctx, const std::string& instanceId, DWORD stateChange,
                                         std::string& reason) {
    reason.clear();
    const auto adapters = hostAdapters(ctx);
    // nullopt tells the caller the device is not a host VLAN; Success is returned when its parent
    // adapter is gone.
    if (!ctx.state || adapters.empty()) return std::nullopt;
    std::optional<Recorded> found;
    ctx.state->read([&](const json& s) {
        for (auto& r : recordedVlans(ctx, s))
            if (iequals(r.deviceId, instanceId)) found = std::move(r);
    });
    if (!found) return std::nullopt;
    const HostAdapter* parent = adapterByService(adapters, found->parentService);
    if (!parent) return err::Success;
    HostVlanKernel& k = hostVlanKernel();
    if (!k.mayChange()) {
        reason = host::changePermissionMessage(found->link);
        return err::AccessDenied;
    }
    // Disabling only takes the link down; ENODEV counts as done.
    if (stateChange == kDisable) {
        if (const int e = k.setUp(found->link, false, reason); e != 0 && e != ENODEV) {
            reason = "The kernel refused to take " + found->link + " down: " + reason + ".";
            return errorOf(e);
        }
        return err::Success;
    }
    // The kernel's VLAN as it is now: what the machine's values go back to when it refuses.
    const auto kernel = kernelVlans(adapters);
    const auto now =
        std::find_if(kernel.begin(), kernel.end(), [&](const host::VlanLinkInfo& v) { return v.name == found->link; });
    if (now == kernel.end()) {
        reason = "The VLAN interface " + found->link + " no longer exists.";
        return err::FileNotFound;
    }
    // This is the value the record falls back to when the kernel refuses a new name.
    const std::string kernelName = now->alias.empty() ? now->name : now->alias;
    std::string link = found->link, why;
    int e = 0;
    std::string refused;
    // The recorded ID differs from the kernel's, so the interface must be replaced.
    if (found->id != now->id) {
        // The kernel cannot change a VLAN interface's ID: a new interface takes the old one's place.
        const std::string ifname = host::vlanInterfaceName(parent->ifname, static_cast<std::uint16_t>(found->id));
        // EINVAL stands in for an ID out of range, so it goes through the same refusal path.
        if (found->id < 1 || found->id > 4094) {
            e = EINVAL;
            why = "not an ID from 1 to 4094";
        } else if (ifname != link && (e = k.create(parent->ifname, static_cast<std::uint16_t>(found->id), ifname,
                                                   found->name, why)) == 0) {
            std::string ignored;
            k.remove(link, ignored);
            link = ifname;
        } else if (ifname == link) {
            // The old one must go first; made again as it was when the new one is refused.
            if ((e = k.remove(link, why)) == 0 &&
                (e = k.create(parent->ifname, static_cast<std::uint16_t>(found->id), ifname, found->name, why)) != 0) {
                std::string ignored;
                k.create(parent->ifname, now->id, now->name, now->alias, ignored);
            }
        }
        if (e != 0)
            refused = "The kernel refused VLAN ID " + std::to_string(found->id) + " on " + parent->ifname + ": " + why +
                      ". It stays " + std::to_string(now->id) + ".";
    } else if (found->name != kernelName) {
        // Only the name differs, so the kernel alias is changed in place.
        if ((e = k.setAlias(link, found->name, why)) != 0)
            refused = "The kernel refused the VLAN name '" + found->name + "' on " + link + ": " + why +
                      ". It stays '" + kernelName + "'.";
    }
    // On a refusal, the record's ID and name go back to the kernel's values. On success, the
    // component and the device take the link name, which is unchanged when only the alias moved.
    ctx.state->modify([&](json& s) {
        ensureDeviceSections(ctx, s);
        if (e != 0) {
            setVlanValues(s, found->parameterKey, now->id, kernelName);
            return true;
        }
        for (auto& c : s["components"])
            if (iequals(text(c, "instanceGuid"), found->guid)) {
                c["hostLink"] = link;
                c["displayName"] = link;
            }
        if (json* d = findDevice(s["devices"], found->deviceId)) (*d)["friendlyName"] = link;
        return true;
    });
    // After a successful change, the interface (new or kept) is brought up.
    if (e == 0) {
        if (const int up = k.setUp(link, true, why); up != 0) {
            reason = "The kernel refused to take " + link + " up: " + why + ".";
            return errorOf(up);
        }
        return err::Success;
    }
    // After a refusal, the original link is brought up again and the first error is reported.
    std::string ignored;
    k.setUp(found->link, true, ignored);
    reason = refused;
    return errorOf(e);
}

}  // namespace qora::sim
