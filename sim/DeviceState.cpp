/*
 * Keeps the device, component, service and INF-store sections of a simulated machine's state, and
 * seeds any section the state lacks from the machine profile. deviceProfileProblem checks the
 * profile's entries. The seed functions give each entry its normalized fields. seeded() caches the
 * device and component seeds in ctx.seeds under its mutex, so readers of an unmodified state share
 * one seed. Callers that modify the state run ensureDeviceSections first. Readers use the section
 * helpers, findDevice or the status queries, which see the state through ctx.state->read.
 */
#include "sim/DeviceState.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/Types.h"
#include "sim/DeviceDrivers.h"
#include "sim/RegistryTree.h"

namespace qora::sim {

// Returns a copy, and "" when the object is not an object or the member is missing or not a
// string; textView gives the same answer without the copy.
std::string text(const json& object, const char* key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

namespace {

// A string member in place, for the checks and seeds that only look at it ("" when absent or
// not a string): a host profile has thousands of entries.
std::string_view textView(const json& object, const char* key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    // The view points into the json's own string, so it is valid only while that member is neither
    // changed nor erased.
    return it != object.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>())
                                                 : std::string_view();
}

// A member in place; null when absent.
const json& memberOrNull(const json& object, const char* key) {
    // A function-local static gives absent keys a reference that lives for the whole run, so
    // callers can hold it like a real member and test is_null().
    static const json kNull;
    auto it = object.find(key);
    return it != object.end() ? *it : kNull;
}

// The network class GUID a class word names; nullptr for anything else.
const char* classWordGuid(std::string_view word) {
    static constexpr struct {
        const char* word;
        const char* alias;
        const char* guid;
    } kWords[] = {{"adapter", "net", classguid::Net},
                  {"protocol", "nettrans", classguid::NetTrans},
                  {"service", "netservice", classguid::NetService},
                  {"client", "netclient", classguid::NetClient}};
    // Matches the word or its alias in any case, so "NetTrans" and "protocol" both give
    // classguid::NetTrans.
    for (const auto& w : kWords)
        if (iequals(word, w.word) || iequals(word, w.alias)) return w.guid;
    return nullptr;
}

// Whether classGuidFor gives a class for the word, without making its text.
bool knownClass(std::string_view word) {
    // A parsable GUID text counts as well, so checkComponent accepts exactly the words for which
    // classGuidFor returns a non-empty GUID.
    return classWordGuid(word) || Guid::parse(word);
}

// A component's class as the profile gives it: "class", else "classGuid".
std::string_view classOf(const json& component) {
    // An empty "class" also falls back to "classGuid", so {"class": "", "classGuid": "{...}"} uses
    // the GUID.
    const std::string_view cls = textView(component, "class");
    return cls.empty() ? textView(component, "classGuid") : cls;
}

// A lone string becomes a one-item list and non-string items are dropped: "X" gives ["X"], [1,
// "y"] gives ["y"], and null or a number gives [].
json stringList(const json& v) {
    json out = json::array();
    if (v.is_string()) {
        out.push_back(v);
    } else if (v.is_array()) {
        for (const auto& e : v)
            if (e.is_string()) out.push_back(e);
    }
    return out;
}

// Only a JSON boolean counts; "true" as text or 1 gives the fallback.
bool flag(const json& object, const char* key, bool fallback) {
    auto it = object.find(key);
    return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

}  // namespace

// Copies every profile field, then overwrites the fields the state tracks. A device found later by
// re-enumeration goes through this same path.
json seedDevice(const json& d) {
    json e = d;
    e["hardwareIds"] = stringList(memberOrNull(d, "hardwareIds"));
    e["compatibleIds"] = stringList(memberOrNull(d, "compatibleIds"));
    e["present"] = flag(d, "present", true);
    const json& problem = memberOrNull(d, "problem");
    // A missing or null "problem" means no problem (0).
    e["problem"] = problem.is_null() ? 0 : num(problem);
    e["removed"] = false;
    // Only "enumeratedBy": "reenumerate" (in any case) starts a device unenumerated, which makes
    // entryPresent report it absent until something sets "enumerated".
    e["enumerated"] = !iequals(textView(d, "enumeratedBy"), "reenumerate");
    e["restartGeneration"] = 0;
    return e;
}

// The class word is replaced by its GUID text and "class" is erased, so seeded components only
// ever carry "classGuid".
json seedComponent(const MachineContext& ctx, const json& c) {
    json e = c;
    e["classGuid"] = classGuidFor(std::string(classOf(c)));
    e.erase("class");
    auto guid = Guid::parse(textView(c, "instanceGuid"));
    e["instanceGuid"] =
        guid ? guid->toString() : stableGuid(ctx.name + "/" + text(c, "id") + "/" + text(c, "pnpDeviceId"));
    const json& characteristics = memberOrNull(c, "characteristics");
    e["characteristics"] = characteristics.is_null() ? 0 : num(characteristics);
    return e;
}

namespace {

json seedDevices(const MachineContext& ctx) {
    json out = json::array();
    auto it = ctx.profile.find("devices");
    if (it == ctx.profile.end() || !it->is_array()) return out;
    for (const auto& d : *it)
        if (d.is_object() && !textView(d, "instanceId").empty()) out.push_back(seedDevice(d));
    return out;
}

json seedComponents(const MachineContext& ctx) {
    json out = json::array();
    auto it = ctx.profile.find("components");
    if (it == ctx.profile.end() || !it->is_array()) return out;
    for (const auto& c : *it)
        if (c.is_object() && !textView(c, "id").empty()) out.push_back(seedComponent(ctx, c));
    return out;
}

// Unlike devices and components, this seed is not cached: each call rebuilds it from the profile.
json seedServices(const MachineContext& ctx) {
    json out = json::array();
    auto it = ctx.profile.find("services");
    if (it == ctx.profile.end() || !it->is_array()) return out;
    for (const auto& s : *it) {
        if (!s.is_object() || textView(s, "name").empty()) continue;
        json e = s;
        // value() returns the member when present and the default otherwise; num then converts
        // either one.
        e["type"] = num(s.value("type", json(1)));
        e["start"] = num(s.value("start", json(3)));
        e["running"] = flag(s, "running", false);
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace

namespace {

// Accepts integers and number text. num is called with ~0ull as its fallback, so text it cannot
// read comes back as that value and is refused. Floats such as 3.5 are neither integer nor string,
// so they are refused too.
bool isNumber(const json& v) {
    if (v.is_number_integer()) return true;
    if (!v.is_string()) return false;
    const auto& t = v.get_ref<const std::string&>();
    return !t.empty() && num(v, ~0ull) != ~0ull;
}

// A single string passes, because stringList wraps it into a one-item list when seeding.
bool isStringList(const json& v) {
    if (v.is_string()) return true;
    if (!v.is_array()) return false;
    for (const auto& e : v)
        if (!e.is_string()) return false;
    return true;
}

// A function's raw configuration header: well-formed hex, a header layout PCI defines,
// and the same IDs as the entry's own keys when it gives both.
std::string checkConfigHeader(const json& f) {
    // Fields that are missing are shown as 0 in the location prefix of every message.
    char where[48];
    std::snprintf(where, sizeof where, "bus %u device %u function %u: ", unsigned(num(f.value("bus", json(0)))),
                  unsigned(num(f.value("device", json(0)))), unsigned(num(f.value("function", json(0)))));
    std::array<std::uint8_t, 256> header{};
    // Reached only for entries that contain "config", so the const operator[] finds the member.
    if (!f["config"].is_string() || !parseConfigHex(f["config"].get<std::string>(), header))
        return std::string(where) +
               "\"config\" must be 256 bytes written in hex (digits may be separated by spaces, ':' or '-')";
    char text[160];
    // The mask drops the top bit of the header type byte, so 0x80 reads as 0 and is accepted,
    // while 0x03 is refused.
    if ((header[14] & 0x7F) > 2) {
        std::snprintf(text, sizeof text, "%s\"config\" header type 0x%02X is not a PCI header layout (0, 1 or 2)",
                      where, unsigned(header[14] & 0x7F));
        return text;
    }
    const struct {
        const char* key;
        std::size_t offset;
    } ids[] = {{"vendorId", 0}, {"deviceId", 2}, {"subsystemVendorId", 0x2C}, {"subsystemId", 0x2E}};
    for (const auto& id : ids) {
        if (!f.contains(id.key)) continue;
        // Reads the two bytes low-first: bytes 0x34, 0x12 give 0x1234.
        const unsigned inHeader = header[id.offset] | header[id.offset + 1] << 8;
        // The caller runs checkNumbers first, so any ID key present here is already a number up to
        // 0xFFFF.
        if (num(f[id.key]) == inHeader) continue;
        std::snprintf(text, sizeof text, "%s\"%s\" 0x%04X disagrees with the \"config\" header (0x%04X)", where, id.key,
                      unsigned(num(f[id.key])), inHeader);
        return text;
    }
    return {};
}

// Keys that are absent pass. Keys are checked in list order and the first failure is reported,
// with its limit in decimal, e.g. "start" must be a number up to 4.
std::string checkNumbers(const json& e, std::initializer_list<std::pair<const char*, std::uint64_t>> limits) {
    for (const auto& [key, max] : limits) {
        auto it = e.find(key);
        if (it == e.end()) continue;
        if (!isNumber(*it) || num(*it) > max)
            return std::string("\"") + key + "\" must be a number up to " + std::to_string(max);
    }
    return {};
}

// Returns "" for a sound entry. Otherwise it returns the first failure of: object, id, class,
// instanceGuid, characteristics.
std::string checkComponent(const json& c) {
    if (!c.is_object()) return "entries must be objects";
    const std::string_view id = textView(c, "id");
    if (id.empty()) return "entries need an \"id\"";
    if (!knownClass(classOf(c)))
        return "entry \"" + std::string(id) +
               "\" needs a \"class\": adapter, protocol, service, client or a class GUID";
    // The member must be present and parsable; present but not text also fails, since textView
    // then gives "".
    if (c.contains("instanceGuid") && !Guid::parse(textView(c, "instanceGuid")))
        return "entry \"" + std::string(id) + "\" has a malformed \"instanceGuid\"";
    if (c.contains("characteristics") && !isNumber(c["characteristics"]))
        return "entry \"" + std::string(id) + "\" needs a number for \"characteristics\"";
    return {};
}

std::string checkService(const json& s) {
    if (!s.is_object()) return "entries must be objects";
    if (text(s, "name").empty()) return "entries need a \"name\"";
    // The limits match what seedServices will convert: type up to 32 bits, start from 0 to 4.
    std::string bad = checkNumbers(s, {{"type", 0xFFFFFFFF}, {"start", 4}});
    return bad.empty() ? bad : "entry \"" + text(s, "name") + "\": " + bad;
}

}  // namespace

// Checks the sections in a fixed order and returns at the first problem. A section that is missing
// or of the wrong JSON type is skipped, not refused, and a profile that is not an object passes.
std::pair<std::string, std::string> deviceProfileProblem(const json& profile) {
    if (!profile.is_object()) return {};
    if (auto it = profile.find("devices"); it != profile.end() && it->is_array()) {
        std::unordered_set<std::string> seen;  // lower case: a host profile lists thousands
        for (const auto& d : *it) {
            if (!d.is_object()) return {"devices", "entries must be objects"};
            // An empty instance ID is a device the system keeps no record of (NT 4): never listed.
            if (!d.contains("instanceId") || !d["instanceId"].is_string())
                return {"devices", "entries need an \"instanceId\" text"};
            const std::string_view idText = textView(d, "instanceId");
            if (idText.empty()) continue;
            // Duplicates are compared in lower case, so "PCI\A" and "pci\a" clash.
            if (!seen.insert(toLower(idText)).second)
                return {"devices", "\"" + std::string(idText) + "\" is listed twice"};
            // Named in a refusal only: made when one is given.
            auto id = [&] { return std::string(idText); };
            // Devices need a real GUID text here; unlike components, class words are not accepted.
            if (!Guid::parse(textView(d, "classGuid"))) return {"devices", "\"" + id() + "\" needs a \"classGuid\""};
            for (const char* key : {"hardwareIds", "compatibleIds"})
                if (d.contains(key) && !isStringList(d[key]))
                    return {"devices", "\"" + id() + "\": \"" + key + "\" must be a list of texts"};
            // Any other value of "enumeratedBy" is refused. Matching in any case keeps this check
            // in step with seedDevice.
            const bool reenumerated = iequals(textView(d, "enumeratedBy"), "reenumerate");
            if (d.contains("enumeratedBy") && !reenumerated)
                return {"devices", "\"" + id() + "\": \"enumeratedBy\" can only be \"reenumerate\""};
            if (d.contains("pci")) {
                if (!d["pci"].is_object())
                    return {"devices", "\"" + id() + "\": \"pci\" must be {bus, device, function}"};
                // Bus, device and function limits are the widths of a PCI location: 8, 5 and 3
                // bits.
                std::string bad = checkNumbers(d["pci"], {{"bus", 255}, {"device", 31}, {"function", 7}});
                if (!bad.empty()) return {"devices", "\"" + id() + "\": " + bad};
            }
            // A device found by re-enumeration can be matched to hardware only through its "pci"
            // location, so that location is required.
            if (reenumerated && !d.contains("pci"))
                return {"devices", "\"" + id() + "\": a device found by re-enumeration needs its \"pci\" location"};
            std::string bad = checkNumbers(d, {{"problem", 0xFFFFFFFF}});
            if (!bad.empty()) return {"devices", "\"" + id() + "\": " + bad};
        }
    }
    if (auto it = profile.find("pci"); it != profile.end() && it->is_array()) {
        for (const auto& f : *it) {
            if (!f.is_object()) return {"pci", "entries must be objects"};
            std::string bad = checkNumbers(f, {{"bus", 255},
                                               {"device", 31},
                                               {"function", 7},
                                               {"vendorId", 0xFFFF},
                                               {"deviceId", 0xFFFF},
                                               {"subsystemVendorId", 0xFFFF},
                                               {"subsystemId", 0xFFFF},
                                               {"revision", 0xFF},
                                               {"classCode", 0xFFFFFF}});
            if (!bad.empty()) return {"pci", bad};
            // The header is checked only after the numeric fields pass, so the IDs it is compared
            // with are in range.
            if (f.contains("config")) {
                if (std::string bad = checkConfigHeader(f); !bad.empty()) return {"pci", bad};
            }
        }
    }
    if (auto it = profile.find("components"); it != profile.end() && it->is_array())
        for (const auto& c : *it)
            if (std::string bad = checkComponent(c); !bad.empty()) return {"components", bad};
    if (auto it = profile.find("services"); it != profile.end() && it->is_array())
        for (const auto& s : *it)
            if (std::string bad = checkService(s); !bad.empty()) return {"services", bad};
    // "infComponents" maps each INF name to its component list. Every component is checked like a
    // profile component, and so is each entry of its own optional "services" list.
    if (auto it = profile.find("infComponents"); it != profile.end() && it->is_object()) {
        for (auto inf = it->begin(); inf != it->end(); ++inf) {
            if (!inf->is_array()) return {"infComponents", "\"" + inf.key() + "\" must list its components"};
            for (const auto& c : *inf) {
                if (std::string bad = checkComponent(c); !bad.empty()) return {"infComponents", inf.key() + ": " + bad};
                if (c.contains("services")) {
                    if (!c["services"].is_array())
                        return {"infComponents", inf.key() + ": \"services\" must be a list"};
                    for (const auto& s : c["services"])
                        if (std::string bad = checkService(s); !bad.empty())
                            return {"infComponents", inf.key() + ": " + bad};
                }
            }
        }
    }
    return {};
}

namespace {
// The profile's seed of one list, kept with the machine (rebuilt only if the profile's list is
// another one, as a test's changed profile).
template <json (*Seed)(const MachineContext&)>
const json& seeded(const MachineContext& ctx, const char* section, SeedCache::Entry SeedCache::*entry) {
    // The cache entry is tied to the address and size of the profile's list. A missing list, a
    // different list object, or a changed size forces a rebuild.
    const auto list = ctx.profile.find(section);
    const json* from = list == ctx.profile.end() ? nullptr : &*list;
    // The lock covers only the check and the rebuild. The reference returned stays valid until a
    // later rebuild replaces the entry.
    std::lock_guard lock(ctx.seeds->mutex);
    // The pointer to member selects the devices or the components entry of the shared cache.
    SeedCache::Entry& e = (*ctx.seeds).*entry;
    // With no section in the profile, from is null and the empty seed is rebuilt on every call.
    if (!e.seed || !from || from != e.from || e.size != from->size()) {
        e.seed = std::make_shared<const json>(Seed(ctx));
        e.from = from;
        e.size = from ? from->size() : 0;
    }
    return *e.seed;
}

const json& seededDevices(const MachineContext& ctx) {
    return seeded<seedDevices>(ctx, "devices", &SeedCache::devices);
}

const json& seededComponents(const MachineContext& ctx) {
    return seeded<seedComponents>(ctx, "components", &SeedCache::components);
}
}  // namespace

json devicesSection(const MachineContext& ctx, const json& state) {
    auto it = state.find("devices");
    // Returns a copy. storedDevices returns the same data by reference for callers that only read.
    return it != state.end() && it->is_array() ? *it : seededDevices(ctx);
}

const json& storedDevices(const MachineContext& ctx, const json& state) {
    auto it = state.find("devices");
    return it != state.end() && it->is_array() ? *it : seededDevices(ctx);
}

// Copies whatever storedComponents refers to, stored or seeded.
json componentsSection(const MachineContext& ctx, const json& state) {
    return storedComponents(ctx, state);
}

const json& storedComponents(const MachineContext& ctx, const json& state) {
    auto it = state.find("components");
    return it != state.end() && it->is_array() ? *it : seededComponents(ctx);
}

json servicesSection(const MachineContext& ctx, const json& state) {
    auto it = state.find("services");
    return it != state.end() && it->is_array() ? *it : seedServices(ctx);
}

// There is nothing to seed for the INF store, so an absent section is empty.
json infStoreSection(const MachineContext&, const json& state) {
    auto it = state.find("infStore");
    return it != state.end() && it->is_array() ? *it : json::array();
}

// A state that is not an object is replaced by an empty one. Missing sections get fresh seeds
// rather than the cached ones, because the caller will modify them.
void ensureDeviceSections(const MachineContext& ctx, json& state) {
    if (!state.is_object()) state = json::object();
    if (!state.contains("devices") || !state["devices"].is_array()) state["devices"] = seedDevices(ctx);
    if (!state.contains("components") || !state["components"].is_array()) state["components"] = seedComponents(ctx);
    if (!state.contains("services") || !state["services"].is_array()) state["services"] = seedServices(ctx);
    if (!state.contains("infStore") || !state["infStore"].is_array()) state["infStore"] = json::array();
}

json* findDevice(json& devices, const std::string& instanceId) {
    // An empty ID never matches, just as seeded devices never have one.
    if (instanceId.empty()) return nullptr;
    // Every adapter looks its device up, often several times: on a machine with thousands of
    // devices a walk each time made listing quadratic. Indexes of the last few lists (the
    // state's, the profile's seed), each trusted only when the entry it names still has that
    // ID (a list may have been replaced meanwhile).
    constexpr std::size_t kIndexFrom = 32;
    struct Index {
        const json* list = nullptr;
        std::size_t size = 0;
        std::unordered_map<std::string, std::size_t> position;
    };
    // thread_local keeps the indexes lock-free. The four slots are reused round-robin, and a slot
    // is recognized by the list's address and size.
    thread_local std::array<Index, 4> indexes;
    thread_local std::size_t nextSlot = 0;
    Index* index = nullptr;
    if (devices.is_array() && devices.size() >= kIndexFrom) {
        for (auto& i : indexes)
            if (i.list == &devices && i.size == devices.size()) index = &i;
        if (!index) {
            // For example, the fifth distinct list overwrites slot 0, since 4 % 4 is 0.
            index = &indexes[nextSlot++ % indexes.size()];
            index->position.clear();
            for (std::size_t i = 0; i < devices.size(); ++i)
                index->position.emplace(toUpper(text(devices[i], "instanceId")), i);
            index->list = &devices;
            index->size = devices.size();
        }
        if (auto f = index->position.find(toUpper(instanceId)); f != index->position.end()) {
            json& d = devices[f->second];
            // Checking the ID again catches a list changed in place at the same size. On a
            // mismatch the linear walk decides.
            if (iequals(text(d, "instanceId"), instanceId)) return &d;
        }
    }
    for (auto& d : devices)
        if (iequals(text(d, "instanceId"), instanceId)) {
            // An ID that is simply unknown leaves the index in place. Only a found entry the index
            // missed invalidates it.
            if (index) index->list = nullptr;  // the index missed it: rebuilt at the next lookup
            return &d;
        }
    return nullptr;
}

const json* findDevice(const json& devices, const std::string& instanceId) {
    // The lookup only reads devices and writes to the thread-local index, so const callers can
    // share the same index.
    return findDevice(const_cast<json&>(devices), instanceId);
}

bool entryPresent(const json& d) {
    // Missing fields count toward presence: no "present" means true, no "removed" means false, no
    // "enumerated" means true.
    return d.value("present", true) && !d.value("removed", false) && d.value("enumerated", true);
}

std::string classGuidFor(const std::string& word) {
    // The word table is checked first. A GUID text is then reformatted through toString, and
    // anything else gives "".
    if (const char* guid = classWordGuid(word)) return guid;
    auto g = Guid::parse(word);
    return g ? g->toString() : std::string();
}

std::string windowsDir(const MachineContext& ctx) {
    std::string dir;
    auto os = ctx.profile.find("os");
    if (os != ctx.profile.end()) dir = text(*os, "windowsDir");
    if (dir.empty()) dir = "C:\\WINDOWS";
    while (!dir.empty() && dir.back() == '\\') dir.pop_back();
    return dir;
}

std::string stableGuid(const std::string& seed) {
    // Two FNV-1a passes with different bases fill the 16 bytes.
    Guid g;
    std::uint64_t h1 = 1469598103934665603ull, h2 = 0x9E3779B97F4A7C15ull;
    for (unsigned char c : seed) {
        h1 = (h1 ^ c) * 1099511628211ull;
        h2 = (h2 ^ c) * 1099511628211ull;
    }
    for (int i = 0; i < 8; ++i) {
        g.bytes[i] = static_cast<std::uint8_t>(h1 >> (8 * i));
        g.bytes[8 + i] = static_cast<std::uint8_t>(h2 >> (8 * i));
    }
    g.bytes[7] = static_cast<std::uint8_t>((g.bytes[7] & 0x0F) | 0x40);  // version 4 layout
    // Sets the top two bits of this byte to 10, the variant field of the same layout.
    g.bytes[8] = static_cast<std::uint8_t>((g.bytes[8] & 0x3F) | 0x80);
    return g.toString();
}

// Next free "{class}\NNNN" driver key among the machine's devices.
std::string nextDriverKey(const json& devices, const std::string& classGuid) {
    // Starting at -1 makes the first key of a class "0000".
    int highest = -1;
    for (const auto& d : devices) {
        std::string key = text(d, "driver");
        if (!istartsWith(key, classGuid + "\\")) continue;
        // atoi reads the leading digits after the prefix: with keys ...\0003 and ...\0010 present,
        // the result is ...\0011. A suffix with no digits counts as 0.
        highest = std::max(highest, std::atoi(key.c_str() + classGuid.size() + 1));
    }
    char buf[16];
    // The number is padded to four digits; past 9999 it simply grows longer.
    std::snprintf(buf, sizeof buf, "%04d", highest + 1);
    return classGuid + "\\" + buf;
}

json newVirtualDevice(const json& devices, const std::string& id, const std::string& name, const std::string& mfg,
                      const std::string& service) {
    // The entry is only built here; the caller adds it to the list. Instance numbers run one past
    // the highest existing one under the prefix, compared in any case: with ROOT\VLAN\0000 and
    // ROOT\VLAN\0002 present, the new one is ROOT\VLAN\0003.
    const std::string prefix = "ROOT\\" + toUpper(id) + "\\";
    int next = 0;
    for (const auto& d : devices) {
        const std::string instance = text(d, "instanceId");
        if (istartsWith(instance, prefix)) next = std::max(next, std::atoi(instance.c_str() + prefix.size()) + 1);
    }
    char number[16];
    std::snprintf(number, sizeof number, "%04d", next);
    return json{{"instanceId", prefix + number},
                {"classGuid", classguid::Net},
                {"hardwareIds", json::array({toLower(id)})},
                {"compatibleIds", json::array()},
                {"driver", nextDriverKey(devices, classguid::Net)},
                {"deviceDesc", name},
                {"friendlyName", name},
                {"mfg", mfg},
                {"service", service.empty() ? toUpper(id) : service},
                {"enumerator", "ROOT"},
                {"present", true},
                {"problem", 0},
                {"removed", false},
                {"enumerated", true},
                {"restartGeneration", 0},
                {"virtual", true}};
}

namespace {
// Calls f with the stored "devices" section, or a seed of it, without copying the stored one.
template <typename F>
void withDevices(MachineContext& ctx, F f) {
    // f runs inside the read callback. The reference it receives must not be kept after f returns.
    ctx.state->read([&](const json& s) {
        auto it = s.find("devices");
        if (it != s.end() && it->is_array())
            f(*it);
        else
            f(seededDevices(ctx));
    });
}
}  // namespace

bool devicePresent(MachineContext& ctx, const std::string& instanceId) {
    bool present = false;
    withDevices(ctx, [&](const json& devices) {
        const json* d = findDevice(devices, instanceId);
        // An unknown ID gives false.
        present = d && entryPresent(*d);
    });
    return present;
}

// All lookups happen within one read of the state, and the results are in the order of
// instanceIds. The index in findDevice keeps repeated lookups cheap on large lists.
std::vector<bool> devicesPresent(MachineContext& ctx, const std::vector<std::string>& instanceIds) {
    std::vector<bool> present(instanceIds.size(), false);
    withDevices(ctx, [&](const json& devices) {
        for (std::size_t i = 0; i < instanceIds.size(); ++i) {
            const json* d = findDevice(devices, instanceIds[i]);
            present[i] = d && entryPresent(*d);
        }
    });
    return present;
}

bool deviceEnabled(MachineContext& ctx, const std::string& instanceId) {
    bool enabled = false;
    withDevices(ctx, [&](const json& devices) {
        const json* d = findDevice(devices, instanceId);
        // A device that is not present is never enabled, whatever its problem number.
        enabled = d && entryPresent(*d) && num(d->value("problem", json(0))) == 0;
    });
    return enabled;
}

std::uint64_t deviceRestartGeneration(MachineContext& ctx, const std::string& instanceId) {
    std::uint64_t generation = 0;
    withDevices(ctx, [&](const json& devices) {
        // An unknown device gives 0, the same as a device that was never restarted.
        if (const json* d = findDevice(devices, instanceId)) generation = num(d->value("restartGeneration", json(0)));
    });
    return generation;
}

namespace {
DeviceStatus statusOf(const json& d) {
    DeviceStatus status;
    status.present = entryPresent(d);
    // enabled implies present, so a removed device never reads as enabled.
    status.enabled = status.present && num(d.value("problem", json(0))) == 0;
    status.restartGeneration = num(d.value("restartGeneration", json(0)));
    return status;
}
}  // namespace

DeviceStatus deviceStatus(MachineContext& ctx, const std::string& instanceId) {
    DeviceStatus status;
    withDevices(ctx, [&](const json& devices) {
        if (const json* d = findDevice(devices, instanceId)) status = statusOf(*d);
    });
    return status;
}

std::unordered_map<std::string, DeviceStatus> deviceStatuses(MachineContext& ctx) {
    std::unordered_map<std::string, DeviceStatus> out;
    withDevices(ctx, [&](const json& devices) {
        out.reserve(devices.size());
        for (const json& d : devices) {
            auto id = d.is_object() ? d.find("instanceId") : d.end();
            // Entries that are not objects or have a missing, non-text or empty ID are skipped.
            if (id == d.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) continue;
            // Keys are upper case so callers can look up with toUpper. emplace keeps the first of
            // two spellings.
            out.emplace(toUpper(id->get_ref<const std::string&>()), statusOf(d));
        }
    });
    return out;
}

std::vector<VirtualAdapterInfo> virtualAdapters(MachineContext& ctx) {
    std::vector<VirtualAdapterInfo> out;
    ctx.state->read([&](const json& s) {
        const json& devices = storedDevices(ctx, s);
        // Most machines have none: their components are not copied to find that out.
        if (std::none_of(devices.begin(), devices.end(), [](const json& d) {
                auto v = d.is_object() ? d.find("virtual") : d.end();
                return v != d.end() && !(v->is_boolean() && !v->get<bool>());
            }))
            return;
        for (const auto& c : storedComponents(ctx, s)) {
            const json* d = findDevice(devices, text(c, "pnpDeviceId"));
            // Removed devices are left out. Devices that are disabled or not yet enumerated are
            // still listed, with enabled false.
            if (!d || !d->value("virtual", false) || d->value("removed", false)) continue;
            VirtualAdapterInfo v;
            v.instanceGuid = text(c, "instanceGuid");
            v.displayName = text(c, "displayName");
            v.pnpDeviceId = text(*d, "instanceId");
            v.parentService = text(c, "parentService");
            v.hostLink = text(c, "hostLink");
            v.enabled = entryPresent(*d) && num(d->value("problem", json(0))) == 0;
            // The parameter key is looked up in the registry held in the same state, under
            // LocalMachine.
            if (const json* key = RegistryTree::findKey(s, Hive::LocalMachine, text(c, "parameterKey"))) {
                if (const json* id = RegistryTree::findValue(*key, "VLANID")) {
                    RegValue r = RegistryTree::decodeValue(*id);
                    // Reads up to four bytes low-first, so shorter data gives a smaller value:
                    // bytes {0x0A, 0x00} give 10.
                    for (std::size_t i = 0; i < 4 && i < r.data.size(); ++i)
                        v.vlanId |= std::uint32_t{r.data[i]} << (8 * i);
                }
                if (const json* name = RegistryTree::findValue(*key, "VLANName")) {
                    RegValue r = RegistryTree::decodeValue(*name);
                    v.vlanName.assign(r.data.begin(), r.data.end());
                    v.vlanName = v.vlanName.c_str();  // up to the terminator
                }
            }
            out.push_back(std::move(v));
        }
    });
    return out;
}

}  // namespace qora::sim
