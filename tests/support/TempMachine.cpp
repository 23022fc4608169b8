/*
 * Installs a simulated machine on a fresh state folder and points the machine variables at it. The
 * previous values of those variables are saved first and put back on destruction. reopen swaps the
 * installed machine for a new one on the same profile and folder.
 */
#include "tests/support/TempMachine.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "shell/osinfo/OSInfo.h"
#include "tests/support/TestEnvironment.h"

namespace qora::test {

namespace {
// Records whether the variable existed and its value, so restore can tell an empty value from an
// absent one.
void remember(const char* name, std::string& value, bool& had) {
    const char* v = std::getenv(name);
    had = v != nullptr;
    if (v) value = v;
}

void restore(const char* name, const std::string& value, bool had) {
    if (had)
        setEnv(name, value);
    else
        unsetEnv(name);
}
}  // namespace

TempMachine::TempMachine(const std::string& profile) : m_profile(profile), m_dir(makeTempDir("machine")) {
    remember("QORA_MACHINE", m_oldMachine, m_hadMachine);
    remember("QORA_STATE_DIR", m_oldStateDir, m_hadStateDir);
    setEnv("QORA_MACHINE", profile);
    setEnv("QORA_STATE_DIR", m_dir);
    // The variables are set before the first machine opens, so children started during the test
    // see the same machine.
    reopen();
}

void TempMachine::reopen() {
    // The old machine is dropped before the new one opens the same folder, so the two never exist
    // at once; m_machine then points at the object the platform slot owns.
    setPlatform(nullptr);
    resetOsInfo();  // the record read from the previous machine
    auto m = std::make_unique<sim::Machine>(m_profile, m_dir);
    m_machine = m.get();
    setPlatform(std::move(m));
}

TempMachine::~TempMachine() {
    // The platform is released before its state folder is deleted, and the variables are restored
    // last.
    setPlatform(nullptr);
    resetOsInfo();
    restore("QORA_MACHINE", m_oldMachine, m_hadMachine);
    restore("QORA_STATE_DIR", m_oldStateDir, m_hadStateDir);
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
}

}  // namespace qora::test
