// Path and file routines of the coding-agent run folders: joining, folder
// creation, file-name sanitising, run-folder names, PATH search, text files
// with byte-order marks, captured-output files and the agents' "resume this
// session" footer.
//
// Paths use '/'. Stateless and thread-safe; failures are results (false or an
// empty text), never exceptions. Files are replaced atomically.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mardotel::providers {

// The trimmed, lower-cased path's extension from its last "." (dot included),
// or empty when a separator comes after that dot or there is none.
std::string GetLowerFileExtension(std::string_view path);

// Folder trimmed; an empty folder gives the name, otherwise folder + "/"
// (unless it already ends with one) + name.
std::string JoinPath(std::string_view folder, std::string_view name);

// Creates one folder level when the trimmed path is not empty and no folder
// of that name exists; true when the folder exists afterwards.
bool MakeFolderIfMissing(std::string_view folder);

// Trimmed; empty gives "run"; \ / : * ? " < > | and blanks become "_".
std::string SanitizeFileName(std::string_view name);

// SanitizeFileName(label) + "_" + MMDDYYYY + "_" + HHMMSS + "_" + the
// millisecond tick count as 10 zero-padded digits (local date and time).
std::string MakeRunFolderName(std::string_view label);

// True for a trimmed, non-empty path that names a regular file.
bool PathExistsViaDir(std::string_view path);

// The first PATH entry (split at ':') holding an executable regular file of
// this name, joined with it; empty when there is none.
std::string FindOnPath(std::string_view name);

// The file's text: empty when it is missing or unreadable; a UTF-8 mark
// (EF BB BF) is dropped; UTF-16LE after FF FE is converted to UTF-8 (an
// unpaired surrogate or a final odd byte becomes U+FFFD); other bytes as read.
std::string ReadTextFileBom(std::string_view path);
// The same for at most the first `maxBytes` bytes of a regular file (a link
// is not followed), for outputs that may be larger than memory should hold.
std::string ReadTextFileBomHead(std::string_view path, std::size_t maxBytes);

// Replace the file with the bytes unchanged (an empty text leaves an empty
// file), readable by its owner only (0600); the folder must exist. False
// when the file could not be written.
bool WriteRunTextFile(std::string_view path, std::string_view text);
bool WriteRunBinaryFile(std::string_view path, std::string_view bytes);

// The trimmed text cut before the first "To resume this session:" (any case)
// and trimmed again; empty for an empty text.
std::string TrimResumeFooter(std::string_view text);

}  // namespace mardotel::providers
