#pragma once
// The machine profiles of machines/*.json, compiled into the library so a profile name
// works from any folder. The table is generated at build time.

#include <cstddef>

namespace qora::sim {

struct EmbeddedProfile {
    const char* name;  // file name without ".json"
    const char* text;
};

extern const EmbeddedProfile kEmbeddedProfiles[];
extern const std::size_t kEmbeddedProfileCount;

}  // namespace qora::sim
