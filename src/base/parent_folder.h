// The folder part of a '/'-separated path, as the file layer needs it before
// it opens, lists or creates something: the text before the last '/', "/"
// when that '/' is the first character, and "." (the current folder) for a
// bare name. Trailing separators are not special: "a/b/" gives "a/b".
// Returns a view into `path` (or a literal); pure, never fails.
#pragma once

#include <string_view>

namespace mardotel::base {

std::string_view ParentFolder(std::string_view path);

}  // namespace mardotel::base
