#include "platform/published_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs.h"
#include "platform/random.h"

namespace mardotel::platform {

namespace {

// A name beside `path` that no other caller will pick.
std::string SideName(const std::string& path, const char* tag) {
    unsigned char bytes[8];
    RandomBytes(bytes, sizeof bytes);
    std::string name = path + "." + tag + "-" + std::to_string(::getpid()) + "-";
    static const char hex[] = "0123456789abcdef";
    for (unsigned char b : bytes) {
        name += hex[b >> 4];
        name += hex[b & 15];
    }
    return name;
}

}  // namespace

CreateFileResult PublishFileExclusive(const std::string& path, std::string_view data) {
    const std::string temp = SideName(path, "new");
    if (CreateFileExclusive(temp, 0644) != CreateFileResult::Created) return CreateFileResult::Failed;
    if (!WriteFileNoFollow(temp, data)) {
        ::unlink(temp.c_str());
        return CreateFileResult::Failed;
    }
    const int linked = ::link(temp.c_str(), path.c_str());
    const int error = errno;
    ::unlink(temp.c_str());
    if (linked == 0) return CreateFileResult::Created;
    return error == EEXIST ? CreateFileResult::AlreadyExists : CreateFileResult::Failed;
}

bool RemoveFileIfStale(const std::string& path, const std::function<bool(std::string_view)>& isStale) {
    const std::string aside = SideName(path, "stale");
    if (::rename(path.c_str(), aside.c_str()) != 0) return false;
    std::string text;
    if (ReadFileBytes(aside, text) == ReadResult::Ok && isStale(text)) {
        ::unlink(aside.c_str());
        return true;
    }
    // Someone else's file: back under its name. When the name was taken
    // meanwhile it stays aside rather than being lost or put over the newcomer.
    ::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    return false;
}

}  // namespace mardotel::platform
