/*
 * Keeps the emulated registry inside a JSON state document, with each hive a node holding a
 * "values" list and a "keys" list of child nodes. Paths are walked one part at a time with
 * case-insensitive name matches, either by scanning the list or through a KeyIndex that maps
 * lower-cased names to list positions. encodeValue and decodeValue turn values into stored form
 * and back; encodeValue picks a readable form only when it gives back the exact bytes. A profile's
 * "registry" section is walked by walkProfile, which converts each entry with profileValue.
 * applyProfile builds from that walk, while checkProfile runs it with no effect.
 */
#include "sim/RegistryTree.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "platform/Types.h"
#include "platform/Utf8.h"
#include "sim/MachineContext.h"

namespace qora::sim {

namespace {

// Mutable lookup that repairs as it goes: a missing or non-object "registry" becomes an empty
// object, and a missing hive gets an empty root node named "HKLM" or "HKCU". Callers that write
// therefore always get a node. Any hive other than LocalMachine maps to "HKCU".
json& hiveRoot(json& state, Hive hive) {
    json& reg = state["registry"];
    if (!reg.is_object()) reg = json::object();
    const char* name = hive == Hive::LocalMachine ? "HKLM" : "HKCU";
    json& root = reg[name];
    if (!root.is_object()) root = json{{"name", name}, {"values", json::array()}, {"keys", json::array()}};
    return root;
}

// Read-only twin that creates nothing: it returns null when the registry section or the hive is
// absent, which is how a lookup on a const state reports a missing hive.
const json* hiveRoot(const json& state, Hive hive) {
    auto reg = state.find("registry");
    if (reg == state.end() || !reg->is_object()) return nullptr;
    auto root = reg->find(hive == Hive::LocalMachine ? "HKLM" : "HKCU");
    return root == reg->end() ? nullptr : &*root;
}

// With an index, the lookup goes through its map. Without one, it scans "keys" and returns the
// first entry whose name matches case-insensitively, skipping entries that have no string name. A
// key with no "keys" member gives null.
template <typename J>
J* child(J& key, const std::string& name, KeyIndex* index) {
    if (index) return index->child(key, name);
    auto keys = key.find("keys");
    if (keys == key.end()) return nullptr;
    // Without copying each name: a class key can have thousands of subkeys.
    for (auto& k : *keys) {
        auto n = k.find("name");
        if (n == k.end() || !n->is_string()) continue;
        const std::string& text = n->template get_ref<const std::string&>();
        // The size check turns away names of another length before the case-insensitive compare
        // runs.
        if (text.size() == name.size() && iequals(text, name)) return &k;
    }
    return nullptr;
}

// A key node with its name and no values or subkeys (built member by member: a seeded state
// has thousands).
json keyNode(const std::string& name) {
    json node = json::object();
    node["name"] = name;
    node["values"] = json::array();
    node["keys"] = json::array();
    return node;
}

// Two lower-case digits per byte, high nibble first: {0x0A, 0xFF} gives "0aff". Empty data gives
// an empty string.
std::string toHex(const std::vector<std::uint8_t>& data) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (auto b : data) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Accepts digits in either case and skips space, comma, dash and colon, so "0A:ff" and "0a ff"
// both give {0x0A, 0xFF}. A separator inside a pair is skipped too: "0 a" gives {0x0A}. Any other
// character, or an odd count of digits, throws std::invalid_argument.
std::vector<std::uint8_t> fromHex(const std::string& s) {
    std::vector<std::uint8_t> out;
    auto val = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    int hi = -1;
    for (char c : s) {
        int v = val(c);
        if (v < 0) {
            if (c == ' ' || c == ',' || c == '-' || c == ':') continue;
            throw std::invalid_argument("bad hex digit '" + std::string(1, c) + "'");
        }
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(hi << 4 | v));
            hi = -1;
        }
    }
    if (hi >= 0) throw std::invalid_argument("odd number of hex digits");
    return out;
}

