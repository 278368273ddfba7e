// Block steps over UTF-16 texts, eight or sixteen units at a time, for the
// parser and the serialiser. Each has a plain fallback where SSE2 is not
// available.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mardotel::json::detail {

// Counts the leading decimal digits of p[0, n): whole blocks of eight, then
// one unit at a time.
inline std::size_t DigitUnits(const char16_t* p, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_set1_epi16(u'0');
    const __m128i nine = _mm_set1_epi16(9);
    while (i + 8 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // A digit is at most 9 above '0'; anything below '0' wraps high.
        const __m128i over = _mm_subs_epu16(_mm_sub_epi16(v, zero), nine);
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(over, _mm_setzero_si128())));
        if (mask != 0xFFFF) return i + static_cast<std::size_t>(__builtin_ctz(~mask)) / 2;
        i += 8;
    }
#endif
    while (i < n && p[i] >= u'0' && p[i] <= u'9') ++i;
    return i;
}

// Copies the leading units of p[0, n) that a JSON string literal keeps as
// they are (0x20..0x7F except quote and backslash) to `o`, in blocks of
// eight; returns how many were done.
inline std::size_t CopyPlainJsonBlocks(const char16_t* p, std::size_t n, char16_t* o) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi16(0x20);
    const __m128i del = _mm_set1_epi16(0x7F);
    const __m128i quote = _mm_set1_epi16(0x22);
    const __m128i backslash = _mm_set1_epi16(0x5C);
    while (i + 8 <= n) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // Signed compares: units from 0x8000 read as negative and fall below the space.
        __m128i bad = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi16(v, space), _mm_cmpgt_epi16(v, del)),
                                   _mm_or_si128(_mm_cmpeq_epi16(v, quote), _mm_cmpeq_epi16(v, backslash)));
        if (_mm_movemask_epi8(bad) != 0) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), v);
        i += 8;
    }
#else
    (void)p;
    (void)n;
    (void)o;
#endif
    return i;
}

}  // namespace mardotel::json::detail

namespace mardotel::json::detail {

// Length of the run of JSON blanks (space, tab, LF, CR) at p[0, n), taken
// eight units at a time; exact when it ends inside a block of eight, while
// a run reaching the last (partial) block is left for the caller to finish
// unit by unit.
inline std::size_t BlankUnitBlocks(const char16_t* p, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi16(0x20);
    const __m128i tab = _mm_set1_epi16(0x09);
    const __m128i lf = _mm_set1_epi16(0x0A);
    const __m128i cr = _mm_set1_epi16(0x0D);
    while (i + 8 <= n) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i blank = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, space), _mm_cmpeq_epi16(v, tab)),
                                     _mm_or_si128(_mm_cmpeq_epi16(v, lf), _mm_cmpeq_epi16(v, cr)));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(blank));
        if (mask != 0xFFFF) return i + static_cast<std::size_t>(__builtin_ctz(~mask)) / 2;
        i += 8;
    }
#else
    (void)p;
    (void)n;
#endif
    return i;
}

// Units of p[0, n) before the first block of eight holding unit `a` or
// unit `b` (whole blocks only); the caller goes on unit by unit.
inline std::size_t UnitsBeforeEither(const char16_t* p, std::size_t n, char16_t a, char16_t b) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi16(static_cast<short>(a));
    const __m128i vb = _mm_set1_epi16(static_cast<short>(b));
    while (i + 8 <= n) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, va), _mm_cmpeq_epi16(v, vb))) != 0) break;
        i += 8;
    }
#else
    (void)p;
    (void)n;
    (void)a;
    (void)b;
#endif
    return i;
}

// Position of the first unit of p[0, n) that is 0 or 0xA0; n when none.
inline std::size_t FindNulOrNoBreak(const char16_t* p, std::size_t n) {
    std::size_t i = UnitsBeforeEither(p, n, 0, 0xA0);
    while (i < n && p[i] != 0 && p[i] != 0xA0) ++i;
    return i;
}

}  // namespace mardotel::json::detail

namespace mardotel::json::detail {

// Units of p[0, n) before the first block of eight holding a quote or a
// backslash (whole blocks only); the caller goes on unit by unit.
inline std::size_t UnitsBeforeQuoteOrBackslash(const char16_t* p, std::size_t n) {
    return UnitsBeforeEither(p, n, u'"', u'\\');
}

}  // namespace mardotel::json::detail
