#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace mardotel::platform {
namespace {

constexpr int kFileOpCount = 8;
std::array<std::atomic<int>, kFileOpCount> g_faults{};

bool Faulted(FileOp op) {
    auto& slot = g_faults[static_cast<int>(op)];
    int n = slot.load();
    while (n > 0) {
        if (slot.compare_exchange_weak(n, n - 1)) return true;
    }
    return false;
}

std::string ParentOf(const std::string& path) {
    auto pos = path.find_last_of('/');
    if (pos == std::string::npos) return ".";
    if (pos == 0) return "/";
    return path.substr(0, pos);
}

bool WriteAll(int fd, std::string_view data) {
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

std::string TempNameFor(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 rng{std::random_device{}()};
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".tmp-%d-%u-%08x", static_cast<int>(::getpid()),
                  counter.fetch_add(1), static_cast<unsigned>(rng()));
    return path + suffix;
}

}  // namespace

void InjectFileFault(FileOp op, int count) { g_faults[static_cast<int>(op)].store(count); }

void ClearFileFaults() {
    for (auto& f : g_faults) f.store(0);
}

ReadResult ReadFileBytes(const std::string& path, std::string& out) {
    out.clear();
    if (Faulted(FileOp::Read)) return ReadResult::Failed;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return (errno == ENOENT || errno == ENOTDIR) ? ReadResult::Missing : ReadResult::Failed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadResult::Failed;
    }
    std::string buf;
    buf.reserve(static_cast<size_t>(st.st_size));
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return ReadResult::Failed;
        }
        if (n == 0) break;
        buf.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    out = std::move(buf);
    return ReadResult::Ok;
}

bool WriteFileAtomic(const std::string& path, std::string_view data, unsigned newFileMode) {
    if (path.empty() || Faulted(FileOp::Write)) return false;
    unsigned mode = newFileMode;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return false;
        mode = st.st_mode & 07777;
    }
    const std::string tmp = TempNameFor(path);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, data) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    // Make the rename itself durable.
    int dfd = ::open(ParentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

bool AppendFileBytes(const std::string& path, std::string_view data) {
    if (Faulted(FileOp::Append)) return false;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // One write() call: O_APPEND makes it land whole at the end of the file.
    bool ok = true;
    if (!data.empty()) {
        ssize_t n;
        do {
            n = ::write(fd, data.data(), data.size());
        } while (n < 0 && errno == EINTR);
        ok = n == static_cast<ssize_t>(data.size());
    }
    ok = (::close(fd) == 0) && ok;
    return ok;
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool MakeDirectory(const std::string& path) {
    if (path.empty()) return false;
    if (Faulted(FileOp::MakeDir)) return false;
    if (::mkdir(path.c_str(), 0755) == 0) return true;
    return errno == EEXIST && IsDirectory(path);
}

bool MakeDirectories(const std::string& path) {
    if (path.empty()) return false;
    if (IsDirectory(path)) return true;
    std::string parent = ParentOf(path);
    if (parent != path && parent != "." && parent != "/" && !IsDirectory(parent)) {
        if (!MakeDirectories(parent)) return false;
    }
    return MakeDirectory(path);
}

bool RemoveFile(const std::string& path) {
    if (Faulted(FileOp::Remove)) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return ::unlink(path.c_str()) == 0;
}

bool RemoveEmptyDirectory(const std::string& path) {
    if (Faulted(FileOp::Remove)) return false;
    return ::rmdir(path.c_str()) == 0;
}

bool RemoveTree(const std::string& path) {
    if (Faulted(FileOp::Remove)) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0;
    std::vector<DirEntry> entries;
    if (!ListDirectory(path, entries, true)) return false;
    bool ok = true;
    for (const auto& e : entries) {
        std::string child = path + "/" + e.name;
        struct stat cst {};
        if (::lstat(child.c_str(), &cst) != 0) continue;
        if (S_ISDIR(cst.st_mode)) {
            ok = RemoveTree(child) && ok;
        } else {
            ok = (::unlink(child.c_str()) == 0) && ok;
        }
    }
    return (::rmdir(path.c_str()) == 0) && ok;
}

bool RenamePath(const std::string& from, const std::string& to) {
    if (Faulted(FileOp::Rename)) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool CopyFileBytes(const std::string& from, const std::string& to) {
    if (Faulted(FileOp::Copy)) return false;
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::string bytes;
    if (ReadFileBytes(from, bytes) != ReadResult::Ok) return false;
    if (!WriteFileAtomic(to, bytes, st.st_mode & 07777)) return false;
    return true;
}

bool SetFileMode(const std::string& path, unsigned mode) { return ::chmod(path.c_str(), mode) == 0; }

bool GetFileInfo(const std::string& path, FileInfo& out) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
    out.isDirectory = S_ISDIR(st.st_mode);
    out.isRegular = S_ISREG(st.st_mode);
    out.size = static_cast<std::uint64_t>(st.st_size);
    out.modifiedUnixSeconds = static_cast<std::int64_t>(st.st_mtime);
    out.mode = st.st_mode & 07777;
    return true;
}

bool ListDirectory(const std::string& path, std::vector<DirEntry>& out, bool includeHidden) {
    out.clear();
    if (Faulted(FileOp::List)) return false;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return false;
    while (dirent* d = ::readdir(dir)) {
        std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        if (!includeHidden && name[0] == '.') continue;
        DirEntry e;
        e.name = name;
        struct stat st {};
        std::string full = (path == "/" ? "" : path) + "/" + name;
        if (::lstat(full.c_str(), &st) == 0) e.isSymlink = S_ISLNK(st.st_mode);
        if (::stat(full.c_str(), &st) == 0) {
            e.isDirectory = S_ISDIR(st.st_mode);
            e.isRegular = S_ISREG(st.st_mode);
            e.size = static_cast<std::uint64_t>(st.st_size);
            e.modifiedUnixSeconds = static_cast<std::int64_t>(st.st_mtime);
        }
        out.push_back(std::move(e));
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return true;
}

std::string CurrentDirectory() {
    std::string buf(4096, '\0');
    for (;;) {
        if (::getcwd(buf.data(), buf.size())) {
            buf.resize(std::strlen(buf.c_str()));
            return buf;
        }
        if (errno != ERANGE) return "/";
        buf.resize(buf.size() * 2);
    }
}

}  // namespace mardotel::platform
