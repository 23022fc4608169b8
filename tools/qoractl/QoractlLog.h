#pragma once
// Traces of failures the command-line tool handles on its own (QORA_LOG=qoractl).

#include "platform/Log.h"

namespace qora {

inline constexpr LogCategory kQoractlLog{"qoractl"};

}  // namespace qora
