// Small questions about a path that the file layer (fs.h) does not answer.
// Thread-safe; never throws.
#pragma once

#include <string>

namespace mardotel::platform {

// True when `path` is an existing file (not a folder) that this process can
// open for reading; the file is opened and closed again at once.
bool CanOpenFileForReading(const std::string& path);

}  // namespace mardotel::platform
