#pragma once
// The driver's vendor-private requests as the self-tests use them: MAC byte registers and
// PHY MII registers, register-access (query) mode, taking the adapter out of and back into
// service, loopback. Every call goes to the current adapter (AdapterSession) on the
// calling thread.

#include <cstdint>

#include "adapter/QueryMode.h"  // startQueryMode / leaveQueryMode, shared with the analysis pages

namespace qora::diag {

// Register-access operation record (OID_CUSTOM_REGISTER_ACCESS): operation, register, value.
std::uint32_t registerRequest(std::uint8_t operation, std::uint8_t reg, std::uint16_t value, std::uint8_t out[4]);

// Primitives: true on success. A failed read leaves value as it was.
bool readMac(std::uint8_t reg, std::uint8_t& value);
bool writeMac(std::uint8_t reg, std::uint8_t value);
bool readPhy(std::uint8_t reg, std::uint16_t& value);
bool writePhy(std::uint8_t reg, std::uint16_t value);
// Read, change, write. When the read fails nothing is written (a guess would be).
bool setMacBits(std::uint8_t reg, std::uint8_t mask);
bool clearMacBits(std::uint8_t reg, std::uint8_t mask);
bool setPhyBits(std::uint8_t reg, std::uint16_t mask);
bool clearPhyBits(std::uint8_t reg, std::uint16_t mask);
// Predicates on one read. A failed read answers false to both, so that a poll for a
// bit never ends early on an adapter that does not answer.
bool macBitsAllSet(std::uint8_t reg, std::uint8_t mask);
bool macBitsAllClear(std::uint8_t reg, std::uint8_t mask);
bool phyBitsAllSet(std::uint8_t reg, std::uint16_t mask);
bool phyBitsAllClear(std::uint8_t reg, std::uint16_t mask);

// 0 on success. A driver that does not know the request gets the legacy one instead:
// 0 when that succeeds, else NDIS_STATUS_FAILURE. Other statuses come back unchanged.
std::uint32_t disableAdapter();
std::uint32_t enableAdapter();

// A diagnostics run: query mode, then out of service; the query-mode flag marks it ours.
std::uint32_t beginDiagnostics();
bool endDiagnostics();
// The PHY ID command leaves a mode someone else holds alone.
std::uint32_t phyIdStart();
bool phyIdEnd();

// OID_CUSTOM_LOOPBACK_MODE (a set): 0x201 on, 0 off.
std::uint32_t setLoopbackMode(std::uint32_t value);
// The same through the MAC and PHY registers, for drivers without that request. Returns
// the status of the first register request (nothing more is tried when that one fails).
std::uint32_t registerLoopbackSwitch(std::uint32_t value);

constexpr std::uint32_t LoopbackOn = 0x201;
constexpr std::uint32_t LoopbackOff = 0;

}  // namespace qora::diag
