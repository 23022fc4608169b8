#pragma once
// Temporary folders for tests, memory-backed when the host offers it.

#include <string>

namespace qora::test {

// A fresh empty temporary folder, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Creates a fresh folder "<root>/qora-<tag>-XXXXXX" and returns its path.
std::string makeTempDir(const char* tag);

// A file's whole content as bytes in a string; empty when it cannot be read.
std::string readFileText(const std::string& path);

}  // namespace qora::test
