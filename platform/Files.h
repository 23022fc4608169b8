#pragma once
// Files with Windows-style paths ("C:\WINDOWS\inf\x.inf"): drive letters, "\" separators,
// case-insensitive names, mapped onto folders of the machine. Also device files ("\\.\NAME").

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace qora {

using FileHandle = std::intptr_t;
constexpr FileHandle InvalidFile = -1;

class IFiles {
public:
    virtual ~IFiles() = default;
    // Host path for a Windows-style path (case-insensitively resolved where it exists);
    // empty for an unmapped drive.
    virtual std::string toHost(const std::string& winPath) = 0;
    // Windows-style path for a host path ("Z:\..." for the host tree unless a drive maps closer).
    virtual std::string fromHost(const std::string& hostPath) = 0;

    virtual bool exists(const std::string& winPath) = 0;
    virtual bool isDirectory(const std::string& winPath) = 0;
    // File names (not paths) in a directory matching a pattern with * and ?, case-insensitive.
    // The pattern is the last path component ("C:\x\*.inf").
    virtual std::vector<std::string> findFiles(const std::string& winPattern) = 0;
    virtual bool readFile(const std::string& winPath, std::vector<std::uint8_t>& out) = 0;
    virtual bool writeFile(const std::string& winPath, const std::vector<std::uint8_t>& data) = 0;
    virtual bool copyFile(const std::string& from, const std::string& to, bool failIfExists) = 0;
    virtual bool deleteFile(const std::string& winPath) = 0;
    virtual bool createDirectory(const std::string& winPath) = 0;

    // Device files opened by name ("\\.\HWSCN"); served by drivers of the machine.
    virtual FileHandle openDevice(const std::string& name) = 0;
    virtual bool writeDevice(FileHandle h, const void* data, DWORD size, DWORD* written) = 0;
    virtual bool readDevice(FileHandle h, void* data, DWORD size, DWORD* read) = 0;
    virtual bool closeDevice(FileHandle h) = 0;

    virtual DWORD lastError() const = 0;
};

}  // namespace qora
