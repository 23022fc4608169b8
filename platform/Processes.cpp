// Child processes on the host. Windows-style command lines and paths are mapped through
// the machine's file mapping ("Z:\" is the host root), "X.EXE" finds the host program "X".
#include "platform/Processes.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/Sync.h"

// Read by spawn to copy the parent's environment for the child.
extern char** environ;

namespace qora {

namespace {

constexpr LogCategory kLog{"platform"};

// Exit code reported while the child is still running.
constexpr DWORD StillActive = 259;

// Per thread, like a Windows last error. Each failure sets it, and a successful createProcess
// resets it to Success.
thread_local DWORD t_lastError = err::Success;

struct Child {
    pid_t pid = -1;
    bool exited = false;
    DWORD code = StillActive;
};

std::mutex g_mutex;
// Each createProcess takes the next number from 0x100 upward, and closed numbers are not handed
// out again.
std::map<ProcessHandle, Child> g_children;  // guarded by g_mutex
ProcessHandle g_nextHandle = 0x100;         // guarded by g_mutex

// Words of a command line: blanks separate, double quotes group (and are dropped).
std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> words;
    std::string cur;
    bool inWord = false, quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord) words.push_back(cur);
            cur.clear();
            inWord = false;
        } else {
            cur += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(cur);
    return words;
}

// A drive letter or any backslash makes a path Windows-style; anything else is taken as a host
// path.
bool isWindowsPath(const std::string& p) {
    return (p.size() >= 2 && p[1] == ':') || p.find('\\') != std::string::npos;
}

std::string hostDirOf(const std::string& path) {
    auto pos = path.rfind('/');
    if (pos == std::string::npos) return ".";
    return pos == 0 ? "/" : path.substr(0, pos);
}

