/*
 * Reads the per-user start value of "Show all NIC" and copies it into InternalOptions for the rest
 * of the run.
 */
#include "shell/StartOptions.h"

#include "shell/InternalOptions.h"

namespace qora {

bool startShowAllNics(IRegistry& registry) {
    DWORD on = 0;
    return reg::readDword(registry, Hive::CurrentUser, kStartOptionsKey, kShowAllNicValue, on) && on != 0;
}

void applyStartOptions(IRegistry& registry) {
    InternalOptions::setShowAllNics(startShowAllNics(registry));
}

}  // namespace qora
