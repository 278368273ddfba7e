// Lists every file below a folder: the whole tree, depth first, one visit per
// entry that is not a folder.
//
// Order: in each folder its non-folder entries in byte order of their names,
// then its subfolders in byte order, each walked whole before the next.
// Hidden entries (names beginning with ".") are included. Names are bytes, so
// any name the file system holds comes through unchanged.
//
// Links are never followed: a link to a folder is neither entered nor
// visited; any other link (to a file, a device, nothing) is visited by its own
// name. A subfolder that cannot be opened (no access, vanished, or an
// injected FileOp::List fault, which fails the next subfolders the walk opens
// and never the root) is skipped with everything below it; the walk goes on. Folders are opened relative to their parent's descriptor, so trees
// deeper than PATH_MAX work; the walk holds one descriptor per level it is in
// and, at a time, the names of one folder per level only.
//
// Stateless; thread-safe as far as the visitor is. Never throws.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace mardotel::platform {

// `path` is the root, "/" and the entry's path below it; `name` its last
// component (a view into `path`). Both are valid during the call only.
using FileTreeVisitor = std::function<void(std::string_view path, std::string_view name)>;

// False when `root` itself cannot be opened as a folder (links followed for
// the root only); nothing is visited then. A trailing "/" of `root` is
// dropped from the paths given to the visitor.
bool WalkFileTree(const std::string& root, const FileTreeVisitor& visit);

}  // namespace mardotel::platform
