/*
 * Converts between UTF-16 text and UTF-8 bytes and gives the JSON library its UTF-8 entry points,
 * which convert their arguments and pass on the results and error state of the wide or UTF-8
 * operations they call. Byte texts and files are sorted by their leading byte-order mark: UTF-16
 * goes through W_JSON_StringToWString and then W_JSON_ParseString, and UTF-8 goes through
 * detail::ParseUtf8 or a wide conversion. The remaining helpers split, hex-dump and escape texts.
 */
#include "json/encoding.h"

#include <new>

#include "containers/whole_file.h"
#include "json/detail/http_bridge.h"
#include "json/detail/parse_utf8.h"
#include "json/detail/utf.h"
#include "json/error_state.h"
#include "json/parser.h"
#include "json/text_rules.h"
#include "json/detail/trim.h"

namespace mardotel::json {

namespace {

using detail::TrimBlanks;

// Run-time error number reported when memory is refused while loading.
constexpr std::int32_t kOutOfMemoryNumber = 7;

// substr clamps to the length of s, so a text shorter than the prefix compares unequal instead of
// throwing.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

// The system code page is UTF-8, so the ANSI conversions are the UTF-8 ones.
std::u16string AnsiToWide(std::string_view bytes) { return detail::Utf8ToUtf16(bytes); }
std::string WideToAnsi(std::u16string_view text) { return detail::Utf16ToUtf8(text); }
std::u16string Utf8ToWide(std::string_view bytes) { return detail::Utf8ToUtf16(bytes); }
std::string WideToUtf8(std::u16string_view text) { return detail::Utf16ToUtf8(text); }
void Utf8ToWideOut(std::string_view bytes, std::u16string& text) { text = detail::Utf8ToUtf16(bytes); }
void WideToUtf8Out(std::u16string_view text, std::string& bytes) { bytes = detail::Utf16ToUtf8(text); }

// detail::ParseUtf8 clears the thread's error code itself, so no reset is needed before the call.
JsonDocHandle JSON_ParseA(const std::string& json) { return detail::ParseUtf8(json); }

JsonDocHandle JSON_LoadFromFileA(const std::string& fileName) {
    return W_JSON_LoadFromFile(detail::HtpUtf8ToWide(fileName));
}

std::string JSON_GetLastErrorA() { return detail::HtpWideToUtf8(W_JSON_GetLastError()); }

JsonDocHandle JSON_ParseStringAuto(std::string_view bytes) {
    // An empty input is refused before any mark is tested, and the error is set without first
    // clearing an earlier code.
    if (bytes.empty()) {
        JSON_SetError("JSON_ParseStringAuto", "Input string is empty.", kJsonBadArgument);
        return 0;
    }
    std::u16string text;
    if (bytes.size() >= 2 && StartsWith(bytes, "\xFF\xFE")) {
        text = W_JSON_StringToWString(bytes.substr(2));
    } else if (bytes.size() >= 2 && StartsWith(bytes, "\xFE\xFF")) {
        // Swapping each byte pair puts big-endian units into the order the little-endian branch
        // passes on. With an odd count the last byte stays where it is, because the loop needs i +
        // 1 < size.
        std::string swapped(bytes.substr(2));
        for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
        text = W_JSON_StringToWString(swapped);
    } else if (bytes.size() >= 3 && StartsWith(bytes, "\xEF\xBB\xBF")) {
        return detail::ParseUtf8(bytes.substr(3));
    } else {
        return detail::ParseUtf8(bytes);
    }
    return W_JSON_ParseString(std::move(text));
}

JsonDocHandle W_JSON_LoadFromFile(std::u16string_view fileName) {
    static constexpr std::string_view kCtx = "W_JSON_LoadFromFile";
    // Clearing the code first lets the test after the try block tell a failure of the reading or
    // conversion steps from an earlier one.
    JSON_SetError(kCtx, "", 0);
    std::u16string_view name = TrimBlanks(fileName);
    if (name.empty()) {
        JSON_SetError(kCtx, "Filename cannot be empty.", kJsonBadArgument);
        return 0;
    }
    std::u16string text;
    try {
        std::string bytes;
        // F_EE fills bytes from the file. A zero result and an empty file get the same message,
        // which quotes the untrimmed name.
        std::int32_t ok = containers::F_EE(WideToAnsi(name), bytes);
        if (ok == 0 || bytes.empty()) {
            JSON_SetError(kCtx,
                          "File is empty or unreadable (F_EE returned 0 length): '" + WideToAnsi(fileName) + "'.",
                          kJsonBadArgument);
            return 0;
        }
        if (StartsWith(bytes, "\xFF\xFE")) {
            text = W_JSON_StringToWString(std::string_view(bytes).substr(2));
        } else if (bytes.size() >= 3 && StartsWith(bytes, "\xEF\xBB\xBF")) {
            text = detail::HtpUtf8ToWide(bytes.substr(3));
        } else {
            text = Utf8ToWide(bytes);
        }
    } catch (const std::bad_alloc&) {
        JSON_SetError(kCtx,
                      "File I/O Error #" + PlainNumber(kOutOfMemoryNumber) + " reading '" + WideToAnsi(fileName) +
                          "' with F_EE.",
                      kJsonInternal);
        return 0;
    }
    if (W_JSON_GetLastErrorCode() != 0) return 0;
    if (text.empty()) {
        JSON_SetError(kCtx, "File content resulted in empty WSTRING after encoding conversion.", kJsonSyntax);
        return 0;
    }
    return W_JSON_ParseString(std::move(text));
}

// For example, "a,,b" with "," gives "a", "", "b", and "a," gives "a", "". An empty text gives no
// pieces, and an empty delimiter gives the whole text as one piece.
void SplitTextToArray(std::string_view text, std::string_view delimiter, std::vector<std::string>& pieces) {
    pieces.clear();
    if (text.empty()) return;
    if (delimiter.empty()) {
        pieces.emplace_back(text);
        return;
    }
    std::size_t start = 0;
    for (;;) {
        std::size_t at = text.find(delimiter, start);
        if (at == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            return;
        }
        pieces.emplace_back(text.substr(start, at - start));
        start = at + delimiter.size();
    }
}

// Each unit is written as its four nibbles, high first, so u"AB" gives "0041 0042" and a surrogate
// half shows as its own four digits.
std::u16string INT_HexDumpWide(std::u16string_view text) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i > 0) out += u' ';
        char16_t c = text[i];
        out += kHex[(c >> 12) & 0xF];
        out += kHex[(c >> 8) & 0xF];
        out += kHex[(c >> 4) & 0xF];
        out += kHex[c & 0xF];
    }
    return out;
}

std::u16string INT_BackslashText() { return u"\\"; }
std::u16string INT_EscapedQuoteText() { return u"\\\""; }

std::string W_JSON_EscapeUtf8(std::string_view bytes) {
    // Escaping goes through the wide form, so malformed UTF-8 input comes back as the bytes of
    // U+FFFD.
    return WideToUtf8(W_JSON_EscapeString(Utf8ToWide(bytes), 0));
}

std::string W_JSON_UnescapeUtf8(std::string_view bytes) {
    return WideToUtf8(W_JSON_UnescapeString(Utf8ToWide(bytes)));
}

}  // namespace mardotel::json
