#include "http/text_convert.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mardotel::http {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// 0x80..0x9F of windows-1252; the five holes map to the C1 control of the
// same value, as the system converter does.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// ISO-8859-15 differs from ISO-8859-1 in eight places.
struct Latin9Diff {
    unsigned char byte;
    char16_t ch;
};
constexpr std::array<Latin9Diff, 8> kLatin9 = {{{0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
                                                {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178}}};

char16_t SingleByteToUtf16(unsigned codePage, unsigned char b) {
    if (b < 0x80) return b;
    switch (codePage) {
        case kCodePageLatin1:
            return b;
        case kCodePageWindows1252:
            return b < 0xA0 ? kCp1252High[b - 0x80] : b;
        case kCodePageLatin9:
            for (const auto& d : kLatin9)
                if (d.byte == b) return d.ch;
            return b;
        default:  // ASCII
            return kReplacement;
    }
}

char SingleByteFromUtf16(unsigned codePage, char16_t ch) {
    if (ch < 0x80) return static_cast<char>(ch);
    switch (codePage) {
        case kCodePageLatin1:
            return ch < 0x100 ? static_cast<char>(ch) : '?';
        case kCodePageWindows1252:
            if (ch >= 0xA0 && ch < 0x100) return static_cast<char>(ch);
            for (unsigned i = 0; i < kCp1252High.size(); ++i)
                if (kCp1252High[i] == ch) return static_cast<char>(0x80 + i);
            return '?';
        case kCodePageLatin9:
            for (const auto& d : kLatin9) {
                if (d.ch == ch) return static_cast<char>(d.byte);
                if (d.byte == ch) return '?';  // the Latin-1 letter this page replaced
            }
            return ch < 0x100 ? static_cast<char>(ch) : '?';
        default:
            return '?';
    }
}

}  // namespace

// Both directions size their output once and write through a pointer;
// ASCII, the usual content, moves eight units per step.
std::u16string Utf8ToUtf16(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    // Never more units than bytes; cut to what was written at the end.
    std::u16string out(n, u'\0');
    char16_t* o = out.data();
    std::size_t i = 0;
    while (i < n) {
#if defined(__SSE2__)
        while (i + 16 <= n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            if (_mm_movemask_epi8(v) != 0) break;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(v, _mm_setzero_si128()));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(v, _mm_setzero_si128()));
            o += 16;
            i += 16;
        }
#endif
        while (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            if (w & 0x8080808080808080ull) break;
            for (int k = 0; k < 8; ++k) o[k] = p[i + k];
            o += 8;
            i += 8;
        }
        if (i >= n) break;
        const unsigned char b = p[i];
        if (b < 0x80) {
            *o++ = b;
            ++i;
            continue;
        }
        int need = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        std::uint32_t cp = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;  // no UTF-16 surrogates in UTF-8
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
            const unsigned char lower = k == 0 ? lo : 0x80;
            const unsigned char upper = k == 0 ? hi : 0xBF;
            if (j >= n || p[j] < lower || p[j] > upper) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (p[j] & 0x3F);
        }
        if (!ok) {
            *o++ = kReplacement;  // the bytes consumed so far are one maximal bad subsequence
        } else if (cp >= 0x10000) {
            cp -= 0x10000;
            *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
            *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            *o++ = static_cast<char16_t>(cp);
        }
        i = j;
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

namespace {

// Units from `p` (n available) in whole all-ASCII blocks of eight.
std::size_t AsciiBlockRun(const char16_t* p, std::size_t n) {
    std::size_t i = 0;
    while (i + 8 <= n) {
        std::uint64_t a, b;
        std::memcpy(&a, p + i, 8);
        std::memcpy(&b, p + i + 4, 8);
        if ((a | b) & 0xFF80FF80FF80FF80ull) break;
        i += 8;
    }
    return i;
}

bool IsPairAt(const char16_t* p, std::size_t i, std::size_t n) {
    return p[i] >= 0xD800 && p[i] <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF;
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
    const char16_t* p = text.data();
    const std::size_t n = text.size();
    // Pairs take 4 bytes; lone surrogates 3 (U+FFFD).
    std::size_t len = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t run = AsciiBlockRun(p + i, n - i);
        len += run;
        i += run;
        if (i >= n) break;
        const char16_t c = p[i];
        if (c < 0x80) {
            len += 1;
        } else if (c < 0x800) {
            len += 2;
        } else if (IsPairAt(p, i, n)) {
            len += 4;
            ++i;
        } else {
            len += 3;
        }
    }
    std::string out(len, '\0');
    char* o = out.data();
    std::size_t i = 0;
    while (i < n) {
        const std::size_t run = AsciiBlockRun(p + i, n - i);
        std::size_t k = 0;
#if defined(__SSE2__)
        for (; k + 8 <= run; k += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + k));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o + k), _mm_packus_epi16(v, v));
        }
#endif
        for (; k < run; ++k) o[k] = static_cast<char>(p[i + k]);
        o += run;
        i += run;
        if (i >= n) break;
        std::uint32_t c = p[i];
        if (c < 0x80) {
            *o++ = static_cast<char>(c);
            ++i;
        } else if (c < 0x800) {
            *o++ = static_cast<char>(0xC0 | (c >> 6));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
            ++i;
        } else if (IsPairAt(p, i, n)) {
            const std::uint32_t cp = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint32_t>(p[i + 1]) - 0xDC00);
            *o++ = static_cast<char>(0xF0 | (cp >> 18));
            *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (cp & 0x3F));
            i += 2;
        } else {
            if (c >= 0xD800 && c <= 0xDFFF) c = kReplacement;  // lone surrogate
            *o++ = static_cast<char>(0xE0 | (c >> 12));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
            ++i;
        }
    }
    return out;
}

bool IsSupportedCodePage(unsigned codePage) {
    switch (codePage) {
        case kCodePageSystem:
        case kCodePageUtf8:
        case kCodePageLatin1:
        case kCodePageLatin9:
        case kCodePageWindows1252:
        case kCodePageAscii:
            return true;
        default:
            return false;
    }
}

bool CodePageToUtf16(unsigned codePage, std::string_view bytes, std::u16string& out) {
    out.clear();
    if (!IsSupportedCodePage(codePage)) return false;
    if (codePage == kCodePageSystem || codePage == kCodePageUtf8) {
        out = Utf8ToUtf16(bytes);
        return true;
    }
    out.reserve(bytes.size());
    for (char c : bytes) out.push_back(SingleByteToUtf16(codePage, static_cast<unsigned char>(c)));
    return true;
}

bool Utf16ToCodePage(unsigned codePage, std::u16string_view text, std::string& out) {
    out.clear();
    if (!IsSupportedCodePage(codePage)) return false;
    if (codePage == kCodePageSystem || codePage == kCodePageUtf8) {
        out = Utf16ToUtf8(text);
        return true;
    }
    out.reserve(text.size());
    for (char16_t c : text) out.push_back(SingleByteFromUtf16(codePage, c));
    return true;
}

}  // namespace mardotel::http
