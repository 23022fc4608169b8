#pragma once
// Traces of failures the diagnostics handle on their own (QORA_LOG=diagnostics).

#include "platform/Log.h"

namespace qora {

inline constexpr LogCategory kDiagnosticsLog{"diagnostics"};

}  // namespace qora
