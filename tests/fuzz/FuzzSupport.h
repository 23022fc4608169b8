#pragma once
// Shared bits of the fuzz harnesses: a scratch folder of the process (removed at exit),
// files written into it, and input cut into words.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qora::fuzz {

inline const std::string& scratchDir() {
    // Never destroyed: the removal at exit runs after static objects are gone.
    static const std::string& dir = *new std::string([] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qora-fuzz-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!::mkdtemp(buf.data())) std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratchDir(), ec);
        });
        return std::string(buf.data());
    }());
    return dir;
}

inline void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Empties a folder of the scratch area (created when missing).
inline void freshDir(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    std::filesystem::create_directories(path, ec);
}

// Words separated by NUL bytes (command lines) or by a separator of the caller's choice.
inline std::vector<std::string> splitWords(const std::uint8_t* data, std::size_t size, char sep = '\0') {
    std::vector<std::string> words(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (static_cast<char>(data[i]) == sep)
            words.emplace_back();
        else
            words.back() += static_cast<char>(data[i]);
    }
    return words;
}

}  // namespace qora::fuzz
