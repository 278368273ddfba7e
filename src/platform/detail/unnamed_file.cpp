#include "platform/detail/unnamed_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/detail/file_faults.h"

namespace mardotel::platform::detail {
namespace {

// The /proc link through which an unnamed file is given a name (linking by
// the descriptor alone needs a privilege the program does not have).
std::string SelfLink(int fd) {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return self;
}

}  // namespace

int OpenUnnamedFileBeside(const std::string& path, unsigned createMode) {
#ifdef O_TMPFILE
    if (TakeFileFault(FileOp::Unnamed)) return -1;
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, createMode);
    if (fd < 0) return -1;
    if (::access(SelfLink(fd).c_str(), F_OK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
#else
    (void)path;
    (void)createMode;
    return -1;
#endif
}

bool NameUnnamedFile(int fd, const std::string& name) {
    return ::linkat(AT_FDCWD, SelfLink(fd).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace mardotel::platform::detail
