// Paths in a tool plan, as a model wrote them: resolved under the project
// folder (the root), kept inside the allowed roots (the root and the current
// cycle's execution evidence folder), rejected when their shape is known to
// be wrong, and repaired, for reading actions and command texts, to files
// that really exist (a dropped separator, a folder name written twice, a name
// remembered almost right). Repairs return paths relative to the root; the
// caller logs them.
//
// File and folder names are compared by loose key (NormalizeMatchKey: case,
// blanks, hyphens and underscores ignored); folder listings are in byte order
// with dot-names hidden (so .git and the .mardotel sidecar are never
// searched), and the first match wins. The tree search does not enter linked
// folders.
//
// The text routines take a path style: the native (POSIX) form is the
// program's; the Windows form reads paths written the Windows way. The
// routines that look at files work in the native form only. The allowed-roots
// test is, in the native form, also a test of the canonical path: a link
// cannot lead a path out of the roots.
//
// Read the file system and the current cycle's record; never write, never
// fail (an empty text or false). Thread rules of the project record.
#pragma once

#include <string>
#include <string_view>

#include "platform/path_style.h"

namespace mardotel::tool_bridge {

// The absolute path: an absolute path unchanged, else root + separator +
// path; empty when the path is blank or contains "..".
std::string ResolvePathUnderRoot(std::string_view path, std::string_view root,
                                 const platform::PathStyle& style = platform::PathStyle::Native());
// Below the root or the evidence folder (the folders themselves, written
// without a trailing separator, are not); a blank folder allows nothing.
bool IsPathInAllowedRoots(std::string_view absolutePath, std::string_view root,
                          const platform::PathStyle& style = platform::PathStyle::Native());
// Resolves inside the allowed roots to an existing file, or folder when
// `foldersAllowed`.
bool IsExistingPathUnderRoot(std::string_view path, std::string_view root, bool foldersAllowed);
std::string GetPathLeafName(std::string_view path, const platform::PathStyle& style = platform::PathStyle::Native());

// Folder + separator + the first file of the folder whose key equals the
// wanted name's or ends with it, or whose key the wanted name's ends with;
// only for wanted names longer than five characters.
std::string FindSimilarFileInFolder(std::string_view folder, std::string_view wantedName, std::string_view root);
// Folder + separator + the only file whose name ends with `suffix` (any case).
std::string FindUniqueFileWithSuffix(std::string_view folder, std::string_view suffix, std::string_view root);
// Depth-first: counts the files named like `wantedName` below `folder` (up
// to `limit`), `foundPath` the last one's path relative to the root.
void SearchFileInTree(std::string_view folder, std::string_view root, std::string_view wantedName,
                      std::string& foundPath, int& matchCount, int limit);
// The root-relative path of the only file of that name in the tree (names
// longer than four characters).
std::string FindUniqueFileInTree(std::string_view fileName, std::string_view root);
// FindUniqueFileInTree of the part after the last "_" (longer than four).
std::string FindFileByUnderscoreSuffix(std::string_view fileName, std::string_view root);

// For reading and listing actions: the path itself when it exists, a
// repaired relative path, or an empty text. Absolute paths and paths with
// ".." are never repaired; with folders allowed the tree is never searched.
std::string RepairToolPath(std::string_view path, std::string_view root, bool foldersAllowed);
// The immediate subfolders' names, CR LF between them.
std::string ListSubfolderNames(std::string_view folder);
// A RUN_COMMAND text with known wrong paths replaced (backspaces, invented
// Trevik binaries when the real one exists, "2>&1 | tee ", file names run
// together with their first-level folder).
std::string RepairCommandPaths(std::string_view command, std::string_view root);
// False with "Path rejected: ..." for a reports, tools or overlays path that
// lost its separator, or a root-level VERIFY_ARTIFACTS helper script.
bool CheckToolPathShape(std::string_view path, std::string& message);

}  // namespace mardotel::tool_bridge
