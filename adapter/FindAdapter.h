#pragma once
// Finds an adapter by what a person types: its position in the tree's adapter list
// (from 1), its display name or its service name; failing those, any adapter the packet
// driver knows, by service, adapter name or description.

#include <string>

#include "adapter/NicRecord.h"

namespace qora {

struct OSInfo;

// Fills out (handle -1) and returns true when found.
bool FindAdapter(const std::string& which, const OSInfo& os, NicRecord& out);

}  // namespace qora
