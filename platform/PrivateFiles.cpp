/*
 * Applies the private-file rules with POSIX calls. Each file operation first opens the containing
 * folder through openFolder and then works relative to that descriptor (openat, renameat,
 * unlinkat), so the ownership checked is that of the folder actually used. Helpers turn errno into
 * sentences for the caller's error string, and errno is restored after cleanup calls.
 * writeFileAtomically names its temporaries "<name>.tmp.<pid>.<hex>", the pattern that
 * removeOrphanedTemporaries parses to find writers that have died.
 */
#include "platform/PrivateFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace qora {

namespace {

// Files created get this mode, and openPrivateFile resets any other mode on an existing file to
// exactly this.
constexpr mode_t kPrivateFile = 0600;

// error may be null; the caller then has only the result and errno.
void setError(std::string* error, const std::string& what) {
    if (error) *error = what;
}

std::string errnoText(const char* doing, int e) {
    return std::string(doing) + ": " + std::strerror(e);
}

// Closes the descriptor when it goes out of scope; code that closes by hand sets fd to -1 first,
// so it is not closed twice.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Examples: "a/b" gives "a" and "b", "/x" gives "/" and "x", "x" gives "." and "x", and "a/" gives
// an empty name, which writeFileAtomically rejects.
void splitPath(const std::string& path, std::string& folder, std::string& name) {
    const std::size_t cut = path.find_last_of('/');
    if (cut == std::string::npos) {
        folder = ".";
        name = path;
    } else {
        folder = cut == 0 ? "/" : path.substr(0, cut);
        name = path.substr(cut + 1);
    }
}

std::string ownerText(uid_t uid) {
    return "belongs to user " + userNameOf(uid) + " (uid " + std::to_string(uid) + ")";
}

// Opens the folder a file of ours goes into; -1 with error set when it cannot be used.
int openFolder(const std::string& folder, bool ownOnly, std::string* error) {
    // O_DIRECTORY makes a non-folder fail here, and fstat on the descriptor then checks the very
    // folder that was opened.
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) {
        setError(error, errnoText("cannot open its folder", errno));
        return -1;
    }
    struct stat st {};
    if (::fstat(dfd, &st) != 0) {
        // errno is saved first because close may overwrite it.
        const int e = errno;
        ::close(dfd);
        setError(error, errnoText("cannot examine its folder", e));
        errno = e;
        return -1;
    }
    if (ownOnly && st.st_uid != ::geteuid()) {
        ::close(dfd);
        setError(error, "its folder " + ownerText(st.st_uid));
        errno = EPERM;
        return -1;
    }
    return dfd;
}

// Sixteen hex digits from eight random bytes. If getrandom delivers fewer, a per-process counter
// printed as decimal text replaces all the bytes: counter 1 gives "0000001" plus its NUL, which
// becomes "3030303030303100".
std::string randomSuffix() {
    unsigned char bytes[8] = {};
    std::size_t have = 0;
    while (have < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + have, sizeof bytes - have, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += static_cast<std::size_t>(n);
    }
    if (have < sizeof bytes) {  // no entropy source: still unique, O_EXCL keeps it safe
        static unsigned long counter = 0;
        std::snprintf(reinterpret_cast<char*>(bytes), sizeof bytes, "%07lu", ++counter);
    }
    // Two hex digits per byte plus the terminator. Each snprintf also writes a NUL, which the next
    // byte's digits overwrite; the last one ends the string.
    char hex[2 * sizeof bytes + 1];
    for (std::size_t i = 0; i < sizeof bytes; ++i) std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
    return hex;
}

// write may accept fewer bytes than asked, so it loops. A zero-byte write counts as failure so the
// loop cannot spin forever.
bool writeAll(int fd, std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string userNameOf(uid_t uid) {
    // A 16 KiB buffer; if the entry does not fit or the lookup fails, the result falls back to
    // "uid N".
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return "uid " + std::to_string(uid);
}

std::string foreignFolderReason(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errnoText("cannot examine it", errno);
    // A link is judged by its target: the folder and owner checks below apply to what it points
    // to.
    if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) return errnoText("cannot examine it", errno);
    if (!S_ISDIR(st.st_mode)) return "it is not a folder";
    if (st.st_uid != ::geteuid()) return "it " + ownerText(st.st_uid);
    return {};
}

bool preparePrivateFolder(const std::string& path, std::string* error) {
    // Visits each prefix in turn. "/a/b" gives "/a" and then "/a/b"; "a/b" gives "a" and then
    // "a/b". Prefixes that already exist pass unchecked; only the final path's owner and mode are
    // checked.
    for (std::size_t at = 0; at != std::string::npos;) {
        const std::size_t next = path.find('/', at + 1);
        const std::string prefix = path.substr(0, next);
        at = next;
        if (prefix.empty() || prefix == "/") continue;
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            setError(error, errnoText("cannot create it", errno));
            return false;
        }
    }
    if (std::string why = foreignFolderReason(path); !why.empty()) {
        setError(error, why);
        return false;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        setError(error, errnoText("cannot examine it", errno));
        return false;
    }
    // Only the permission bits are compared, and chmod runs only when they differ, e.g. 0755
    // becomes 0700.
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.c_str(), 0700) != 0) {
        setError(error, errnoText("cannot make it private", errno));
        return false;
    }
    return true;
}

