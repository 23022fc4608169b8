#pragma once
// Link checks on the current adapter.

namespace qora {

// Whether the current adapter is connected at 1000 Mbit/s now. A request the driver does
// not answer counts as no gigabit link.
bool gigabitLinkUp();

}  // namespace qora
