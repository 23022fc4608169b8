#pragma once
// The hidden PHY ID command: the PHY's identifier registers in a message box. Runs on the
// user-interface thread; leaves query mode alone when a run or analysis page holds it.

#include <string>

#include "platform/UserInteraction.h"

namespace qora::diag {

struct PhyIdOutcome {
    std::string text;
    MbIcon icon = MbIcon::Information;
    bool ok = false;  // the registers were read
};

// What the command would show, without showing it.
PhyIdOutcome phyIdOutcome();
// Shows it through the platform's user interaction, caption "PHY ID".
PhyIdOutcome PhyIdCommand();

}  // namespace qora::diag
