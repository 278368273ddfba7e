// A path as the file system will take it: links resolved in the part that
// exists, "." and ".." applied, so two paths can be compared for where they
// really lead (a write meant for one folder must not land outside it).
// Thread-safe; never fails: a path that resolves nowhere comes back
// lexically cleaned.
#pragma once

#include <string>

namespace mardotel::platform {

// The absolute path `path` leads to: its longest existing leading part with
// every link resolved, then the remaining components with "." dropped and
// ".." taking away the component before it. Relative paths start at the
// current folder. No trailing '/' except for "/".
std::string ResolvePathLinks(const std::string& path);

}  // namespace mardotel::platform
