#include "platform/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/detail/path_guard.h"

namespace mardotel::platform {
namespace {

std::mutex g_mutex;
int g_fd = -1;
int g_folderFd = -1;
std::string g_path;

// Attempts before giving up on a lock file that keeps being replaced.
constexpr int kAttempts = 8;

std::string ReadAll(int fd) {
    std::string text;
    char buf[64];
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || text.size() > 256) break;
        text.append(buf, static_cast<size_t>(n));
        at += n;
    }
    return text;
}

int PidIn(const std::string& text) {
    long pid = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        pid = pid * 10 + (c - '0');
        if (pid > 0x7fffffff) return 0;
    }
    return static_cast<int>(pid);
}

void ReleaseLocked() {
    if (g_fd < 0) return;
    // Emptied before the unlock: the next holder must never find this pid.
    if (::ftruncate(g_fd, 0) == 0) ::fdatasync(g_fd);
    ::flock(g_fd, LOCK_UN);
    ::close(g_fd);
    g_fd = -1;
    if (g_folderFd >= 0) ::close(g_folderFd);
    g_folderFd = -1;
    g_path.clear();
}

bool TakeWithoutWaiting(int fd) {
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

// The holder's pid as the file at `path` names it (0 when none can be read).
int HolderNamedAt(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return 0;
    const int pid = PidIn(ReadAll(fd));
    ::close(fd);
    return pid;
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void ReleaseAtExit() {
    std::lock_guard<std::mutex> guard(g_mutex);
    ReleaseLocked();
}

}  // namespace

RunLockResult AcquireRunLock(const std::string& path) {
    RunLockResult result;
    if (path.empty() || detail::IsRefusedPath(path)) return result;
    std::lock_guard<std::mutex> guard(g_mutex);
    if (g_fd >= 0 && g_path == path) {
        result.status = RunLockResult::Status::Acquired;
        return result;
    }
    // The folder that holds the file is locked as well: deleting or
    // replacing the file while a run holds it must not let a second run in,
    // and the folder cannot go while it holds the file.
    const int folderFd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return result;
    if (!TakeWithoutWaiting(folderFd)) {
        if (errno == EWOULDBLOCK) {
            result.status = RunLockResult::Status::Busy;
            result.holderPid = HolderNamedAt(path);
        }
        ::close(folderFd);
        return result;
    }
    const auto fail = [&](int fd) {
        if (fd >= 0) ::close(fd);
        ::close(folderFd);
        return result;
    };
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        struct stat before {};
        const bool existed = ::lstat(path.c_str(), &before) == 0;
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) return fail(-1);
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail(fd);
        if (!TakeWithoutWaiting(fd)) {
            if (errno == EWOULDBLOCK) {
                result.status = RunLockResult::Status::Busy;
                result.holderPid = PidIn(ReadAll(fd));
            }
            return fail(fd);
        }
        // The lock holds the file that was opened: the path must still name
        // it, else the file was deleted or replaced meanwhile and the lock
        // guards nothing anyone else would look at.
        struct stat now {};
        if (::lstat(path.c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
            ::flock(fd, LOCK_UN);
            ::close(fd);
            continue;
        }
        const std::string last = ReadAll(fd);
        result.lastEndUnclean = !existed || !last.empty();
        const std::string pid = std::to_string(::getpid()) + "\n";
        if (::ftruncate(fd, 0) != 0 ||
            ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()) || ::fdatasync(fd) != 0) {
            ::flock(fd, LOCK_UN);
            return fail(fd);
        }
        ReleaseLocked();
        static const bool registered = std::atexit(ReleaseAtExit) == 0;
        (void)registered;
        g_fd = fd;
        g_folderFd = folderFd;
        g_path = path;
        result.status = RunLockResult::Status::Acquired;
        return result;
    }
    return fail(-1);
}

void ReleaseRunLock() {
    std::lock_guard<std::mutex> guard(g_mutex);
    ReleaseLocked();
}

std::string HeldRunLockPath() {
    std::lock_guard<std::mutex> guard(g_mutex);
    return g_path;
}

}  // namespace mardotel::platform
