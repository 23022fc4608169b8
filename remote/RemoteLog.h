#pragma once
// Traces of failures the echo test and wake-up frames handle on their own (QORA_LOG=remote).

#include "platform/Log.h"

namespace qora {

inline constexpr LogCategory kRemoteLog{"remote"};

}  // namespace qora
