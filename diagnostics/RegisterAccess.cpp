/*
 * Wraps the driver's vendor requests on AdapterSession. A register operation is a 4-byte record
 * sent as one query, whose answer comes back in the same buffer. The bit helpers build
 * read-modify-write and tests on one read from those primitives. The mode functions pair query
 * mode with taking the adapter out of service, and the query-mode flag set by beginDiagnostics
 * lets phyIdStart and phyIdEnd leave a mode held by a run alone.
 */
#include "diagnostics/RegisterAccess.h"

#include "adapter/AdapterSession.h"
#include "adapter/QueryMode.h"
#include "adapter/driver/Ndis.h"

namespace qora::diag {

using namespace qora::ndis;

std::uint32_t registerRequest(std::uint8_t operation, std::uint8_t reg, std::uint16_t value, std::uint8_t out[4]) {
    // For example, writing 0x01E0 sends {operation, reg, 0xE0, 0x01}.
    std::uint8_t op[4] = {operation, reg, static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
    std::uint32_t needed = 0;
    const std::uint32_t status = AdapterSession::Query(OID_CUSTOM_REGISTER_ACCESS, op, 4, needed);
    // out is filled even when the query fails; callers check the status before using it.
    if (out) {
        for (int i = 0; i < 4; ++i) out[i] = op[i];
    }
    return status;
}

bool readMac(std::uint8_t reg, std::uint8_t& value) {
    std::uint8_t out[4];
    if (registerRequest(regop::ReadMac, reg, 0, out) != 0) return false;
    value = out[0];
    return true;
}

bool writeMac(std::uint8_t reg, std::uint8_t value) {
    return registerRequest(regop::WriteMac, reg, value, nullptr) == 0;
}

bool readPhy(std::uint8_t reg, std::uint16_t& value) {
    std::uint8_t out[4];
    if (registerRequest(regop::ReadPhy, reg, 0, out) != 0) return false;
    // The PHY value is the answer's first two bytes, low byte first.
    value = static_cast<std::uint16_t>(out[0] | (out[1] << 8));
    return true;
}

bool writePhy(std::uint8_t reg, std::uint16_t value) {
    return registerRequest(regop::WritePhy, reg, value, nullptr) == 0;
}

bool setMacBits(std::uint8_t reg, std::uint8_t mask) {
    std::uint8_t v = 0;
    return readMac(reg, v) && writeMac(reg, static_cast<std::uint8_t>(v | mask));
}

bool clearMacBits(std::uint8_t reg, std::uint8_t mask) {
    std::uint8_t v = 0;
    return readMac(reg, v) && writeMac(reg, static_cast<std::uint8_t>(v & ~mask));
}

bool setPhyBits(std::uint8_t reg, std::uint16_t mask) {
    std::uint16_t v = 0;
    return readPhy(reg, v) && writePhy(reg, static_cast<std::uint16_t>(v | mask));
}

bool clearPhyBits(std::uint8_t reg, std::uint16_t mask) {
    std::uint16_t v = 0;
    return readPhy(reg, v) && writePhy(reg, static_cast<std::uint16_t>(v & ~mask));
}

bool macBitsAllSet(std::uint8_t reg, std::uint8_t mask) {
    std::uint8_t v = 0;
    return readMac(reg, v) && (v & mask) == mask;
}

bool macBitsAllClear(std::uint8_t reg, std::uint8_t mask) {
    std::uint8_t v = 0;
    return readMac(reg, v) && (v & mask) == 0;
}

bool phyBitsAllSet(std::uint8_t reg, std::uint16_t mask) {
    std::uint16_t v = 0;
    return readPhy(reg, v) && (v & mask) == mask;
}

bool phyBitsAllClear(std::uint8_t reg, std::uint16_t mask) {
    std::uint16_t v = 0;
    return readPhy(reg, v) && (v & mask) == 0;
}

namespace {

std::uint32_t serviceRequest(std::uint32_t oid) {
    std::uint32_t value = 0;
    const std::uint32_t status = AdapterSession::QueryDword(oid, value);
    // Any status other than INVALID_OID is returned as it is. The value read is discarded.
    if (status != NDIS_STATUS_INVALID_OID) return status;
    return AdapterSession::QueryDword(OID_CUSTOM_LEGACY_SERVICE, value) == 0 ? 0 : NDIS_STATUS_FAILURE;
}

}  // namespace

std::uint32_t disableAdapter() {
    return serviceRequest(OID_CUSTOM_ADAPTER_DISABLE);
}
std::uint32_t enableAdapter() {
    return serviceRequest(OID_CUSTOM_ADAPTER_ENABLE);
}

std::uint32_t beginDiagnostics() {
    // If query mode cannot start, the adapter is left in service and the flag is not set.
    const std::uint32_t status = startQueryMode();
    if (status != 0) return status;
    disableAdapter();
    setQueryModeFlag(true);
    return 0;
}

bool endDiagnostics() {
    enableAdapter();
    // The adapter is put back in service first. If leaving query mode fails, the flag stays set,
    // so the PHY ID command still treats the mode as held.
    if (leaveQueryMode() != 0) return false;
    setQueryModeFlag(false);
    return true;
}

std::uint32_t phyIdStart() {
    return queryModeFlag() ? 0 : startQueryMode();
}
bool phyIdEnd() {
    return queryModeFlag() ? true : leaveQueryMode() == 0;
}

std::uint32_t setLoopbackMode(std::uint32_t value) {
    std::uint32_t needed = 0;
    return AdapterSession::Set(OID_CUSTOM_LOOPBACK_MODE, &value, 4, needed);
}

std::uint32_t registerLoopbackSwitch(std::uint32_t value) {
    std::uint8_t out[4] = {};
    const std::uint32_t status = registerRequest(regop::ReadMac, 7, 0, out);
    // If register 7 cannot be read, nothing is written.
    if (status != 0) return status;
    // Bits 0x06 of register 7 are replaced from value << 1. LoopbackOn (0x201) gives 0x402 & 0xFF
    // = 0x02, setting 0x02 and clearing 0x04; LoopbackOff clears both.
    writeMac(7, static_cast<std::uint8_t>((out[0] & ~0x06) | ((value << 1) & 0xFF)));
    // The high byte picks the PHY control changes: 0x201 gives 2, which clears 0x1000 and sets
    // 0x4000 and 0x2000; 0 clears 0x4000 and sets 0x1000. Any other value leaves the PHY alone.
    const std::uint32_t h = (value >> 8) & 0xFF;
    if (h == 1 || h == 2) {
        clearPhyBits(0, 0x1000);
        setPhyBits(0, 0x4000);
        setPhyBits(0, 0x2000);
    } else if (h == 0) {
        clearPhyBits(0, 0x4000);
        setPhyBits(0, 0x1000);
    }
    // The settle request's status is ignored, as are the write statuses; only the first read's
    // status is returned.
    std::uint32_t settle = 1000, needed = 0;
    AdapterSession::Query(OID_CUSTOM_LOOPBACK_SETTLE, &settle, 4, needed);
    return status;
}

}  // namespace qora::diag
