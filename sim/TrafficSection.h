#pragma once
// Checks an adapter's "hardware.background" section (the traffic its driver counts without
// frames being sent) when the profile is loaded.

#include <nlohmann/json.hpp>
#include <string>

namespace qora::sim {

// Empty when the section is absent or well-formed; else what is wrong with it.
std::string checkBackgroundSection(const nlohmann::json& hardware);

}  // namespace qora::sim