// The text's bytes plus one terminating zero, so "ab" becomes {'a','b',0}. The type is the
// caller's, REG_SZ or REG_EXPAND_SZ.
RegValue stringValue(const std::string& name, const std::string& text, DWORD type) {
    RegValue v;
    v.name = name;
    v.type = type;
    v.data.assign(text.begin(), text.end());
    v.data.push_back(0);
    return v;
}

// Four bytes, little-endian: 0x12345678 becomes {0x78,0x56,0x34,0x12}, the layout that encodeValue
// reads back as a "dword".
RegValue dwordValue(const std::string& name, DWORD d) {
    RegValue v;
    v.name = name;
    v.type = REG_DWORD;
    v.data = {static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(d >> 8), static_cast<std::uint8_t>(d >> 16),
              static_cast<std::uint8_t>(d >> 24)};
    return v;
}

RegValue multiValue(const std::string& name, const std::vector<std::string>& list) {
    RegValue v;
    v.name = name;
    v.type = REG_MULTI_SZ;
    v.data = reg::encodeMultiString(list);
    return v;
}

}  // namespace

// Builds a key's name map on first request and caches it under the address of the key's "keys"
// array, so later calls reuse it. Only appends reported through appended are added afterwards. A
// key without a "keys" array gives null.
KeyIndex::Names* KeyIndex::namesOf(const json& key) {
    auto keys = key.find("keys");
    if (keys == key.end() || !keys->is_array()) return nullptr;
    // try_emplace inserts an empty map only when this list is new to the index; added says whether
    // the map still has to be filled.
    auto [at, added] = m_children.try_emplace(&*keys);
    if (added) {
        at->second.reserve(keys->size());
        for (std::size_t i = 0; i < keys->size(); ++i) {
            const json& k = (*keys)[i];
            auto n = k.find("name");
            // The first of two spellings of one name wins, as in a search from the front.
            if (n != k.end() && n->is_string()) at->second.emplace(toLower(n->get_ref<const std::string&>()), i);
        }
    }
    return &at->second;
}

// The index stores positions rather than pointers, so the entry is fetched fresh from the list on
// every lookup. Both sides of the match are lower-cased.
const json* KeyIndex::child(const json& key, const std::string& name) {
    const Names* names = namesOf(key);
    if (!names) return nullptr;
    auto found = names->find(toLower(name));
    return found == names->end() ? nullptr : &key.find("keys")->at(found->second);
}

// The mutable overload reuses the const lookup and casts the result back, since the caller passed
// key as mutable.
json* KeyIndex::child(json& key, const std::string& name) {
    return const_cast<json*>(child(static_cast<const json&>(key), name));
}

// Adds only the last entry of key's list, so it must be called after each single append. A list
// that was never indexed is left alone, because its first lookup reads the whole list. emplace
// does not replace an existing name, so a second spelling of a name keeps pointing at the earlier
// subkey.
void KeyIndex::appended(const json& key) {
    auto keys = key.find("keys");
    if (keys == key.end() || !keys->is_array() || keys->empty()) return;
    auto at = m_children.find(&*keys);
    if (at == m_children.end()) return;  // indexed whole when first asked
    auto n = keys->back().find("name");
    if (n != keys->back().end() && n->is_string())
        at->second.emplace(toLower(n->get_ref<const std::string&>()), keys->size() - 1);
}

std::vector<std::string> RegistryTree::splitPath(const std::string& path) {
    return sim::splitPath(path);
}

// Walks from the hive root one part at a time; a missing hive or any missing part gives null. A
// path with no parts returns the hive root itself.
const json* RegistryTree::findKey(const json& state, Hive hive, const std::string& path, KeyIndex* index) {
    const json* key = hiveRoot(state, hive);
    for (const auto& part : splitPath(path)) {
        if (!key) return nullptr;
        key = child(*key, part, index);
    }
    return key;
}

json* RegistryTree::findKey(json& state, Hive hive, const std::string& path, KeyIndex* index) {
    // Checks with the const overload first, so looking up a key in a state with no such hive does
    // not create the hive root the way the mutable hiveRoot would.
    if (!hiveRoot(static_cast<const json&>(state), hive)) return nullptr;
    json* key = &hiveRoot(state, hive);
    for (const auto& part : splitPath(path)) {
        key = child(*key, part, index);
        if (!key) return nullptr;
    }
    return key;
}

