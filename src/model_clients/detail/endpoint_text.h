// Small byte-text helpers shared by the model clients: blank trimming (spaces
// only; tabs and line breaks stay), ASCII case folding, cutting a text to a
// fixed width, "*"-separated fields, number fields of messages and the
// masking of keys. Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "base/utf.h"

namespace mardotel::model_clients::detail {

inline std::string TrimSpaces(std::string_view text) { return std::string(base::TrimBlanks(text)); }
inline std::u16string TrimSpaces16(std::u16string_view text) { return std::u16string(base::TrimBlanks(text)); }
using base::LowerAscii;
using base::UpperAscii;

// Both trimmed, compared without ASCII case.
inline bool SameNoCase(std::string_view a, std::string_view b) {
    return UpperAscii(TrimSpaces(a)) == UpperAscii(TrimSpaces(b));
}

using base::IsBlank;

// The text cut to at most `maxBytes`, never inside a UTF-8 sequence.
inline std::string CutText(std::string_view text, std::size_t maxBytes) {
    return std::string(text.substr(0, base::Utf8CutLength(text, maxBytes)));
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

inline std::string TrimLower(std::string_view text) { return LowerAscii(TrimSpaces(text)); }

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

// The number written with one blank in front when it is not negative, as
// the client's messages show statuses and type codes.
inline std::string SignedField(std::int64_t value) {
    return value < 0 ? std::to_string(value) : " " + std::to_string(value);
}

// Secrets shorter than this are not masked: they would blot out ordinary
// words, and no service issues keys that short.
inline constexpr std::size_t kMaskableSecretLength = 8;

// The text with every occurrence of the secret replaced by "***", so that a
// server reply or HTTP line quoting a request never carries a key on.
inline std::string MaskSecret(std::string text, std::string_view secret) {
    if (secret.size() < kMaskableSecretLength) return text;
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
        text.replace(at, secret.size(), "***");
    return text;
}

}  // namespace mardotel::model_clients::detail
