// Whole-file routines: folders with their parents, whole text files read and
// written, copied and deleted. Writes replace the file atomically (the old
// file survives any failure). ReadTextFile reads a missing or unreadable file
// as empty; callers that write back what they read use ReadTextFileChecked so
// that an unreadable file is never mistaken for an empty one.
// Stateless and thread-safe; failures are results, never exceptions.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::workspace {

enum class TextReadStatus { Ok, Missing, Unreadable };

bool EnsureFolder(std::string_view folder);
// Makes a folder that is this call's alone: `base` when it was free, else the
// first free `base` + "_2", "_3", ... (parents made first). Empty when none
// could be made.
std::string CreateFreshFolder(const std::string& base);
// The folder before the path's last '/', made when missing (EnsureFolder); a
// bare file name and a file right under the root have none to make. False
// only when the folder cannot be made.
bool EnsureParentFolder(std::string_view path);
std::string ReadTextFile(std::string_view path);
// Like ReadTextFile, but tells a missing file from one that exists and could
// not be read. `text` holds the file's text only on Ok, else it is empty.
TextReadStatus ReadTextFileChecked(std::string_view path, std::string& text);
// Writes the system's own text files. Byte 26, which ends a text file for the
// reader, is written as a blank. A new file gets 0666 less the umask; an
// existing one keeps its permissions. The missing folders of the path are
// made first; a path that names a folder ("dir/", ending in "." or "..") is
// refused before anything is made.
bool WriteTextFile(std::string_view path, std::string_view text);
// WriteTextFile that leaves the file alone (same file, same time stamp) when
// it already holds exactly the bytes it would get: for files that every
// start writes again from what it has just read.
bool WriteTextFileIfChanged(std::string_view path, std::string_view text);
// WriteTextFile for an operation that must stop on a failed write: false with
// "Could not write <path>." as message.
bool WriteTextFileOrSay(std::string_view path, std::string_view text, std::string& message);
// Same as WriteTextFile, but the file ends with exactly `fileMode`, new or
// not, and the text never sits in a file with wider permissions, not even
// in the temporary it is written to first (for files holding secrets).
bool WriteTextFileWithMode(std::string_view path, std::string_view text, unsigned fileMode);
bool CopyTextFile(std::string_view source, std::string_view target);
bool DeleteFileIfExists(std::string_view path);

// The line rules of ReadTextFile applied to raw file bytes.
std::string NormalizeReadText(std::string_view bytes);

}  // namespace mardotel::workspace
