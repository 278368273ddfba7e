#include "platform/file_stream.h"

#include "base/parent_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/detail/path_guard.h"
#include "platform/detail/unnamed_file.h"
#include "platform/random.h"
#include "platform/system_messages.h"

namespace mardotel::platform {
namespace {

bool ParentExists(const std::string& path) {
    if (path.find('/') == std::string::npos) return true;
    const std::string parent(base::ParentFolder(path));
    struct stat st {};
    return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Tries names "<path>.part-XXXXXX" (six random letters and digits) until
// `claim` takes one, as mkstemp does; false with errno, and `name` empty,
// when `claim` fails otherwise than by finding the name taken.
template <typename Claim>
bool ClaimPartName(const std::string& path, std::string& name, Claim claim) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = path + ".part-";
        for (int i = 0; i < 6; ++i) name += kLetters[RandomBelow(sizeof kLetters - 1)];
        if (claim(name)) return true;
        if (errno != EEXIST) break;
    }
    name.clear();
    return false;
}

}  // namespace

std::int32_t FileErrorFromErrno(int err, const std::string& path) {
    switch (err) {
        case ENOENT:
            return ParentExists(path) ? kFileErrorNotFound : kFileErrorPathNotFound;
        case ENOTDIR:
            return kFileErrorPathNotFound;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
        case ENAMETOOLONG:
        case ELOOP:
            return kFileErrorAccess;
        default:
            return kErrorIoDevice;
    }
}

FileReadStream::~FileReadStream() { Close(); }

bool FileReadStream::Open(const std::string& path) {
    Close();
    path_ = path;
    error_ = 0;
    if (detail::IsRefusedPath(path)) {
        error_ = kFileErrorAccess;
        return false;
    }
    // Non-blocking so that a FIFO without a writer is refused at once below
    // instead of holding the open; regular files ignore the flag.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        error_ = FileErrorFromErrno(errno, path);
        return false;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        error_ = S_ISDIR(st.st_mode) ? kFileErrorAccess : kErrorIoDevice;
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool FileReadStream::Read(char* buffer, std::size_t max, std::size_t& got) {
    got = 0;
    if (fd_ < 0) {
        error_ = kErrorIoDevice;
        return false;
    }
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, max);
        if (n >= 0) {
            got = static_cast<std::size_t>(n);
            return true;
        }
        if (errno != EINTR) {
            error_ = FileErrorFromErrno(errno, path_);
            return false;
        }
    }
}

bool FileReadStream::Rewind() {
    if (fd_ < 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
        error_ = kErrorIoDevice;
        return false;
    }
    return true;
}

bool FileReadStream::Close() {
    if (fd_ < 0) return true;
    const int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) {
        error_ = kErrorIoDevice;
        return false;
    }
    return true;
}

FileWriteStream::~FileWriteStream() { Abandon(); }

bool FileWriteStream::OpenAppend(const std::string& path) {
    Abandon();
    error_ = 0;
    replace_ = false;
    target_ = path;
    if (detail::IsRefusedPath(path)) {
        error_ = kFileErrorAccess;
        return false;
    }
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        error_ = FileErrorFromErrno(errno, path);
        return false;
    }
    return true;
}

bool FileWriteStream::OpenReplace(const std::string& path) {
    Abandon();
    error_ = 0;
    replace_ = true;
    target_ = path;
    struct stat st {};
    // As the atomic write: only a regular file is replaced, and a link is
    // neither replaced nor followed.
    if (detail::IsRefusedPath(path) || (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))) {
        error_ = kFileErrorAccess;
        return false;
    }
    // The kernel takes the umask off 0666: the bits a new file of `path` gets.
    // An unnamed file gets its part name at Commit, once complete, so that a
    // writer killed before leaves nothing behind.
    fd_ = detail::OpenUnnamedFileBeside(path, 0666);
    if (fd_ >= 0) return true;
    const auto create = [this](const std::string& name) {
        fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        return fd_ >= 0;
    };
    if (!ClaimPartName(path, temp_, create)) {
        error_ = FileErrorFromErrno(errno, path);
        return false;
    }
    return true;
}

bool FileWriteStream::Write(std::string_view data) {
    if (fd_ < 0) {
        error_ = kErrorIoDevice;
        return false;
    }
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error_ = errno == ENOSPC ? 112 : kErrorIoDevice;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool FileWriteStream::Commit() {
    if (fd_ < 0) {
        error_ = kErrorIoDevice;
        return false;
    }
    bool ok = true;
    if (replace_) {
        // Keep the permission bits of the file being replaced; a new file
        // keeps those it was created with.
        struct stat st {};
        if (::lstat(target_.c_str(), &st) == 0) {
            if (S_ISREG(st.st_mode))
                ::fchmod(fd_, st.st_mode & 07777);
            else
                ok = false;  // something else took the name meanwhile
        }
        ok = ok && ::fsync(fd_) == 0;
        if (ok && temp_.empty()) {
            const auto link = [this](const std::string& name) { return detail::NameUnnamedFile(fd_, name); };
            ok = ClaimPartName(target_, temp_, link);
        }
    }
    ok = (::close(fd_) == 0) && ok;
    fd_ = -1;
    if (ok && replace_) {
        ok = ::rename(temp_.c_str(), target_.c_str()) == 0;
        if (!ok) error_ = FileErrorFromErrno(errno, target_);
    } else if (!ok) {
        error_ = kErrorIoDevice;
    }
    if (!ok && !temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    return ok;
}

void FileWriteStream::Abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

}  // namespace mardotel::platform
