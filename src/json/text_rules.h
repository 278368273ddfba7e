// Text rules of the JSON library: escaping a wide text for a string literal
// and unescaping a literal's content, the number-literal test, the single
// digit test, surrogate helpers and the raw reading of bytes as UTF-16LE.
// Stateless; escaping, unescaping and the tests never fail and record nothing.
// Only W_JSON_StringToWString records errors (codes 1 and 6).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mardotel::json {

std::u16string W_JSON_EscapeString(std::u16string_view text, std::int32_t escapeSlash);
std::u16string W_JSON_UnescapeString(std::u16string_view text);

bool INT_IsDigitChar(std::u16string_view text);
bool INT_IsValidJsonNumber(std::u16string_view text);

bool INT_IsHexText(std::u16string_view text);
bool INT_IsHighSurrogateHex(std::u16string_view hex4);
bool INT_IsLowSurrogateEscape(std::u16string_view escape6);
std::u16string INT_CombineSurrogateHex(std::u16string_view high4, std::u16string_view low4);
std::u16string INT_CodePointToUtf16(std::uint32_t codePoint);
std::int64_t INT_SumCharCodes(std::u16string_view text);

std::u16string W_JSON_StringToWString(std::string_view bytes);

// Strings longer than this without quotes, backslashes or controls are
// written by the serialiser as they are, unescaped.
inline constexpr std::size_t kRawStringThreshold = 1024;
// Whether the serialiser writes the string value `s` unescaped; anything
// else that writes a string as the serialiser would must follow it.
inline bool NeedsNoEscape(std::u16string_view s) {
    if (s.size() <= kRawStringThreshold) return false;
    for (char16_t c : s)
        if (c == u'"' || c == u'\\' || c < 0x20) return false;
    return true;
}

// Appending forms used by the serialiser and parser to avoid temporaries.
void AppendEscaped(std::u16string_view text, bool escapeSlash, std::u16string& out);
void AppendUnescaped(std::u16string_view text, std::u16string& out);
// Writes the unescaped text to `out`, which has room for text.size() units
// (unescaping never lengthens a text); returns the units written.
std::size_t UnescapeInto(std::u16string_view text, char16_t* out);

}  // namespace mardotel::json
