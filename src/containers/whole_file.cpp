/*
 * Wraps platform file calls into whole-file reads, whole-file replacement, appends and path tests
 * that answer with 0 or 1 instead of raising. F_EE reads only after GetPathKind reports exactly a
 * readable non-folder path. F_BJ first passes the path to ClearPathAttributes, which only acts
 * when PathFound finds it, so an existing read-only file gets its owner-write bit before the
 * atomic write. AppendFileText lets one caller at a time through a lock that every call shares.
 */
#include "containers/whole_file.h"

#include <mutex>
#include <vector>

#include "base/parent_folder.h"
#include "platform/file_probe.h"
#include "platform/fs.h"
#include "platform/wildcard.h"

namespace mardotel::containers {
namespace {

// The owner-write permission bit in octal; it is the only mode bit ClearPathAttributes ever adds.
constexpr unsigned kOwnerWrite = 0200;

}  // namespace

// The flags add up: a readable file gives 1, a folder gives 2, and a path that passes both tests
// gives 3.
std::int32_t GetPathKind(const std::string& path) {
    std::int32_t kind = 0;
    if (platform::CanOpenFileForReading(path)) kind += 1;
    if (platform::IsDirectory(path)) kind += 2;
    return kind;
}

std::int32_t F_EE(const std::string& path, std::string& data) {
    data.clear();
    // A missing path (0) or any folder (2 or 3) is refused before reading.
    if (GetPathKind(path) != 1) return 0;
    // Read-only access, so that read-only files can be read too.
    return platform::ReadFileBytes(path, data) == platform::ReadResult::Ok ? 1 : 0;
}

std::int32_t F_BJ(const std::string& path, std::string_view data) {
    ClearPathAttributes(path);
    return platform::WriteFileAtomic(path, data) ? 1 : 0;
}

std::int32_t PathFound(const std::string& path) {
    std::string p = path;
    while (!p.empty() && (p.back() == ' ' || p.back() == '\\' || p.back() == '/' || p.back() == '\0')) p.pop_back();
    if (p.empty()) return 0;
    std::size_t slash = p.find_last_of('/');
    std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    if (name.find_first_of("*?") == std::string::npos) return platform::PathExists(p) ? 1 : 0;
    const std::string folder(base::ParentFolder(p));
    std::vector<platform::DirEntry> entries;
    if (!platform::ListDirectory(folder, entries, /*includeHidden=*/true)) return 0;
    for (const auto& e : entries) {
        if (platform::WildcardMatch(name, e.name, false)) return 1;
    }
    return 0;
}

void ClearPathAttributes(const std::string& path) {
    if (PathFound(path) != 1) return;
    platform::FileInfo info;
    if (!platform::GetFileInfo(path, info)) return;
    // Only the owner-write bit is added and the other mode bits are kept; a path that is already
    // owner-writable is left alone.
    if ((info.mode & kOwnerWrite) == 0) platform::SetFileMode(path, info.mode | kOwnerWrite);
}

void AppendFileText(const std::string& path, std::string_view data) {
    static std::mutex lock;
    // The lock is static, so appends from different threads of this process never interleave.
    std::lock_guard<std::mutex> guard(lock);
    platform::AppendFileBytes(path, data);
}

}  // namespace mardotel::containers
