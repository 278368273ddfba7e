#include "platform/file_head.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/detail/file_faults.h"
#include "platform/detail/path_guard.h"

namespace mardotel::platform {

bool ReadRegularFileHead(const std::string& path, std::size_t maxBytes, std::string& out) {
    out.clear();
    if (path.empty() || detail::IsRefusedPath(path) || detail::TakeFileFault(FileOp::Read)) return false;
    // O_NOFOLLOW refuses a link as the last component; O_NONBLOCK keeps the
    // open of a FIFO from waiting for a writer, and fstat then refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    std::string buf(static_cast<std::size_t>(std::min<off_t>(st.st_size, static_cast<off_t>(maxBytes))), '\0');
    std::size_t got = 0;
    bool ok = true;
    while (got < buf.size()) {
        const ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (!ok) return false;
    buf.resize(got);  // the file shrank meanwhile
    out = std::move(buf);
    return true;
}

}  // namespace mardotel::platform
