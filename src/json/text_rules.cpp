/*
 * Implements the JSON library's text rules: escaping wide text into string-literal content,
 * unescaping it back, a state-machine test for number literals, hex and surrogate helpers, and a
 * reader of raw byte pairs. Escaping measures its exact output first so the string grows once;
 * unescaping writes into room the size of its input and then shrinks, since no escape decodes to
 * more units than it occupies. Only W_JSON_StringToWString touches the error state.
 */
#include "json/text_rules.h"

#include "json/error_state.h"
#include "json/detail/trim.h"

namespace mardotel::json {

namespace {

using detail::TrimBlanks;

constexpr char16_t kHexUpper[] = u"0123456789ABCDEF";

// Accepts either letter case; -1 marks a non-hex unit, which Hex4 and INT_IsHexText both rely on.
inline int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Value of exactly four hex digits, or -1.
int Hex4(std::u16string_view s) {
    // Exactly four units are required, so "0e9" and "00e9a" both give -1; "00e9" gives 14*16+9 =
    // 233.
    if (s.size() != 4) return -1;
    int v = 0;
    for (char16_t c : s) {
        int h = HexValue(c);
        if (h < 0) return -1;
        v = v * 16 + h;
    }
    return v;
}

}  // namespace

namespace {
// The fast path stops at '/' even when slashes are not escaped; the slow path then decides, so the
// two paths need not agree on '/'.
inline bool NeedsEscape(char16_t u) { return u < 32 || u >= 128 || u == u'"' || u == u'\\' || u == u'/'; }
}  // namespace

void AppendEscaped(std::u16string_view text, bool escapeSlash, std::u16string& out) {
    // The plain leading part (usually all of it) is copied in one piece.
    std::size_t plain = 0;
    while (plain < text.size() && !NeedsEscape(text[plain])) ++plain;
    out.append(text.data(), plain);
    if (plain == text.size()) return;
    text.remove_prefix(plain);
    // Exact size of the rest, so the output grows once.
    std::size_t len = 0;
    for (char16_t u : text) {
        if (u >= 32 && u < 128)
            len += (u == u'"' || u == u'\\' || (u == u'/' && escapeSlash)) ? 2 : 1;
        else if (u == 8 || u == 9 || u == 10 || u == 12 || u == 13)
            len += 2;
        else
            len += 6;
    }
    std::size_t base = out.size();
    out.resize(base + len);
    char16_t* o = out.data() + base;
    for (char16_t u : text) {
        // '/' is kept out of this branch so the switch can add its backslash only when escapeSlash
        // is set.
        if (u >= 32 && u < 128 && u != u'"' && u != u'\\' && u != u'/') {
            *o++ = u;
            continue;
        }
        switch (u) {
            case u'"': *o++ = u'\\'; *o++ = u'"'; continue;
            case u'\\': *o++ = u'\\'; *o++ = u'\\'; continue;
            case u'/':
                if (escapeSlash) *o++ = u'\\';
                *o++ = u'/';
                continue;
            case 8: *o++ = u'\\'; *o++ = u'b'; continue;
            case 9: *o++ = u'\\'; *o++ = u't'; continue;
            case 10: *o++ = u'\\'; *o++ = u'n'; continue;
            case 12: *o++ = u'\\'; *o++ = u'f'; continue;
            case 13: *o++ = u'\\'; *o++ = u'r'; continue;
            default:
                *o++ = u'\\';
                *o++ = u'u';
                *o++ = kHexUpper[(u >> 12) & 0xF];
                *o++ = kHexUpper[(u >> 8) & 0xF];
                *o++ = kHexUpper[(u >> 4) & 0xF];
                *o++ = kHexUpper[u & 0xF];
        }
    }
}

std::u16string W_JSON_EscapeString(std::u16string_view text, std::int32_t escapeSlash) {
    std::u16string out;
    // Any non-zero escapeSlash turns slash escaping on.
    AppendEscaped(text, escapeSlash != 0, out);
    return out;
}

std::size_t UnescapeInto(std::u16string_view text, char16_t* out) {
    char16_t* o = out;
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        char16_t c = text[i];
        if (c != u'\\') {
            *o++ = c;
            ++i;
            continue;
        }
        if (i + 1 >= n) break;  // a final lone backslash is dropped
        char16_t e = text[i + 1];
        i += 2;
        switch (e) {
            case u'b': *o++ = 8; break;
            case u'f': *o++ = 12; break;
            case u'n': *o++ = 10; break;
            case u'r': *o++ = 13; break;
            case u't': *o++ = 9; break;
            case u'u': {
                int v = i + 4 <= n ? Hex4(text.substr(i, 4)) : -1;
                if (v >= 0) {
                    *o++ = static_cast<char16_t>(v);
                    i += 4;
                } else {
                    *o++ = u'u';  // what follows is read as ordinary text
                }
                break;
            }
            // An unknown escape keeps the escaped unit itself: \" gives ", \/ gives / and \q gives
            // q.
            default: *o++ = e;
        }
    }
    return static_cast<std::size_t>(o - out);
}

void AppendUnescaped(std::u16string_view text, std::u16string& out) {
    std::size_t base = out.size();
    // The first resize gives the worst-case room; the second cuts the string to the units actually
    // written.
    out.resize(base + text.size());
    out.resize(base + UnescapeInto(text, out.data() + base));
}

std::u16string W_JSON_UnescapeString(std::u16string_view text) {
    std::u16string out;
    AppendUnescaped(text, out);
    return out;
}

