/*
 * Answers four diagnostic requests about a host interface by calling the kernel through the host
 * helpers and packing the results into the request's buffer. answerHostDiagnostics picks the
 * handler by oid. Each handler checks for buffer room where the answer's size is fixed. It then
 * makes the kernel call, turns a nonzero errno into a driver status through statusOfErrno, and
 * passes a successful result to an encoder. The encoder writes the answer and sets bytesDone, or
 * sets bytesNeeded when the buffer is short.
 */
#include "sim/qorapkt/HostDiagnostics.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "adapter/driver/Ndis.h"
#include "platform/Log.h"
#include "sim/host/EthtoolDiagSocket.h"

namespace qora::pkt {

using namespace qora::ndis;

namespace {

constexpr LogCategory kLog{"qorapkt"};
constexpr int kCableTestTimeoutMs = 15000;
constexpr char kLoopbackFeature[] = "loopback";

// Takes a 4-byte value from the request's buffer, where any nonzero value turns loopback on. It
// switches loopback only when the kernel reports the feature as offered.
std::uint32_t setLoopback(NdisRequestRecord& r, const std::string& ifname) {
    if (r.bufferLength < 4 || !r.buffer) {
        r.bytesNeeded = 4;
        return NDIS_STATUS_BUFFER_TOO_SHORT;
    }
    std::uint32_t value = 0;
    std::memcpy(&value, r.buffer, 4);
    host::FeatureState f;
    const host::ParseResult got = host::readFeature(ifname, kLoopbackFeature, f);
    // A failed read with no kernel errno means the answer itself could not be used, so the
    // helper's problem text is logged.
    if (!got.ok && got.kernelError == 0) kLog.caught(("loopback feature of " + ifname + ": " + got.problem).c_str());
    // No such feature to switch: the driver has no loopback mode.
    if (!got.ok || !f.offered)
        return got.ok || got.kernelError == EOPNOTSUPP ? NDIS_STATUS_NOT_SUPPORTED
                                                       : statusOfErrno(got.kernelError, ifname, "loopback");
    std::string reason;
    const int e = host::setFeature(ifname, kLoopbackFeature, value != 0, reason);
    if (e != 0) return statusOfErrno(e, ifname, "switching loopback");
    // bytesDone stays 0 on every failure path.
    r.bytesDone = 4;
    return NDIS_STATUS_SUCCESS;
}

std::uint32_t selfTest(NdisRequestRecord& r, const std::string& ifname) {
    // Checked before the test runs: an offline test must not run twice for want of room.
    if (r.bufferLength < DriverSelfTestBufferSize || !r.buffer) {
        r.bytesNeeded = DriverSelfTestBufferSize;
        return NDIS_STATUS_BUFFER_TOO_SHORT;
    }
    std::uint32_t flags = 0;
    // The flags share the buffer with the answer, and encodeSelfTest later overwrites them.
    std::memcpy(&flags, r.buffer, 4);
    host::DriverSelfTestResult result;
    std::string problem;
    int e = 0;
    // Listing only fills names with a result of 0. The listed flag marks these as names rather
    // than test outcomes.
    if (flags & DriverSelfTestListOnly) {
        std::vector<std::string> names;
        e = host::readDriverTestNames(ifname, names, problem);
        result.listed = true;
        for (auto& n : names) result.items.push_back({std::move(n), 0});
    } else {
        e = host::runDriverSelfTest(ifname, (flags & DriverSelfTestOffline) != 0, result, problem);
    }
    // EPROTO is logged with the helper's problem text, and statusOfErrno then maps it to
    // NDIS_STATUS_FAILURE.
    if (e == EPROTO) kLog.caught(("self-test of " + ifname + ": " + problem).c_str());
    if (e != 0) return statusOfErrno(e, ifname, "the driver's self-test");
    return encodeSelfTest(r, result);
}

std::uint32_t cableTest(NdisRequestRecord& r, const std::string& ifname) {
    if (r.bufferLength < CableTestBufferSize || !r.buffer) {
        r.bytesNeeded = CableTestBufferSize;
        return NDIS_STATUS_BUFFER_TOO_SHORT;
    }
    host::CableTestReport report;
    std::string problem;
    const int e = host::runCableTest(ifname, kCableTestTimeoutMs, report, problem);
    if (e == EPROTO) kLog.caught(("cable test of " + ifname + ": " + problem).c_str());
    if (e != 0) return statusOfErrno(e, ifname, "the cable test");
    return encodeCableTest(r, report);
}

// There is no room check up front because the size depends on how many counters the driver has. A
// short buffer gets bytesNeeded only after the counters are read.
std::uint32_t driverCounters(NdisRequestRecord& r, const std::string& ifname) {
    std::vector<host::DriverCounter> counters;
    std::string problem;
    const int e = host::readDriverStatistics(ifname, counters, problem);
    if (e == EPROTO) kLog.caught(("driver counters of " + ifname + ": " + problem).c_str());
    if (e != 0) return statusOfErrno(e, ifname, "the driver's counters");
    return encodeDriverCounters(r, counters);
}

}  // namespace

// Unsupported errnos give NOT_SUPPORTED, permission errors give ACCESS_DENIED, and a missing or
// down device gives ADAPTER_NOT_READY. Everything else, including 0, gives FAILURE.
std::uint32_t statusOfErrno(int error, const std::string& ifname, const char* what) {
    if (error == EOPNOTSUPP || error == ENOTSUP) return NDIS_STATUS_NOT_SUPPORTED;
    if (error == EPERM || error == EACCES) {
        static std::mutex mutex;
        // Keyed by the facility text alone, so a second interface failing on the same facility
        // prints nothing more, though it still returns ACCESS_DENIED.
        static std::set<std::string> told;  // once per facility
        std::lock_guard lock(mutex);
        if (told.insert(what).second)
            std::fprintf(stderr,
                         "Running %s on %s needs the CAP_NET_ADMIN capability: run as root, or grant it once with "
                         "'setcap cap_net_admin+ep <program>' (qoractl, QORADiag).\n",
                         what, ifname.c_str());
        return NDIS_STATUS_ACCESS_DENIED;
    }
    if (error == ENODEV || error == ENETDOWN) return NDIS_STATUS_ADAPTER_NOT_READY;
    return NDIS_STATUS_FAILURE;
}

std::uint32_t encodeSelfTest(NdisRequestRecord& r, const host::DriverSelfTestResult& result) {
    auto* out = static_cast<std::uint8_t*>(r.buffer);
    // Items beyond DriverSelfTestMaxItems are dropped, not reported.
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(result.items.size(), DriverSelfTestMaxItems));
    // The layout is flags and count in 8 bytes, then per item a name field and an 8-byte result.
    // For example, two items with a name field of N bytes need 8 + 2*(N+8) bytes.
    const std::uint32_t size = 8 + count * (DriverSelfTestNameLength + 8);
    if (r.bufferLength < size || !out) {
        r.bytesNeeded = size;
        return NDIS_STATUS_BUFFER_TOO_SHORT;
    }
    const std::uint32_t flags = (result.offline ? DriverSelfTestOffline : 0u) |
                                (result.failed ? DriverSelfTestFailed : 0u) |
                                (result.listed ? DriverSelfTestListed : 0u);
    std::memcpy(out, &flags, 4);
    std::memcpy(out + 4, &count, 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t* at = out + 8 + i * (DriverSelfTestNameLength + 8);
        std::memset(at, 0, DriverSelfTestNameLength);
        const std::string& name = result.items[i].name;
        // Copies at most N-1 bytes over the zeroed field, so each name ends in a zero byte.
        std::memcpy(at, name.data(), std::min<std::size_t>(name.size(), DriverSelfTestNameLength - 1));
        std::memcpy(at + DriverSelfTestNameLength, &result.items[i].result, 8);
    }
    r.bytesDone = size;
    return NDIS_STATUS_SUCCESS;
}

