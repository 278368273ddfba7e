#include "platform/fs.h"

#include "base/parent_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/detail/file_faults.h"
#include "platform/detail/flush_queue.h"
#include "platform/detail/path_guard.h"
#include "platform/detail/unnamed_file.h"
#include "platform/write_failure.h"

namespace mardotel::platform {
namespace {

// FileOp::Flush is the last kind.
constexpr int kFileOpCount = static_cast<int>(FileOp::Flush) + 1;
std::array<std::atomic<int>, kFileOpCount> g_faults{};

bool Faulted(FileOp op) {
    auto& slot = g_faults[static_cast<int>(op)];
    int n = slot.load();
    while (n > 0) {
        if (slot.compare_exchange_weak(n, n - 1)) return true;
    }
    return false;
}

std::string ParentOf(const std::string& path) { return std::string(base::ParentFolder(path)); }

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

// The atomic write's temporary names: "<target>.tmp-<pid>-<count>-<8 hex>".
// The pid lets a later run tell the leftovers of a killed writer from the
// files of a writer still at work (RemoveStaleTempFiles).
constexpr char kTempMarker[] = ".tmp-";

std::string TempNameFor(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 rng{std::random_device{}()};
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, "%s%d-%u-%08x", kTempMarker, static_cast<int>(::getpid()),
                  counter.fetch_add(1), static_cast<unsigned>(rng()));
    return path + suffix;
}

// The writer's pid of a temporary name made by TempNameFor, or 0 when `name`
// is not one.
pid_t TempNameOwner(const std::string& name) {
    const auto marker = name.rfind(kTempMarker);
    if (marker == std::string::npos || marker == 0) return 0;
    const std::string_view rest = std::string_view(name).substr(marker + sizeof kTempMarker - 1);
    // <pid>-<count>-<8 hex>
    const auto dash1 = rest.find('-');
    const auto dash2 = dash1 == std::string_view::npos ? dash1 : rest.find('-', dash1 + 1);
    if (dash1 == 0 || dash2 == std::string_view::npos || dash2 == dash1 + 1) return 0;
    const auto allOf = [](std::string_view part, int (*pred)(int)) {
        for (char c : part)
            if (!pred(static_cast<unsigned char>(c))) return false;
        return true;
    };
    const std::string_view pid = rest.substr(0, dash1);
    const std::string_view count = rest.substr(dash1 + 1, dash2 - dash1 - 1);
    const std::string_view hex = rest.substr(dash2 + 1);
    if (pid.size() > 9 || !allOf(pid, isdigit) || !allOf(count, isdigit) || hex.size() != 8 || !allOf(hex, isxdigit))
        return 0;
    return static_cast<pid_t>(std::stol(std::string(pid)));
}

bool ProcessIsAlive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// How WriteAtomic picks the permission bits of the file it writes.
enum class ModeRule {
    KeepElseUmask,  // an existing file's bits, else 0666 less the umask
    KeepElseGiven,  // an existing file's bits, else the given bits
    Exact,          // the given bits, held from the temporary's creation on
};

// Writes `data` to a new temporary beside `path` and returns its name, or an
// empty text when that failed (nothing is left behind then). The file gets
// the bits `setMode` before it is named, when that is not negative. Its data
// is flushed before it is named, unless `keptFd` is given: then write-back is
// only started and the descriptor stays open in `keptFd` for a durable
// batch to flush later.
std::string WriteTemporary(const std::string& path, std::string_view data, unsigned createMode, int setMode,
                           int* keptFd) {
    const auto fill = [&](int fd) {
        if (!WriteAll(fd, data) || (setMode >= 0 && ::fchmod(fd, static_cast<mode_t>(setMode)) != 0)) return false;
        if (keptFd) {
            detail::StartWriteBack(fd);
            return true;
        }
        return detail::FlushDescriptor(fd);
    };
    const auto finish = [&](int fd, bool ok) {
        if (ok && keptFd) {
            *keptFd = fd;
            return true;
        }
        return (::close(fd) == 0) && ok;
    };
    std::string tmp = TempNameFor(path);
    int fd = detail::OpenUnnamedFileBeside(path, createMode);
    if (fd >= 0) {
        // Written first, named after: a kill before the link leaves nothing.
        const bool named = fill(fd) && detail::NameUnnamedFile(fd, tmp);
        return finish(fd, named) ? tmp : std::string();
    }
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
    if (fd < 0) return {};
    if (finish(fd, fill(fd))) return tmp;
    ::unlink(tmp.c_str());
    return {};
}

std::atomic<int> g_exitAtWrite{0};
std::atomic<std::uint64_t> g_durableWrites{0};

thread_local std::string t_writeFailure;

// Records why the write of `path` failed: the system's text for `error`.
bool FailWrite(const std::string& path, int error) {
    t_writeFailure = path + ": " + std::strerror(error) + ".";
    errno = error;
    return false;
}

bool WriteAtomic(const std::string& path, std::string_view data, ModeRule rule, unsigned mode) {
    g_durableWrites.fetch_add(1, std::memory_order_relaxed);
    t_writeFailure.clear();
    if (g_exitAtWrite.load() > 0 && g_exitAtWrite.fetch_sub(1) == 1) ::_exit(kDurableWriteExitCode);
    if (path.empty() || detail::IsRefusedPath(path)) return FailWrite(path, EINVAL);
    if (Faulted(FileOp::Write)) return FailWrite(path, EIO);
    // Only a regular file is ever replaced: a device, FIFO or socket in its
    // place keeps its node (renaming over /dev/full would destroy it), and a
    // link is neither replaced nor written through, so a planted link can
    // send no write elsewhere.
    struct stat st {};
    const bool exists = ::lstat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return FailWrite(path, EISDIR);
    if (exists && !S_ISREG(st.st_mode)) {
        t_writeFailure = path + " is not a regular file.";
        errno = EINVAL;
        return false;
    }
    // The data only ever sits in a file with the bits it ends with, or fewer.
    unsigned createMode = 0600;
    int setMode = -1;
    if (rule == ModeRule::Exact) {
        createMode = mode & 07777;
        setMode = static_cast<int>(mode & 07777);
    } else if (exists) {
        setMode = static_cast<int>(st.st_mode & 07777);
    } else if (rule == ModeRule::KeepElseGiven) {
        setMode = static_cast<int>(mode & 07777);
    } else {
        createMode = 0666;  // the kernel takes the umask off
    }
    // In a durable batch the flushes wait for the batch's end (see
    // durable_batch.h); the rename is never deferred.
    int keptFd = -1;
    const bool batched = detail::BatchOpen() && detail::FlushesEnabled();
    const std::string tmp = WriteTemporary(path, data, createMode, setMode, batched ? &keptFd : nullptr);
    if (tmp.empty()) return FailWrite(path, errno != 0 ? errno : EIO);
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(tmp.c_str());
        if (keptFd >= 0) ::close(keptFd);
        return FailWrite(path, error);
    }
    if (batched) {
        detail::DeferFlush(keptFd, path, ParentOf(path));
        return true;
    }
    // Make the rename itself durable (the rename is done whatever this says).
    detail::FlushFolder(ParentOf(path));
    return true;
}

}  // namespace

