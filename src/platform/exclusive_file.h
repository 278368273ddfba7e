// Files and folders that belong to this process alone: a file reserved under
// a name nobody held before, a private scratch folder, and writing into an
// existing file without following a link planted at its name. Thread-safe;
// failures are results, never exceptions.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::platform {

enum class CreateFileResult { Created, AlreadyExists, Failed };

// Creates the empty file `path` with the given mode; AlreadyExists when
// anything (a file, a folder, a link, also a dangling one) has that name.
CreateFileResult CreateFileExclusive(const std::string& path, unsigned mode);

// A new folder with mode 0700 below the system's temporary folder (TMPDIR,
// else /tmp), named from `prefix` and a random part; empty on failure.
std::string MakePrivateTempFolder(const std::string& prefix);

// Replaces the content of the file at `path`, creating it with mode 0600 when
// absent; false when the name is a link or anything but a regular file, or
// the write fails. The file is written in place: a reserved file stays the
// same file (its mode and owner kept).
bool WriteFileNoFollow(const std::string& path, std::string_view data);

}  // namespace mardotel::platform
