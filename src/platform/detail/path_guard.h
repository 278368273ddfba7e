// The check every path-taking call of the platform layer makes before it
// touches the file system. Stateless and thread-safe.
#pragma once

#include <cerrno>
#include <string>

namespace mardotel::platform::detail {

// A system call reads a path up to its first NUL byte, so a path holding one
// would act on a shorter path than the one the caller holds in memory (and
// checks, logs and stores). Such a path names no file: true means refuse it,
// with errno set to EINVAL for callers that report it.
inline bool IsRefusedPath(const std::string& path) {
    if (path.find('\0') == std::string::npos) return false;
    errno = EINVAL;
    return true;
}

}  // namespace mardotel::platform::detail