namespace {
// The subkey of that name, made when missing. Appending moves key's other subkeys (not their
// contents): pointers to them are stale afterwards.
json* childOrNew(json& key, const std::string& name, KeyIndex* index, bool madeNow = false) {
    // madeNow skips the search when the caller knows key has no subkeys yet, which saves a scan
    // per part on fresh paths.
    if (!madeNow)
        if (json* found = child(key, name, index)) return found;
    json& keys = key["keys"];
    if (!keys.is_array()) keys = json::array();
    keys.push_back(keyNode(name));
    if (index) index->appended(key);
    return &keys.back();
}
}  // namespace

// Every missing part is appended as an empty node, and an absent hive root is created too. The
// returned reference stays valid only until another subkey is appended to its parent's list.
json& RegistryTree::createKey(json& state, Hive hive, const std::string& path, KeyIndex* index) {
    json* key = &hiveRoot(state, hive);
    for (const auto& part : splitPath(path)) key = childOrNew(*key, part, index);
    return *key;
}

// Splits off the last part, rebuilds the parent path with trailing backslashes and erases the
// parent's first subkey whose name matches in any case. For example, "A\\B\\C" looks up "A\\B\\"
// and erases "C".
bool RegistryTree::deleteKey(json& state, Hive hive, const std::string& path) {
    auto parts = splitPath(path);
    if (parts.empty()) return false;
    std::string last = parts.back();
    parts.pop_back();
    std::string parentPath;
    for (const auto& p : parts) parentPath += p + "\\";
    json* parent = findKey(state, hive, parentPath);
    if (!parent || !parent->contains("keys")) return false;
    json& keys = (*parent)["keys"];
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (iequals(keys[i].value("name", std::string()), last)) {
            keys.erase(i);
            return true;
        }
    }
    return false;
}

namespace {
// Whether a stored value has this name (any case), without copying the stored one.
bool valueNamed(const json& v, const std::string& name) {
    // A string name is compared by reference without copying. Any other entry falls back to
    // value(), which substitutes an empty name when there is no "name" member.
    auto n = v.is_object() ? v.find("name") : v.end();
    if (n == v.end() || !n->is_string())
        return iequals(v.value("name", std::string()), name);  // a damaged entry fails as ever
    const std::string& text = n->get_ref<const std::string&>();
    return text.size() == name.size() && iequals(text, name);
}
}  // namespace

// Linear search where the first match wins; a key with no "values" member gives null.
const json* RegistryTree::findValue(const json& key, const std::string& name) {
    auto values = key.find("values");
    if (values == key.end()) return nullptr;
    for (const auto& v : *values)
        if (valueNamed(v, name)) return &v;
    return nullptr;
}

// Replacing a value keeps its place in the list and its stored spelling: setting "PATH" over a
// stored "Path" keeps the name "Path" with the new type and data. A new name is appended at the
// end. A non-array "values" member is reset to an empty list first.
void RegistryTree::setValue(json& key, const RegValue& value) {
    json& values = key["values"];
    if (!values.is_array()) values = json::array();
    for (auto& v : values) {
        if (valueNamed(v, value.name)) {
            std::string keepName = v.value("name", value.name);  // the name keeps its first spelling
            v = encodeValue(value);
            v["name"] = keepName;
            return;
        }
    }
    values.push_back(encodeValue(value));
}

// Removes the first value whose name matches in any case. Returns false when there is no "values"
// member or no match.
bool RegistryTree::deleteValue(json& key, const std::string& name) {
    auto values = key.find("values");
    if (values == key.end()) return false;
    for (std::size_t i = 0; i < values->size(); ++i) {
        if (iequals((*values)[i].value("name", std::string()), name)) {
            values->erase(i);
            return true;
        }
    }
    return false;
}

