#pragma once
// The machine's configuration lock held for a whole command. Every configuration writer of
// the machine (this program, another copy of it, the command-line tool) takes the engine's
// write lock, so a command that announces a VLAN, installs its virtual adapter, edits the
// bindings and writes the ID list does all of it without another writer in between.
//
// Nested locks on the same thread share the outer one; while a thread holds the lock,
// NetCfgObtain hands that thread the held engine (so the primitives run inside the command's
// lock instead of waiting for it). A refused lock says who holds it.

#include <memory>
#include <string>

#include "platform/NetConfig.h"

namespace qora {

class ConfigLock {
public:
    // Waits up to the engine's write-lock wait for the lock.
    ConfigLock();
    ~ConfigLock();
    ConfigLock(const ConfigLock&) = delete;
    ConfigLock& operator=(const ConfigLock&) = delete;

    bool held() const { return m_held; }
    // When refused: who holds the lock ("" when it cannot be told).
    const std::string& holder() const { return m_holder; }

    // The engine of this thread's lock; nullptr when this thread holds none.
    static INetCfgEngine* heldEngine();

private:
    bool m_held = false;
    bool m_outer = false;  // this object took the lock (a nested one only shares it)
    std::string m_holder;
};

}  // namespace qora
