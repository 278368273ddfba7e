// Readers shared by the reply analysers: the word count of a content and the
// token counts of a reply's "usage" object.
#pragma once

#include <cmath>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/error_state.h"
#include "json/getters.h"
#include "model_clients/detail/json_paths.h"

namespace mardotel::model_clients::detail {

// Blanks counted a block at a time: a reply's content can be large.
inline std::size_t CountBlanks(std::string_view text) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kBlanks = kOnes * ' ';
    constexpr std::uint64_t kLow7 = kOnes * 0x7F;
    std::size_t n = 0, i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time, each lane counting its matches up to 255
    // blocks before the lanes are summed.
    const __m128i blank = _mm_set1_epi8(' ');
    while (text.size() - i >= 16) {
        __m128i lanes = _mm_setzero_si128();
        for (int block = 0; block < 255 && text.size() - i >= 16; ++block, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, blank));
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        n += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) + static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
    }
#endif
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        const std::uint64_t x = word ^ kBlanks;  // a zero byte where a blank was
        // The high bit of each byte that is zero, and of no other byte; the
        // bits are summed by a multiply (std::popcount is a library call on
        // the baseline instruction set).
        const std::uint64_t marks = ~(((x & kLow7) + kLow7) | x | kLow7) >> 7;
        n += static_cast<std::size_t>((marks * kOnes) >> 56);
    }
    for (; i < text.size(); ++i) n += text[i] == ' ';
    return n;
}

// Blank-separated fields: the blanks plus one; an empty text counts 0.
inline std::int32_t WordCount(std::string_view text) {
    return text.empty() ? 0 : static_cast<std::int32_t>(CountBlanks(text) + 1);
}

inline std::int32_t WordCount(std::u16string_view text) {
    if (text.empty()) return 0;
    std::int32_t blanks = 0;
    for (char16_t c : text) blanks += c == u' ';
    return blanks + 1;
}

// A number's literal rounded to a count; a count of plain digits (every
// reply's) is read without a conversion.
inline std::int32_t RoundedCount(std::u16string_view literal) {
    if (!literal.empty() && literal.size() <= 9) {
        std::int32_t value = 0;
        std::size_t i = 0;
        for (; i < literal.size() && literal[i] >= u'0' && literal[i] <= u'9'; ++i) value = value * 10 + (literal[i] - u'0');
        if (i == literal.size()) return value;
    }
    const std::string text = Narrow(literal);
    return static_cast<std::int32_t>(std::lround(std::strtod(text.c_str(), nullptr)));
}

// A usage member: 0 when absent, -1 when present but unreadable (null, an
// object), else the number rounded.
inline std::int32_t TokenCount(json::JsonDocHandle doc, const char16_t* path) {
    const std::u16string text = json::W_JSON_GetNumberByPath(doc, path);
    const std::int32_t code = json::W_JSON_GetLastErrorCode();
    if (code == json::kJsonNotFound) return 0;
    if (code != 0) return -1;
    return RoundedCount(text);
}

}  // namespace mardotel::model_clients::detail
