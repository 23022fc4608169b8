#pragma once
// Traces of failures the widgets handle on their own (QORA_LOG=widgets).

#include "platform/Log.h"

namespace qora {

inline constexpr LogCategory kWidgetsLog{"widgets"};

}  // namespace qora
