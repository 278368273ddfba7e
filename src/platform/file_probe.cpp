/*
 * Opens the path non-blocking, so a FIFO without a writer does not hold the call, and accepts
 * anything that opens and is not a folder.
 */
#include "platform/file_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/detail/path_guard.h"

namespace mardotel::platform {

bool CanOpenFileForReading(const std::string& path) {
    if (detail::IsRefusedPath(path)) return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    ::close(fd);
    return ok;
}

}  // namespace mardotel::platform
