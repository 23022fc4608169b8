#pragma once
// Files and folders a program of ours writes or locks on the host. One rule for all of them:
// no link is followed, what we create is private to the user whatever the umask says, and a
// folder of another user is refused (root included: root running in someone else's folder
// would let that user point our writes at any file). Whole-file writes go through a temporary
// file made beside the target under a name nobody can guess, synced and renamed over it.
//
// Every function reports a failure through its result and `error` (a sentence without the
// path, which the caller names); errno is left as the failing call set it.

#include <sys/types.h>

#include <string>
#include <string_view>

namespace qora {

// The user's name, or "uid N" when the system knows none.
std::string userNameOf(uid_t uid);

// Empty when path is a folder (not a link) of the effective user; otherwise why not, naming
// the owner ("belongs to user alice (uid 1001)").
std::string foreignFolderReason(const std::string& path);

// Creates the folder and the missing ones on the way with mode 0700, then checks that the
// folder is ours and closes it to others when it was open to them.
bool preparePrivateFolder(const std::string& path, std::string* error);

// Opens a file of ours for writing or locking (flags: O_RDWR or O_WRONLY, with O_CREAT,
// O_APPEND, O_TRUNC as needed; O_NOFOLLOW and O_CLOEXEC are added). A link, anything but a
// regular file, a file of another user, or a file in a folder of another user is refused.
// A file created is 0600; an older one open to others is closed to them.
// Returns the descriptor, or -1.
int openPrivateFile(const std::string& path, int flags, std::string* error);

struct AtomicWrite {
    unsigned mode = 0600;       // set exactly, whatever the umask
    bool ownFolderOnly = true;  // refuse a folder of another user
    bool syncFolder = true;     // make the rename itself durable
};

// Replaces path with data at once: readers see the old content or the new, never part of
// either. A link at path is replaced, not followed. The temporary "<name>.tmp.<pid>.<random>"
// is made with O_EXCL in the same folder, so nothing planted there is written through.
bool writeFileAtomically(const std::string& path, std::string_view data, std::string* error,
                         const AtomicWrite& how = {});

// Removes temporaries of writeFileAtomically for fileName in folder whose process is gone
// (a writer killed between its write and its rename).
void removeOrphanedTemporaries(const std::string& folder, const std::string& fileName);

}  // namespace qora
