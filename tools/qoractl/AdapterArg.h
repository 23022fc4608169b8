#pragma once
// The ADAPTER argument of the commands that work on one adapter.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "adapter/AdapterTreeModel.h"
#include "adapter/NicRecord.h"
#include "config/access/ConfigLock.h"

namespace qoractl {

// ADAPTER: the number "qoractl list" shows (the same number "list --all" shows), a display
// name or service name of the tree's adapters, a VLAN's tree text or service name, or the
// name or service name of an adapter outside the tree ("list --all" marks them). Fills out
// (handle -1) and returns true when one matches.
bool resolveAdapter(const std::string& which, qora::NicRecord& out);
// The same among the tree's adapters only (the number, a display name or a service name):
// for the commands that need the adapter's driver instance.
bool resolveTreeAdapter(const std::string& which, qora::NicRecord& out);
// A writer's configuration lock, taken before it looks up ADAPTER and held to the end of its
// change (waiting as long as the engine lets for another writer's). False, said on err as
// "qoractl COMMAND: ...; nothing was changed", when it is not had.
bool takeConfigLock(std::optional<qora::ConfigLock>& lock, const char* command, std::ostream& err);
// The same for a writer given ADAPTER as which: when it is a list number, the tree is read
// before the lock (the listing the number came from) and again under it, and a difference
// (an adapter restarted, added or removed in between) refuses the command, saying so, rather
// than letting the number name another adapter.
bool lockForChange(std::optional<qora::ConfigLock>& lock, const std::string& which, const char* command,
                   std::ostream& err);

// The "no such adapter" text, pointing to the list whose numbers and names ADAPTER takes:
// "no adapter 'X' (see qoractl list)", and for commands that reach adapters outside the
// tree, also "list --all".
std::string noAdapterText(const std::string& which, bool treeOnly = false);
// The one number syntax of every command's arguments: a whole number in decimal, or in
// hexadecimal after "0x"; no sign, blank or other text. False on anything else.
bool parseNumber(const std::string& s, std::uint64_t& out);
// An argument that must be such a number from low to high; a UsageError that says so
// ("--times must be a number from 1 to 100000") otherwise.
std::uint64_t numberArg(const std::string& text, const std::string& what, std::uint64_t low, std::uint64_t high);

// The utility's tree as it stands at start, with the VLAN items; showAll: as with the "Show
// all NIC" option on, whatever the machine's start option says.
void readTree(qora::AdapterTreeModel& tree, bool showAll = false);
// ADAPTER among the tree's adapters: a display or service name first (a service name such
// as "0001" reads as a number too), then the number "qoractl list" shows. NoItem if none.
qora::TreeItemId findTreeAdapter(qora::AdapterTreeModel& tree, const std::string& which);

}  // namespace qoractl
