/*
 * Creates and removes per-test temporary folders with mkdtemp, and reads, writes and checks files
 * through the C library and standard streams rather than the program's own file code.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/environment.h"

namespace mardotel::testing {

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path().string()) {}

TempDir::TempDir(const std::string& parent) {
    std::string tmpl = (std::filesystem::path(parent) / "mardotel-test-XXXXXX").string();
    char* made = ::mkdtemp(tmpl.data());
    // On failure the test is marked failed and the path falls back to /tmp, which the destructor
    // leaves alone.
    if (!made) {
        ADD_FAILURE() << "mkdtemp failed";
        path_ = "/tmp";
        return;
    }
    path_ = made;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error code keeps a failed removal from throwing out of the destructor.
    if (path_ != "/tmp") std::filesystem::remove_all(path_, ec);
}

std::string MemoryTempParent() {
    struct stat st {};
    // Uses /dev/shm only when it is a directory this process may write to.
    if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0) return "/dev/shm";
    return std::filesystem::temp_directory_path().string();
}

std::string ReadRaw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteRaw(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool RawExists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a dangling symbolic link still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

ProgramFolderScope::ProgramFolderScope(const std::string& folder) {
    platform::SetProgramFolderForTesting(folder);
}

// Resets to an empty folder on destruction rather than restoring an earlier value.
ProgramFolderScope::~ProgramFolderScope() { platform::SetProgramFolderForTesting(""); }

}  // namespace mardotel::testing
