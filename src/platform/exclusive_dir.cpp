#include "platform/exclusive_dir.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/detail/path_guard.h"

namespace mardotel::platform {

CreateDirResult CreateDirectoryExclusive(const std::string& path) {
    if (path.empty() || detail::IsRefusedPath(path)) return CreateDirResult::Failed;
    if (::mkdir(path.c_str(), 0755) == 0) return CreateDirResult::Created;
    // Any existing entry (folder, file or link) makes the name taken.
    return errno == EEXIST ? CreateDirResult::AlreadyExists : CreateDirResult::Failed;
}

}  // namespace mardotel::platform
