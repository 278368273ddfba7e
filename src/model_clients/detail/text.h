// Small text helpers of the model client (blank trimming, ASCII case,
// decimal fields). UTF-8 in, UTF-8 out; nothing here fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mardotel::model_clients::detail {

inline std::string TrimBlanks(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && text[b] == ' ') ++b;
    while (e > b && text[e - 1] == ' ') --e;
    return std::string(text.substr(b, e - b));
}

inline std::string AsciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

inline std::string TrimLower(std::string_view text) { return AsciiLower(TrimBlanks(text)); }

// The number written with one blank in front when it is not negative, as
// the client's messages show statuses and type codes.
inline std::string SignedField(std::int64_t value) {
    return value < 0 ? std::to_string(value) : " " + std::to_string(value);
}

// The n-th (0-based) field of `text` between '*' separators; empty past the last.
inline std::string StarField(std::string_view text, std::size_t n) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t star = text.find('*', start);
        if (star == std::string_view::npos) return {};
        start = star + 1;
    }
    const std::size_t end = text.find('*', start);
    return std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

// The longest prefix of at most `limit` bytes that ends on a UTF-8 character
// boundary.
inline std::string Utf8Prefix(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

// Keys shorter than this are not masked: they would blot out ordinary words,
// and no service issues keys that short.
inline constexpr std::size_t kMaskableKeyLength = 8;

// The text with every occurrence of the API key replaced by "***", so that
// a server reply or HTTP line quoting the request never carries the key on.
inline std::string WithoutKey(std::string text, const std::string& key) {
    if (key.size() < kMaskableKeyLength) return text;
    for (std::size_t pos = text.find(key); pos != std::string::npos; pos = text.find(key, pos + 3))
        text.replace(pos, key.size(), "***");
    return text;
}

}  // namespace mardotel::model_clients::detail
