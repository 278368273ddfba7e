/*
 * Converts between UTF-16 and a small set of code pages. The system page and UTF-8 both go through
 * the UTF-8 converters, while Latin-1, Latin-9, windows-1252 and ASCII are mapped one unit at a
 * time by the two mapping functions. Both entry points clear their output first and return false,
 * leaving it empty, for a page outside the supported set.
 */
#include "http/text_convert.h"

#include <array>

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

// Bytes below 0x80 are the same in every page. Latin-1 maps each byte to the code point of equal
// value, windows-1252 uses the table only for 0x80..0x9F, and Latin-9 checks its replaced bytes
// before it falls back to Latin-1.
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
            // Among the supported pages only ASCII reaches this case, so each of its high bytes
            // becomes the replacement character.
            return kReplacement;
    }
}

// The reverse mapping gives '?' for any character the page cannot hold.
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
                // Under Latin-9, a character whose value equals one of the replaced bytes has no
                // byte of its own. It therefore maps to '?' rather than to the byte now used for
                // another character.
                if (d.byte == ch) return '?';  // the Latin-1 letter this page replaced
            }
            return ch < 0x100 ? static_cast<char>(ch) : '?';
        default:
            return '?';
    }
}

}  // namespace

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
    // Each byte gives exactly one UTF-16 unit, so the output is reserved at the byte count.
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
    // Each UTF-16 unit gives exactly one byte; surrogate halves are above 0xFF, so each one
    // becomes '?'.
    for (char16_t c : text) out.push_back(SingleByteFromUtf16(codePage, c));
    return true;
}

}  // namespace mardotel::http
