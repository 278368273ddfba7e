#include "base/utf.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mardotel::base {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Widens the leading all-ASCII bytes of p[0, n) to units at `o`, in blocks
// of sixteen; returns how many were done. With kWatchNul, `sawNul` is set
// when a widened block holds a NUL (and left alone otherwise).
template <bool kWatchNul>
inline std::size_t WidenAsciiBlocks(const unsigned char* p, std::size_t n, char16_t* o, bool& sawNul) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    unsigned nul = 0;
    while (i + 16 <= n) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        if (_mm_movemask_epi8(v) != 0) break;
        if (kWatchNul) nul |= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i + 8), _mm_unpackhi_epi8(v, zero));
        i += 16;
    }
    if (kWatchNul && nul != 0) sawNul = true;
#else
    while (i + 8 <= n) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (w & 0x8080808080808080ull) break;
        for (int k = 0; k < 8; ++k) {
            if (kWatchNul && p[i + k] == 0) sawNul = true;
            o[i + k] = p[i + k];
        }
        i += 8;
    }
#endif
    return i;
}

// Narrows the leading all-ASCII units of p[0, n) to bytes at `o`, in blocks
// of sixteen; returns how many were done (stops at the first block holding
// a unit above 0x7F, or fewer than sixteen left).
inline std::size_t NarrowAsciiBlocks(const char16_t* p, std::size_t n, char* o) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    while (i + 16 <= n) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 8));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(a, b), high), _mm_setzero_si128())) != 0xFFFF)
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), _mm_packus_epi16(a, b));
        i += 16;
    }
#else
    while (i + 16 <= n) {
        char16_t any = 0;
        for (int k = 0; k < 16; ++k) any |= p[i + k];
        if (any & 0xFF80) break;
        for (int k = 0; k < 16; ++k) o[i + k] = static_cast<char>(p[i + k]);
        i += 16;
    }
#endif
    return i;
}

// Writes the UTF-16 form of p[0, n) to `out`, which has room for n units
// (never more units than bytes); returns the units written. With kWatch,
// `nulOrNoBreak` is set when the text holds U+0000 or U+00A0.
template <bool kWatch>
std::size_t WidenUtf8(const unsigned char* p, std::size_t n, char16_t* out, bool& nulOrNoBreak) {
    char16_t* o = out;
    std::size_t i = 0;
    while (i < n) {
        const std::size_t run = WidenAsciiBlocks<kWatch>(p + i, n - i, o, nulOrNoBreak);
        o += run;
        i += run;
        if (i >= n) break;
        unsigned char b = p[i];
        if (b < 0x80) {
            if (kWatch && b == 0) nulOrNoBreak = true;
            *o++ = b;
            ++i;
            continue;
        }
        // Well-formed two- and three-byte forms whose continuation bytes may
        // take any value (the common non-ASCII text) decode directly.
        if (b >= 0xC2 && b <= 0xDF && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
            const auto u = static_cast<char16_t>(((b & 0x1F) << 6) | (p[i + 1] & 0x3F));
            if (kWatch && u == 0xA0) nulOrNoBreak = true;
            *o++ = u;
            i += 2;
            continue;
        }
        if (b >= 0xE1 && b <= 0xEF && b != 0xED && i + 2 < n && (p[i + 1] & 0xC0) == 0x80 &&
            (p[i + 2] & 0xC0) == 0x80) {
            *o++ = static_cast<char16_t>(((b & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F));
            i += 3;
            continue;
        }
        // The allowed range of the second byte depends on the lead byte; any
        // byte outside it ends the bad subsequence before that byte.
        int need;
        unsigned char lo = 0x80, hi = 0xBF;
        std::uint32_t cp;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;  // no encoded surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            *o++ = kReplacement;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < need; ++k, ++j) {
            unsigned char l = k == 0 ? lo : 0x80;
            unsigned char h = k == 0 ? hi : 0xBF;
            if (j >= n || p[j] < l || p[j] > h) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (p[j] & 0x3F);
        }
        if (!ok) {
            *o++ = kReplacement;
            i = j;  // the maximal subpart ends before the offending byte
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
            *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            *o++ = static_cast<char16_t>(cp);
        }
        i = j;
    }
    return static_cast<std::size_t>(o - out);
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view bytes) {
    std::u16string out(bytes.size(), u'\0');
    bool unused = false;
    out.resize(WidenUtf8<false>(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out.data(), unused));
    return out;
}

std::size_t Utf8ToUtf16Raw(std::string_view bytes, char16_t* out, bool& nulOrNoBreak) {
    nulOrNoBreak = false;
    return WidenUtf8<true>(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out, nulOrNoBreak);
}

void Utf8ToUtf16Into(std::string_view bytes, std::u16string& out) {
    // Growing the size fills the new units first; a reused buffer that is
    // already long enough skips that pass over the whole text.
    if (out.size() < bytes.size()) out.resize(bytes.size());
    bool unused = false;
    out.resize(WidenUtf8<false>(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out.data(), unused));
}

std::string Utf16ToUtf8(std::u16string_view text) {
    // The bytes are made in a small buffer and appended a block at a time:
    // the result is written once, neither measured nor zero-filled first.
    // Its room is guessed from the unit count (exact for ASCII) and grows
    // geometrically if the text needs more.
    constexpr std::size_t kStage = 4096;
    char stage[kStage];
    const std::size_t n = text.size();
    std::string out;
    out.reserve(n);
    const char16_t* p = text.data();
    std::size_t i = 0;
    while (i < n) {
        char* o = stage;
        // At most four bytes per step, so a step always fits.
        char* const end = stage + kStage - 4;
        while (i < n && o < end) {
            const std::size_t run = NarrowAsciiBlocks(p + i, std::min<std::size_t>(n - i, static_cast<std::size_t>(end - o)), o);
            o += run;
            i += run;
            if (i >= n || o >= end) break;
            char16_t u = p[i];
            if (u < 0x80) {
                *o++ = static_cast<char>(u);
                ++i;
            } else if (u < 0x800) {
                *o++ = static_cast<char>(0xC0 | (u >> 6));
                *o++ = static_cast<char>(0x80 | (u & 0x3F));
                ++i;
            } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
                std::uint32_t cp = 0x10000 + ((std::uint32_t(u) - 0xD800) << 10) + (std::uint32_t(p[i + 1]) - 0xDC00);
                *o++ = static_cast<char>(0xF0 | (cp >> 18));
                *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                *o++ = static_cast<char>(0x80 | (cp & 0x3F));
                i += 2;
            } else {
                if (u >= 0xD800 && u <= 0xDFFF) u = kReplacement;  // lone surrogate
                *o++ = static_cast<char>(0xE0 | (u >> 12));
                *o++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
                *o++ = static_cast<char>(0x80 | (u & 0x3F));
                ++i;
            }
        }
        out.append(stage, static_cast<std::size_t>(o - stage));
    }
    return out;
}

std::size_t Utf8CutLength(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

}  // namespace mardotel::base
