// Permission bits in tests: reading them past the code under test, and a
// umask set for the life of an object. Single-threaded tests only: the umask
// belongs to the whole process.
#pragma once

#include <sys/stat.h>

#include <string>

namespace mardotel::testing {

inline constexpr unsigned kNoSuchFile = 01000;

// The permission bits of `path` (links followed), or kNoSuchFile.
inline unsigned ModeBits(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : kNoSuchFile;
}

class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : old_(::umask(mask)) {}
    ~UmaskScope() { ::umask(old_); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t old_;
};

}  // namespace mardotel::testing