// True only for a single unit 0 to 9; "12" and "" are false.
bool INT_IsDigitChar(std::u16string_view text) { return text.size() == 1 && text[0] >= u'0' && text[0] <= u'9'; }

bool INT_IsValidJsonNumber(std::u16string_view text) {
    enum State { Start, Sign, Zero, Integer, Point, Fraction, ExpMark, ExpSign, Exponent };
    // Blanks around the literal are ignored; an empty or all-blank text is not a number.
    std::u16string_view t = TrimBlanks(text);
    if (t.empty()) return false;
    State s = Start;
    for (char16_t c : t) {
        const bool digit = c >= u'0' && c <= u'9';
        const bool expMark = c == u'e' || c == u'E';
        // Worked trace of "-0.5e+3": Start, Sign, Zero, Point, Fraction, ExpMark, ExpSign,
        // Exponent, and it is accepted; "01" fails on the digit after Zero and "+1" fails at
        // Start.
        switch (s) {
            case Start:
                if (c == u'-') s = Sign;
                else if (c == u'0') s = Zero;
                else if (digit) s = Integer;
                else return false;
                break;
            case Sign:
                if (c == u'0') s = Zero;
                else if (digit) s = Integer;
                else return false;
                break;
            case Zero:
                if (c == u'.') s = Point;
                else if (expMark) s = ExpMark;
                else return false;
                break;
            case Integer:
                if (digit) s = Integer;
                else if (c == u'.') s = Point;
                else if (expMark) s = ExpMark;
                else return false;
                break;
            case Point:
                if (digit) s = Fraction;
                else return false;
                break;
            case Fraction:
                if (digit) s = Fraction;
                else if (expMark) s = ExpMark;
                else return false;
                break;
            case ExpMark:
                if (c == u'+' || c == u'-') s = ExpSign;
                else if (digit) s = Exponent;
                else return false;
                break;
            case ExpSign:
            case Exponent:
                if (digit) s = Exponent;
                else return false;
                break;
        }
    }
    // A literal ending after a point, an exponent mark or an exponent sign ("1.", "2e", "2e-") is
    // rejected.
    return s == Zero || s == Integer || s == Fraction || s == Exponent;
}

bool INT_IsHexText(std::u16string_view text) {
    // An empty text passes, as no unit fails.
    for (char16_t c : text)
        if (HexValue(c) < 0) return false;
    return true;
}

bool INT_IsHighSurrogateHex(std::u16string_view hex4) {
    // An invalid hex text gives -1, which falls outside the range and so yields false.
    int v = Hex4(hex4);
    return v >= 0xD800 && v <= 0xDBFF;
}

bool INT_IsLowSurrogateEscape(std::u16string_view escape6) {
    if (escape6.size() != 6 || escape6[0] != u'\\' || escape6[1] != u'u') return false;
    int v = Hex4(escape6.substr(2));
    return v >= 0xDC00 && v <= 0xDFFF;
}

std::u16string INT_CombineSurrogateHex(std::u16string_view high4, std::u16string_view low4) {
    int hi = Hex4(high4);
    int lo = Hex4(low4);
    if (hi < 0xD800 || hi > 0xDBFF || lo < 0xDC00 || lo > 0xDFFF) return {};
    // Worked example: D83D with DE00 gives 0x10000 + 0x400*0x3D + 0x200 = 0x1F600. A bad hex text
    // or a value out of range returns an empty text.
    std::uint32_t cp = 0x10000u + 0x400u * std::uint32_t(hi - 0xD800) + std::uint32_t(lo - 0xDC00);
    return INT_CodePointToUtf16(cp);
}

std::u16string INT_CodePointToUtf16(std::uint32_t codePoint) {
    // Values above 0x10FFFF give an empty text; values up to 0xFFFF, lone surrogate values
    // included, pass through as one unit.
    if (codePoint > 0x10FFFF) return {};
    if (codePoint <= 0xFFFF) return std::u16string(1, static_cast<char16_t>(codePoint));
    // For 0x1F600, v is 0xF600: 0xF600/0x400 = 0x3D gives D83D and the remainder 0x200 gives DE00.
    std::uint32_t v = codePoint - 0x10000;
    std::u16string out;
    out += static_cast<char16_t>(0xD800 + v / 0x400);
    out += static_cast<char16_t>(0xDC00 + v % 0x400);
    return out;
}

std::int64_t INT_SumCharCodes(std::u16string_view text) {
    std::int64_t sum = 0;
    // A 64-bit sum cannot overflow here, as each unit adds at most 65535.
    for (char16_t c : text) sum += c;
    return sum;
}

std::u16string W_JSON_StringToWString(std::string_view bytes) {
    // Empty input returns empty without recording anything.
    if (bytes.empty()) return {};
    if (bytes.size() % 2 != 0) {
        JSON_SetError("W_JSON_StringToWString", "Input STRING has odd byte length, invalid for raw UTF-16LE copy.",
                      kJsonBadArgument);
        return {};
    }
    std::u16string out(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Each pair is read little-endian: bytes 0x41 0x00 give u'A'.
        auto lo = static_cast<unsigned char>(bytes[2 * i]);
        auto hi = static_cast<unsigned char>(bytes[2 * i + 1]);
        out[i] = static_cast<char16_t>(lo | (hi << 8));
    }
    return out;
}

}  // namespace mardotel::json