std::uint32_t encodeDriverCounters(NdisRequestRecord& r, const std::vector<host::DriverCounter>& counters) {
    constexpr std::uint32_t kEach = DriverCounterNameLength + 8;
    const auto count = static_cast<std::uint32_t>(counters.size());
    const std::uint32_t size = 4 + count * kEach;
    auto* out = static_cast<std::uint8_t*>(r.buffer);
    if (r.bufferLength < size || !out) {
        r.bytesNeeded = size;
        return NDIS_STATUS_BUFFER_TOO_SHORT;
    }
    std::memcpy(out, &count, 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t* at = out + 4 + i * kEach;
        std::memset(at, 0, DriverCounterNameLength);
        const std::string& name = counters[i].name;
        // Unlike self-test names, a counter name may fill the whole field, leaving no terminating
        // zero.
        std::memcpy(at, name.data(), std::min<std::size_t>(name.size(), DriverCounterNameLength));
        std::memcpy(at + DriverCounterNameLength, &counters[i].value, 8);
    }
    r.bytesDone = size;
    return NDIS_STATUS_SUCCESS;
}

// Has no size check of its own, so the caller must already have ensured CableTestBufferSize bytes.
// Four pairs are written at 8 bytes each: an int32 code, then a float distance.
std::uint32_t encodeCableTest(NdisRequestRecord& r, const host::CableTestReport& report) {
    auto* out = static_cast<std::uint8_t*>(r.buffer);
    for (int pair = 0; pair < 4; ++pair) {
        const host::CablePair& p = report.pairs[pair];
        std::int32_t code = CablePairNotMeasured;
        switch (p.state) {
            case host::PairState::Ok:
                code = CablePairOk;
                break;
            case host::PairState::Short:
                code = CablePairShort;
                break;
            case host::PairState::Open:
                code = CablePairOpen;
                break;
            case host::PairState::ImpedanceMismatch:
                code = CablePairMismatch;
                break;
            case host::PairState::NotMeasured:
                break;
        }
        // Centimetres become metres, so 250 gives 2.5f. A pair with no fault distance gets -1.
        const float metres = p.faultCm ? static_cast<float>(*p.faultCm) / 100.0f : -1.0f;
        std::memcpy(out + pair * 8, &code, 4);
        std::memcpy(out + pair * 8 + 4, &metres, 4);
    }
    r.bytesDone = CableTestBufferSize;
    return NDIS_STATUS_SUCCESS;
}

std::optional<std::uint32_t> answerHostDiagnostics(NdisRequestRecord& r, const std::string& ifname) {
    const bool set = r.requestType == NdisRequestRecord::Set;
    // Reset before dispatch so that any failure answers with zero bytes done.
    r.bytesDone = 0;
    switch (r.oid) {
        case OID_CUSTOM_LOOPBACK_MODE:
            // A loopback query is left to other answerers as nullopt. The other three requests are
            // query-only and refuse a set with NOT_SUPPORTED.
            return set ? std::optional(setLoopback(r, ifname)) : std::nullopt;
        case OID_CUSTOM_DRIVER_SELF_TEST:
            return set ? NDIS_STATUS_NOT_SUPPORTED : selfTest(r, ifname);
        case OID_CUSTOM_CABLE_TEST:
            return set ? NDIS_STATUS_NOT_SUPPORTED : cableTest(r, ifname);
        case OID_CUSTOM_DRIVER_STATISTICS:
            return set ? NDIS_STATUS_NOT_SUPPORTED : driverCounters(r, ifname);
        default:
            // nullopt tells the caller this oid is not a diagnostics request.
            return std::nullopt;
    }
}

}  // namespace qora::pkt
