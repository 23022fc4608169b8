/*
 * Maps a file holding one SharedHardwareState into memory so that processes mapping the same path
 * share it, and reads the steady clock. An exclusive file lock covers sizing, mapping and first
 * initialization, so only one process runs init on a new or mismatched file.
 */
#include "sim/qorapkt/SharedHardware.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/PrivateFiles.h"

namespace qora::pkt {

namespace {
constexpr std::uint32_t kMagic = 0x5148415B;  // bumped when the layout changes
}

std::int64_t hostNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

SharedHardwareState* mapSharedHardware(const std::string& path, void (*init)(SharedHardwareState&, const void*),
                                       const void* initArg) {
    int fd = openPrivateFile(path, O_RDWR | O_CREAT, nullptr);
    if (fd < 0 && errno == ELOOP && ::unlink(path.c_str()) == 0)  // a link in its place goes, never followed
        fd = openPrivateFile(path, O_RDWR | O_CREAT, nullptr);
    if (fd < 0) return nullptr;
    // Held until the magic is stored: a process waiting here then finds the magic and keeps the
    // existing state.
    if (::flock(fd, LOCK_EX) != 0) {
        ::close(fd);
        return nullptr;
    }
    const off_t size = sizeof(SharedHardwareState);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || (st.st_size != size && ::ftruncate(fd, size) != 0)) {
        ::flock(fd, LOCK_UN);
        ::close(fd);
        return nullptr;
    }
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        ::flock(fd, LOCK_UN);
        ::close(fd);
        return nullptr;
    }
    auto* s = static_cast<SharedHardwareState*>(p);
    // A file of another size was just resized, so it is reset whatever its magic reads.
    if (st.st_size != size || s->magic.load() != kMagic) {
        // New or from an older layout: start from power-on state.
        std::memset(p, 0, size);
        init(*s, initArg);
        s->magic.store(kMagic);
    }
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return s;
}

}  // namespace qora::pkt
