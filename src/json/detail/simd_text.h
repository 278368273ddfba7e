// Block steps over UTF-16 texts (eight or sixteen units at a time) and UTF-8
// texts (sixteen bytes at a time), for the parser and the serialiser. Each has a plain fallback where SSE2 is not
// available.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mardotel::json::detail {

#if defined(__SSE2__)
// The lane operations of a 16-byte block of units: eight UTF-16 units or
// sixteen UTF-8 bytes.
template <class Unit>
struct Lanes;
template <>
struct Lanes<char16_t> {
    static constexpr unsigned kBytesPerUnit = 2;
    static __m128i Splat(char16_t u) { return _mm_set1_epi16(static_cast<short>(u)); }
    static __m128i Equal(__m128i a, __m128i b) { return _mm_cmpeq_epi16(a, b); }
    static __m128i Minus(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }
    static __m128i MinusFloorZero(__m128i a, __m128i b) { return _mm_subs_epu16(a, b); }
};
template <>
struct Lanes<char> {
    static constexpr unsigned kBytesPerUnit = 1;
    static __m128i Splat(char u) { return _mm_set1_epi8(u); }
    static __m128i Equal(__m128i a, __m128i b) { return _mm_cmpeq_epi8(a, b); }
    static __m128i Minus(__m128i a, __m128i b) { return _mm_sub_epi8(a, b); }
    static __m128i MinusFloorZero(__m128i a, __m128i b) { return _mm_subs_epu8(a, b); }
};
#endif

// Counts the leading decimal digits of p[0, n): whole blocks, then one unit
// at a time.
template <class Unit>
inline std::size_t DigitUnits(const Unit* p, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    using L = Lanes<Unit>;
    constexpr std::size_t kUnits = 16 / L::kBytesPerUnit;
    const __m128i zero = L::Splat('0');
    const __m128i nine = L::Splat(9);
    while (i + kUnits <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // A digit is at most 9 above '0'; anything below '0' wraps high.
        const __m128i over = L::MinusFloorZero(L::Minus(v, zero), nine);
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(L::Equal(over, _mm_setzero_si128())));
        if (mask != 0xFFFF) return i + static_cast<std::size_t>(__builtin_ctz(~mask)) / L::kBytesPerUnit;
        i += kUnits;
    }
#endif
    while (i < n && p[i] >= '0' && p[i] <= '9') ++i;
    return i;
}

// Length of the run of JSON blanks (space, tab, LF, CR) at p[0, n), taken a
// block at a time; exact when it ends inside a whole block, while a run
// reaching the last (partial) block is left for the caller to finish unit
// by unit.
template <class Unit>
inline std::size_t BlankUnitBlocks(const Unit* p, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    using L = Lanes<Unit>;
    constexpr std::size_t kUnits = 16 / L::kBytesPerUnit;
    const __m128i space = L::Splat(0x20);
    const __m128i tab = L::Splat(0x09);
    const __m128i lf = L::Splat(0x0A);
    const __m128i cr = L::Splat(0x0D);
    while (i + kUnits <= n) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i blank = _mm_or_si128(_mm_or_si128(L::Equal(v, space), L::Equal(v, tab)),
                                     _mm_or_si128(L::Equal(v, lf), L::Equal(v, cr)));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(blank));
        if (mask != 0xFFFF) return i + static_cast<std::size_t>(__builtin_ctz(~mask)) / L::kBytesPerUnit;
        i += kUnits;
    }
#else
    (void)p;
    (void)n;
#endif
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

// Steps over UTF-8 bytes, sixteen at a time, for the parser's UTF-8 entry.
// JSON's own characters are all ASCII, so a byte of a multi-byte character
// never matches one.
namespace mardotel::json::detail {

// Bytes of p[0, n) before the first quote or backslash; n when none.
inline std::size_t UnitsBeforeQuoteOrBackslash(const char* p, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (i + 16 <= n) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash))));
        if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
        i += 16;
    }
#endif
    while (i < n && p[i] != '"' && p[i] != '\\') ++i;
    return i;
}

// Widens the leading ASCII bytes of p[0, n) into `o`; returns how many were
// done (n when the text is all ASCII; otherwise every byte before the count
// is ASCII and the byte at it is not, or starts the block that holds one).
// Writes only o[0, n). A short text, such as most numbers and keys, takes one
// or two overlapping blocks instead of a loop.
inline std::size_t WidenAsciiPrefix(const char* p, std::size_t n, char16_t* o) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    if (n >= 16) {
        for (;;) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            if (_mm_movemask_epi8(v) != 0) return i;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i + 8), _mm_unpackhi_epi8(v, zero));
            if (i + 16 == n) return n;
            // The last block may overlap the one before it.
            i = i + 32 <= n ? i + 16 : n - 16;
        }
    }
    if (n >= 8) {
        const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + n - 8));
        if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0) return 0;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(a, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + n - 8), _mm_unpacklo_epi8(b, zero));
        return n;
    }
#endif
    while (i < n && static_cast<unsigned char>(p[i]) < 0x80) {
        o[i] = static_cast<char16_t>(p[i]);
        ++i;
    }
    return i;
}

}  // namespace mardotel::json::detail
