// Small byte-text helpers shared by the endpoint provider, the model selector
// and the local model server client: blank trimming (spaces only; tabs and
// line breaks stay), ASCII case folding and cutting a text to a fixed width.
// Pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mardotel::model_clients::detail {

inline std::string TrimSpaces(std::string_view text) {
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && text[b] == ' ') ++b;
    while (e > b && text[e - 1] == ' ') --e;
    return std::string(text.substr(b, e - b));
}

inline std::u16string TrimSpaces16(std::u16string_view text) {
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && text[b] == u' ') ++b;
    while (e > b && text[e - 1] == u' ') --e;
    return std::u16string(text.substr(b, e - b));
}

inline std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

inline std::string UpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Both trimmed, compared without ASCII case.
inline bool SameNoCase(std::string_view a, std::string_view b) {
    return UpperAscii(TrimSpaces(a)) == UpperAscii(TrimSpaces(b));
}

inline bool IsBlank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

// The text cut to at most `maxBytes`, never inside a UTF-8 sequence.
inline std::string CutText(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    std::size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end));
}

// The pieces between the separators, empty ones included ("a**" gives "a",
// "" and "").
inline std::vector<std::string> SplitAt(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto at = text.find(separator, start);
        parts.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

}  // namespace mardotel::model_clients::detail
