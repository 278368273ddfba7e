// Two small pickers shared by the goal files and other subsystems: the first
// non-empty line of a text and the extension of a path. Stateless,
// thread-safe, never fail.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::workspace {

// The first line (CR removed, split at LF) that is not blank, trimmed; empty
// when there is none.
std::string GetFirstNonEmptyLine(std::string_view text);

// The lower-cased extension of the last path component, dot included
// (".gitignore" for a file of that name); empty when it has no dot.
std::string GetFileExtension(std::string_view path);

}  // namespace mardotel::workspace
