#pragma once
// Windows-style paths on the machine's drives: C: is <stateDir>/drive_c, Z: is the host
// root. Each path component is matched case-insensitively against what exists; a
// missing "X.EXE" falls back to the host program "X" beside it. Device files go to the
// machine's drivers.

#include <map>
#include <memory>
#include <mutex>

#include "platform/Files.h"
#include "sim/MachineContext.h"

namespace qora::sim {

class SimFiles : public IFiles {
public:
    explicit SimFiles(MachineContext& ctx);
    ~SimFiles() override;

    std::string toHost(const std::string& winPath) override;
    std::string fromHost(const std::string& hostPath) override;
    bool exists(const std::string& winPath) override;
    bool isDirectory(const std::string& winPath) override;
    std::vector<std::string> findFiles(const std::string& winPattern) override;
    bool readFile(const std::string& winPath, std::vector<std::uint8_t>& out) override;
    bool writeFile(const std::string& winPath, const std::vector<std::uint8_t>& data) override;
    bool copyFile(const std::string& from, const std::string& to, bool failIfExists) override;
    bool deleteFile(const std::string& winPath) override;
    bool createDirectory(const std::string& winPath) override;
    FileHandle openDevice(const std::string& name) override;
    bool writeDevice(FileHandle h, const void* data, DWORD size, DWORD* written) override;
    bool readDevice(FileHandle h, void* data, DWORD size, DWORD* read) override;
    bool closeDevice(FileHandle h) override;
    DWORD lastError() const override;

    // Host folder of drive C:.
    std::string driveC() const { return m_driveC; }
    // Matches a name against a pattern with * and ?, ignoring case.
    static bool wildcardMatch(const std::string& pattern, const std::string& name);

private:
    struct Device;
    std::string driveRoot(char letter) const;
    std::string currentDirectoryWin();

    MachineContext& m_ctx;
    std::string m_driveC;
    std::mutex m_mutex;  // guards m_devices and m_nextHandle
    std::map<FileHandle, std::shared_ptr<Device>> m_devices;
    FileHandle m_nextHandle = 0x100;
};

}  // namespace qora::sim
