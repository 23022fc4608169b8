#pragma once
// The ethtool messages behind a host interface's self-tests and cable analysis, built and read
// as plain bytes: the netdev feature "loopback" (read and switched), and the PHY's cable test
// (the request that starts it and the notification that carries each pair's result).

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "sim/host/EthtoolMessages.h"

namespace qora::host {

// One netdev feature by its kernel name: offered (the driver can switch it) and on now.
struct FeatureState {
    bool offered = false;
    bool active = false;
};

// FEATURES_GET with bit names (the feature bits are numbered differently between kernels).
Bytes buildFeaturesGet(std::uint16_t family, const std::string& ifname, std::uint32_t seq);
ParseResult parseFeature(const std::uint8_t* msg, std::size_t length, const std::string& name, FeatureState& out);
// FEATURES_SET of one named feature, answered by an acknowledgement only.
Bytes buildFeatureSet(std::uint16_t family, const std::string& ifname, std::uint32_t seq, const std::string& name,
                      bool on);

// What one pair of the cable showed.
enum class PairState {
    NotMeasured,  // no result for the pair, or one that says nothing (unspecified, noise)
    Ok,
    Open,
    Short,  // within the pair or to another pair
    ImpedanceMismatch,
};

struct CablePair {
    PairState state = PairState::NotMeasured;
    std::optional<std::uint32_t> faultCm;  // distance of the fault from the socket
};

struct CableTestReport {
    std::string ifname;
    std::uint32_t ifindex = 0;
    bool completed = false;  // STARTED otherwise
    std::array<CablePair, 4> pairs;
};

// CABLE_TEST_ACT for an interface, with an acknowledgement asked (EOPNOTSUPP: the PHY has none).
Bytes buildCableTestAct(std::uint16_t family, const std::string& ifname, std::uint32_t seq);
// A CABLE_TEST_NTF from the family's "monitor" group.
ParseResult parseCableTestNtf(const std::uint8_t* msg, std::size_t length, CableTestReport& out);

const char* pairStateName(PairState s);

}  // namespace qora::host

namespace qora::host {

// The id of a multicast group of a generic-netlink family, from the controller's
// GETFAMILY answer (CTRL_ATTR_MCAST_GROUPS); nullopt when the family has no such group.
std::optional<std::uint32_t> parseMulticastGroup(const std::uint8_t* msg, std::size_t length, const std::string& group);

}  // namespace qora::host
