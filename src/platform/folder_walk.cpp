/*
 * Walks a folder tree with an explicit stack of pending folders, opening each by its full path,
 * sorting its entries and handing its regular files to the visitor before queueing its subfolders.
 * KindOf classifies each entry from the directory's type byte or from fstatat, and with a root
 * given tells apart links resolving outside it. SizeOf and MayRead supply each file's size, giving
 * 0 when the file is unreadable. A set of device and inode pairs records the folders entered, so a
 * folder reached again through a link is skipped. ReadRegularFileSize reuses the same size and
 * access checks for a single path.
 */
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
#include "platform/contained_file.h"
#include "platform/detail/path_guard.h"

namespace mardotel::platform {

namespace {

// On the stack `path` is a full folder path; in the per-folder `folders` list it holds only the
// subfolder's name until joined. `isLink` marks a folder reached through a folder link.
struct PendingFolder {
    std::string path;
    bool isLink = false;
};

std::string JoinPath(const std::string& folder, const std::string& name) {
    // Avoids a doubled slash under "/": JoinPath("/", "a") gives "/a", JoinPath("/x", "a") gives
    // "/x/a".
    return (folder == "/" ? std::string() : folder) + "/" + name;
}

// Whether this process (effective user `euid`) may read a file of that
// status: the mode bits settle the common cases, the system decides the rest
// (ACLs and the like).
bool MayRead(int dirFd, const char* name, const struct stat& st, uid_t euid) {
    // Root, or a file readable by others, is settled without a system call; AT_EACCESS makes
    // faccessat check the effective ids.
    if (euid == 0 || (st.st_mode & S_IROTH)) return true;
    return ::faccessat(dirFd, name, R_OK, AT_EACCESS) == 0;
}

// The size of a listed file; 0 when it is unreadable, gone or no longer a
// regular file.
std::uint64_t SizeOf(int dirFd, const char* name, uid_t euid) {
    struct stat st {};
    // Flag 0 follows links, so a link's size is its target's.
    if (::fstatat(dirFd, name, &st, 0) != 0 || !S_ISREG(st.st_mode) || !MayRead(dirFd, name, st, euid)) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

enum class EntryKind { File, Folder, FolderLink, BrokenLink, FileOutside, FolderOutside, Other, Gone };

// The kind of one entry, from the directory's type byte where it is known,
// else from fstatat: links are followed once to tell files from folders, and
// with `root` given a link whose target resolves outside it is told apart.
EntryKind KindOf(int dirFd, const dirent& entry, const std::string& folder, const std::string* root) {
    // Known type bytes other than file, folder and link give Other with no stat call.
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
        // Only a DT_UNKNOWN entry reaches here; lstat tells whether it is itself a link.
        if (::fstatat(dirFd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::Gone;
        if (S_ISREG(st.st_mode)) return EntryKind::File;
        if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
        if (!S_ISLNK(st.st_mode)) return EntryKind::Other;
        isLink = true;
    }
    // Following the link failed: missing target or a link loop.
    if (::fstatat(dirFd, entry.d_name, &st, 0) != 0) return EntryKind::BrokenLink;
    const bool isFile = S_ISREG(st.st_mode), isFolder = S_ISDIR(st.st_mode);
    // The containment check costs a path resolution, so it runs only for links to files or
    // folders, and only with a root.
    if (root && (isFile || isFolder) && !ResolvesInside(*root, JoinPath(folder, entry.d_name)))
        return isFile ? EntryKind::FileOutside : EntryKind::FolderOutside;
    if (isFile) return EntryKind::File;
    if (isFolder) return EntryKind::FolderLink;
    return EntryKind::Other;
}

}  // namespace

bool WalkFolderFiles(const std::string& root, const FolderWalkOptions& options, const FolderWalkVisitor& visit,
                     const FolderWalkLeftOutVisitor& leftOut) {
    // A refused root lists nothing yet counts as a finished walk.
    if (detail::IsRefusedPath(root)) return true;
    const std::string skipName = base::LowerAscii(options.skipFolderName);
    std::set<std::pair<dev_t, ino_t>> entered;
    std::vector<PendingFolder> stack{{root, false}};
    std::vector<std::string> files;
    std::vector<PendingFolder> folders;
    const uid_t euid = ::geteuid();  // asked once, not per file
    std::string path;                // "<folder>/<name>", its folder part kept between files
    while (!stack.empty()) {
        const PendingFolder folder = std::move(stack.back());
        stack.pop_back();
        DIR* dir = ::opendir(folder.path.c_str());
        if (!dir) continue;
        const int fd = ::dirfd(dir);
        struct stat self {};
        // When fstat fails the folder is walked without being recorded, so cycle detection does
        // not cover it.
        if (::fstat(fd, &self) == 0) {
            const bool fresh = entered.insert({self.st_dev, self.st_ino}).second;
            // A folder first met as a real folder is walked again if met again that way; only a
            // revisit through a link is dropped.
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
            const EntryKind kind = KindOf(fd, *entry, folder.path, options.keepLinksInsideRoot ? &root : nullptr);
            if (kind == EntryKind::File) {
                files.emplace_back(name);
                continue;
            }
            // An outside folder link is reported only when the walk would otherwise have entered
            // it; without recursion it is silently dropped below.
            if (kind == EntryKind::BrokenLink || kind == EntryKind::FileOutside || kind == EntryKind::Other ||
                (kind == EntryKind::FolderOutside && options.recursive)) {
                if (leftOut)
                    leftOut(JoinPath(folder.path, std::string(name)),
                            kind == EntryKind::BrokenLink ? WalkLeftOut::BrokenLink
                            : kind == EntryKind::Other    ? WalkLeftOut::NotRegular
                                                          : WalkLeftOut::LinkOutsideRoot);
                continue;
            }
            if (kind == EntryKind::Gone || kind == EntryKind::FolderOutside || !options.recursive) continue;
            if (kind == EntryKind::FolderLink && !options.enterFolderLinks) continue;
            // `name` is lowered per entry and compared with the lowered option, so "Cache" matches
            // "cache".
            if (!skipName.empty() && base::LowerAscii(name) == skipName) continue;
            folders.push_back({std::string(name), kind == EntryKind::FolderLink});
        }
        std::sort(files.begin(), files.end());
        // The path becomes "<folder>/" and each file's name replaces the part after `stem`; for
        // "/" the stem is "/".
        path = JoinPath(folder.path, {});
        const size_t stem = path.size();
        for (const std::string& name : files) {
            path.resize(stem);
            path += name;
            if (!visit(path, SizeOf(fd, name.c_str(), euid))) {
                ::closedir(dir);
                return false;
            }
        }
        ::closedir(dir);
        // The folder was closed before its subfolders are queued, so the walk holds one directory
        // open at a time.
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
    const uid_t euid = ::geteuid();
    size = SizeOf(AT_FDCWD, path.c_str(), euid);
    // A nonzero size already proves a readable regular file.
    if (size > 0) return true;
    struct stat st {};
    // A size of 0 is ambiguous: an empty readable file passes this second check and returns true
    // with size 0.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && MayRead(AT_FDCWD, path.c_str(), st, euid);
}

}  // namespace mardotel::platform
