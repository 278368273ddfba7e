// The key comparisons on plain texts, shared by the text boxes and the key
// tree (which keeps its keys and collation table inline rather than in boxes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "containers/detail/upper_case.h"

namespace mardotel::containers::detail {

inline constexpr std::size_t kCollationUnits = 65536;

// -1, 0 or 1; units compare as unsigned 16-bit numbers, a prefix sorts first.
inline std::int32_t CompareOrdinal(std::u16string_view a, std::u16string_view b) {
    int c = a.compare(b);  // char_traits<char16_t> compares code units unsigned
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

inline std::int32_t CompareNoCase(std::u16string_view a, std::u16string_view b) {
    const char16_t* upper = UpperCaseTable();
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        char16_t x = upper[a[i]];
        char16_t y = upper[b[i]];
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// `table` holds at least kCollationUnits weights.
inline std::int32_t CompareByTable(std::u16string_view a, std::u16string_view b, const char16_t* table) {
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        std::int32_t x = table[a[i]];
        std::int32_t y = table[b[i]];
        if (x != y) return x - y;
    }
    return static_cast<std::int32_t>(a.size()) - static_cast<std::int32_t>(b.size());
}

}  // namespace mardotel::containers::detail
