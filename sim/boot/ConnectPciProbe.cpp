// Connects the simulated machine's PCI configuration reader (the "hwscn.sys" driver, and the
// configuration ports on the 9x family) as a program that probes the bus starts. Linked as an
// object of the program itself, like the machine's connection, so the registration is kept.
#include "sim/hwscn/HwscnDriver.h"

namespace {

[[maybe_unused]] const bool g_probeConnected = (qora::sim::installHwscn(), true);

}  // namespace
