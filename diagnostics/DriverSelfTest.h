#pragma once
// The adapter driver's own self-test, where the driver has one: its named results, online
// or with the offline part (which takes the link down while it runs).

#include <cstdint>
#include <string>
#include <vector>

namespace qora::diag {

struct DriverSelfTestOutcome {
    std::uint32_t status = 0;  // the driver's answer; 0 when the test ran
    bool offline = false;      // the offline part ran
    bool failed = false;       // the driver's verdict (or any result nonzero)
    bool listed = false;       // the tests were only named: no results
    struct Item {
        std::string name;
        std::uint64_t result = 0;  // 0 passed
    };
    std::vector<Item> items;
    std::string message;  // why it did not run, in words; empty when it ran
};

// Reads the driver's answer record; false when it is malformed (counts beyond the bytes).
bool decodeDriverSelfTest(const std::uint8_t* data, std::uint32_t length, DriverSelfTestOutcome& out);
// Runs it on the current adapter; adapterName goes into the messages.
DriverSelfTestOutcome runDriverSelfTest(bool offline, const std::string& adapterName);
// Only the names of the driver's tests, running nothing; no items when it has none.
DriverSelfTestOutcome listDriverSelfTests(const std::string& adapterName);

}  // namespace qora::diag
