#pragma once
// A simulated machine in a fresh temporary state folder, installed as the process's
// platform for the fixture's lifetime. QORA_MACHINE and QORA_STATE_DIR are set too, so
// child processes started by the test run on the same machine.

#include <string>

#include "platform/Platform.h"
#include "sim/Machine.h"
#include "tests/support/TempDir.h"

namespace qora::test {

class TempMachine {
public:
    // profile: a built-in profile name or a path to a profile file.
    explicit TempMachine(const std::string& profile = "default");
    ~TempMachine();
    TempMachine(const TempMachine&) = delete;
    TempMachine& operator=(const TempMachine&) = delete;

    sim::Machine& machine() { return *m_machine; }
    sim::MachineContext& context() { return m_machine->context(); }
    const std::string& stateDir() const { return m_dir; }
    const std::string& profile() const { return m_profile; }

    // Drops the installed machine and opens the same state again (as a new process would).
    void reopen();

private:
    std::string m_profile;
    std::string m_dir;
    sim::Machine* m_machine = nullptr;  // owned by the platform slot
    std::string m_oldMachine, m_oldStateDir;
    bool m_hadMachine = false, m_hadStateDir = false;
};

}  // namespace qora::test
