// Files that get their name only once their data is complete. Where the file
// system has unnamed files (O_TMPFILE) and /proc is there to link one in, a
// writer writes the data first and names the file after, so a writer killed
// before the naming leaves nothing behind. Stateless and thread-safe.
#pragma once

#include <string>

namespace mardotel::platform::detail {

// An unnamed file in the folder of `path`, open for writing and created with
// `createMode` (the umask applies); -1 when it cannot be had here (no
// O_TMPFILE in the file system or the build, no /proc), and the caller falls
// back on a named temporary.
int OpenUnnamedFileBeside(const std::string& path, unsigned createMode);

// Gives the unnamed file `fd` the name `name`; false with errno when that
// failed (EEXIST: the name is taken).
bool NameUnnamedFile(int fd, const std::string& name);

}  // namespace mardotel::platform::detail
