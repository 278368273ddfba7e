// Files read and written piece by piece, for bodies too large to hold whole.
// Failures give false and leave an error number in error(): 53 the file does
// not exist, 76 its folder does not exist, 75 the path cannot be used (no
// access, a folder, a bad name, a NUL byte inside it), kErrorIoDevice
// (system_messages.h) for other read or write failures. New files get 0666
// less the umask; a replaced file keeps its permission bits. One object per thread; objects close on destruction.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mardotel::platform {

inline constexpr std::int32_t kFileErrorNotFound = 53;
inline constexpr std::int32_t kFileErrorAccess = 75;
inline constexpr std::int32_t kFileErrorPathNotFound = 76;

class FileReadStream {
public:
    FileReadStream() = default;
    ~FileReadStream();
    FileReadStream(const FileReadStream&) = delete;
    FileReadStream& operator=(const FileReadStream&) = delete;

    bool Open(const std::string& path);  // a regular file only
    std::uint64_t Size() const { return size_; }
    // Reads up to `max` bytes at the current position; `got` 0 at the end.
    bool Read(char* buffer, std::size_t max, std::size_t& got);
    bool Rewind();
    bool Close();
    bool IsOpen() const { return fd_ >= 0; }
    std::int32_t error() const { return error_; }

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::int32_t error_ = 0;
    std::string path_;
};

// Writes a file either by appending to it (created when missing) or by
// replacing it: replace mode writes a temporary file beside the target, and
// Commit renames it over the target, so the old file stays whole until the
// new one is complete. Destroying an uncommitted replace removes the temporary.
// Where the file system allows, the temporary has no name until Commit, so
// that even a killed process leaves no partial file behind. As with
// WriteFileAtomic (fs.h), only a regular file is replaced: a target that is a
// device, FIFO, socket, folder or link is refused with 75.
class FileWriteStream {
public:
    FileWriteStream() = default;
    ~FileWriteStream();
    FileWriteStream(const FileWriteStream&) = delete;
    FileWriteStream& operator=(const FileWriteStream&) = delete;

    bool OpenAppend(const std::string& path);
    bool OpenReplace(const std::string& path);
    bool Write(std::string_view data);
    bool Commit();   // closes; in replace mode moves the file into place
    void Abandon();  // closes; in replace mode removes the temporary
    std::int32_t error() const { return error_; }

private:
    int fd_ = -1;
    bool replace_ = false;
    std::string target_;
    std::string temp_;
    std::int32_t error_ = 0;
};

// The error number above for an errno value met on `path`.
std::int32_t FileErrorFromErrno(int err, const std::string& path);

}  // namespace mardotel::platform
