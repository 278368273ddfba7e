// The path a file call would really reach: every symbolic link on the way
// resolved, "." and ".." folded after the links they follow, repeated
// separators dropped. Components that do not exist (yet) are kept as
// written, so the path of a file about to be created has a canonical form
// too. Used where a path must be proven to stay inside a folder: a textual
// prefix test alone lets "root/link/x" lead anywhere the link points.
//
// Thread-safe; reads the file system only (lstat, readlink, and the current
// folder for relative paths).
#pragma once

#include <string>

namespace mardotel::platform {

// False when `path` is not absolute, holds a NUL, or names a chain of more
// than 40 links (a loop); `out` is then empty.
bool CanonicalPath(const std::string& path, std::string& out);

// `path` is `folder` or lies below it, both compared as canonical paths.
// False when either cannot be made canonical.
bool IsCanonicallyWithin(const std::string& path, const std::string& folder);

// The canonical path for callers that compare paths and cannot act on a
// failure: a relative `path` starts at the current folder, and one that has
// no canonical form (a link loop) comes back lexically cleaned instead ("."
// dropped, ".." taking away the component before it, links left as they
// are). A path holding a NUL names no file and comes back as "/". Never
// fails; no trailing '/' except for "/".
std::string CanonicalPathOrCleaned(const std::string& path);

}  // namespace mardotel::platform