// The plain forms are chosen only when decoding gives back these exact bytes. REG_SZ and
// REG_EXPAND_SZ need one trailing zero, UTF-8 text and no inner zero. REG_DWORD needs exactly four
// bytes. REG_MULTI_SZ must re-encode to the same bytes with UTF-8 entries. Anything else, such as
// a REG_SZ without its terminator, is stored as "hex".
json RegistryTree::encodeValue(const RegValue& v) {
    json out = json::object();
    out["name"] = v.name;
    out["type"] = v.type;
    const auto& d = v.data;
    if ((v.type == REG_SZ || v.type == REG_EXPAND_SZ) && !d.empty() && d.back() == 0) {
        const std::string_view text(reinterpret_cast<const char*>(d.data()), d.size() - 1);
        // Text that is not UTF-8 cannot be a JSON string: it is kept as bytes instead.
        if (text.find('\0') == std::string_view::npos && isUtf8(text)) {
            out["string"] = std::string(text);
            return out;
        }
    }
    if (v.type == REG_DWORD && d.size() == 4) {
        // d[3] is widened to DWORD before the 24-bit shift, so a top byte of 0x80 or more is not
        // shifted through a signed int.
        out["dword"] = static_cast<DWORD>(d[0] | d[1] << 8 | d[2] << 16 | static_cast<DWORD>(d[3]) << 24);
        return out;
    }
    if (v.type == REG_MULTI_SZ && !d.empty()) {
        auto list = reg::decodeMultiString(d.data(), d.size());
        // The list is used only when re-encoding it yields the same bytes; otherwise the hex form
        // keeps the original layout.
        if (reg::encodeMultiString(list) == d && std::all_of(list.begin(), list.end(), isUtf8)) {
            out["multi"] = list;
            return out;
        }
    }
    out["hex"] = toHex(d);
    return out;
}

RegValue RegistryTree::makeValue(const std::string& name, DWORD type, std::vector<std::uint8_t> data) {
    RegValue v;
    v.name = name;
    v.type = type;
    v.data = std::move(data);
    return v;
}

