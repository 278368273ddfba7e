// Makes a folder (with its parents) the process's current folder for the life
// of the object and goes back to the previous one afterwards. For tests of
// relative paths; tests that use it must not run in parallel threads.
#pragma once

#include <filesystem>
#include <string>

namespace mardotel::testing {

class CurrentFolderScope {
public:
    explicit CurrentFolderScope(const std::string& folder) : previous_(std::filesystem::current_path()) {
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
    }
    ~CurrentFolderScope() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }
    CurrentFolderScope(const CurrentFolderScope&) = delete;
    CurrentFolderScope& operator=(const CurrentFolderScope&) = delete;

private:
    std::filesystem::path previous_;
};

}  // namespace mardotel::testing
