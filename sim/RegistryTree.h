#pragma once
// The registry as it is kept in the machine state: state["registry"]["HKLM"|"HKCU"] is a
// key node {"name", "values": [...], "keys": [...]}; arrays keep creation order, names
// keep their case and are looked up case-insensitively. Values store their type and
// exact bytes ("string", "dword", "multi" for the plain forms, else "hex").
// These helpers work on a state document, so parts of the machine can change the
// registry and their own sections in one modification.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/Registry.h"

namespace qora::sim {

using json = nlohmann::json;

class RegistryTree {
public:
    static std::vector<std::string> splitPath(const std::string& path);

    static const json* findKey(const json& state, Hive hive, const std::string& path);
    static json* findKey(json& state, Hive hive, const std::string& path);
    // Creates every missing key along the path and returns the last one.
    static json& createKey(json& state, Hive hive, const std::string& path);
    // False when absent. The hive root itself cannot be deleted.
    static bool deleteKey(json& state, Hive hive, const std::string& path);

    static const json* findValue(const json& key, const std::string& name);
    static void setValue(json& key, const RegValue& value);
    static bool deleteValue(json& key, const std::string& name);

    static json encodeValue(const RegValue& value);
    static RegValue decodeValue(const json& stored);

    // Shorthands for seeding.
    static void setString(json& state, Hive hive, const std::string& path, const std::string& name,
                          const std::string& text, DWORD type = REG_SZ);
    static void setDword(json& state, Hive hive, const std::string& path, const std::string& name, DWORD v);
    static void setMulti(json& state, Hive hive, const std::string& path, const std::string& name,
                         const std::vector<std::string>& v);

    // Applies a profile's "registry" section ({"HKLM": {"path": {"name": value}}}).
    // Throws std::invalid_argument naming the offending key or value.
    static void applyProfile(json& state, const nlohmann::ordered_json& profileRegistry);
};

}  // namespace qora::sim
