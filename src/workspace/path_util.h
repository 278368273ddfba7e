// Path routines over '/'-separated paths; "/" is the root ("drive root").
// The routines whose names say "Backslash" work on the separator '/'.
// Stateless, thread-safe, never fail.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::workspace {

constexpr int kInvalidAttributes = -1;
constexpr int kAttributeReadOnly = 1;
constexpr int kAttributeFolder = 16;
constexpr int kAttributeArchive = 32;

std::string TrimTrailingBackslashes(std::string_view path);
bool IsDriveRoot(std::string_view path);
std::string GetParentFolder(std::string_view path);
std::string GetFileNamePart(std::string_view path);
// Absolute against the current folder, "." and ".." and repeated separators
// removed lexically; links are not resolved.
std::string GetFullPath(std::string_view path);
std::string SanitizeFolderName(std::string_view name);
int GetPathAttributes(std::string_view path);
bool FileExists(std::string_view path);    // a regular file (links followed)
bool FolderExists(std::string_view path);  // a folder (links followed)

}  // namespace mardotel::workspace
