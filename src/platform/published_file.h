// A file that appears under its name only when complete, and only when the
// name was free: the text goes to a private temporary file in the same folder,
// which is then hard-linked to the name. link(2) fails when the name exists,
// so of two processes racing for one name exactly one gets it, and no reader
// ever sees a half-written file. Meant for lock files. Thread-safe; failures
// are results.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/exclusive_file.h"

namespace mardotel::platform {

// Created when `path` now holds exactly `data` and this call put it there;
// AlreadyExists when anything held the name; Failed when the temporary file
// could not be written or linked for another reason.
CreateFileResult PublishFileExclusive(const std::string& path, std::string_view data);

// Removes the regular file at `path` when `isStale` holds for its content,
// without a race against a rival that replaces it: the file is first renamed
// aside to a unique name, checked there, and deleted; a renamed file that
// fails the check is put back (never over a file that took the name
// meanwhile). True when a stale file was removed.
bool RemoveFileIfStale(const std::string& path, const std::function<bool(std::string_view)>& isStale);

}  // namespace mardotel::platform
