/*
 * TemporaryFolder picks TMPDIR when it is set, non-empty and a directory, with trailing slashes
 * trimmed; otherwise it uses /tmp. CreateExclusiveTempFile creates a new file there and returns
 * its name. The caller must remove the file.
 */
#include "platform/temp_file.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/environment.h"
#include "platform/fs.h"

namespace mardotel::platform {

std::string TemporaryFolder() {
    const std::optional<std::string> tmp = GetEnvVar("TMPDIR");
    if (tmp && !tmp->empty() && IsDirectory(*tmp)) {
        // Trailing slashes are trimmed, but a bare "/" is kept.
        std::string folder = *tmp;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        return folder;
    }
    return "/tmp";
}

std::string CreateExclusiveTempFile(const std::string& prefix, const std::string& suffix) {
    // For prefix "job-" and suffix ".txt" this is "/tmp/job-XXXXXX.txt"; mkstemps replaces the six
    // X.
    const std::string pattern = TemporaryFolder() + "/" + prefix + "XXXXXX" + suffix;
    // mkstemps rewrites the name in place, so it needs a writable NUL-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkstemps opens with O_CREAT | O_EXCL and mode 0600.
    const int fd = ::mkstemps(name.data(), static_cast<int>(suffix.size()));
    // Failure gives an empty name.
    if (fd < 0) return {};
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    ::close(fd);
    return std::string(name.data());
}

}  // namespace mardotel::platform
