#pragma once
// The exchanges behind a host interface's loopback switch and cable test, over plain
// generic-netlink sockets (the messages are in EthtoolDiagMessages).

#include <string>

#include "sim/host/EthtoolDiagMessages.h"

namespace qora::host {

// One named netdev feature of an interface.
ParseResult readFeature(const std::string& ifname, const std::string& name, FeatureState& out);
// Switches it: 0 or the kernel's errno (its reason in words when it gave one).
int setFeature(const std::string& ifname, const std::string& name, bool on, std::string& reason);

// Starts the PHY's cable test and waits up to timeoutMs for its completed notice: 0, or the
// errno (EOPNOTSUPP: the PHY has no cable test; EPERM: CAP_NET_ADMIN is missing; ETIMEDOUT;
// EPROTO with problem set: a notice could not be read).
int runCableTest(const std::string& ifname, int timeoutMs, CableTestReport& out, std::string& problem);

}  // namespace qora::host
