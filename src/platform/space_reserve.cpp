/*
 * A SpaceReserve owns at most one preallocated file. Hold first releases any earlier one, then
 * creates the file and allocates its blocks, and remembers the path only on success. Release and
 * the destructor unlink it.
 */
#include "platform/space_reserve.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/detail/path_guard.h"

namespace mardotel::platform {

SpaceReserve::~SpaceReserve() { Release(); }

bool SpaceReserve::Hold(const std::string& path, std::uint64_t bytes) {
    // A failing Hold therefore also gives up the earlier reservation.
    Release();
    if (path.empty() || detail::IsRefusedPath(path)) return false;
    // O_TRUNC empties a leftover file; O_NOFOLLOW makes a link at the path fail.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // posix_fallocate gives its error instead of setting errno.
    const int err = bytes == 0 ? 0 : ::posix_fallocate(fd, 0, static_cast<off_t>(bytes));
    ::close(fd);
    if (err != 0) {
        ::unlink(path.c_str());
        // Set after unlink so that unlink cannot overwrite the allocation error.
        errno = err;
        return false;
    }
    path_ = path;
    return true;
}

void SpaceReserve::Release() {
    // An empty path_ means nothing is held.
    if (path_.empty()) return;
    ::unlink(path_.c_str());
    path_.clear();
}

}  // namespace mardotel::platform
