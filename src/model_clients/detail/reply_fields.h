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
inline std::size_t CountBlanks(std::u16string_view text) {
    std::size_t n = 0, i = 0;
#if defined(__SSE2__)
    // Eight units at a time, each lane counting its matches up to 32767
    // blocks (a signed sum of pairs adds them up).
    const __m128i blank = _mm_set1_epi16(u' ');
    while (text.size() - i >= 8) {
        __m128i lanes = _mm_setzero_si128();
        for (int block = 0; block < 32767 && text.size() - i >= 8; ++block, i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
            lanes = _mm_sub_epi16(lanes, _mm_cmpeq_epi16(v, blank));
        }
        std::int32_t sums[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums), _mm_madd_epi16(lanes, _mm_set1_epi16(1)));
        n += static_cast<std::size_t>(sums[0]) + static_cast<std::size_t>(sums[1]) + static_cast<std::size_t>(sums[2]) +
             static_cast<std::size_t>(sums[3]);
    }
#endif
    for (; i < text.size(); ++i) n += text[i] == u' ';
    return n;
}

// Blank-separated fields: the blanks plus one; an empty text counts 0.
inline std::int32_t WordCount(std::u16string_view text) {
    return text.empty() ? 0 : static_cast<std::int32_t>(CountBlanks(text) + 1);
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
