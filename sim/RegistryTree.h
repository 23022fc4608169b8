#pragma once
// The registry as it is kept in the machine state: state["registry"]["HKLM"|"HKCU"] is a
// key node {"name", "values": [...], "keys": [...]}; arrays keep creation order, names
// keep their case and are looked up case-insensitively. Values store their type and
// exact bytes ("string", "dword", "multi" for the plain forms, else "hex").
// These helpers work on a state document, so parts of the machine can change the
// registry and their own sections in one modification.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Registry.h"

namespace qora::sim {

using json = nlohmann::json;

// Subkeys by name for a document that only grows while the index is used (seeding), or does
// not change at all (a reader's view): a key with thousands of subkeys is not searched one by
// one on every step of every path. Nodes are told apart by their "keys" list, which keeps its
// place when the key node itself moves in its parent's list. Deleting a key invalidates it.
class KeyIndex {
public:
    const json* child(const json& key, const std::string& name);
    json* child(json& key, const std::string& name);
    // After a subkey was appended to key's list.
    void appended(const json& key);
    void clear() { m_children.clear(); }

private:
    using Names = std::unordered_map<std::string, std::size_t>;  // lower-case name -> place in "keys"
    Names* namesOf(const json& key);
    std::unordered_map<const json*, Names> m_children;
};

class RegistryTree {
public:
    static std::vector<std::string> splitPath(const std::string& path);

    // index: optional, see KeyIndex.
    static const json* findKey(const json& state, Hive hive, const std::string& path, KeyIndex* index = nullptr);
    static json* findKey(json& state, Hive hive, const std::string& path, KeyIndex* index = nullptr);
    // Creates every missing key along the path and returns the last one.
    static json& createKey(json& state, Hive hive, const std::string& path, KeyIndex* index = nullptr);
    // False when absent. The hive root itself cannot be deleted.
    static bool deleteKey(json& state, Hive hive, const std::string& path);

    static const json* findValue(const json& key, const std::string& name);
    static void setValue(json& key, const RegValue& value);
    static bool deleteValue(json& key, const std::string& name);

    static json encodeValue(const RegValue& value);
    static RegValue decodeValue(const json& stored);
    static RegValue makeValue(const std::string& name, DWORD type, std::vector<std::uint8_t> data);
    // The strings of a REG_MULTI_SZ's bytes (an unterminated last one included).
    static std::vector<std::string> decodeMulti(const std::vector<std::uint8_t>& data);

    // Shorthands for seeding.
    static void setString(json& state, Hive hive, const std::string& path, const std::string& name,
                          const std::string& text, DWORD type = REG_SZ);
    static void setDword(json& state, Hive hive, const std::string& path, const std::string& name, DWORD v);
    static void setMulti(json& state, Hive hive, const std::string& path, const std::string& name,
                         const std::vector<std::string>& v);

    // Applies a profile's "registry" section ({"HKLM": {"path": {"name": value}}}), keys in
    // the section's order. Throws std::invalid_argument naming the offending key or value.
    static void applyProfile(json& state, const nlohmann::ordered_json& profileRegistry);
    static void applyProfile(json& state, const json& profileRegistry);
    // The same checks without building anything.
    static void checkProfile(const nlohmann::ordered_json& profileRegistry);
    static void checkProfile(const json& profileRegistry);
};

}  // namespace qora::sim
