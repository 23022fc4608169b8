#pragma once
// The JSON types of a machine profile's fields, checked once when the profile is read, so
// that a field of the wrong type is reported with its file, line and name instead of
// failing somewhere later in the part of the machine that reads it.

#include <nlohmann/json.hpp>
#include <string>

namespace qora::sim {

// Throws MachineError naming file, line, column and field ("adapters[2].ip.dhcp") for the
// first field of the wrong type. text: the profile's text, for the position.
// Why a profile's seed file path is refused, empty when it is a file of drive C: with no ".."
// in it: a profile is data, and writes nothing outside the machine's own folders.
std::string seedFileProblem(const std::string& winPath);

void checkProfileShape(const nlohmann::json& profile, const std::string& text, const std::string& file);

// Byte offset of the field at a path of object keys and list indexes in well-formed JSON
// text: its key, or the entry itself for a list index (the last of duplicate keys, as the
// parser keeps it); npos when not found.
struct JsonStep {
    std::string key;  // empty: a list index
    std::size_t index = 0;
};
std::size_t locateJsonValue(const std::string& text, const std::vector<JsonStep>& path);

}  // namespace qora::sim
