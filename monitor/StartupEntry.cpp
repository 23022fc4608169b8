/*
 * Reads, writes and deletes the monitor's value under the machine's Run key through IRegistry,
 * using the name and data texts from the string table.
 */
#include "monitor/StartupEntry.h"

#include "monitor/MonitorIds.h"
#include "resources/StringTable.h"

namespace qora::mon {

bool StartupEntry::isPresent() const {
    std::string text;
    // A missing value or a failed read counts as absent, and the read is limited to
    // RunValueReadBytes.
    if (!reg::readString(m_registry, Hive::LocalMachine, RunKeyPath, str(sid::RunValueName), text, RunValueReadBytes))
        return false;
    // The comparison ignores case, so data differing only in case still counts as present.
    return iequals(text, str(sid::RunValueData));
}

DWORD StartupEntry::write() {
    // The Run key is part of every installed system; a machine without it gets one.
    if (!m_registry.keyExists(Hive::LocalMachine, RunKeyPath)) {
        DWORD e = m_registry.createKey(Hive::LocalMachine, RunKeyPath);
        // If creating the key fails, that error is returned and no value is written.
        if (e != err::Success) return e;
    }
    return reg::writeString(m_registry, Hive::LocalMachine, RunKeyPath, str(sid::RunValueName), str(sid::RunValueData));
}

DWORD StartupEntry::remove() {
    // A missing key returns FileNotFound without calling deleteValue.
    if (!m_registry.keyExists(Hive::LocalMachine, RunKeyPath)) return err::FileNotFound;
    return m_registry.deleteValue(Hive::LocalMachine, RunKeyPath, str(sid::RunValueName));
}

}  // namespace qora::mon
