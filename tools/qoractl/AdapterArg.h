#pragma once
// The ADAPTER argument of the commands that work on one adapter.

#include <cstdint>
#include <string>

#include "adapter/NicRecord.h"

namespace qoractl {

// ADAPTER: the number "qoractl list" shows (the same number "list --all" shows), a display
// name or service name of the tree's adapters, a VLAN's tree text or service name, or the
// name or service name of an adapter outside the tree ("list --all" marks them). Fills out
// (handle -1) and returns true when one matches.
bool resolveAdapter(const std::string& which, qora::NicRecord& out);
// The same among the tree's adapters only (the number, a display name or a service name):
// for the commands that need the adapter's driver instance.
bool resolveTreeAdapter(const std::string& which, qora::NicRecord& out);
// The "no such adapter" text, pointing to the list whose numbers and names ADAPTER takes:
// "no adapter 'X' (see qoractl list)", and for commands that reach adapters outside the
// tree, also "list --all".
std::string noAdapterText(const std::string& which, bool treeOnly = false);
// A whole unsigned number in C notation (decimal, 0x hex, 0 octal); false on anything else.
bool parseNumber(const std::string& s, std::uint64_t& out);

}  // namespace qoractl
