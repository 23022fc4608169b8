#pragma once
// qoractl's --json output: one key style (snake_case, as other network tools print) whatever
// the pages' own names, and values shaped for scripts.

#include <cstdint>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace qoractl {

// "linkSpeed" -> "link_speed", "Cable Length (m)" -> "cable_length_m", "lossDb" -> "loss_db".
std::string snakeKey(const std::string& key);
// The value with every object key in snake_case.
nlohmann::ordered_json snakeKeys(const nlohmann::ordered_json& value);
// Indented, keys in snake_case, text that is not UTF-8 replaced rather than fatal.
void printJson(std::ostream& out, const nlohmann::ordered_json& value);
// One line (a stream of events or readings), flushed.
void printJsonLine(std::ostream& out, const nlohmann::ordered_json& value);

// A station address as the pages show it ("[00:1F:3D:10:01:01]", "00-1F-...") bare and in
// lower case ("00:1f:3d:10:01:01"); nullopt when the text holds no address.
std::optional<std::string> bareMac(const std::string& shown);
// A speed as the pages show it ("100 Mbps", "1 Gbps", "10 Mbit/s") in bit/s; nullopt when none.
std::optional<std::uint64_t> bitsPerSecond(const std::string& shown);
// A state word as a stable lower-case word: "FULL" -> "full", "Not Supported" -> "not_supported".
std::string stateWord(const std::string& shown);

}  // namespace qoractl
