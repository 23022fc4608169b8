#pragma once
// The monitor's start-at-log-on entry: the "NIC Monitor" value of the machine's Run key.

#include "platform/Registry.h"

namespace qora::mon {

class StartupEntry {
public:
    explicit StartupEntry(IRegistry& registry) : m_registry(registry) {}

    // Present when the value exists and reads "QORAMon.exe" (any case) within 128 bytes.
    bool isPresent() const;
    // Both report the registry's result; the monitor itself ignores failures.
    DWORD write();
    DWORD remove();

private:
    IRegistry& m_registry;
};

}  // namespace qora::mon
