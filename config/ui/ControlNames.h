#pragma once
// Object names of the configuration page's and dialogs' controls, "ctl<id>" from the control
// constants (config/ConfigIds.h), so that tests and tools can find them.

#include <QString>

namespace qora::config {
inline QString controlName(int id) {
    return QStringLiteral("ctl%1").arg(id);
}
}  // namespace qora::config
