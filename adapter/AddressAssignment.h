#pragma once
// How an adapter gets its IPv4 address, from its TCP/IP parameters in the registry.

#include <optional>

namespace qora {

struct NicRecord;

enum class AddressAssignment : int {
    DhcpWithAddress = 1,
    DhcpWithoutAddress = 2,
    Fixed = 3,
};

// nullopt when the state cannot be read.
std::optional<AddressAssignment> AdapterAddressAssignment(const NicRecord& record);

}  // namespace qora
