#pragma once
// Every user-visible text of the suite, by number. Texts whose number the programs
// cite keep that number; the setup programs' and qoractl's own texts use 20000-21999.

#include <string>

namespace qora {

// The text of a string id; empty when the id is unknown.
const char* loadString(unsigned id);
inline std::string str(unsigned id) {
    return loadString(id);
}
// The part after the first "\n" (tooltips), or empty.
std::string tooltipOf(unsigned id);
// The part before the first "\n" (status-bar help).
std::string promptOf(unsigned id);

}  // namespace qora
