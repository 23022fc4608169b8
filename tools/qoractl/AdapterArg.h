#pragma once
// The ADAPTER argument of the commands that work on one adapter.

#include <cstdint>
#include <string>

#include "adapter/NicRecord.h"

namespace qoractl {

// ADAPTER: the number shown by "qoractl list", a display name, a VLAN's tree text or service
// name, or a service name of any adapter the packet driver knows. Fills out (handle -1) and
// returns true when one matches.
bool resolveAdapter(const std::string& which, qora::NicRecord& out);
// The same among the tree's adapters only (the number, a display name or a service name):
// for the commands that need the adapter's driver instance.
bool resolveTreeAdapter(const std::string& which, qora::NicRecord& out);
// A whole unsigned number in C notation (decimal, 0x hex, 0 octal); false on anything else.
bool parseNumber(const std::string& s, std::uint64_t& out);

}  // namespace qoractl
