#include "sim/StateStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/JsonDepth.h"
#include "platform/Platform.h"
#include "platform/PrivateFiles.h"

namespace qora::sim {

namespace {

// Who holds the lock on an open file, from the kernel's lock table: "process N of user U".
std::string lockHolder(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    std::ifstream locks("/proc/locks");
    std::string line;
    char want[64];
    std::snprintf(want, sizeof want, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    while (std::getline(locks, line)) {
        std::istringstream words(line);
        std::string number, type, mode, access, pid, inode;
        words >> number >> type;
        if (type == "->") words >> type;  // a waiter, listed under the holder
        words >> mode >> access >> pid >> inode;
        if (inode != want || number.find("->") != std::string::npos) continue;
        std::string who = "process " + pid;
        struct stat proc {};
        if (::stat(("/proc/" + pid).c_str(), &proc) == 0) {
            const passwd* pw = ::getpwuid(proc.st_uid);
            who += " of user " + (pw ? std::string(pw->pw_name) : std::to_string(proc.st_uid));
        }
        return who;
    }
    return {};
}

// Holds the machine-wide lock file for one modification. The wait is bounded: a lock that
// stays taken (a hung process, or a handle someone else holds) fails with its holder named.
class FileLock {
public:
    FileLock(const std::string& path, std::chrono::milliseconds wait) {
        std::string why;
        m_fd = openPrivateFile(path, O_RDWR | O_CREAT, &why);
        if (m_fd < 0) throw MachineError(path, 0, 0, "cannot open lock file: " + why);
        const auto deadline = std::chrono::steady_clock::now() + wait;
        auto pause = std::chrono::microseconds(200);
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            const int e = errno;
            if (e == EINTR) continue;
            if (e != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
                std::string what = e == EWOULDBLOCK ? "the machine's state is locked"
                                                    : std::string("cannot lock: ") + std::strerror(e);
                if (e == EWOULDBLOCK) {
                    const std::string holder = lockHolder(m_fd);
                    what += " by " + (holder.empty() ? std::string("another process") : holder) + " for more than " +
                            (wait.count() % 1000 ? std::to_string(wait.count()) + " ms"
                                                 : std::to_string(wait.count() / 1000) + " s");
                }
                ::close(m_fd);
                throw MachineError(path, 0, 0, what);
            }
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::microseconds(10000));
        }
    }
    ~FileLock() {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd = -1;
};

bool readWhole(const std::string& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st {};
    out.clear();
    if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size) + 1);
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return n == 0;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

// How long a state whose saves counter has not moved is trusted without looking at the file: a
// change by anything but our own processes (a hand edit) is seen within this time, except by a
// change of the state, which always looks.
constexpr long long kRecheckNs = 20'000'000;

long long monotonicNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

// The folder's saves counter ("state.saves", eight bytes shared by every process that maps it).
std::uint64_t* mapSavesCounter(const std::string& dir) {
    const std::string path = dir + "/state.saves";
    const int fd = openPrivateFile(path, O_RDWR | O_CREAT, nullptr);
    if (fd < 0) return nullptr;
    struct stat st {};
    void* at = MAP_FAILED;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        (st.st_size >= static_cast<off_t>(sizeof(std::uint64_t)) || ::ftruncate(fd, sizeof(std::uint64_t)) == 0))
        at = ::mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    return at == MAP_FAILED ? nullptr : static_cast<std::uint64_t*>(at);
}

std::uint64_t generationOf(const json& state) {
    auto it = state.find("generation");
    return it != state.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
}

// A section of the state that holds a value of another type than its readers expect (an
// edited or damaged file) is reported with the file, never left to unwind as a library error.
template <class F>
void withStateTypes(const std::string& path, F&& f) {
    try {
        f();
    } catch (const json::exception& e) {
        std::string what = e.what();
        if (auto p = what.find("] "); p != std::string::npos) what = what.substr(p + 2);
        throw MachineError(path, 0, 0, "a value of the state has the wrong type: " + what);
    }
}

}  // namespace

json parseJsonText(const std::string& text, const std::string& file) {
    // Checked before the parser sees it: a document nested this deep would overflow the stack.
    if (const std::size_t at = jsonTooDeepAt(text); at != std::string::npos) {
        int line = 0, column = 0;
        textPosition(text, at, line, column);
        throw MachineError(file, line, column, "nested more than " + std::to_string(kMaxJsonDepth) + " levels deep");
    }
    try {
        return json::parse(text);
    } catch (const json::parse_error& e) {
        int line = 0, column = 0;
        // byte is 1-based and points just past the offending character.
        std::size_t at = e.byte > 0 ? e.byte - 1 : 0;
        textPosition(text, at, line, column);
        std::string what = e.what();
        // Keep the library's description but drop its own position prefix.
        if (auto p = what.find(": "); p != std::string::npos) what = what.substr(p + 2);
        throw MachineError(file, line, column, what);
    } catch (const json::exception& e) {
        // Well-formed text the library still refuses, such as a number too large for it
        // ("number overflow parsing '1E999'"): point at the quoted token where it can be found.
        std::string what = e.what();
        if (auto p = what.find("] "); p != std::string::npos) what = what.substr(p + 2);
        int line = 0, column = 0;
        const auto open = what.find('\''), close = what.rfind('\'');
        if (open != std::string::npos && close > open + 1)
            if (auto at = text.find(what.substr(open + 1, close - open - 1)); at != std::string::npos)
                textPosition(text, at, line, column);
        throw MachineError(file, line, column, what);
    }
}

StateStore::StateStore(std::string stateDir, std::function<json()> initial)
    : m_dir(std::move(stateDir)), m_initial(std::move(initial)) {}