bool detail::TakeFileFault(FileOp op) { return Faulted(op); }

std::string LastWriteFailure() { return t_writeFailure; }

void InjectFileFault(FileOp op, int count) { g_faults[static_cast<int>(op)].store(count); }

void ExitAtDurableWrite(int k) { g_exitAtWrite.store(k); }

std::uint64_t DurableWriteCount() { return g_durableWrites.load(std::memory_order_relaxed); }

void ClearFileFaults() {
    for (auto& f : g_faults) f.store(0);
}

ReadResult ReadFileBytes(const std::string& path, std::string& out) {
    out.clear();
    if (detail::IsRefusedPath(path) || Faulted(FileOp::Read)) return ReadResult::Failed;
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer for ever;
    // this way it opens at once and is refused below as no regular file. A
    // regular file's reads do not heed the flag.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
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

bool WriteFileAtomic(const std::string& path, std::string_view data) {
    return WriteAtomic(path, data, ModeRule::KeepElseUmask, 0);
}

bool WriteFileAtomic(const std::string& path, std::string_view data, unsigned newFileMode) {
    return WriteAtomic(path, data, ModeRule::KeepElseGiven, newFileMode);
}

bool WriteFileAtomicWithMode(const std::string& path, std::string_view data, unsigned mode) {
    return WriteAtomic(path, data, ModeRule::Exact, mode);
}

namespace {

int SweepStaleTempFiles(const std::string& folder, bool below) {
    std::vector<DirEntry> entries;
    if (folder.empty() || !ListDirectory(folder, entries, true)) return 0;
    int removed = 0;
    for (const DirEntry& e : entries) {
        if (e.isSymlink) continue;
        const std::string full = (folder == "/" ? "" : folder) + "/" + e.name;
        if (e.isDirectory) {
            if (below) removed += SweepStaleTempFiles(full, true);
            continue;
        }
        if (!e.isRegular) continue;
        const pid_t owner = TempNameOwner(e.name);
        if (owner <= 0 || owner == ::getpid() || ProcessIsAlive(owner)) continue;
        if (::unlink(full.c_str()) == 0) ++removed;
    }
    return removed;
}

}  // namespace

int RemoveStaleTempFiles(const std::string& folder) { return SweepStaleTempFiles(folder, false); }

int RemoveStaleTempFilesBelow(const std::string& folder) { return SweepStaleTempFiles(folder, true); }

bool AppendFileBytes(const std::string& path, std::string_view data) {
    if (detail::IsRefusedPath(path) || Faulted(FileOp::Append)) return false;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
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
    return !path.empty() && !detail::IsRefusedPath(path) && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return !path.empty() && !detail::IsRefusedPath(path) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && !detail::IsRefusedPath(path) && ::lstat(path.c_str(), &st) == 0;
}

bool MakeDirectory(const std::string& path) {
    if (path.empty() || detail::IsRefusedPath(path)) return false;
    if (Faulted(FileOp::MakeDir)) return false;
    if (::mkdir(path.c_str(), 0755) == 0) return true;
    return errno == EEXIST && IsDirectory(path);
}

bool MakeDirectories(const std::string& path) {
    if (path.empty() || detail::IsRefusedPath(path)) return false;
    if (IsDirectory(path)) return true;
    std::string parent = ParentOf(path);
    if (parent != path && parent != "." && parent != "/" && !IsDirectory(parent)) {
        if (!MakeDirectories(parent)) return false;
    }
    return MakeDirectory(path);
}

bool RemoveFile(const std::string& path) {
    if (detail::IsRefusedPath(path) || Faulted(FileOp::Remove)) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return ::unlink(path.c_str()) == 0;
}

bool RemoveEmptyDirectory(const std::string& path) {
    if (detail::IsRefusedPath(path) || Faulted(FileOp::Remove)) return false;
    return ::rmdir(path.c_str()) == 0;
}

bool RemoveTree(const std::string& path) {
    if (detail::IsRefusedPath(path) || Faulted(FileOp::Remove)) return false;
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
    if (detail::IsRefusedPath(from) || detail::IsRefusedPath(to) || Faulted(FileOp::Rename)) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool CopyFileBytes(const std::string& from, const std::string& to) {
    if (detail::IsRefusedPath(from) || detail::IsRefusedPath(to) || Faulted(FileOp::Copy)) return false;
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::string bytes;
    if (ReadFileBytes(from, bytes) != ReadResult::Ok) return false;
    if (!WriteFileAtomic(to, bytes, st.st_mode & 07777)) return false;
    return true;
}

bool SetFileMode(const std::string& path, unsigned mode) {
    return !detail::IsRefusedPath(path) && ::chmod(path.c_str(), mode) == 0;
}

bool GetFileInfo(const std::string& path, FileInfo& out) {
    struct stat st {};
    if (path.empty() || detail::IsRefusedPath(path) || ::stat(path.c_str(), &st) != 0) return false;
    out.isDirectory = S_ISDIR(st.st_mode);
    out.isRegular = S_ISREG(st.st_mode);
    out.size = static_cast<std::uint64_t>(st.st_size);
    out.modifiedUnixSeconds = static_cast<std::int64_t>(st.st_mtime);
    out.mode = st.st_mode & 07777;
    return true;
}

bool ListDirectory(const std::string& path, std::vector<DirEntry>& out, bool includeHidden) {
    out.clear();
    if (detail::IsRefusedPath(path) || Faulted(FileOp::List)) return false;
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
