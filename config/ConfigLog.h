#pragma once
// Traces of failures the parameter, VLAN and restart logic handles on its own (QORA_LOG=config).

#include "platform/Log.h"

namespace qora {

inline constexpr LogCategory kConfigLog{"config"};

}  // namespace qora
