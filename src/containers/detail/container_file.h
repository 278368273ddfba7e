// Whole-file access for the containers that save and load their text forms.
// A save replaces the file as a whole (atomically); a load of a missing file
// creates it empty, as the containers' contract asks. Paths are UTF-8 with '/'.
// Thread-safe; never raises a library error (callers raise 154).
#pragma once

#include <string>
#include <string_view>

namespace mardotel::containers::detail {

// Replaces the file's content with `data`; false when it cannot be written.
bool SaveWholeFile(const std::string& path, std::string_view data);

// Reads the whole file into `data`. A missing file is created empty and reads
// as empty. False when the file cannot be read or created.
bool LoadWholeFileCreating(const std::string& path, std::string& data);

}  // namespace mardotel::containers::detail
