#pragma once
// Traces of failures the monitor handles on its own (QORA_LOG=monitor).

#include "platform/Log.h"

namespace qora {

inline constexpr LogCategory kMonitorLog{"monitor"};

}  // namespace qora
