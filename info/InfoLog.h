#pragma once
// Traces of failures the adapter information handles on its own (QORA_LOG=info).

#include "platform/Log.h"

namespace qora {

inline constexpr LogCategory kInfoLog{"info"};

}  // namespace qora