// Reads zero-terminated strings until an empty one ends the list, and also keeps a last string
// that has no terminator. {'a',0,'b',0,0} and {'a',0,'b'} both give ["a","b"]. A leading zero ends
// the list at once: {0,'a',0} gives [].
std::vector<std::string> RegistryTree::decodeMulti(const std::vector<std::uint8_t>& data) {
    std::vector<std::string> out;
    std::string cur;
    for (auto b : data) {
        if (b) {
            cur += static_cast<char>(b);
        } else {
            if (cur.empty()) break;
            out.push_back(cur);
            cur.clear();
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// Reads back what encodeValue wrote, trying "string", "dword", "multi" and "hex" in that order. A
// missing name gives an empty name, and a missing type gives REG_NONE. A malformed hex string, or
// no data member at all, gives empty data instead of an error.
RegValue RegistryTree::decodeValue(const json& s) {
    RegValue v;
    v.name = s.value("name", std::string());
    v.type = s.value("type", static_cast<DWORD>(REG_NONE));
    if (auto it = s.find("string"); it != s.end() && it->is_string()) {
        const auto& t = it->get_ref<const std::string&>();
        v.data.assign(t.begin(), t.end());
        v.data.push_back(0);
    } else if (auto it = s.find("dword"); it != s.end() && it->is_number()) {
        // dwordValue is used only for its little-endian bytes; the empty name is thrown away.
        v.data = dwordValue("", it->get<DWORD>()).data;
    } else if (auto it = s.find("multi"); it != s.end() && it->is_array()) {
        v.data = reg::encodeMultiString(it->get<std::vector<std::string>>());
    } else if (auto it = s.find("hex"); it != s.end() && it->is_string()) {
        try {
            v.data = fromHex(it->get<std::string>());
        } catch (const std::invalid_argument&) {
            v.data.clear();
        }
    }
    return v;
}

void RegistryTree::setString(json& state, Hive hive, const std::string& path, const std::string& name,
                             const std::string& text, DWORD type) {
    // Each shorthand creates the whole path without an index, then sets or replaces one value on
    // the last key.
    setValue(createKey(state, hive, path), stringValue(name, text, type));
}

void RegistryTree::setDword(json& state, Hive hive, const std::string& path, const std::string& name, DWORD d) {
    setValue(createKey(state, hive, path), dwordValue(name, d));
}

void RegistryTree::setMulti(json& state, Hive hive, const std::string& path, const std::string& name,
                            const std::vector<std::string>& list) {
    setValue(createKey(state, hive, path), multiValue(name, list));
}

namespace {

// A profile value ("text", 5, ["a", "b"], {"binary": "..."}, {"expand": "..."}, {"dword": "0x10"})
// as a registry value.
template <class J>
RegValue profileValue(const std::string& path, const std::string& name, const J& v) {
    // Named only in a refusal: a host's profile seeds thousands of values.
    auto where = [&] { return "registry value \"" + path + "\\" + name + "\""; };
    // Plain JSON types map directly: a string becomes REG_SZ, an integer REG_DWORD and a list of
    // strings REG_MULTI_SZ. Objects choose their form by member, tried in the order "binary",
    // "expand", "dword".
    if (v.is_string()) return stringValue(name, v.template get<std::string>(), REG_SZ);
    // The integer is cut to 32 bits: -1 becomes 0xFFFFFFFF and 0x100000000 becomes 0.
    if (v.is_number_integer()) return dwordValue(name, static_cast<DWORD>(v.template get<std::int64_t>()));
    if (v.is_array()) {
        std::vector<std::string> list;
        for (const auto& e : v) {
            if (!e.is_string()) throw std::invalid_argument(where() + ": list entries must be strings");
            list.push_back(e.template get<std::string>());
        }
        return multiValue(name, list);
    }
    if (v.is_object() && v.contains("binary") && v["binary"].is_string()) {
        RegValue r;
        r.name = name;
        r.type = REG_BINARY;
        try {
            r.data = fromHex(v["binary"].template get<std::string>());
        } catch (const std::invalid_argument& e) {
            throw std::invalid_argument(where() + ": " + e.what());
        }
        return r;
    }
    if (v.is_object() && v.contains("expand") && v["expand"].is_string())
        return stringValue(name, v["expand"].template get<std::string>(), REG_EXPAND_SZ);
    if (v.is_object() && v.contains("dword")) {
        const auto& d = v["dword"];
        if (d.is_string()) {
            const std::string& text = d.template get_ref<const std::string&>();
            std::size_t used = 0;
            unsigned long long n = 0;
            try {
                // Base 0 reads "0x10" and "16" as 16, and "020" as octal 16. A string with no
                // digits, or one out of range, is refused through the caught exception. Trailing
                // text such as "16abc" is refused by the check on used. Anything above 32 bits
                // keeps only its low 32 bits after the cast below.
                n = std::stoull(text, &used, 0);
            } catch (const std::logic_error&) {
                throw std::invalid_argument(where() + ": bad number");
            }
            if (used != text.size()) throw std::invalid_argument(where() + ": bad number");
            return dwordValue(name, static_cast<DWORD>(n));
        }
        if (d.is_number_integer()) return dwordValue(name, static_cast<DWORD>(d.template get<std::int64_t>()));
        throw std::invalid_argument(where() + ": bad number");
    }
    throw std::invalid_argument(where() + ": unsupported value form");
}

// Walks a profile's "registry" section in its order: onKey(hive, path) for each key, then
// onValue(value) for each of its values.
template <class J, class OnKey, class OnValue>
void walkProfile(const J& profileRegistry, OnKey&& onKey, OnValue&& onValue) {
    // A null section applies nothing. Any other non-object is refused before anything is visited.
    if (profileRegistry.is_null()) return;
    if (!profileRegistry.is_object()) throw std::invalid_argument("\"registry\" must be an object of hives");
    for (auto& [hiveName, keys] : profileRegistry.items()) {
        Hive hive;
        // Either spelling of a hive name is accepted, in any case: "hklm" and "HKEY_LOCAL_MACHINE"
        // both give LocalMachine.
        if (iequals(hiveName, "HKLM") || iequals(hiveName, "HKEY_LOCAL_MACHINE"))
            hive = Hive::LocalMachine;
        else if (iequals(hiveName, "HKCU") || iequals(hiveName, "HKEY_CURRENT_USER"))
            hive = Hive::CurrentUser;
        else
            throw std::invalid_argument("unknown registry hive \"" + hiveName + "\"");
        if (!keys.is_object()) throw std::invalid_argument("registry hive \"" + hiveName + "\" must be an object");
        for (auto& [path, values] : keys.items()) {
            if (!values.is_object())
                throw std::invalid_argument("registry key \"" + path + "\" must be an object of values");
            // onKey runs before any of the key's values are converted, so onValue applies to the
            // key just reached. A bad value throws partway through, after earlier keys were
            // already handled.
            onKey(hive, path);
            for (auto& [name, v] : values.items()) onValue(profileValue(path, name, v));
        }
    }
}

template <class J>
void applyProfileSection(json& state, const J& profileRegistry) {
    KeyIndex index;  // a profile may seed thousands of sibling keys
    // Keys come in the profile's order, where each shares most of its path with the one before
    // (a class key's instances, their parameter keys): the nodes along the last path are kept and
    // only the parts after the shared start are looked up. A node stays valid while nothing is
    // appended to its parent, which happens only past the shared start.
    std::optional<Hive> lastHive;
    std::vector<std::string> lastParts;
    std::vector<json*> lastNodes;  // lastNodes[i]: the key of lastParts[0..i]
    json* key = nullptr;
    walkProfile(
        profileRegistry,
        [&](Hive hive, const std::string& path) {
            std::vector<std::string> parts = splitPath(path);
            // Counts the leading parts this path shares with the previous one, compared in any
            // case, and only when the hive is the same. After "A\\B\\C", the path "A\\B\\D" shares
            // 2 parts, so the walk restarts from node B and only "D" is looked up or made.
            std::size_t same = 0;
            if (lastHive == hive)
                while (same < parts.size() && same < lastParts.size() && iequals(parts[same], lastParts[same])) ++same;
            // lastNodes is cut back to the shared prefix. When nothing is shared, the walk starts
            // again at the hive root.
            lastNodes.resize(same);
            key = same ? lastNodes.back() : &hiveRoot(state, hive);
            bool made = false;  // a key made just now has no subkeys to look through
            for (std::size_t i = same; i < parts.size(); ++i) {
                // Once a part had to be created, or was found with no subkeys, every later part
                // must be new as well. childOrNew is then told to append without searching.
                json* next = childOrNew(*key, parts[i], &index, made);
                const auto subkeys = next->find("keys");
                made = made || subkeys == next->end() || subkeys->empty();
                key = next;
                lastNodes.push_back(key);
            }
            lastHive = hive;
            lastParts = std::move(parts);
        },
        [&](const RegValue& v) { RegistryTree::setValue(*key, v); });
}

}  // namespace

// With ordered_json the section is applied in the file's order. With plain json, object members
// come in sorted key order, and the shared-prefix reuse above still applies.
void RegistryTree::applyProfile(json& state, const nlohmann::ordered_json& profileRegistry) {
    applyProfileSection(state, profileRegistry);
}

void RegistryTree::applyProfile(json& state, const json& profileRegistry) {
    applyProfileSection(state, profileRegistry);
}

// Runs the same walk with callbacks that do nothing. profileValue still converts and checks every
// value and throws the same errors, but no state is touched.
void RegistryTree::checkProfile(const nlohmann::ordered_json& profileRegistry) {
    walkProfile(
        profileRegistry, [](Hive, const std::string&) {}, [](const RegValue&) {});
}

void RegistryTree::checkProfile(const json& profileRegistry) {
    walkProfile(
        profileRegistry, [](Hive, const std::string&) {}, [](const RegValue&) {});
}

}  // namespace qora::sim
