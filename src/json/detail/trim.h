// Trimming as the JSON library does it: blanks (U+0020) only; tabs and other
// spaces stay. Pure function.
#pragma once

#include <string_view>

namespace mardotel::json::detail {

inline std::u16string_view TrimBlanks(std::u16string_view s) {
    std::size_t b = s.find_first_not_of(u' ');
    if (b == std::u16string_view::npos) return {};
    std::size_t e = s.find_last_not_of(u' ');
    return s.substr(b, e - b + 1);
}

}  // namespace mardotel::json::detail
