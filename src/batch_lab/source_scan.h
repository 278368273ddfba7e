// The scan stage of a batch: the source folder listed by the batch's source
// rules (extensions, masks, size bounds, recursion, hidden entries) into a new
// item array that keeps the filter and run states of files already known by
// their relative path. Relative paths compare case-sensitively (A.txt and
// a.txt are two files); extensions and masks do not.
//
// Listing order is the walk's (platform/folder_walk.h): a folder's files in
// byte order, then its subfolders; folders named ".mardotel" are never
// entered, folder links are, once each. A link (to a file or a folder) whose
// target resolves outside the source folder is neither listed nor entered: a
// downloaded tree must not pass the user's other files to a model. Such
// links, broken links, entries that are no regular file and paths the lists
// cannot hold whole (over 511 bytes, or holding CR or LF) are left out,
// counted and named in the scan's message and the log. Runs on the caller's
// thread over the process-wide records (batch_state.h); failures are a false
// flag with a message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mardotel::batch_lab {

// The path below the source folder (both trimmed, trailing separators
// removed); the file name when the path does not lie below it.
std::string GetRelativeItemPath(std::string_view sourceFolder, std::string_view path);
// The size of a regular file; 0 when it cannot be read or is no file.
std::int64_t GetFileSizeBytes(std::string_view path);
// The source rules of the open batch in their order; a blank rule is skipped.
bool MatchSourceRules(std::string_view path, std::string_view relativePath, std::string_view extension,
                      std::int64_t size);
// Appends CR LF when the list holds anything but blanks, then the line.
void AppendListLine(std::string& list, std::string_view line);
// Appends the full path of every file of the folder (and of its subfolders
// when `recursive`) to the CR LF list. `leftOut`, when given, counts the
// entries left out (see above). `sizes`, when given,
// receives each listed file's size in list order, as GetFileSizeBytes would
// have read it when the walk met the file (so a caller need not ask again).
void ListFilesRecursive(std::string_view folder, bool recursive, bool includeHidden, std::string& list,
                        int* leftOut = nullptr, std::vector<std::int64_t>* sizes = nullptr);

// The scan stage; saves the lists and settings at its end. Over 999999
// matching files it fails and leaves the items as they were.
bool ScanBatchSource(std::string& message);

}  // namespace mardotel::batch_lab
