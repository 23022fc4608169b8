#pragma once
// Traces of failures the cable analysis handles on its own (QORA_LOG=cable).

#include "platform/Log.h"

namespace qora {

inline constexpr LogCategory kCableLog{"cable"};

}  // namespace qora
