/*
 * Creates files and folders under exclusive rules. O_EXCL with O_NOFOLLOW turns any existing name,
 * a link too, into AlreadyExists. mkdtemp makes a private folder under TMPDIR or /tmp. The
 * in-place write refuses links, and truncates only once fstat shows a regular file.
 */
#include "platform/exclusive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/environment.h"

namespace mardotel::platform {

CreateFileResult CreateFileExclusive(const std::string& path, unsigned mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return errno == EEXIST ? CreateFileResult::AlreadyExists : CreateFileResult::Failed;
    // The umask may have taken bits off; never more than asked.
    ::fchmod(fd, mode);
    ::close(fd);
    return CreateFileResult::Created;
}

std::string MakePrivateTempFolder(const std::string& prefix) {
    std::string base = GetEnvVar("TMPDIR").value_or("");
    if (base.empty()) base = "/tmp";
    // TMPDIR "/var/tmp/" and prefix "run-" give "/var/tmp/run-XXXXXX"; the slash is added only
    // when missing.
    if (base.back() != '/') base += '/';
    std::string pattern = base + prefix + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkdtemp rewrites the six X's in place, so it needs a writable, NUL-terminated buffer.
    if (::mkdtemp(buffer.data()) == nullptr) return {};
    return std::string(buffer.data());
}

bool WriteFileNoFollow(const std::string& path, std::string_view data) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat info {};
    // Truncation comes after the fstat check, so a FIFO or device opened here is never truncated.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::ftruncate(fd, 0) == 0;
    std::size_t done = 0;
    while (ok && done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    // Close runs even after a failure, and a failed close also fails the call.
    ok = ::close(fd) == 0 && ok;
    return ok;
}

}  // namespace mardotel::platform
