// A host interface's answers behind the self-tests and the cable test, as the driver hands
// them over: the records' layout, the kernel's errors as statuses, and buffers too short for
// an answer refused before anything runs.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "adapter/driver/Ndis.h"
#include "info/DriverCounters.h"
#include "sim/qorapkt/HostDiagnostics.h"

using namespace qora;
using namespace qora::ndis;
namespace host = qora::host;

TEST(HostDiagnostics, CableTestRecordCarriesEachPairsStateAndDistance) {
    host::CableTestReport rep;
    rep.completed = true;
    rep.pairs[0] = {host::PairState::Ok, std::nullopt};
    rep.pairs[1] = {host::PairState::Open, 1250u};
    rep.pairs[2] = {host::PairState::ImpedanceMismatch, 300u};
    rep.pairs[3] = {host::PairState::NotMeasured, std::nullopt};
    std::vector<std::uint8_t> buffer(CableTestBufferSize, 0xEE);
    NdisRequestRecord r{};
    r.prepare(NdisRequestRecord::Query, OID_CUSTOM_CABLE_TEST, buffer.data(), CableTestBufferSize);
    ASSERT_EQ(pkt::encodeCableTest(r, rep), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(r.bytesDone, CableTestBufferSize);
    const std::int32_t codes[4] = {CablePairOk, CablePairOpen, CablePairMismatch, CablePairNotMeasured};
    const float metres[4] = {-1.0f, 12.5f, 3.0f, -1.0f};
    for (int p = 0; p < 4; ++p) {
        std::int32_t code = 0;
        float m = 0;
        std::memcpy(&code, buffer.data() + p * 8, 4);
        std::memcpy(&m, buffer.data() + p * 8 + 4, 4);
        EXPECT_EQ(code, codes[p]) << p;
        EXPECT_FLOAT_EQ(m, metres[p]) << p;
    }
}

TEST(HostDiagnostics, SelfTestRecordAndShortBuffersRefusedBeforeAnythingRuns) {
    host::DriverSelfTestResult result;
    result.offline = true;
    result.failed = true;
    result.items = {{"Register test", 0}, {std::string(40, 'L'), 9}};  // a name longer than its slot
    std::vector<std::uint8_t> buffer(DriverSelfTestBufferSize, 0xEE);
    NdisRequestRecord r{};
    r.prepare(NdisRequestRecord::Query, OID_CUSTOM_DRIVER_SELF_TEST, buffer.data(), DriverSelfTestBufferSize);
    ASSERT_EQ(pkt::encodeSelfTest(r, result), NDIS_STATUS_SUCCESS);
    std::uint32_t flags = 0, count = 0;
    std::memcpy(&flags, buffer.data(), 4);
    std::memcpy(&count, buffer.data() + 4, 4);
    EXPECT_EQ(flags, 3u);
    EXPECT_EQ(count, 2u);
    const char* second = reinterpret_cast<const char*>(buffer.data() + 8 + DriverSelfTestNameLength + 8);
    EXPECT_EQ(strnlen(second, DriverSelfTestNameLength), DriverSelfTestNameLength - 1) << "cut, and ends in a zero";
    std::uint64_t value = 0;
    std::memcpy(&value, second + DriverSelfTestNameLength, 8);
    EXPECT_EQ(value, 9u);

    // Too short for every answer the driver might give: refused with the size needed, before
    // the self-test (or the cable test) runs, so an offline test never runs twice.
    for (const std::uint32_t oid : {OID_CUSTOM_DRIVER_SELF_TEST, OID_CUSTOM_CABLE_TEST}) {
        std::uint8_t small[8] = {1};
        NdisRequestRecord q{};
        q.prepare(NdisRequestRecord::Query, oid, small, sizeof small);
        EXPECT_EQ(pkt::answerHostDiagnostics(q, "no-such-if0"), NDIS_STATUS_BUFFER_TOO_SHORT) << std::hex << oid;
        EXPECT_EQ(q.bytesNeeded, oid == OID_CUSTOM_CABLE_TEST ? CableTestBufferSize : DriverSelfTestBufferSize);
    }
    // Requests that are none of these are left to the host link.
    std::uint32_t any = 0;
    NdisRequestRecord other{};
    other.prepare(NdisRequestRecord::Query, OID_GEN_LINK_SPEED, &any, 4);
    EXPECT_FALSE(pkt::answerHostDiagnostics(other, "no-such-if0"));
}

TEST(HostDiagnostics, KernelErrorsAsTheDriversStatus) {
    const struct {
        int error;
        std::uint32_t status;
    } cases[] = {
        {EOPNOTSUPP, NDIS_STATUS_NOT_SUPPORTED},  // what veth answers: the driver has none
        {EPERM, NDIS_STATUS_ACCESS_DENIED},       // CAP_NET_ADMIN missing
        {ENODEV, NDIS_STATUS_ADAPTER_NOT_READY},  // the interface went away
        {ETIMEDOUT, NDIS_STATUS_FAILURE},        {EPROTO, NDIS_STATUS_FAILURE},  // an answer that could not be read
    };
    for (const auto& c : cases) EXPECT_EQ(pkt::statusOfErrno(c.error, "eth0", "a test"), c.status) << c.error;
}

// The driver's own counters: the kernel's statistics reply paired with the names, through the
// driver's record, read back by the information pages as the driver named and counted them.
TEST(HostDiagnostics, DriverCountersFromTheKernelsReplyToThePages) {
    const std::vector<std::string> names = {"rx_packets", std::string(32, 'n'), "tx_restart_queue"};
    // The reply as the kernel writes it: its count of values, then the values (one more than
    // there are names: a counter the driver added since; a name's slot holds exactly 32 bytes).
    host::IoctlBuffer reply = host::buildStatisticsRequest(8);
    const std::uint32_t n = 4;
    std::memcpy(reply.data() + 4, &n, 4);
    const std::uint64_t values[4] = {1234567890123ull, 7, 0, 99};
    std::memcpy(reply.data() + 8, values, sizeof values);
    std::vector<host::DriverCounter> counters;
    std::string problem;
    ASSERT_TRUE(host::parseStatisticsReply(reply, 8, names, counters, problem)) << problem;
    ASSERT_EQ(counters.size(), 3u);
    // A reply claiming more values than it holds is refused.
    host::IoctlBuffer lying = host::buildStatisticsRequest(2);
    const std::uint32_t many = 3;
    std::memcpy(lying.data() + 4, &many, 4);
    EXPECT_FALSE(host::parseStatisticsReply(lying, 2, names, counters = {}, problem));

    ASSERT_TRUE(host::parseStatisticsReply(reply, 8, names, counters, problem));
    std::vector<std::uint8_t> small(16), buffer(4 + 3 * (DriverCounterNameLength + 8));
    NdisRequestRecord r{};
    r.prepare(NdisRequestRecord::Query, OID_CUSTOM_DRIVER_STATISTICS, small.data(), 16);
    EXPECT_EQ(pkt::encodeDriverCounters(r, counters), NDIS_STATUS_BUFFER_TOO_SHORT);
    EXPECT_EQ(r.bytesNeeded, buffer.size());
    r.prepare(NdisRequestRecord::Query, OID_CUSTOM_DRIVER_STATISTICS, buffer.data(),
              static_cast<std::uint32_t>(buffer.size()));
    ASSERT_EQ(pkt::encodeDriverCounters(r, counters), NDIS_STATUS_SUCCESS);
    std::vector<info::DriverCounter> read;
    ASSERT_TRUE(info::parseDriverCounters(buffer.data(), r.bytesDone, read));
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].name, "rx_packets");
    EXPECT_EQ(read[0].value, 1234567890123ull);
    EXPECT_EQ(read[1].name, std::string(32, 'n'));
    EXPECT_EQ(read[2].value, 0u);
    // A record whose count runs past its data is refused.
    EXPECT_FALSE(info::parseDriverCounters(buffer.data(), r.bytesDone - 1, read));
}