int openPrivateFile(const std::string& path, int flags, std::string* error) {
    std::string folder, name;
    splitPath(path, folder, name);
    Fd dir{openFolder(folder, true, error)};
    if (dir.fd < 0) return -1;
    // O_NOFOLLOW makes a link in the last component fail with ELOOP. O_NONBLOCK keeps a FIFO from
    // blocking the open.
    const int fd = ::openat(dir.fd, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, kPrivateFile);
    if (fd < 0) {
        const int e = errno;
        setError(error,
                 e == ELOOP ? std::string("it is a link, which is never followed") : errnoText("cannot open it", e));
        errno = e;
        return -1;
    }
    struct stat st {};
    std::string refusal;
    if (::fstat(fd, &st) != 0)
        refusal = errnoText("cannot examine it", errno);
    else if (!S_ISREG(st.st_mode))
        refusal = "it is not a regular file";
    else if (st.st_uid != ::geteuid())
        refusal = "it " + ownerText(st.st_uid);
    else if ((st.st_mode & 07777) != kPrivateFile && ::fchmod(fd, kPrivateFile) != 0)
        refusal = errnoText("cannot make it private", errno);
    if (!refusal.empty()) {
        ::close(fd);
        setError(error, refusal);
        // Every refusal reports EPERM, whatever the failed call set.
        errno = EPERM;
        return -1;
    }
    // Opened without blocking (a planted pipe must not hang us); the file is regular, so
    // reads and writes behave as usual either way, and locks keep their own waits.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool writeFileAtomically(const std::string& path, std::string_view data, std::string* error, const AtomicWrite& how) {
    std::string folder, name;
    splitPath(path, folder, name);
    // Catches paths ending in a slash, such as "dir/", and bare "." or "..".
    if (name.empty() || name == "." || name == "..") {
        setError(error, "it is not a file name");
        errno = EINVAL;
        return false;
    }
    Fd dir{openFolder(folder, how.ownFolderOnly, error)};
    if (dir.fd < 0) return false;
    // For example "conf" written by pid 4242 becomes "conf.tmp.4242.<16 hex>". The pid lets
    // removeOrphanedTemporaries tell whether the writer is still alive.
    const std::string temp = name + ".tmp." + std::to_string(::getpid()) + "." + randomSuffix();
    // O_EXCL fails if the name already exists instead of opening it, and O_NOFOLLOW stops a
    // planted link from being used.
    Fd file{::openat(dir.fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFile)};
    if (file.fd < 0) {
        setError(error, errnoText("cannot create its temporary file", errno));
        return false;
    }
    // Saves errno before unlinkat removes the temporary, then restores it for the caller.
    auto failed = [&](const char* doing) {
        const int e = errno;
        ::unlinkat(dir.fd, temp.c_str(), 0);
        setError(error, errnoText(doing, e));
        errno = e;
        return false;
    };
    // Sets the exact mode that was asked for, because the mode given at creation was reduced by
    // the umask.
    if (::fchmod(file.fd, static_cast<mode_t>(how.mode)) != 0) return failed("cannot set its mode");
    if (!writeAll(file.fd, data)) return failed("cannot write it");
    // Syncing before the rename means the new name never points at data that is not yet on disk.
    if (::fsync(file.fd) != 0) return failed("cannot write it");
    // The descriptor is taken out of the guard, so a failed close is reported once and not closed
    // again.
    const int fd = file.fd;
    file.fd = -1;
    if (::close(fd) != 0) return failed("cannot write it");
    // A rename within one folder replaces the target in one step; a link at the target is
    // replaced, not followed.
    if (::renameat(dir.fd, temp.c_str(), dir.fd, name.c_str()) != 0) return failed("cannot replace it");
    if (how.syncFolder) ::fsync(dir.fd);  // the rename is done either way; this only makes it durable
    return true;
}

void removeOrphanedTemporaries(const std::string& folder, const std::string& fileName) {
    const std::string prefix = fileName + ".tmp.";
    Fd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd < 0) return;
    // Uses a duplicate because closedir closes the descriptor it was given, while dir.fd is still
    // needed for unlinkat.
    DIR* d = ::fdopendir(::dup(dir.fd));
    if (!d) return;
    std::vector<std::string> orphans;
    while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string rest = n.substr(prefix.size());
        // "<pid>.<random>", or "<pid>" alone as older versions named them.
        const std::size_t end = std::min(rest.find_first_not_of("0123456789"), rest.size());
        if (end == 0 || end > 9 || (end < rest.size() && rest[end] != '.')) continue;
        const pid_t owner = static_cast<pid_t>(std::stol(rest.substr(0, end)));
        // Temporaries of this process may still be in use, so they are skipped.
        if (owner == ::getpid() || owner <= 0) continue;
        // Signal 0 only tests whether the process exists. Only ESRCH counts as gone; EPERM means
        // it lives under another user, so its file is kept.
        if (::kill(owner, 0) != 0 && errno == ESRCH) orphans.push_back(n);
    }
    ::closedir(d);
    // Removal waits until the listing is finished, so the folder is not changed while readdir
    // walks it.
    for (const auto& n : orphans) ::unlinkat(dir.fd, n.c_str(), 0);
}

}  // namespace qora
