#pragma once
// Text between the system (UTF-8 strings, the string table) and the toolkit, converted in one
// place and one encoding.

#include <QString>
#include <string>

#include "resources/StringTable.h"

namespace qora {

inline QString qs(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
inline QString qs(const char* s) {
    return QString::fromUtf8(s);
}
// The string table's text number id.
inline QString qs(unsigned id) {
    return qs(str(id));
}

}  // namespace qora
