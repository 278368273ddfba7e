// Scratch files in the temporary folder: created exclusively (an existing
// file or link of that name is never opened), readable and writable by this
// user only (mode 0600), under a name nobody else can predict. Thread-safe;
// failures give an empty path. The caller removes the file when done.
#pragma once

#include <string>

namespace mardotel::platform {

// The temporary folder: $TMPDIR when it names a folder, else /tmp.
std::string TemporaryFolder();

// A new empty file named prefix + six random characters + suffix in the
// temporary folder; its path, or "" when it could not be made.
std::string CreateExclusiveTempFile(const std::string& prefix, const std::string& suffix);

}  // namespace mardotel::platform
