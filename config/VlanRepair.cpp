/*
 * Keeps the VLAN commands' journal as one REG_MULTI_SZ value under the program's machine key, and
 * replays it after an interrupted command. encode and decode turn a VlanJournalRecord into
 * "field:value" strings and back. VlanJournal writes the record when it is built and rewrites it
 * when installing() learns an add's GUID. It clears the record on destruction, but only if a write
 * succeeded. RepairVlanState works under ConfigLock: it compares each journalled step with the
 * adapter's stored VLANs and installed components, finishes or takes back that step, then rewrites
 * and resends the ID list and clears the journal.
 */
#include "config/VlanRepair.h"

#include <algorithm>
#include <memory>

#include "config/ConfigIds.h"
#include "config/ConfigLog.h"
#include "config/DeviceRestart.h"
#include "config/VlanModel.h"
#include "config/access/ConfigLock.h"
#include "config/access/NetCfgAccess.h"
#include "platform/Platform.h"
#include "platform/Registry.h"
#include "resources/StringTable.h"

namespace qora {

namespace {

// The program's own machine key; the journal is one value in it.
constexpr const char* kJournalKey = "Software\\ZEB\\PELTRO";
constexpr const char* kJournalValue = "VLANJournal";

// A string-table text with its "%s" places filled in order.
std::string fill(unsigned id, const std::vector<std::string>& args) {
    // Each search resumes after the inserted text, so "%s" inside an argument is never filled
    // again: "%s on %s" with {"A%s","B"} gives "A%s on B". Arguments past the last place are
    // ignored, and places left without an argument keep "%s".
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

// The journal is a list of "field:value" strings; the field keeps every string non-empty,
// which a multi-string needs (an empty string ends it).
const char* kindText(VlanJournalStep::Kind k) {
    // Any kind other than Add or Remove maps to "change". decode accepts back exactly these three
    // words.
    return k == VlanJournalStep::Add ? "add" : k == VlanJournalStep::Remove ? "remove" : "change";
}

// The adapter comes first, and each step opens with "step:" followed by its fields, because decode
// attaches every non-step field to the latest step. An uninstalled add of VLAN 5 "Sales" gives
// adapter:X, step:add, id:5, name:Sales, guid:.
std::vector<std::string> encode(const VlanJournalRecord& j) {
    std::vector<std::string> out{"adapter:" + j.adapter};
    for (const auto& s : j.steps) {
        out.push_back(std::string("step:") + kindText(s.kind));
        out.push_back("id:" + std::to_string(s.id));
        out.push_back("name:" + s.name);
        out.push_back("guid:" + s.guid);
        if (s.kind == VlanJournalStep::Change) {
            out.push_back("oldid:" + std::to_string(s.oldId));
            out.push_back("oldname:" + s.oldName);
        }
    }
    return out;
}

// The whole journal is rejected by any of these: a string without a colon, an unknown step word, a
// field before the first step, or a bad number. An unknown field after a step is ignored, and a
// repeated field keeps its last value.
std::optional<VlanJournalRecord> decode(const std::vector<std::string>& fields) {
    VlanJournalRecord j;
    auto number = [](const std::string& v, std::uint32_t& out) {
        // Nine digits stay below 2^32, so stoul cannot throw or overflow uint32. A ten-digit value
        // such as "4294967295" is refused, as are empty, signed or spaced values.
        if (v.empty() || v.size() > 9 || v.find_first_not_of("0123456789") != std::string::npos) return false;
        out = static_cast<std::uint32_t>(std::stoul(v));
        return true;
    };
    for (const auto& f : fields) {
        const auto colon = f.find(':');
        if (colon == std::string::npos) return std::nullopt;
        // Only the first colon splits, so "name:a:b" yields the name "a:b".
        const std::string key = f.substr(0, colon), value = f.substr(colon + 1);
        if (key == "adapter") {
            j.adapter = value;
            continue;
        }
        if (key == "step") {
            VlanJournalStep s;
            if (value == "add")
                s.kind = VlanJournalStep::Add;
            else if (value == "remove")
                s.kind = VlanJournalStep::Remove;
            else if (value == "change")
                s.kind = VlanJournalStep::Change;
            else
                return std::nullopt;
            j.steps.push_back(s);
            continue;
        }
        // Every field other than adapter and step needs a step to belong to.
        if (j.steps.empty()) return std::nullopt;
        VlanJournalStep& s = j.steps.back();
        // Only id and oldid are parsed. Every other key yields false here and falls through to the
        // plain string fields below.
        if (key == "id" ? !number(value, s.id) : key == "oldid" ? !number(value, s.oldId) : false) return std::nullopt;
        if (key == "name") s.name = value;
        if (key == "oldname") s.oldName = value;
        if (key == "guid") s.guid = value;
    }
    // A journal without an adapter names nothing to repair. One with an adapter but no steps is
    // accepted.
    if (j.adapter.empty()) return std::nullopt;
    return j;
}

// An adapter as the user knows it: its display name, else its service name.
std::string nameOf(const std::vector<NetComponentInfo>& adapters, const std::string& service) {
    // The service name is matched as an instance GUID. If it does not parse, or the matching
    // component has no display name, the service name itself is shown.
    const auto g = Guid::parse(service);
    for (const auto& c : adapters)
        if (g && c.instanceGuid == *g && !c.displayName.empty()) return c.displayName;
    return service;
}

// An empty or unparsable GUID counts as absent, so an add journalled before its GUID was known is
// never deinstalled.
bool exists(const std::vector<NetComponentInfo>& adapters, const std::string& guidText) {
    const auto g = Guid::parse(guidText);
    return g && std::any_of(adapters.begin(), adapters.end(),
                            [&](const NetComponentInfo& c) { return c.instanceGuid == *g; });
}

// Points into `vlans` and is valid only while that vector lives. Returns nullptr for an unparsable
// GUID or one not bound.
const vlan::StoredVlan* boundVlan(const std::vector<vlan::StoredVlan>& vlans, const std::string& guidText) {
    const auto g = Guid::parse(guidText);
    for (const auto& v : vlans)
        if (g && v.component.instanceGuid == *g) return &v;
    return nullptr;
}

// The IDs in the order the tree shows the VLANs (sorted by their text, ignoring case).
std::vector<std::uint32_t> treeOrderIds(std::vector<vlan::StoredVlan> vlans) {
    // stable_sort keeps binding order between VLANs whose texts differ only in case, such as
    // "Sales (VLAN ID : 5)" and "sales (VLAN ID : 5)".
    std::stable_sort(vlans.begin(), vlans.end(), [](const vlan::StoredVlan& a, const vlan::StoredVlan& b) {
        return toLower(VlanItemText(a.name, a.id)) < toLower(VlanItemText(b.name, b.id));
    });
    std::vector<std::uint32_t> ids;
    for (const auto& v : vlans) ids.push_back(v.id);
    return ids;
}

// The announcement the add wrote (the ID first, then the name), if the intermediate driver
// has not taken it: taken back. One that names another VLAN is not this command's and stays.
void takeBackAnnouncement(IRegistry& r, const std::string& service, const VlanJournalStep& s) {
    const std::string key = vlan::AdaptersKeyOf(service);
    DWORD id = 0;
    std::string name;
    // The ID is checked first: if it is missing or belongs to another VLAN, both values stay.
    if (!reg::readDword(r, Hive::LocalMachine, key, "AddVLANID", id) || id != s.id) return;
    // Read with the same 260-byte limit used for VLAN names.
    const bool named = reg::readString(r, Hive::LocalMachine, key, "AddVLANName", name, 260);
    // A missing name still lets the ID be taken back. A different name means the announcement is
    // another VLAN's.
    if (named && name != s.name) return;
    r.deleteValue(Hive::LocalMachine, key, "AddVLANID");
    if (named) r.deleteValue(Hive::LocalMachine, key, "AddVLANName");
    // A key made for this announcement alone goes with it.
    std::string sub;
    RegValue any;
    // The key is deleted only when it has neither a subkey nor a value left.
    if (r.enumKey(Hive::LocalMachine, key, 0, sub) != err::Success &&
        r.enumValue(Hive::LocalMachine, key, 0, any) != err::Success)
        r.deleteKey(Hive::LocalMachine, key);
}

}  // namespace

std::optional<VlanJournalRecord> ReadVlanJournal() {
    std::vector<std::string> fields;
    // Returns nullopt both when the value is absent or unreadable and when decode rejects its
    // fields.
    if (!reg::readMultiString(platform().registry(), Hive::LocalMachine, kJournalKey, kJournalValue, fields))
        return std::nullopt;
    return decode(fields);
}

bool WriteVlanJournal(const VlanJournalRecord& record) {
    IRegistry& r = platform().registry();
    // The program key is created first when it is missing. The value then replaces any earlier
    // journal whole.
    if (!r.keyExists(Hive::LocalMachine, kJournalKey) && r.createKey(Hive::LocalMachine, kJournalKey) != err::Success)
        return false;
    const auto value = reg::encodeMultiString(encode(record));
    return r.setValue(Hive::LocalMachine, kJournalKey, kJournalValue, REG_MULTI_SZ, value.data(),
                      static_cast<DWORD>(value.size())) == err::Success;
}

void ClearVlanJournal() {
    platform().registry().deleteValue(Hive::LocalMachine, kJournalKey, kJournalValue);
}

VlanJournal::VlanJournal(VlanJournalRecord record) : m_record(std::move(record)) {
    // A record with no steps is never written. m_written then stays false, so the destructor
    // leaves any existing journal alone.
    if (!m_record.steps.empty()) m_written = WriteVlanJournal(m_record);
}

VlanJournal::~VlanJournal() {
    // The journal is cleared only after a successful write, so a command whose journal could not
    // be written does not delete one left by another run.
    if (m_written) ClearVlanJournal();
}

// Fills the first add step for this ID that still lacks a GUID, then rewrites the whole journal
// before the installation is applied. `|| m_written` keeps an earlier successful write counted if
// this rewrite fails. If no step matches, nothing changes.
void VlanJournal::installing(std::uint32_t id, const std::string& guid) {
    for (auto& s : m_record.steps)
        if (s.kind == VlanJournalStep::Add && s.id == id && s.guid.empty()) {
            s.guid = guid;
            m_written = WriteVlanJournal(m_record) || m_written;
            return;
        }
}

std::vector<std::string> RepairVlanState() {
    std::vector<std::string> repairs;
    // The lock is taken before the journal is read. Without the lock or an engine, nothing is
    // touched and no lines are returned.
    ConfigLock lock;
    INetCfgEngine* engine = ConfigLock::heldEngine();
    if (!lock.held() || !engine) return repairs;
    const auto journal = ReadVlanJournal();
    if (!journal) {
        kConfigLog.write("VLAN journal unreadable: cleared without a repair");
        ClearVlanJournal();  // an unreadable one names nothing that could be acted on
        return repairs;
    }
    IRegistry& r = platform().registry();
    std::vector<NetComponentInfo> adapters;
    // If the components cannot be listed, the journal stays for a later attempt.
    if (engine->enumComponents(classguid::Net, adapters) < 0) return repairs;
    const std::string service = journal->adapter;
    const std::string adapterName = nameOf(adapters, service);
    // The stored VLANs are read once, before any step, so every step is judged against what the
    // interrupted command left.
    const auto stored = vlan::ReadStoredVlans(service);

    // Set only after a successful deinstall, so apply() runs once and only when the engine has
    // something to commit.
    bool applied = false;
    for (const auto& s : journal->steps) {
        const std::string label = VlanItemText(s.name, s.id);
        const std::string entry = "\\Device\\" + s.guid;
        switch (s.kind) {
            case VlanJournalStep::Add: {
                // Made and bound with the values asked for: only the ID list was left to do.
                const vlan::StoredVlan* v = boundVlan(stored, s.guid);
                // An add counts as done only when its adapter is bound with exactly the journalled
                // ID and name, with case compared.
                if (v && v->id == s.id && v->name == s.name) {
                    repairs.push_back(fill(config::sid::RepairedAdd, {label, adapterName}));
                    break;
                }
                // Otherwise everything this add did is taken back: the virtual adapter it
                // installed, the binding to it, the announcement.
                if (!s.guid.empty() && exists(adapters, s.guid) && engine->deinstall(s.guid) >= 0) applied = true;
                if (!s.guid.empty()) vlan::RemoveUpperBinding(service, entry);
                takeBackAnnouncement(r, service, s);
                repairs.push_back(fill(config::sid::RepairedAddUndone, {label, adapterName}));
                break;
            }
            case VlanJournalStep::Remove:
                // A removal whose virtual adapter is still installed is only reported. Once the
                // adapter is gone, its leftover binding entry is dropped.
                if (exists(adapters, s.guid)) {
                    repairs.push_back(fill(config::sid::RepairKeptRemoval, {label, adapterName}));
                } else {
                    vlan::RemoveUpperBinding(service, entry);
                    repairs.push_back(fill(config::sid::RepairedRemove, {label, adapterName}));
                }
                break;
            case VlanJournalStep::Change:
                // A change whose virtual adapter is no longer bound produces no line.
                if (const vlan::StoredVlan* v = boundVlan(stored, s.guid)) {
                    NicRecord rec = vlan::VlanRecordOf(*v);
                    vlan::SetVlanFields(rec, s.id, s.name);
                    // Values are written only when they differ from the stored ones. The device
                    // restarts either way, so values written before the interruption are also
                    // taken.
                    if (v->id != s.id || v->name != s.name) vlan::WriteVlanProperties(rec);
                    // The device takes its new values when it starts again.
                    DeviceRestart::Restart(rec);
                    repairs.push_back(
                        fill(config::sid::RepairedChange, {VlanItemText(s.oldName, s.oldId), adapterName, label}));
                }
                break;
        }
    }
    if (applied) engine->apply();

    // The adapter's VLAN set changed: its ID list follows, and the driver is told.
    const auto ids = treeOrderIds(vlan::ReadStoredVlans(service));
    vlan::WriteVlanIdList(service, ids);
    vlan::SendVlanIdList(service, ids);
    // Cleared whatever the steps achieved, so each journal is repaired once.
    ClearVlanJournal();
    return repairs;
}

std::string RepairReport(const std::vector<std::string>& repairs) {
    std::string text = str(config::sid::Repaired);
    for (const auto& line : repairs) text += "\n- " + line;
    return text;
}

}  // namespace qora
