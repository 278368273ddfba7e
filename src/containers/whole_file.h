// Whole-file reads and writes and path tests shared by the libraries. Paths
// are UTF-8 with '/'. These never raise library errors; F_EE and F_BJ report
// failure by returning 0. Thread-safe (AppendFileText admits one caller at a
// time).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mardotel::containers {

// Reads the whole file into `data` (cleared first). 0 for a missing path, a
// folder, an unreadable file or a read error; an empty file gives 1.
std::int32_t F_EE(const std::string& path, std::string& data);
// Replaces the file's content with `data` (created when missing; a read-only
// file is made writable first). 1 on success.
std::int32_t F_BJ(const std::string& path, std::string_view data);
// 1 when the path opens as a file for reading, plus 2 when it is a folder.
std::int32_t GetPathKind(const std::string& path);
// Whether a file search finds the path (trailing blanks, '/', '\' and 0 bytes
// ignored); '*' and '?' in the last component match names, hidden ones too.
std::int32_t PathFound(const std::string& path);
// Clears the attributes of a found path: it becomes writable by its owner.
void ClearPathAttributes(const std::string& path);
// Appends `data` to the file, creating it when missing; failures are silent.
void AppendFileText(const std::string& path, std::string_view data);

}  // namespace mardotel::containers
