/*
 * Maps Windows-style paths onto host files and runs the file calls on them, recording each failure
 * as a Windows error code in a per-thread last error. Every path-taking call first goes through
 * toHost, which picks a drive root and then walks the components, taking each one's existing
 * spelling in any case. C: is the private drive_c folder under the state directory and Z: is the
 * host root. fromHost maps a host path back to a drive path, and findFiles runs wildcardMatch over
 * a single folder. Device files are opened through the machine's drivers and kept in a handle
 * table guarded by a mutex, so the device calls can come from several threads.
 */
#include "sim/SimFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <system_error>

#include "platform/PrivateFiles.h"
#include "platform/Types.h"
#include "sim/DeviceDrivers.h"
#include "sim/MachineContext.h"

namespace fs = std::filesystem;

namespace qora::sim {

namespace {
// Each thread has its own last error. Only failing calls set it, so a success leaves the earlier
// code in place, and lastError reports the calling thread's value.
thread_local DWORD t_lastError = 0;

// Stores the code and returns false, so a failure path can end with return fail(code).
bool fail(DWORD code) {
    t_lastError = code;
    return false;
}

// Resolves one component in a host folder: exact name first, then any case.
std::string matchComponent(const fs::path& dir, const std::string& name) {
    // An exact hit is taken first, so the directory scan only runs when the spelling differs. A
    // folder that cannot be read yields no match rather than an error.
    std::error_code ec;
    if (fs::exists(dir / name, ec)) return name;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string n = it->path().filename().string();
        if (iequals(n, name)) return n;
    }
    return {};
}

}  // namespace

// Holds one opened device file. write and read forward to it through a raw pointer, while keep
// owns it, so that pointer stays valid as long as this entry lives.
struct SimFiles::Device {
    std::function<bool(const void*, DWORD, DWORD*)> write;
    std::function<bool(void*, DWORD, DWORD*)> read;
    std::shared_ptr<void> keep;
};

// The drive C: folder is prepared while the object is built, before any path is resolved onto it.
SimFiles::SimFiles(MachineContext& ctx) : m_ctx(ctx), m_driveC(ctx.stateDir + "/drive_c") {
    preparePrivateFolder(m_driveC, nullptr);  // part of the state: the user's alone
}

SimFiles::~SimFiles() = default;

// Only C and Z are drives, in either case. Any other letter gives an empty root, which toHost
// turns into an empty host path.
std::string SimFiles::driveRoot(char letter) const {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    if (letter == 'C') return m_driveC;
    if (letter == 'Z') return "/";
    return {};
}

// An empty result means the path has no place on the host, and the callers below treat that as not
// found or path not found.
std::string SimFiles::toHost(const std::string& winPath) {
    std::string rest;
    fs::path base;
    if (winPath.size() >= 2 && winPath[1] == ':' && std::isalpha(static_cast<unsigned char>(winPath[0]))) {
        std::string root = driveRoot(winPath[0]);
        if (root.empty()) return {};
        base = root;
        rest = winPath.substr(2);
    } else if (!winPath.empty() && (winPath[0] == '\\' || winPath[0] == '/')) {
        if (winPath.rfind("\\\\", 0) == 0) return {};  // UNC and device names are not files
        // Rooted without a drive: the current directory's drive.
        std::string cwd = currentDirectoryWin();
        // When no current directory can be read, the Z: root is used.
        base = driveRoot(cwd.empty() ? 'Z' : cwd[0]);
        rest = winPath;
    } else {
        std::error_code ec;
        base = fs::current_path(ec);
        rest = winPath;
    }
    fs::path p = base;
    auto parts = splitPath(rest);
    // Once a component is not found, the rest are appended as written, since nothing below a
    // missing folder can be matched. For example, C:\Windows\NEW\File.txt with drive_c/windows
    // present gives drive_c/windows/NEW/File.txt.
    bool resolving = true;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        if (part == ".") continue;
        if (part == "..") {
            if (p.has_relative_path() && p != fs::path(base)) p = p.parent_path();
            continue;
        }
        std::string name = part;
        if (resolving) {
            std::string m = matchComponent(p, part);
            if (!m.empty()) {
                name = m;
            } else {
                resolving = false;
                // A program asked for as "X.EXE" is the host program "X".
                if (i + 1 == parts.size() && part.size() > 4 && iequals(part.substr(part.size() - 4), ".exe")) {
                    std::string stem = matchComponent(p, part.substr(0, part.size() - 4));
                    // The stem must exist and must not be a folder. For \tools\APP.EXE with no
                    // app.exe but a program named app, the path ends in app.
                    if (!stem.empty() && !fs::is_directory(p / stem)) name = stem;
                }
            }
        }
        p /= name;
    }
    return p.string();
}

