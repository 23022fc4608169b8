#pragma once
// A host interface's answers to the requests behind the self-tests and the cable analysis:
// the loopback-mode switch through the netdev feature "loopback", the driver's own
// self-test and the PHY's cable test; and the driver's own named counters.

#include <cstdint>
#include <optional>
#include <string>

#include "adapter/driver/NdisRequestRecord.h"
#include "sim/host/DriverSelfTest.h"
#include "sim/host/DriverStatistics.h"
#include "sim/host/EthtoolDiagMessages.h"

namespace qora::pkt {

// The request answered for the interface, or nullopt when it is not one of these.
std::optional<std::uint32_t> answerHostDiagnostics(NdisRequestRecord& r, const std::string& ifname);

// The answers' encodings, kept apart from the kernel calls so they can be tested.
std::uint32_t encodeSelfTest(NdisRequestRecord& r, const host::DriverSelfTestResult& result);
std::uint32_t encodeCableTest(NdisRequestRecord& r, const host::CableTestReport& report);
std::uint32_t encodeDriverCounters(NdisRequestRecord& r, const std::vector<host::DriverCounter>& counters);
// An errno of the kernel as the status a driver answers (EPERM: access denied, told once on
// stderr with the capability to grant).
std::uint32_t statusOfErrno(int error, const std::string& ifname, const char* what);

}  // namespace qora::pkt
