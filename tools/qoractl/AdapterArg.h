#pragma once
// The ADAPTER argument of qoractl commands: the number shown by "qoractl list", a display
// name, or a service name of any adapter the packet driver knows.

#include <string>

#include "adapter/NicRecord.h"

namespace qoractl {

bool resolveAdapter(const std::string& which, qora::NicRecord& out);

}  // namespace qoractl
