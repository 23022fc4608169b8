/*
 * Creates uniquely named temporary folders under a chosen root, reads whole files, and ties a
 * folder's removal to a TempDir object's lifetime.
 */
#include "tests/support/TempDir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qora::test {

std::string makeTempDir(const char* tag) {
    // Memory-backed when available: every state save syncs to disk, which makes tests slow.
    const char* base = std::getenv("TMPDIR");
    std::string root = base && *base ? base : "";
    // TMPDIR wins when it is set and not empty; otherwise /dev/shm is used if writable, else /tmp.
    if (root.empty()) root = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string tmpl = root + "/qora-" + tag + "-XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place, so tmpl becomes the created path.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary folder");
    return tmpl;
}

std::string readFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TempDir::TempDir() : m_path(makeTempDir("dir")) {}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_path, ec);
}

}  // namespace qora::test
