#pragma once
// The ADAPTER argument of the commands that work on one adapter.

#include <string>

#include "adapter/NicRecord.h"

namespace qoractl {

// ADAPTER: the number shown by "qoractl list", a display name, or a service name of any
// adapter the packet driver knows. Fills out (handle -1) and returns true when one matches.
bool resolveAdapter(const std::string& which, qora::NicRecord& out);

}  // namespace qoractl