std::string hostCwd() {
    char buf[4096];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

// Windows-style path to host path: through the machine when there is one, else the
// fixed "Z:\" = "/" mapping, so the facility also works before a machine is loaded.
std::string toHostPath(const std::string& win) {
    // platform() throws when no machine can be opened; that is logged, and the fixed mapping below
    // is used.
    try {
        std::string h = platform().files().toHost(win);
        if (!h.empty()) return h;
    } catch (const std::exception&) {
        kLog.caught("path " + win + " mapped without a machine");
    }
    if (win.size() >= 3 && (win[0] == 'Z' || win[0] == 'z') && win[1] == ':' && win[2] == '\\') {
        // "Z:\tmp\x" gives "/tmp/x": the backslash after the colon becomes the root slash.
        std::string h = win.substr(2);
        for (char& c : h)
            if (c == '\\') c = '/';
        return h;
    }
    if (!(win.size() >= 2 && win[1] == ':')) {  // relative: separators only
        std::string h = win;
        for (char& c : h)
            if (c == '\\') c = '/';
        return h;
    }
    // Other drive letters have no meaning without a machine; the empty result makes callers report
    // not found.
    return {};
}

bool isExecutableFile(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

bool endsWithExe(const std::string& name) {
    // Needs more than four characters, so ".exe" alone counts as a name without an extension.
    return name.size() > 4 && iequals(std::string_view(name).substr(name.size() - 4), ".exe");
}

// The host program for a host path as Windows would name it: exact, then the name
// without ".EXE", both matched case-insensitively inside the folder.
std::string resolveProgram(const std::string& hostPath) {
    // The exact path is tried first. Otherwise the folder is scanned without regard to case:
    // "/opt/SETUP.EXE" matches "setup.exe" and then "setup", and the first executable regular file
    // wins.
    if (isExecutableFile(hostPath)) return hostPath;
    std::string dir = hostDirOf(hostPath);
    std::string name = hostPath.substr(hostPath.rfind('/') == std::string::npos ? 0 : hostPath.rfind('/') + 1);
    std::vector<std::string> wanted{name};
    if (endsWithExe(name)) wanted.push_back(name.substr(0, name.size() - 4));
    DIR* d = ::opendir(dir.c_str());
    if (!d) return {};
    std::string found;
    for (const auto& w : wanted) {
        ::rewinddir(d);
        while (dirent* e = ::readdir(d)) {
            if (iequals(e->d_name, w)) {
                std::string candidate = (dir == "/" ? std::string() : dir) + "/" + e->d_name;
                if (isExecutableFile(candidate)) {
                    found = candidate;
                    break;
                }
            }
        }
        if (!found.empty()) break;
    }
    ::closedir(d);
    return found;
}

// Finds the program named by the first word of a command line. Plain names are looked
// for beside the running program, then in the working directory, then the current one.
std::string findProgram(const std::string& word, const std::string& hostWorkDir) {
    if (word.empty()) return {};
    // An absolute host path is resolved directly, and a drive path after mapping. Any other name
    // is joined to each candidate folder with its backslashes turned into slashes.
    if (word.front() == '/') return resolveProgram(word);
    if (isWindowsPath(word) && word.size() >= 2 && word[1] == ':') return resolveProgram(toHostPath(word));
    std::string rel = word;
    for (char& c : rel)
        if (c == '\\') c = '/';
    std::vector<std::string> dirs{runningProgramDir()};
    if (!hostWorkDir.empty()) dirs.push_back(hostWorkDir);
    dirs.push_back(hostCwd());
    for (const auto& dir : dirs) {
        // runningProgramDir is empty when /proc/self/exe cannot be read; that folder is then
        // skipped.
        if (dir.empty()) continue;
        std::string p = resolveProgram(dir + "/" + rel);
        if (!p.empty()) return p;
    }
    return {};
}

// Maps posix_spawn errors to Windows error codes; any other error becomes InvalidParameter.
DWORD errnoToError(int e) {
    switch (e) {
        case ENOENT:
            return err::FileNotFound;
        case ENOTDIR:
            return err::PathNotFound;
        case EACCES:
        case EPERM:
            return err::AccessDenied;
        case ENOMEM:
            return err::NotEnoughMemory;
        default:
            return err::InvalidParameter;
    }
}

// A normal exit gives its status (0 to 255). Death by signal 9 gives 0xC0000009. Anything else
// gives 0xC0000001.
DWORD codeFromStatus(int status) {
    if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return 0xC0000000u | static_cast<DWORD>(WTERMSIG(status));
    return 0xC0000001u;
}

// Reaps a child if it has ended; g_mutex held.
void pollLocked(Child& c) {
    if (c.exited) return;
    int status = 0;
    // WNOHANG returns 0 for a child that is still running, and the entry is left unchanged.
    pid_t r = ::waitpid(c.pid, &status, WNOHANG);
    if (r == c.pid) {
        c.exited = true;
        c.code = codeFromStatus(status);
    } else if (r < 0 && errno == ECHILD) {
        c.exited = true;  // reaped elsewhere; the code is lost
        c.code = 0xC0000001u;
    }
}

// Null when no machine can be opened; waits then count host time.
IClock* platformClock() {
    try {
        return &platform().clock();
    } catch (const std::exception&) {
        kLog.caught("no machine's clock: waits follow the host's");
        return nullptr;
    }
}

pid_t spawn(const std::string& program, const std::vector<std::string>& args, const std::string& hostWorkDir,
            const std::string& commandLine, int* error) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child starts in the working folder, changed only within the child.
    if (!hostWorkDir.empty()) posix_spawn_file_actions_addchdir_np(&fa, hostWorkDir.c_str());

    std::vector<std::string> argvStore;
    // argv[0] is the resolved host path, and the rest are the split words, with their quotes
    // already removed.
    argvStore.push_back(program);
    for (size_t i = 1; i < args.size(); ++i) argvStore.push_back(args[i]);
    std::vector<char*> argv;
    for (auto& a : argvStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The child sees the exact Windows command line too (split words lose repeated blanks).
    std::vector<std::string> envStore;
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "QORA_COMMAND_LINE=", 18) != 0) envStore.emplace_back(*e);
    envStore.push_back("QORA_COMMAND_LINE=" + commandLine);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // posix_spawn returns its error instead of setting errno.
    if (rc != 0) {
        *error = rc;
        return -1;
    }
    return pid;
}

