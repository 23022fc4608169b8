/*
 * Reads and writes the VLAN state of physical adapters and their virtual adapters. The physical
 * adapter's key under kVlanAdaptersKey holds UpperBindings, one multi-string entry per bound
 * virtual adapter, with its instance GUID after the last backslash. Each virtual adapter's
 * parameter key holds VLANID and VLANName, and the physical adapter's parameter key holds
 * VLANIDList in four-digit slots. The driver is also queried directly with OIDs, and virtual
 * adapters are installed and removed through the configuration engine; each NetCfgObtain is
 * released with the same flag. VLAN tree items carry a KindVlan record with the ID in vlanFlag,
 * the name in deviceInstanceId, the GUID in serviceName and the PnP ID in tail.
 */
#include "config/VlanModel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "adapter/QueryAdapterOnce.h"
#include "adapter/driver/Ndis.h"
#include "config/ConfigIds.h"
#include "config/StoredText.h"
#include "config/access/NetCfgAccess.h"
#include "platform/Platform.h"
#include "platform/Registry.h"
#include "resources/StringTable.h"

namespace qora {

namespace {

template <std::size_t N>
std::string fieldText(const char (&f)[N]) {
    // Stops at the first NUL or at N bytes, so a field filled to its end without a terminator is
    // still read within bounds.
    return std::string(f, strnlen(f, N));
}

// The parameter key of the adapter component whose instance GUID is `guidText`.
bool adapterParameterKey(INetCfgEngine& engine, const std::string& guidText, NetComponentInfo& out) {
    // False when the text is not a GUID, when no adapter has that GUID, or when its parameter key
    // is empty.
    auto guid = Guid::parse(guidText);
    return guid && NetCfgFindAdapterByGuid(engine, *guid, out) && !out.parameterKey.empty();
}

}  // namespace

std::string VlanItemText(const std::string& name, std::uint32_t id) {
    // Example: name "Sales" with ID 10 gives "Sales (", then the VlanId string, then " : 10)".
    return name + " (" + str(config::sid::VlanId) + " : " + std::to_string(static_cast<int>(id)) + ")";
}

std::string EncodeVlanIdList(const std::vector<std::uint32_t>& ids) {
    // Every slot starts as "0000", so unused slots stay zero.
    std::string out(kVlanIdListSlots * 4, '0');
    for (std::size_t k = 0; k < ids.size() && k < kVlanIdListSlots; ++k) {
        // Example: 70000 keeps its low 16 bits, 4464, and is written "4464"; 5 is written "0005".
        const unsigned v = ids[k] & 0xFFFF;
        char digits[8];
        // Thousands, hundreds, tens, units: the low 16 bits can exceed four digits, keep the last four.
        std::snprintf(digits, sizeof digits, "%04u", v % 10000);
        std::memcpy(&out[k * 4], digits, 4);
    }
    return out;
}

std::vector<std::uint32_t> DecodeVlanIdList(const std::string& digits) {
    std::vector<std::uint32_t> ids;
    // Only whole four-character groups are read, up to the slot count; a trailing partial group is
    // ignored.
    for (std::size_t k = 0; k + 4 <= digits.size() && k / 4 < kVlanIdListSlots; k += 4) {
        std::uint32_t v = 0;
        bool ok = true;
        for (std::size_t i = 0; i < 4; ++i) {
            const char c = digits[k + i];
            if (c < '0' || c > '9') ok = false;
            v = v * 10 + static_cast<std::uint32_t>(c - '0');
        }
        // Groups that hold a non-digit or equal 0 are dropped, so "00050000abcd0012" gives {5,
        // 12}.
        if (ok && v != 0) ids.push_back(v);
    }
    return ids;
}

unsigned VlanCapacity(std::optional<std::uint32_t> driverMaximum) {
    // With no answer from the driver the full slot count is used.
    if (!driverMaximum) return kVlanIdListSlots;
    return std::min<std::uint32_t>(*driverMaximum, kVlanIdListSlots);
}

UpperBindingsEdit RemoveMultiSzEntry(const std::vector<std::uint8_t>& value, const std::string& entry) {
    UpperBindingsEdit edit;
    std::vector<std::uint8_t> out;
    out.reserve(value.size());
    std::size_t i = 0;
    // Strings are separated by NUL; the walk stops at an empty string or at the end of the data,
    // and a last string without its NUL is still taken.
    while (i < value.size()) {
        std::size_t end = i;
        while (end < value.size() && value[end] != 0) ++end;
        if (end == i) break;  // the empty string ends the list
        const std::string item(value.begin() + static_cast<std::ptrdiff_t>(i),
                               value.begin() + static_cast<std::ptrdiff_t>(end));
        // Every case-insensitive match is dropped and counted. Example: removing "a" from
        // "A\0B\0\0" gives "B\0\0" with removed 1.
        if (iequals(item, entry)) {
            ++edit.removed;
        } else {
            out.insert(out.end(), item.begin(), item.end());
            out.push_back(0);
        }
        i = end + 1;
    }
    if (out.empty()) return edit;  // nothing left: the value goes
    out.push_back(0);
    edit.value = std::move(out);
    return edit;
}

std::string DriverInstanceKey(const OSInfo& os, std::int32_t instanceNumber) {
    char key[200];
    // Example: instance 3 gives a key ending in "\0003"; any other system gives the empty string,
    // which callers treat as failure.
    if (os.isWin9x())
        std::snprintf(key, sizeof key, "System\\CurrentControlSet\\Services\\Class\\Net\\%.4d", instanceNumber);
    else if (os.isNT())
        std::snprintf(key, sizeof key, "System\\CurrentControlSet\\Control\\Class\\%s\\%.4d", classguid::Net,
                      instanceNumber);
    else
        return {};
    return key;
}

namespace vlan {

std::string AdaptersKeyOf(const std::string& physicalService) {
    return std::string(kVlanAdaptersKey) + "\\" + physicalService;
}

std::string VlanName(const NicRecord& r) {
    // A VLAN record keeps its name in the deviceInstanceId field.
    return fieldText(r.deviceInstanceId);
}

std::string VlanDeviceId(const NicRecord& r) {
    const char* tail = reinterpret_cast<const char*>(r.tail);
    // tail is read as text up to its first NUL, and never past its full size.
    return std::string(tail, strnlen(tail, sizeof r.tail));
}

void SetVlanFields(NicRecord& r, std::uint32_t id, const std::string& name) {
    // The cut leaves one byte of the field for its terminator.
    r.vlanFlag = id;
    // The field holds what the registry gives back; never half a character.
    NicRecord::setText(r.deviceInstanceId, CutAtCharacter(name, sizeof r.deviceInstanceId - 1));
}

namespace {

std::unique_ptr<NicRecord> vlanRecord(const NetComponentInfo& c, std::uint32_t id, const std::string& name) {
    auto rec = std::make_unique<NicRecord>();
    rec->kind = NicRecord::KindVlan;
    rec->handle = -1;
    NicRecord::setText(rec->displayName, c.displayName);
    NicRecord::setText(rec->serviceName, c.instanceGuid.toString());
    SetVlanFields(*rec, id, name);
    // At most sizeof tail - 1 bytes of the PnP device ID are copied.
    const std::size_t n = std::min(c.pnpDeviceId.size(), sizeof rec->tail - 1);
    std::memcpy(rec->tail, c.pnpDeviceId.data(), n);
    return rec;
}

}  // namespace

NicRecord VlanRecordOf(const StoredVlan& v) {
    // The record built on the heap is copied out by value.
    return *vlanRecord(v.component, v.id, v.name);
}

std::vector<StoredVlan> ReadStoredVlans(const std::string& physicalService) {
    std::vector<StoredVlan> out;
    IRegistry& r = platform().registry();
    // A missing UpperBindings value and an unavailable engine both give an empty list, the same as
    // an adapter without VLANs.
    std::vector<std::string> bindings;
    if (!reg::readMultiString(r, Hive::LocalMachine, AdaptersKeyOf(physicalService), "UpperBindings", bindings))
        return out;
    std::unique_ptr<INetCfgEngine> engine;
    if (NetCfgObtain(false, kNetCfgClientName, engine, nullptr) < 0) return out;
    for (const auto& entry : bindings) {
        // An entry without a backslash is skipped; the text after its last backslash must be the
        // GUID of a known adapter.
        const auto slash = entry.rfind('\\');
        if (entry.empty() || slash == std::string::npos) continue;
        StoredVlan v;
        if (!adapterParameterKey(*engine, entry.substr(slash + 1), v.component)) continue;
        DWORD id = 0;
        // A missing VLANID or VLANName reads as 0 or as an empty name, and the entry is still
        // returned.
        if (!reg::readDword(r, Hive::LocalMachine, v.component.parameterKey, "VLANID", id)) id = 0;
        if (!reg::readString(r, Hive::LocalMachine, v.component.parameterKey, "VLANName", v.name, 260)) v.name.clear();
        v.id = id;
        out.push_back(std::move(v));
    }
    NetCfgRelease(engine, false);
    return out;
}

bool TreeMatchesStored(AdapterTreeModel& tree, TreeItemId adapter) {
    const NicRecord* parent = tree.record(adapter);
    if (!parent) return false;
    const auto stored = ReadStoredVlans(fieldText(parent->serviceName));
    const auto children = VlanChildren(tree, adapter);
    // A count mismatch fails at once; each tree child must then find a stored entry with the same
    // GUID, the same ID and exactly the same name.
    if (stored.size() != children.size()) return false;
    for (TreeItemId c : children) {
        const NicRecord* r = tree.record(c);
        const auto guid = Guid::parse(fieldText(r->serviceName));
        const bool found =
            guid && std::any_of(stored.begin(), stored.end(), [&](const StoredVlan& v) {
                return v.component.instanceGuid == *guid && v.id == r->vlanFlag && v.name == VlanName(*r);
            });
        if (!found) return false;
    }
    return true;
}

void ReadVlanItems(AdapterTreeModel& tree, const OSInfo& os) {
    // Only NT 4 and later read VLAN items, and only for the VLAN-capable adapters under the first
    // top-level item.
    if (!(os.isNT() && os.major >= 4)) return;
    auto top = tree.children(NoItem);
    if (top.empty()) return;
    for (TreeItemId adapter : tree.children(top.front())) {
        NicRecord* rec = tree.record(adapter);
        if (!rec || rec->kind != NicRecord::KindAdapter || !rec->vlanFlag) continue;
        const auto stored = ReadStoredVlans(fieldText(rec->serviceName));
        // Adapters with no stored VLANs get no items and are left as they were.
        if (stored.empty()) continue;
        for (const auto& v : stored)
            tree.insert(adapter, VlanItemText(v.name, v.id), kImageVlan, kImageVlan,
                        vlanRecord(v.component, v.id, v.name), AdapterTreeModel::Insert::Sorted);
        tree.expand(adapter);
    }
}

std::vector<TreeItemId> VlanChildren(const AdapterTreeModel& tree, TreeItemId adapter) {
    std::vector<TreeItemId> out;
    for (TreeItemId c : tree.children(adapter)) {
        const auto* item = tree.item(c);
        // Children without a record, or with a record of another kind, are left out, which lets
        // CollectIds use each record without a null check.
        if (item && item->record && item->record->kind == NicRecord::KindVlan) out.push_back(c);
    }
    return out;
}

std::vector<std::uint32_t> CollectIds(AdapterTreeModel& tree, TreeItemId adapter) {
    std::vector<std::uint32_t> ids;
    for (TreeItemId c : VlanChildren(tree, adapter)) ids.push_back(tree.record(c)->vlanFlag);
    return ids;
}

int CountVlans(const AdapterTreeModel& tree, TreeItemId adapter) {
    return static_cast<int>(VlanChildren(tree, adapter).size());
}

bool RemoveUpperBinding(const std::string& physicalService, const std::string& entry) {
    IRegistry& r = platform().registry();
    const std::string key = AdaptersKeyOf(physicalService);
    DWORD type = 0, size = 0;
    // The first call passes no buffer in order to learn the size; the second reads into a buffer
    // of that size.
    if (r.queryValue(Hive::LocalMachine, key, "UpperBindings", &type, nullptr, &size) != err::Success) return false;
    std::vector<std::uint8_t> data(size);
    if (size && r.queryValue(Hive::LocalMachine, key, "UpperBindings", &type, data.data(), &size) != err::Success)
        return false;
    data.resize(size);
    UpperBindingsEdit edit = RemoveMultiSzEntry(data, entry);
    // Nothing is written when the entry is not in the list.
    if (edit.removed == 0) return false;
    if (!edit.value) {
        if (r.deleteValue(Hive::LocalMachine, key, "UpperBindings") != err::Success) return false;
        // The adapter's key was made for its VLANs: once nothing is left in it, it goes too.
        std::string sub;
        RegValue any;
        // Index 0 failing for both subkeys and values means the key is empty; true is returned
        // whether or not deleting the key succeeds.
        if (r.enumKey(Hive::LocalMachine, key, 0, sub) != err::Success &&
            r.enumValue(Hive::LocalMachine, key, 0, any) != err::Success)
            r.deleteKey(Hive::LocalMachine, key);
        return true;
    }
    return r.setValue(Hive::LocalMachine, key, "UpperBindings", REG_MULTI_SZ, edit.value->data(),
                      static_cast<DWORD>(edit.value->size())) == err::Success;
}

bool WriteVlanIdList(const std::string& physicalService, const std::vector<std::uint32_t>& ids) {
    std::unique_ptr<INetCfgEngine> engine;
    if (NetCfgObtain(false, kNetCfgClientName, engine, nullptr) < 0) return false;
    NetComponentInfo c;
    bool ok = false;
    // physicalService is looked up here as the text of an instance GUID.
    if (adapterParameterKey(*engine, physicalService, c)) {
        IRegistry& r = platform().registry();
        if (ids.empty()) {
            const DWORD e = r.deleteValue(Hive::LocalMachine, c.parameterKey, "VLANIDList");
            // An empty list deletes VLANIDList, and a value that is already missing counts as
            // success.
            ok = e == err::Success || e == err::FileNotFound;
        } else {
            const std::string digits = EncodeVlanIdList(ids);
            ok = r.setValue(Hive::LocalMachine, c.parameterKey, "VLANIDList", REG_MULTI_SZ, digits.data(),
                            static_cast<DWORD>(digits.size())) == err::Success;
        }
    }
    NetCfgRelease(engine, false);
    return ok;
}

bool SendVlanIdList(const std::string& physicalService, const std::vector<std::uint32_t>& ids) {
    std::vector<std::uint32_t> words(
        ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(ids.size(), kVlanIdListSlots)));
    // An empty list still sends one zero word, so the buffer is never empty; its length is four
    // bytes per word.
    if (words.empty()) words.push_back(0);
    std::uint32_t needed = 0;
    return QueryAdapterOnce(physicalService, ndis::OID_CUSTOM_VLAN_ID_LIST, words.data(),
                            static_cast<std::uint32_t>(words.size() * 4), needed);
}

std::optional<std::uint32_t> QueryVlanMaximum(const std::string& physicalService) {
    std::uint32_t value = 0, needed = 0;
    // nullopt when the query fails, which VlanCapacity turns into the full slot count.
    if (!QueryAdapterOnce(physicalService, ndis::OID_CUSTOM_VLAN_MAX, &value, 4, needed)) return std::nullopt;
    return value;
}

int GetTagging(const NicRecord& adapter, const OSInfo& os) {
    std::string text;
    const std::string key = DriverInstanceKey(os, adapter.instanceNumber);
    if (key.empty() || !reg::readString(platform().registry(), Hive::LocalMachine, key, "8021pqtag", text, 128))
        return 0;
    // Any text that atoi reads as non-zero means tagging is on; a missing key or value means off.
    return std::atoi(text.c_str()) != 0 ? 1 : 0;
}

bool SetTagging(const NicRecord& adapter, const OSInfo& os, bool on) {
    const std::string key = DriverInstanceKey(os, adapter.instanceNumber);
    // The instance key must already exist, because it is not created here.
    if (key.empty() || !platform().registry().keyExists(Hive::LocalMachine, key)) return false;
    return reg::writeString(platform().registry(), Hive::LocalMachine, key, "8021pqtag", on ? "1" : "0") ==
           err::Success;
}

bool AnnounceVlan(const std::string& physicalService, std::uint32_t id, const std::string& name) {
    IRegistry& r = platform().registry();
    const std::string key = AdaptersKeyOf(physicalService);
    // Creates the adapter's key if needed; the name is written only when writing the ID has
    // succeeded.
    if (r.createKey(Hive::LocalMachine, key) != err::Success) return false;
    return reg::writeDword(r, Hive::LocalMachine, key, "AddVLANID", id) == err::Success &&
           reg::writeString(r, Hive::LocalMachine, key, "AddVLANName", name) == err::Success;
}

bool WriteVlanProperties(const NicRecord& vlanRecord) {
    std::unique_ptr<INetCfgEngine> engine;
    if (NetCfgObtain(true, kNetCfgClientName, engine, nullptr) < 0) return false;
    NetComponentInfo c;
    bool ok = false;
    if (adapterParameterKey(*engine, fieldText(vlanRecord.serviceName), c)) {
        IRegistry& r = platform().registry();
        // The ID and name come from the record's fields, so the name written is the one
        // SetVlanFields stored, cut to fit the field.
        ok = reg::writeDword(r, Hive::LocalMachine, c.parameterKey, "VLANID", vlanRecord.vlanFlag) == err::Success &&
             reg::writeString(r, Hive::LocalMachine, c.parameterKey, "VLANName", VlanName(vlanRecord)) == err::Success;
    }
    NetCfgRelease(engine, true);
    return ok;
}

TreeItemId CreateVirtualAdapter(AdapterTreeModel& tree, TreeItemId parent, std::uint32_t id, const std::string& name,
                                std::string* guidOut, const std::function<void(const std::string&)>& installing) {
    std::unique_ptr<INetCfgEngine> engine;
    if (NetCfgObtain(true, kNetCfgClientName, engine, nullptr) < 0) return NoItem;
    std::vector<NetComponentInfo> before, after;
    // Components are listed before and after the install; the created one is the one whose GUID
    // was not there before (the last such one, if there are several).
    engine->enumComponents(classguid::Net, before);
    NetComponentInfo created;
    bool ok = false;
    if (engine->install(classguid::Net, kIntermediateMiniportId) >= 0) {
        engine->enumComponents(classguid::Net, after);
        for (const auto& c : after)
            if (std::none_of(before.begin(), before.end(),
                             [&](const auto& b) { return b.instanceGuid == c.instanceGuid; }))
                created = c;
        // When no new GUID appears the install is undone by its ID; otherwise installing learns
        // the GUID before the changes are applied.
        if (created.instanceGuid == Guid{})
            engine->deinstall(kIntermediateMiniportId);
        else if (installing)
            installing(created.instanceGuid.toString());
        ok = engine->apply() >= 0 && created.instanceGuid != Guid{};
    }
    // Read back what the intermediate driver made of it: the adapter carries this VLAN and is
    // bound under this parent. One that does not is taken away again rather than reported.
    if (ok) {
        const NicRecord* p = tree.record(parent);
        const auto stored = ReadStoredVlans(p ? fieldText(p->serviceName) : std::string());
        ok = std::any_of(stored.begin(), stored.end(), [&](const StoredVlan& v) {
            return v.component.instanceGuid == created.instanceGuid && v.id == id && v.name == name;
        });
        // A failed check undoes the install by GUID and applies that change; the function then
        // returns NoItem.
        if (!ok && engine->deinstall(created.instanceGuid.toString()) >= 0) engine->apply();
    }
    NetCfgRelease(engine, true);
    if (!ok) return NoItem;
    if (guidOut) *guidOut = created.instanceGuid.toString();
    // The new item is inserted in sorted position, with a record built from the created component.
    return tree.insert(parent, VlanItemText(name, id), kImageVlan, kImageVlan, vlanRecord(created, id, name),
                       AdapterTreeModel::Insert::Sorted);
}

bool RemoveVirtualAdapter(AdapterTreeModel& tree, TreeItemId vlanItem) {
    NicRecord* rec = tree.record(vlanItem);
    if (!rec || rec->kind != NicRecord::KindVlan) return false;
    // The tree owns the record, so the GUID is copied before the item is removed.
    const std::string guid = fieldText(rec->serviceName);
    // The item leaves the tree before the engine is reached, so it is gone even when the deinstall
    // fails.
    tree.remove(vlanItem);
    std::unique_ptr<INetCfgEngine> engine;
    if (NetCfgObtain(true, kNetCfgClientName, engine, nullptr) < 0) return false;
    bool ok = engine->deinstall(guid) >= 0 && engine->apply() >= 0;
    NetCfgRelease(engine, true);
    return ok;
}

}  // namespace vlan
}  // namespace qora
