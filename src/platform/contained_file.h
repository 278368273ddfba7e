// Reads a file that must be a regular file lying inside a given folder: an
// item of a downloaded tree, say, whose name may have been turned into a
// link to the user's secrets, a FIFO or a device after it was listed.
//
// Links are followed, but what is opened is checked afterwards, on the very
// file opened, not on its name: it must be a regular file whose real path
// lies below the folder's real path. A FIFO or device is never opened for
// reading (the check runs on a path-only handle first), so nothing waits for
// a writer and no device acts on an open. A name swapped between the check
// and the read cannot pass another file in: the read reopens the checked
// file itself.
// One object per thread; it closes on destruction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mardotel::platform {

enum class ContainedOpen {
    Opened,
    Missing,     // nothing by that name (a dangling link too)
    NotInside,   // no regular file, or one whose real path is outside the folder
    Unreadable,  // a regular file inside that this process cannot read
};

class ContainedFileReader {
public:
    ContainedFileReader() = default;
    ~ContainedFileReader();
    ContainedFileReader(const ContainedFileReader&) = delete;
    ContainedFileReader& operator=(const ContainedFileReader&) = delete;

    // Opens `path` when it is a regular file inside `folder`; a file opened
    // earlier is closed first. An injected FileOp::Read fault reads as
    // Unreadable.
    ContainedOpen Open(const std::string& folder, const std::string& path);
    std::uint64_t Size() const { return size_; }
    // Reads up to `max` bytes at the current position; `got` 0 at the end.
    bool Read(char* buffer, std::size_t max, std::size_t& got);
    void Close();

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// Whether `path` is, right now, a regular file inside `folder` (the check
// Open makes, without opening the file for reading).
bool IsRegularFileInside(const std::string& folder, const std::string& path);

// Whether the real path of `path` (links resolved) lies inside the real path
// of `folder`, or is that folder. False when either cannot be resolved.
bool ResolvesInside(const std::string& folder, const std::string& path);

}  // namespace mardotel::platform
