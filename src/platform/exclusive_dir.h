// Creating a folder that nobody else may share: the call tells a folder it
// made itself from one that was already there (made by another call, thread
// or process). Thread-safe; the result reports failure, never an exception.
#pragma once

#include <string>

namespace mardotel::platform {

enum class CreateDirResult { Created, AlreadyExists, Failed };

// Creates the one folder `path` (its parent must exist).
CreateDirResult CreateDirectoryExclusive(const std::string& path);

}  // namespace mardotel::platform
