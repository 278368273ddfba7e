#include "platform/file_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/detail/file_faults.h"
#include "platform/detail/path_guard.h"

namespace mardotel::platform {
namespace {

// The kind of a folder entry without following it; DT_UNKNOWN when the file
// system does not say and the entry vanished before it could be asked.
unsigned char EntryType(int dirFd, const dirent* d) {
    if (d->d_type != DT_UNKNOWN) return d->d_type;
    struct stat st {};
    if (::fstatat(dirFd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
    if (S_ISDIR(st.st_mode)) return DT_DIR;
    if (S_ISLNK(st.st_mode)) return DT_LNK;
    return DT_REG;  // anything else is listed as a file
}

bool LinksToFolder(int dirFd, const char* name) {
    struct stat st {};
    return ::fstatat(dirFd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// Walks the folder open on `fd` (taken over and closed here) whose path is
// `path`; `path` is put back as it came before returning.
void WalkFolder(int fd, std::string& path, const FileTreeVisitor& visit) {
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    const int dirFd = ::dirfd(dir);
    std::vector<std::string> files;
    std::vector<std::string> folders;
    while (const dirent* d = ::readdir(dir)) {
        const char* name = d->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        switch (EntryType(dirFd, d)) {
            case DT_DIR: folders.emplace_back(name); break;
            case DT_LNK:
                if (!LinksToFolder(dirFd, name)) files.emplace_back(name);
                break;
            case DT_UNKNOWN: break;  // gone
            default: files.emplace_back(name); break;
        }
    }
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());

    const std::size_t base = path.size();
    for (const std::string& name : files) {
        path += '/';
        path += name;
        visit(path, std::string_view(path).substr(base + 1));
        path.resize(base);
    }
    files = {};
    for (const std::string& name : folders) {
        if (detail::TakeFileFault(FileOp::List)) continue;
        const int child = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) continue;  // unreadable, or replaced by a link meanwhile
        path += '/';
        path += name;
        WalkFolder(child, path, visit);
        path.resize(base);
    }
    ::closedir(dir);
}

}  // namespace

bool WalkFileTree(const std::string& root, const FileTreeVisitor& visit) {
    if (root.empty() || detail::IsRefusedPath(root)) return false;
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string path = root;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path == "/") path.clear();  // the root's entries are "/name"
    WalkFolder(fd, path, visit);
    return true;
}

}  // namespace mardotel::platform
