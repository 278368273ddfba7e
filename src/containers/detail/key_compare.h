// The key comparisons on plain texts, shared by the text boxes and the key
// tree (which keeps its keys and collation table inline rather than in boxes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "containers/detail/upper_case.h"

namespace mardotel::containers::detail {

inline constexpr std::size_t kCollationUnits = 65536;

// -1, 0 or 1; units compare as unsigned 16-bit numbers, a prefix sorts first.
inline std::int32_t CompareOrdinal(std::u16string_view a, std::u16string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    // Keys often share long prefixes: find the first difference eight units
    // at a time.
    while (i + 8 <= n) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.data() + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.data() + i));
        const unsigned same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(x, y)));
        if (same != 0xFFFF) {
            i += static_cast<std::size_t>(__builtin_ctz(~same)) / 2;
            return a[i] < b[i] ? -1 : 1;
        }
        i += 8;
    }
#endif
    for (; i < n; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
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
