// A fresh temporary folder per test, removed with everything in it when the
// object goes. Also helpers to read and write raw bytes in tests.
#pragma once

#include <string>

namespace mardotel::testing {

class TempDir {
public:
    TempDir();
    // A fresh folder below `parent` instead of the system's temporary folder.
    explicit TempDir(const std::string& parent);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + relative
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

// A folder on a memory file system (/dev/shm) when there is a writable one,
// else the system's temporary folder: for tests and benchmarks whose many
// durable writes would otherwise wait on the disk.
std::string MemoryTempParent();

// Raw helpers that bypass the code under test (they use the C library directly
// so that a fault in our own file routines cannot hide itself).
std::string ReadRaw(const std::string& path);
void WriteRaw(const std::string& path, const std::string& bytes);  // creates parents
bool RawExists(const std::string& path);

// Points the program folder at a temporary folder for the life of the object.
class ProgramFolderScope {
public:
    explicit ProgramFolderScope(const std::string& folder);
    ~ProgramFolderScope();
};

}  // namespace mardotel::testing
