#pragma once
// Traces of failures the setup programs handle on their own (QORA_LOG=setup).

#include "platform/Log.h"

namespace qora {

inline constexpr LogCategory kSetupLog{"setup"};

}  // namespace qora