class HostProcesses : public IProcesses {
public:
    ProcessHandle createProcess(const std::string& commandLine, const std::string& workingDir) override {
        auto words = splitWords(commandLine);
        if (words.empty()) return fail(err::InvalidParameter);
        std::string hostWork;
        if (!workingDir.empty()) {
            // A Windows-style folder is mapped to the host; it must exist and be a folder,
            // otherwise PathNotFound.
            hostWork = isWindowsPath(workingDir) ? toHostPath(workingDir) : workingDir;
            struct stat st {};
            if (hostWork.empty() || ::stat(hostWork.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                return fail(err::PathNotFound);
        }
        std::string program = findProgram(words[0], hostWork);
        if (program.empty()) return fail(err::FileNotFound);
        int e = 0;
        pid_t pid = spawn(program, words, hostWork, commandLine, &e);
        if (pid < 0) return fail(errnoToError(e));
        // A handle is registered only after the spawn has succeeded, so failures leave no entry.
        std::lock_guard lock(g_mutex);
        ProcessHandle h = g_nextHandle++;
        g_children[h] = Child{pid, false, StillActive};
        t_lastError = err::Success;
        return h;
    }

    DWORD wait(ProcessHandle p, DWORD timeoutMs) override {
        IClock* clock = platformClock();
        // The timeout is in machine time and is converted to host time through the machine's clock
        // when there is one.
        auto hostTimeout = timeoutMs == Infinite ? std::chrono::nanoseconds::max()
                           : clock               ? clock->toHost(std::chrono::milliseconds(timeoutMs))
                                                 : std::chrono::nanoseconds(std::chrono::milliseconds(timeoutMs));
        auto start = std::chrono::steady_clock::now();
        auto pause = std::chrono::milliseconds(1);
        for (;;) {
            {
                std::lock_guard lock(g_mutex);
                auto it = g_children.find(p);
                if (it == g_children.end()) {
                    t_lastError = err::InvalidHandle;
                    return 0xFFFFFFFF;  // WAIT_FAILED
                }
                pollLocked(it->second);
                // Returns WaitObject0 whether the child ended just now or earlier.
                if (it->second.exited) return WaitObject0;
            }
            auto elapsed = std::chrono::steady_clock::now() - start;
            // A timeout of 0 polls exactly once.
            if (timeoutMs != Infinite && elapsed >= hostTimeout) return WaitTimeout;
            auto left = hostTimeout - std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed);
            // The lock is released while sleeping, so other threads keep using the table. Pauses
            // double 1, 2, 4, 8, 16, 32 ms, stay at 32 ms, and never sleep past the deadline.
            std::this_thread::sleep_for(timeoutMs == Infinite ? std::chrono::nanoseconds(pause)
                                                              : std::min<std::chrono::nanoseconds>(pause, left));
            if (pause < std::chrono::milliseconds(20)) pause *= 2;
        }
    }

    bool exitCode(ProcessHandle p, DWORD* code) override {
        std::lock_guard lock(g_mutex);
        auto it = g_children.find(p);
        // A null code pointer is reported as an invalid handle.
        if (it == g_children.end() || !code) {
            t_lastError = err::InvalidHandle;
            return false;
        }
        pollLocked(it->second);
        *code = it->second.exited ? it->second.code : StillActive;
        return true;
    }

    bool closeHandle(ProcessHandle p) override {
        Child c;
        {
            std::lock_guard lock(g_mutex);
            auto it = g_children.find(p);
            if (it == g_children.end()) {
                t_lastError = err::InvalidHandle;
                return false;
            }
            pollLocked(it->second);
            c = it->second;
            g_children.erase(it);
        }
        // The entry is already gone, so a child still running is waited for on its own thread,
        // outside the lock.
        if (!c.exited) reapLater(c.pid);
        return true;
    }

    DWORD winExec(const std::string& commandLine, int /*show*/) override {
        ProcessHandle h = createProcess(commandLine, {});
        // The show argument is ignored. Failures follow WinExec's numbers: 2 for file not found, 3
        // for path not found, 0 otherwise.
        if (h == InvalidProcess) {
            DWORD e = t_lastError;
            return e == err::PathNotFound ? 3 : e == err::FileNotFound ? 2 : 0;
        }
        closeHandle(h);
        // Any result above 31 means success, and the handle is closed at once.
        return 33;
    }

    DWORD lastError() const override { return t_lastError; }

private:
    static ProcessHandle fail(DWORD e) {
        t_lastError = e;
        return InvalidProcess;
    }
    // A child nobody waits for any more still gets reaped, so no zombie stays behind.
    static void reapLater(pid_t pid) {
        std::thread([pid] {
            int status = 0;
            // Retries only after EINTR; the exit status is thrown away.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
};

}  // namespace

std::string runningProgramDir() {
    char buf[4096];
    // Linux-specific: readlink does not add a terminator, so one is written at n.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    buf[n] = 0;
    return hostDirOf(buf);
}

IProcesses& hostProcesses() {
    // Built on first call; the language makes that initialisation happen once even when several
    // threads call at the same time.
    static HostProcesses instance;
    return instance;
}

}  // namespace qora
