// Reads the start of a file that the caller does not trust to be a plain
// file: a README in a folder being adopted, say. Only a regular file is read,
// and only up to a limit: a link (wherever it points), a FIFO, a device or a
// folder is refused before a byte is read, so nothing outside the folder
// comes through a link and no open waits on a FIFO's writer.
// Thread-safe; never throws.
#pragma once

#include <cstddef>
#include <string>

namespace mardotel::platform {

// True with the first `maxBytes` bytes (or the whole file, when shorter) in
// `out`; false with `out` empty when the path is no regular file of its own,
// is missing or cannot be read. An injected FileOp::Read fault fails it.
bool ReadRegularFileHead(const std::string& path, std::size_t maxBytes, std::string& out);

}  // namespace mardotel::platform
