#pragma once
// The kernel's ethtool family over a plain generic-netlink socket: the messages of
// EthtoolMessages sent and their answers received, one exchange at a time.

#include <cstdint>
#include <string>
#include <vector>

#include "sim/host/EthtoolMessages.h"

namespace qora::host {

// One GET: the interface's settings into out. ok, or the kernel's error (EOPNOTSUPP when the
// driver does not offer them), or a malformed answer said in words.
ParseResult readWakeOnLan(const std::string& ifname, WakeOnLan& out);
ParseResult readLinkModes(const std::string& ifname, LinkModes& out);
ParseResult readPause(const std::string& ifname, PauseSettings& out);
ParseResult readRings(const std::string& ifname, RingSizes& out);
// The interface's string set setId (ETH_SS_TEST, ETH_SS_STATS, ...), in the driver's order;
// empty when the driver has none.
ParseResult readStringSet(const std::string& ifname, std::uint32_t setId, std::vector<std::string>& out);

// One SET (built by buildLinkModesSet etc. with family()): 0 or the kernel's errno, its
// extended reason in words when it gave one.
int sendSet(const Bytes& request, std::string& reason);

// The ethtool family's number, or -1 when this kernel has none.
int ethtoolFamily();

}  // namespace qora::host