StateStore::~StateStore() {
    if (m_saves) ::munmap(m_saves, sizeof(std::uint64_t));
}

void StateStore::reloadIfChangedLocked(bool force) {
    if (!m_savesTried) {
        m_savesTried = true;
        m_saves = mapSavesCounter(m_dir);
    }
    const std::uint64_t saves = m_saves ? std::atomic_ref(*m_saves).load(std::memory_order_acquire) : 0;
    const long long now = m_clock ? static_cast<long long>(m_clock->nowMs()) * 1'000'000LL : monotonicNs();
    if (!force && m_saves && m_loaded && m_ino != 0 && saves == m_savesSeen && now - m_checkedAtNs < kRecheckNs) return;
    m_savesSeen = saves;  // read before the file: a save after this moves it again
    m_checkedAtNs = now;
    const std::string path = statePath();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) throw MachineError(path, 0, 0, std::string("cannot read state: ") + std::strerror(errno));
        if (m_loaded && m_ino == 0) return;  // still the unsaved initial state
        // No state yet: start from the profile and save it, under the lock so two
        // processes starting together agree on one initial state.
        std::optional<FileLock> lock;
        if (!m_fileLockHeld) lock.emplace(m_dir + "/state.lock", m_lockWait);
        if (::stat(path.c_str(), &st) != 0) {
            m_state = m_initial ? m_initial() : json::object();
            m_initialStamp = ++m_stamp;
            if (!m_state.is_object()) m_state = json::object();
            if (!m_state.contains("generation")) m_state["generation"] = 0;
            saveLocked();
            m_loaded = true;
            return;
        }
    }
    const long long mtime = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    if (m_loaded && m_ino == st.st_ino && m_size == static_cast<unsigned long long>(st.st_size) && m_mtimeNs == mtime)
        return;
    std::string text;
    if (!readWhole(path, text)) throw MachineError(path, 0, 0, "cannot read state");
    json parsed = parseJsonText(text, path);
    if (!parsed.is_object()) throw MachineError(path, 1, 1, "state is not a JSON object");
    m_state = std::move(parsed);
    ++m_stamp;
    m_loaded = true;
    m_ino = st.st_ino;
    m_size = static_cast<unsigned long long>(st.st_size);
    m_mtimeNs = mtime;
    m_generation = generationOf(m_state);
}

// Temporary files of writers that were killed mid-save; the owner's process id is in the
// name. A live owner's file is left alone (it is still writing it, under no lock of ours).
void StateStore::removeOrphanedTempFilesLocked() {
    removeOrphanedTemporaries(m_dir, "state.json");
}

void StateStore::saveLocked() {
    const std::string path = statePath();
    std::string why;
    if (!writeFileAtomically(path, m_state.dump() + "\n", &why))
        throw MachineError(path, 0, 0, "cannot write state: " + why);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        m_ino = st.st_ino;
        m_size = static_cast<unsigned long long>(st.st_size);
        m_mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    }
    m_generation = generationOf(m_state);
    if (m_saves) m_savesSeen = std::atomic_ref(*m_saves).fetch_add(1, std::memory_order_acq_rel) + 1;
    removeOrphanedTempFilesLocked();
}

void StateStore::read(const std::function<void(const json&)>& f) {
    std::lock_guard guard(m_mutex);
    if (m_work) {  // inside this thread's modify: see the changes made so far
        withStateTypes(statePath(), [&] { f(*m_work); });
        return;
    }
    reloadIfChangedLocked();
    withStateTypes(statePath(), [&] { f(m_state); });
}

void StateStore::readStamped(const std::function<void(const json&, std::uint64_t)>& f) {
    std::lock_guard guard(m_mutex);
    if (m_work) {
        withStateTypes(statePath(), [&] { f(*m_work, 0); });
        return;
    }
    reloadIfChangedLocked();
    withStateTypes(statePath(), [&] { f(m_state, m_stamp); });
}

void StateStore::modify(const std::function<bool(json&)>& f) {
    std::lock_guard guard(m_mutex);
    if (m_work) {
        // Nested in this thread's modify (a part of the machine calling another): work on
        // the same document; the outermost call saves.
        withStateTypes(statePath(), [&] {
            if (f(*m_work)) m_nestedDirty = true;
        });
        return;
    }
    reloadIfChangedLocked();  // creates the initial state if needed (takes the lock itself)
    FileLock lock(m_dir + "/state.lock", m_lockWait);
    m_fileLockHeld = true;
    json work;
    struct Clear {
        StateStore& s;
        ~Clear() {
            s.m_fileLockHeld = false;
            s.m_work = nullptr;
            s.m_nestedDirty = false;
        }
    } clear{*this};
    reloadIfChangedLocked(true);  // another process (or an editor) may have saved meanwhile
    work = m_state;
    m_work = &work;
    m_nestedDirty = false;
    bool changed = false;
    withStateTypes(statePath(), [&] { changed = f(work); });
    m_work = nullptr;
    if (!changed && !m_nestedDirty) return;
    if (!work.is_object()) work = json::object();
    work["generation"] = generationOf(m_state) + 1;
    json previous = std::move(m_state);
    m_state = std::move(work);
    ++m_stamp;
    try {
        saveLocked();
    } catch (...) {
        m_state = std::move(previous);
        ++m_stamp;
        throw;
    }
}

bool StateStore::madeFromProfileHere() {
    std::lock_guard guard(m_mutex);
    if (m_work) return false;
    reloadIfChangedLocked();
    return m_initialStamp != 0 && m_stamp == m_initialStamp;
}

std::uint64_t StateStore::generation() {
    std::lock_guard guard(m_mutex);
    reloadIfChangedLocked();
    return m_generation;
}

}  // namespace qora::sim
