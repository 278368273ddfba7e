#include "platform/contained_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/detail/file_faults.h"
#include "platform/detail/path_guard.h"

namespace mardotel::platform {

namespace {

std::string RealPathOf(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return {};
    std::string text(real);
    std::free(real);
    return text;
}

// The path the kernel holds for an open descriptor; empty without /proc.
std::string DescriptorPath(int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return {};
    return std::string(buffer, static_cast<size_t>(n));
}

bool LiesBelow(const std::string& inner, const std::string& folder) {
    if (inner.empty() || folder.empty()) return false;
    if (inner == folder) return true;
    const std::string prefix = folder == "/" ? folder : folder + "/";
    return inner.compare(0, prefix.size(), prefix) == 0;
}

ContainedOpen FromErrno(int err) {
    if (err == ENOENT || err == ENOTDIR) return ContainedOpen::Missing;
    if (err == EACCES || err == EPERM) return ContainedOpen::Unreadable;
    return ContainedOpen::NotInside;  // a link loop, a name too long and the like
}

// A path-only handle of `path` when it is a regular file inside `folder`
// (links followed); -1 with the reason otherwise. `st` is its status.
int OpenCheckedPath(const std::string& folder, const std::string& path, struct stat& st, ContainedOpen& result) {
    if (path.empty() || folder.empty() || detail::IsRefusedPath(path) || detail::IsRefusedPath(folder)) {
        result = ContainedOpen::NotInside;
        return -1;
    }
    // O_PATH opens nothing for reading: a FIFO or device is only named.
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
        result = FromErrno(errno);
        return -1;
    }
    std::string real = DescriptorPath(fd);
    if (real.empty()) real = RealPathOf(path);  // no /proc: the name's resolution
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !LiesBelow(real, RealPathOf(folder))) {
        ::close(fd);
        result = ContainedOpen::NotInside;
        return -1;
    }
    result = ContainedOpen::Opened;
    return fd;
}

}  // namespace

ContainedFileReader::~ContainedFileReader() { Close(); }

void ContainedFileReader::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
}

ContainedOpen ContainedFileReader::Open(const std::string& folder, const std::string& path) {
    Close();
    if (detail::TakeFileFault(FileOp::Read)) return ContainedOpen::Unreadable;
    struct stat checked {};
    ContainedOpen result = ContainedOpen::NotInside;
    const int pathFd = OpenCheckedPath(folder, path, checked, result);
    if (pathFd < 0) return result;
    // Reopening the checked handle reads the file that was checked, whatever
    // the name points at by now. Without /proc the name is opened again and
    // must still be the same file.
    int fd = ::open(("/proc/self/fd/" + std::to_string(pathFd)).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == ENOENT)
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    const int openErr = errno;
    ::close(pathFd);
    if (fd < 0) return openErr == EACCES || openErr == EPERM ? ContainedOpen::Unreadable : ContainedOpen::NotInside;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != checked.st_dev || st.st_ino != checked.st_ino) {
        ::close(fd);
        return ContainedOpen::NotInside;
    }
    fd_ = fd;
    size_ = static_cast<std::uint64_t>(st.st_size);
    return ContainedOpen::Opened;
}

bool ContainedFileReader::Read(char* buffer, std::size_t max, std::size_t& got) {
    got = 0;
    if (fd_ < 0) return false;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, max);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        got = static_cast<std::size_t>(n);
        return true;
    }
}

bool IsRegularFileInside(const std::string& folder, const std::string& path) {
    struct stat st {};
    ContainedOpen result = ContainedOpen::NotInside;
    const int fd = OpenCheckedPath(folder, path, st, result);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool ResolvesInside(const std::string& folder, const std::string& path) {
    if (detail::IsRefusedPath(path) || detail::IsRefusedPath(folder)) return false;
    return LiesBelow(RealPathOf(path), RealPathOf(folder));
}

}  // namespace mardotel::platform
