#pragma once
// Traces of failures the main program's logic handles on its own (QORA_LOG=shell).

#include "platform/Log.h"

namespace qora {

inline constexpr LogCategory kShellLog{"shell"};

}  // namespace qora
