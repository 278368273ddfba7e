// What the model stages put of an item into a prompt, and the per-item
// artifact files: the text extensions, the snippet and full-text readers, the
// ten "{{Name}}" placeholders and the artifact writer.
//
// Item files can be huge (a 3 GB log) or no plain file at all (a FIFO): the
// readers take only the prefix their result needs, never the whole file, and
// read regular files inside the batch's source folder only (a FIFO is never
// opened; a link that resolves outside the source reads as nothing). Their results are those
// of reading the whole text with the system's line rules (CR LF line ends,
// trailing breaks removed) and cutting it; a cut never splits a UTF-8
// character. Placeholders are filled in their fixed order over the whole text
// (so a "{{OutputPath}}" inside an item's text is filled too); a value is
// worked out only when its placeholder occurs, so a template without
// "{{FileText}}" never reads the item's text.
//
// Reads the process-wide batch and project records (batch_state.h); never
// fails: an unreadable file reads as empty.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "batch_lab/batch_state.h"

namespace mardotel::batch_lab {

inline constexpr std::size_t kSnippetLength = 4096;
inline constexpr std::size_t kFileTextLength = 120000;
inline constexpr std::size_t kDetailsSnippetLength = 1200;

// One of the 41 extensions whose files are read into prompts (compared
// trimmed and lower-cased).
bool IsTextExtension(std::string_view extension);

// The first `length` bytes of the item's text; "(non-text content omitted)"
// for a non-text extension, "(empty text file)" when the cut text is blank.
std::string ReadItemSnippet(const std::string& path, std::size_t length);
// The item's text; "(non-text content omitted)" for a non-text extension,
// "(empty text file)" for an empty text, and a text longer than `length`
// cut to it and followed by CR LF, CR LF and "[truncated]".
std::string ReadItemFullText(const std::string& path, std::size_t length);

std::string FillBatchPromptPlaceholders(std::string_view templateText, const BatchItem& item);

// Whether the item's file is, right now, a regular file inside the open
// batch's source folder (with no source folder: inside its own folder).
bool IsItemFileInsideSource(const BatchItem& item);

// Artifact files hold item text: owner-only, as the settings are.
inline constexpr unsigned kItemArtifactMode = 0600;

// Writes `text` as the named file of the item's artifact folder (made when
// missing); false when the folder is unknown or the write fails.
bool WriteItemArtifact(const BatchItem& item, std::string_view fileName, std::string_view text);

// The template of a batch folder's prompt file, or `fallback` when the file's
// text is blank.
std::string ReadPromptTemplate(const std::string& path, const std::string& fallback);

}  // namespace mardotel::batch_lab
