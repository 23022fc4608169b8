#include "config/VlanRepair.h"

#include <algorithm>
#include <memory>

#include "config/ConfigIds.h"
#include "config/VlanModel.h"
#include "config/VlanWorkflow.h"
#include "config/access/ConfigLock.h"
#include "config/access/NetCfgAccess.h"
#include "platform/Platform.h"
#include "platform/Registry.h"
#include "resources/StringTable.h"

namespace qora {

namespace {

// A string-table text with its "%s" places filled in order.
std::string fill(unsigned id, const std::vector<std::string>& args) {
    std::string text = str(id);
    std::size_t from = 0;
    for (const auto& a : args) {
        const auto at = text.find("%s", from);
        if (at == std::string::npos) break;
        text.replace(at, 2, a);
        from = at + a.size();
    }
    return text;
}

std::string guidOfEntry(const std::string& entry) {
    const auto slash = entry.rfind('\\');
    return slash == std::string::npos ? std::string() : entry.substr(slash + 1);
}

bool known(const std::vector<NetComponentInfo>& adapters, const std::string& guidText) {
    const auto g = Guid::parse(guidText);
    return g && std::any_of(adapters.begin(), adapters.end(),
                            [&](const NetComponentInfo& c) { return c.instanceGuid == *g; });
}

// An adapter as the user knows it: its display name, else its service name.
std::string nameOf(const std::vector<NetComponentInfo>& adapters, const std::string& service) {
    const auto g = Guid::parse(service);
    for (const auto& c : adapters)
        if (g && c.instanceGuid == *g && !c.displayName.empty()) return c.displayName;
    return service;
}

// The physical adapters that have a key under the intermediate driver's Adapters key.
std::vector<std::string> adapterKeys(IRegistry& r) {
    std::vector<std::string> out;
    std::string name;
    for (DWORD i = 0; r.enumKey(Hive::LocalMachine, kVlanAdaptersKey, i, name) == err::Success; ++i)
        out.push_back(name);
    return out;
}

// The IDs in the order the tree shows the VLANs (sorted by their text, ignoring case).
std::vector<std::uint32_t> treeOrderIds(std::vector<vlan::StoredVlan> vlans) {
    std::stable_sort(vlans.begin(), vlans.end(), [](const vlan::StoredVlan& a, const vlan::StoredVlan& b) {
        return toLower(VlanItemText(a.name, a.id)) < toLower(VlanItemText(b.name, b.id));
    });
    std::vector<std::uint32_t> ids;
    for (const auto& v : vlans) ids.push_back(v.id);
    return ids;
}

}  // namespace

std::vector<std::string> RepairVlanState() {
    std::vector<std::string> repairs;
    ConfigLock lock;
    INetCfgEngine* engine = ConfigLock::heldEngine();
    if (!lock.held() || !engine) return repairs;
    IRegistry& r = platform().registry();
    std::vector<NetComponentInfo> adapters;
    if (engine->enumComponents(classguid::Net, adapters) < 0) return repairs;

    std::vector<std::string> bound;
    for (const auto& service : adapterKeys(r)) {
        const std::string key = vlan::AdaptersKeyOf(service);
        DWORD announced = 0;
        if (reg::readDword(r, Hive::LocalMachine, key, "AddVLANID", announced) ||
            r.queryValue(Hive::LocalMachine, key, "AddVLANName", nullptr, nullptr, nullptr) == err::Success) {
            r.deleteValue(Hive::LocalMachine, key, "AddVLANID");
            r.deleteValue(Hive::LocalMachine, key, "AddVLANName");
            repairs.push_back(
                fill(config::sid::RepairedAnnouncement, {std::to_string(announced), nameOf(adapters, service)}));
        }
        std::vector<std::string> bindings;
        if (!reg::readMultiString(r, Hive::LocalMachine, key, "UpperBindings", bindings)) continue;
        for (const auto& entry : bindings) {
            const std::string guid = guidOfEntry(entry);
            if (guid.empty()) continue;
            if (known(adapters, guid)) {
                bound.push_back(guid);
            } else if (vlan::RemoveUpperBinding(service, entry)) {
                repairs.push_back(fill(config::sid::RepairedBinding, {nameOf(adapters, service), guid}));
            }
        }
    }

    // Virtual adapters that no binding names carry no VLAN anyone can reach.
    bool removed = false;
    for (const auto& c : adapters) {
        if (!iequals(c.id, kIntermediateMiniportId)) continue;
        const bool isBound = std::any_of(bound.begin(), bound.end(), [&](const std::string& g) {
            const auto parsed = Guid::parse(g);
            return parsed && *parsed == c.instanceGuid;
        });
        if (isBound) continue;
        if (engine->deinstall(c.instanceGuid.toString()) >= 0) {
            removed = true;
            repairs.push_back(fill(config::sid::RepairedOrphan, {c.displayName}));
        }
    }
    if (removed) engine->apply();

    // Each physical adapter's ID list follows the VLANs it carries; the driver is told again,
    // since a run stopped between the registry and the driver left the driver's copy behind.
    for (const auto& c : adapters) {
        if (iequals(c.id, kIntermediateMiniportId) || c.parameterKey.empty()) continue;
        const std::string service = c.instanceGuid.toString();
        const auto ids = treeOrderIds(vlan::ReadStoredVlans(service));
        std::string digits;
        const bool hasList = reg::readString(r, Hive::LocalMachine, c.parameterKey, "VLANIDList", digits, 260);
        auto have = hasList ? DecodeVlanIdList(digits) : std::vector<std::uint32_t>{};
        auto want = ids;
        std::sort(have.begin(), have.end());
        std::sort(want.begin(), want.end());
        if (have != want || (hasList && ids.empty())) {
            vlan::WriteVlanIdList(service, ids);
            vlan::SendVlanIdList(service, ids);
            repairs.push_back(fill(config::sid::RepairedIdList, {nameOf(adapters, service)}));
        } else if (!ids.empty()) {
            vlan::SendVlanIdList(service, ids);
        }
    }
    return repairs;
}

std::string RepairReport(const std::vector<std::string>& repairs) {
    std::string text = str(config::sid::Repaired);
    for (const auto& line : repairs) text += "\n- " + line;
    return text;
}

}  // namespace qora
