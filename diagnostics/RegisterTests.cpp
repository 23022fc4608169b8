#include "diagnostics/RegisterTests.h"

#include "adapter/AdapterSession.h"
#include "adapter/driver/Ndis.h"
#include "diagnostics/DiagnosticsJob.h"
#include "diagnostics/RegisterAccess.h"
#include "platform/Platform.h"

namespace qora::diag {

using namespace qora::ndis;

namespace {

constexpr std::uint8_t kMacFirstTested = 0x10, kMacLastTested = 0x17;
constexpr std::uint8_t kMacLinkRegister = 0x6D;  // bit 0x02 set while the link is down
constexpr std::uint8_t kPhyControl = 0, kPhyStatus = 1, kPhyAdvertise = 4;
constexpr std::uint16_t kAdvertise10_100 = 0x01E0;
constexpr std::uint16_t kAutonegComplete = 0x0020;
constexpr std::uint16_t kPhyReset = 0x8000, kPhyLoopback = 0x4000, kPhySpeed100 = 0x2000, kPhyAutoneg = 0x1000,
                        kPhyRestartAutoneg = 0x0200, kPhyFullDuplex = 0x0100;

void sleepMs(DWORD ms) {
    platform().clock().sleepMs(ms);
}

bool mediaAndRevision(std::uint32_t& type, std::uint32_t& revision) {
    std::uint32_t rev = 0;
    if (AdapterSession::QueryDword(OID_CUSTOM_MEDIA_TYPE, type) != 0) return false;
    if (AdapterSession::QueryDword(OID_CUSTOM_CHIP_REVISION, rev) != 0) return false;
    revision = rev & 0xFF;  // the revision is byte 0 of the answer
    return true;
}

// The driver has no such request, or refuses it for this adapter: the test cannot run.
bool refused(std::uint32_t status) {
    return status == NDIS_STATUS_INVALID_OID || status == NDIS_STATUS_NOT_SUPPORTED;
}

// Another maker's driver, which cannot have its PHY reset and renegotiated through the vendor
// requests: the link as the driver reports it decides (connected, and at a speed when it knows one), polled
// for as long as the register test polls its link bit.
int linkStateTest() {
    for (int t = 0; t <= 1500; t += 50) {
        std::uint32_t connect = 1, speed = 0;
        if (AdapterSession::QueryDword(OID_GEN_MEDIA_CONNECT_STATUS, connect) == 0 && connect == 0) {
            const std::uint32_t status = AdapterSession::QueryDword(OID_GEN_LINK_SPEED, speed);
            return (status == 0 && speed > 0) || status == NDIS_STATUS_NOT_SUPPORTED ? 1 : 0;
        }
        sleepMs(50);
    }
    return 0;
}

bool fullDuplexType(std::uint32_t type) {
    return type == Media100Full || type == Media10Full;
}
bool knownForcedType(std::uint32_t type) {
    return type >= Media100Half && type <= Media10Full;
}

}  // namespace

int MacRegisterTest(bool makersAdapter) {
    const int cannot = makersAdapter ? 0 : UnsupportedMacAccess;
    std::uint8_t probe[4] = {};
    if (refused(registerRequest(regop::ReadMac, kMacFirstTested, 0, probe))) return cannot;
    for (unsigned reg = kMacFirstTested; reg <= kMacLastTested; ++reg) {
        const auto r = static_cast<std::uint8_t>(reg);
        std::uint8_t kept = 0, v = 0;
        readMac(r, kept);
        // 0xA5 and 0xF0 never set bits 0x08 and 0x02; their complements make every bit
        // go to 1 and to 0 once, so a bit stuck either way is found.
        for (std::uint8_t pattern : {std::uint8_t{0xA5}, std::uint8_t{0xF0}, std::uint8_t{0x5A}, std::uint8_t{0x0F}}) {
            // A refused write changed nothing: there is nothing to put back.
            if (refused(registerRequest(regop::WriteMac, r, pattern, nullptr))) return cannot;
            readMac(r, v);
            if (v != pattern) {
                writeMac(r, kept);
                return 0;
            }
        }
        writeMac(r, kept);
    }
    return 1;
}

int PhyRegisterTest(bool makersAdapter) {
    std::uint16_t kept = 0, v = 0;
    std::uint8_t read[4] = {};
    const std::uint32_t status = registerRequest(regop::ReadPhy, kPhyAdvertise, 0, read);
    if (refused(status)) return makersAdapter ? 0 : UnsupportedPhyAccess;
    if (status == 0) kept = static_cast<std::uint16_t>(read[0] | (read[1] << 8));
    sleepMs(200);
    int result = 0;
    if (refused(registerRequest(regop::WritePhy, kPhyAdvertise, kAdvertise10_100, nullptr)))
        return makersAdapter ? 0 : UnsupportedPhyWrites;  // nothing was written
    readPhy(kPhyAdvertise, v);
    if ((v & kAdvertise10_100) == kAdvertise10_100) {
        sleepMs(200);
        writePhy(kPhyAdvertise, 0);
        readPhy(kPhyAdvertise, v);
        result = (v & kAdvertise10_100) == 0 ? 1 : 0;
    }
    writePhy(kPhyAdvertise, kept);
    return result;
}

bool waitForAutoNegotiation(std::uint32_t revision) {
    const int limit = revision >= 0x80 ? 8000 : 4000;
    // A negotiation that has not restarted yet still shows complete: wait for it to clear.
    int counter = 0;
    while (phyBitsAllSet(kPhyStatus, kAutonegComplete)) {
        sleepMs(200);
        counter += 201;
        if (counter >= limit) break;
    }
    counter = 0;
    while (!phyBitsAllSet(kPhyStatus, kAutonegComplete)) {
        sleepMs(200);
        counter += 201;
        if (counter >= limit) return false;
    }
    return true;
}

void applyMacDuplex(std::uint32_t revision, bool full) {
    if (full)
        setMacBits(9, 0x04);
    else
        clearMacBits(9, 0x04);
    if (revision >= 0x40) writeMac(full ? 0xA3 : 0xA7, 0x40);
}

void applyForcedMedia() {
    std::uint32_t type = 0, revision = 0;
    if (!mediaAndRevision(type, revision)) return;
    const bool known = knownForcedType(type);
    if (revision < 0x40) {
        clearPhyBits(kPhyControl, kPhyAutoneg);
        setPhyBits(kPhyControl, kPhyLoopback);
        std::uint16_t control = 0;
        readPhy(kPhyControl, control);
        control = static_cast<std::uint16_t>(control & ~kPhyAutoneg);
        switch (type) {
            case Media100Half:
                control = static_cast<std::uint16_t>((control & ~kPhyFullDuplex) | kPhySpeed100);
                break;
            case Media100Full:
                control |= kPhySpeed100 | kPhyFullDuplex;
                break;
            case Media10Half:
                control = static_cast<std::uint16_t>(control & ~(kPhySpeed100 | kPhyFullDuplex));
                break;
            case Media10Full:
                control = static_cast<std::uint16_t>((control & ~kPhySpeed100) | kPhyFullDuplex);
                break;
            default:
                break;
        }
        if (known) applyMacDuplex(revision, fullDuplexType(type));
        writePhy(kPhyControl, control);
        clearPhyBits(kPhyControl, kPhyLoopback);
        return;
    }
    clearPhyBits(kPhyControl, kPhyAutoneg);
    std::uint16_t advertise = 0;
    readPhy(kPhyAdvertise, advertise);
    advertise = static_cast<std::uint16_t>(advertise & ~kAdvertise10_100);
    static const std::uint16_t ability[] = {0, 0x0080, 0x0100, 0x0020, 0x0040};
    if (known) {
        advertise |= ability[type];
        applyMacDuplex(revision, fullDuplexType(type));
    }
    writePhy(kPhyAdvertise, advertise);
    if (phyBitsAllSet(kPhyControl, kPhyAutoneg))
        setPhyBits(kPhyControl, kPhyRestartAutoneg);
    else
        setPhyBits(kPhyControl, kPhyAutoneg);
}

int CableLinkTest(bool makersAdapter) {
    std::uint32_t type = 0, revision = 0;
    if (!makersAdapter && refused(AdapterSession::QueryDword(OID_CUSTOM_MEDIA_TYPE, type))) return linkStateTest();
    if (!mediaAndRevision(type, revision)) return 0;
    setLoopbackMode(LoopbackOff);
    setPhyBits(kPhyControl, kPhyReset);
    if (type != MediaAuto) {
        applyForcedMedia();
        sleepMs(2000);
    } else if (!waitForAutoNegotiation(revision)) {
        return 0;
    }
    for (int t = 0; t <= 1500; t += 5) {
        if (macBitsAllClear(kMacLinkRegister, 0x02)) return 1;
        sleepMs(5);
    }
    return 0;
}

}  // namespace qora::diag
