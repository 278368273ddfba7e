// The README that the scan and the analysis read: in the folder itself (not
// below it), the regular file named README.md in any case, else README.txt in
// any case; among names that differ in case only, "README.md" (or
// "README.txt") as spelt here wins, then the lower-case spelling, then the
// first in byte order. Links, FIFOs and devices are never candidates, and at
// most the first MiB is read. Stateless; never fails.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::intake::detail {

inline constexpr std::size_t kReadmeReadLimit = 1 << 20;

// True with the README's text (line rules of ReadTextFile) when the folder
// has one that could be read.
bool ReadReadmeText(std::string_view folder, std::string& text);

}  // namespace mardotel::intake::detail
