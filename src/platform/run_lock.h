// The run lock: an advisory lock (flock) on one file that a process holds
// for as long as it works on what the file guards. The kernel drops the lock
// when the process ends in any way, so a killed holder leaves nothing stale.
// The folder holding the file is locked too, and the lock is only taken once
// the path is seen to name the very file locked: a lock file deleted or
// replaced while a process holds it lets no second process in.
//
// The lock file also tells how the last holder ended: while held it names
// the holder's pid, and a holder that lets go in order empties it. A file
// found holding a pid when the lock is taken (or one just made) means the
// last holder ended without letting go, and whatever it was writing may have
// been left part way.
//
// A process holds at most one run lock: taking another lets go of the first.
// The lock is let go in order by ReleaseRunLock, at a normal exit and at
// EndProcessNow; a process that is killed or calls _exit keeps its pid in
// the file. Thread-safe.
#pragma once

#include <string>

namespace mardotel::platform {

struct RunLockResult {
    enum class Status { Acquired, Busy, Failed };
    Status status = Status::Failed;
    // Busy: the pid the file names (0 when it names none).
    int holderPid = 0;
    // Acquired: the file was new, or named a holder that did not let go.
    bool lastEndUnclean = false;
};

// Opens (creating with 0644 less the umask) and locks `path` and its folder
// without waiting. A link at `path` is never followed (Failed); a file that
// keeps being replaced while it is taken is Failed too. Busy names the pid of
// the file at `path` (0 when it was deleted). Taking the lock this process
// already holds is Acquired with lastEndUnclean false.
RunLockResult AcquireRunLock(const std::string& path);

// Lets go of the held lock in order, emptying its file; nothing when none
// is held. Safe to call from a signal handler's path only through
// EndProcessNow's caller, not from the handler itself.
void ReleaseRunLock();

// The file of the held lock, or "" when none is held.
std::string HeldRunLockPath();

}  // namespace mardotel::platform