std::string SimFiles::currentDirectoryWin() {
    std::error_code ec;
    return fromHost(fs::current_path(ec).string());
}

// Normalizes the absolute host path and compares it with the normalized drive_c folder, both
// without trailing slashes. Anything under drive_c becomes C:, and everything else becomes Z: plus
// the full host path. For example, <drive_c>/Users/a gives C:\Users\a and /tmp/x gives Z:\tmp\x.
std::string SimFiles::fromHost(const std::string& hostPath) {
    std::error_code ec;
    fs::path p = fs::absolute(hostPath, ec).lexically_normal();
    std::string s = p.string();
    if (s.size() > 1 && s.back() == '/') s.pop_back();
    std::string c = fs::path(m_driveC).lexically_normal().string();
    if (c.size() > 1 && c.back() == '/') c.pop_back();
    std::string out;
    // Matching on c plus a slash keeps a sibling folder such as drive_c2 out of C:. drive_c itself
    // becomes C:\.
    if (s == c || s.rfind(c + "/", 0) == 0) {
        out = "C:" + (s.size() > c.size() ? s.substr(c.size()) : std::string("\\"));
    } else {
        out = "Z:" + s;
    }
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

bool SimFiles::exists(const std::string& winPath) {
    std::string h = toHost(winPath);
    std::error_code ec;
    return !h.empty() && fs::exists(h, ec);
}

bool SimFiles::isDirectory(const std::string& winPath) {
    std::string h = toHost(winPath);
    std::error_code ec;
    return !h.empty() && fs::is_directory(h, ec);
}

bool SimFiles::wildcardMatch(const std::string& pattern, const std::string& name) {
    // Iterative matcher with backtracking on the last '*'.
    std::size_t p = 0, n = 0, star = std::string::npos, mark = 0;
    auto same = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    // Example: pattern a*c against abbc. The a matches, then * records star and mark. Each
    // mismatching b restarts the pattern just after the star, one name character further on. The
    // final c matches, the pattern is used up, and the result is true.
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || same(pattern[p], name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // "*.*" matches names without a dot too.
    if (p < pattern.size() && pattern.substr(p) == ".*") p = pattern.size();
    return p == pattern.size();
}

// Lists the names in one host folder that match the pattern after the last separator. A pattern
// with no separator looks in the current directory. Names come back sorted case-insensitively,
// with PathNotFound set when the folder is missing and FileNotFound when nothing matches.
std::vector<std::string> SimFiles::findFiles(const std::string& winPattern) {
    std::vector<std::string> out;
    auto cut = winPattern.find_last_of("\\/");
    std::string dir = cut == std::string::npos ? std::string(".") : winPattern.substr(0, cut + 1);
    std::string pattern = cut == std::string::npos ? winPattern : winPattern.substr(cut + 1);
    // A bare drive such as C: returns no names and sets no error.
    if (winPattern.size() == 2 && winPattern[1] == ':') return out;
    std::string host = toHost(dir);
    std::error_code ec;
    if (host.empty() || !fs::is_directory(host, ec)) {
        fail(err::PathNotFound);
        return out;
    }
    for (fs::directory_iterator it(host, ec), end; !ec && it != end; it.increment(ec)) {
        std::string n = it->path().filename().string();
        if (wildcardMatch(pattern, n)) out.push_back(n);
    }
    std::sort(out.begin(), out.end(),
              [](const std::string& a, const std::string& b) { return toLower(a) < toLower(b); });
    if (out.empty()) fail(err::FileNotFound);
    return out;
}

// A path that exists but is not a regular file, such as a folder, fails with AccessDenied, and a
// missing one fails with FileNotFound.
bool SimFiles::readFile(const std::string& winPath, std::vector<std::uint8_t>& out) {
    std::string h = toHost(winPath);
    std::error_code ec;
    if (h.empty() || !fs::is_regular_file(h, ec))
        return fail(fs::exists(h, ec) ? err::AccessDenied : err::FileNotFound);
    std::ifstream in(h, std::ios::binary);
    if (!in) return fail(err::AccessDenied);
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool SimFiles::writeFile(const std::string& winPath, const std::vector<std::uint8_t>& data) {
    std::string h = toHost(winPath);
    std::error_code ec;
    // The parent folder must already exist, because no folders are created for the file.
    if (h.empty() || !fs::is_directory(fs::path(h).parent_path(), ec)) return fail(err::PathNotFound);
    if (fs::is_directory(h, ec)) return fail(err::AccessDenied);
    // Never through a link at the name, and whole: a reader never sees half a file.
    const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    if (!writeFileAtomically(h, bytes, nullptr, {.ownFolderOnly = false})) return fail(err::AccessDenied);
    return true;
}

// The source is read before the target is checked, so a missing source reports its own error even
// when the target exists. The copy is written whole through writeFile.
bool SimFiles::copyFile(const std::string& from, const std::string& to, bool failIfExists) {
    std::vector<std::uint8_t> data;
    if (!readFile(from, data)) return false;
    if (failIfExists && exists(to)) return fail(err::FileExists);
    return writeFile(to, data);
}

// A folder is refused with AccessDenied, so only files are removed here.
bool SimFiles::deleteFile(const std::string& winPath) {
    std::string h = toHost(winPath);
    std::error_code ec;
    if (h.empty() || !fs::exists(h, ec)) return fail(err::FileNotFound);
    if (fs::is_directory(h, ec)) return fail(err::AccessDenied);
    if (!fs::remove(h, ec)) return fail(err::AccessDenied);
    return true;
}

// The checks run in order. A path with no host place gives PathNotFound, an existing name gives
// AlreadyExists, and a missing parent gives PathNotFound. The new folder is created with mode
// 0700, open to its owner alone.
bool SimFiles::createDirectory(const std::string& winPath) {
    std::string h = toHost(winPath);
    std::error_code ec;
    if (h.empty()) return fail(err::PathNotFound);
    if (fs::exists(h, ec)) return fail(err::AlreadyExists);
    if (!fs::is_directory(fs::path(h).parent_path(), ec)) return fail(err::PathNotFound);
    if (::mkdir(h.c_str(), 0700) != 0) return fail(err::AccessDenied);
    return true;
}

// An error of zero from the driver still fails as FileNotFound. Handles are taken from a counter
// under the mutex, counting up from 0x100.
FileHandle SimFiles::openDevice(const std::string& name) {
    DWORD error = err::FileNotFound;
    auto file = openDeviceFile(m_ctx, name, &error);
    if (!file) {
        t_lastError = error ? error : err::FileNotFound;
        return InvalidFile;
    }
    auto dev = std::make_shared<Device>();
    std::shared_ptr<IDeviceFile> shared(std::move(file));
    IDeviceFile* raw = shared.get();
    dev->write = [raw](const void* d, DWORD s, DWORD* w) { return raw->write(d, s, w); };
    dev->read = [raw](void* d, DWORD s, DWORD* r) { return raw->read(d, s, r); };
    dev->keep = shared;
    std::lock_guard lock(m_mutex);
    FileHandle h = m_nextHandle++;
    m_devices[h] = std::move(dev);
    return h;
}

// The entry is copied out under the lock and the call runs after the lock is released. A slow
// device therefore does not block the other handles, and a concurrent close cannot free the device
// mid-call.
bool SimFiles::writeDevice(FileHandle h, const void* data, DWORD size, DWORD* written) {
    std::shared_ptr<Device> dev;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_devices.find(h);
        if (it == m_devices.end()) return fail(err::InvalidHandle);
        dev = it->second;
    }
    if (written) *written = 0;
    return dev->write(data, size, written);
}

bool SimFiles::readDevice(FileHandle h, void* data, DWORD size, DWORD* read) {
    std::shared_ptr<Device> dev;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_devices.find(h);
        if (it == m_devices.end()) return fail(err::InvalidHandle);
        dev = it->second;
    }
    if (read) *read = 0;
    return dev->read(data, size, read);
}

// Dropping the table entry releases the device once no running call still holds its copy.
bool SimFiles::closeDevice(FileHandle h) {
    std::lock_guard lock(m_mutex);
    if (m_devices.erase(h) == 0) return fail(err::InvalidHandle);
    return true;
}

DWORD SimFiles::lastError() const {
    return t_lastError;
}

}  // namespace qora::sim
