#include "platform/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "base/text.h"
#include "platform/detail/path_guard.h"

namespace mardotel::platform {

namespace {

struct PendingFolder {
    std::string path;
    bool isLink = false;
};

std::string JoinPath(const std::string& folder, const std::string& name) {
    return (folder == "/" ? std::string() : folder) + "/" + name;
}

enum class EntryKind { File, Folder, FolderLink, Other };

// The kind of one entry, from the directory's type byte where it is known,
// else from fstatat: links are followed once to tell files from folders.
EntryKind KindOf(int dirFd, const dirent& entry) {
    switch (entry.d_type) {
        case DT_REG:
            return EntryKind::File;
        case DT_DIR:
            return EntryKind::Folder;
        case DT_LNK:
        case DT_UNKNOWN:
            break;
        default:
            return EntryKind::Other;
    }
    struct stat st {};
    bool isLink = entry.d_type == DT_LNK;
    if (!isLink) {
        if (::fstatat(dirFd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::Other;
        if (S_ISREG(st.st_mode)) return EntryKind::File;
        if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
        if (!S_ISLNK(st.st_mode)) return EntryKind::Other;
        isLink = true;
    }
    if (::fstatat(dirFd, entry.d_name, &st, 0) != 0) return EntryKind::Other;  // a dangling link
    if (S_ISREG(st.st_mode)) return EntryKind::File;
    if (S_ISDIR(st.st_mode)) return EntryKind::FolderLink;
    return EntryKind::Other;
}

}  // namespace

bool WalkFolderFiles(const std::string& root, const FolderWalkOptions& options, const FolderWalkVisitor& visit) {
    if (detail::IsRefusedPath(root)) return true;
    const std::string skipName = base::LowerAscii(options.skipFolderName);
    std::set<std::pair<dev_t, ino_t>> entered;
    std::vector<PendingFolder> stack{{root, false}};
    std::vector<std::string> files;
    std::vector<PendingFolder> folders;
    while (!stack.empty()) {
        const PendingFolder folder = std::move(stack.back());
        stack.pop_back();
        DIR* dir = ::opendir(folder.path.c_str());
        if (!dir) continue;
        const int fd = ::dirfd(dir);
        struct stat self {};
        if (::fstat(fd, &self) == 0) {
            const bool fresh = entered.insert({self.st_dev, self.st_ino}).second;
            if (!fresh && folder.isLink) {
                ::closedir(dir);
                continue;
            }
        }
        files.clear();
        folders.clear();
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            if (!options.includeHidden && name[0] == '.') continue;
            const EntryKind kind = KindOf(fd, *entry);
            if (kind == EntryKind::File) {
                files.emplace_back(name);
                continue;
            }
            if (kind == EntryKind::Other || !options.recursive) continue;
            if (kind == EntryKind::FolderLink && !options.enterFolderLinks) continue;
            if (!skipName.empty() && base::LowerAscii(name) == skipName) continue;
            folders.push_back({std::string(name), kind == EntryKind::FolderLink});
        }
        ::closedir(dir);
        std::sort(files.begin(), files.end());
        for (const std::string& name : files)
            if (!visit(JoinPath(folder.path, name))) return false;
        std::sort(folders.begin(), folders.end(),
                  [](const PendingFolder& a, const PendingFolder& b) { return a.path < b.path; });
        // Pushed last first, so the first subfolder is walked next.
        for (auto it = folders.rbegin(); it != folders.rend(); ++it)
            stack.push_back({JoinPath(folder.path, it->path), it->isLink});
    }
    return true;
}

bool ReadRegularFileSize(const std::string& path, std::uint64_t& size) {
    size = 0;
    if (detail::IsRefusedPath(path)) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (ok) size = static_cast<std::uint64_t>(st.st_size);
    return ok;
}

}  // namespace mardotel::platform
