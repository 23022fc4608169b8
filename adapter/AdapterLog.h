#pragma once
// Traces of failures the adapter library handles on its own (QORA_LOG=adapter).

#include "platform/Log.h"

namespace qora {

inline constexpr LogCategory kAdapterLog{"adapter"};

}  // namespace qora
