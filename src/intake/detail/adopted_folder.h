// The one form of a folder path that adoption and its steps work with:
// trimmed, trailing separators removed, made absolute (the trimmed text when
// that gives nothing). Stateless; never fails.
#pragma once

#include <string>
#include <string_view>

#include "workspace/path_util.h"

namespace mardotel::intake::detail {

inline std::string NormalizeAdoptedFolder(std::string_view folder) {
    const std::string trimmed = workspace::TrimTrailingBackslashes(folder);
    const std::string full = workspace::GetFullPath(trimmed);
    return full.empty() ? trimmed : full;
}

}  // namespace mardotel::intake::detail
