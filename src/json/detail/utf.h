// The JSON library's own UTF-8 <-> UTF-16 conversions (the HTTP client has
// its own for the operations that are specified to use it). Malformed UTF-8
// becomes one U+FFFD per maximal bad subsequence, and a lone surrogate
// written as UTF-8 becomes EF BF BD. Pure functions; thread-safe; never fail.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::json::detail {

std::u16string Utf8ToUtf16(std::string_view bytes);
// The same conversion into `out`, reusing its buffer.
void Utf8ToUtf16Into(std::string_view bytes, std::u16string& out);
// The same conversion into `out`, which has room for bytes.size() units (a
// conversion never gives more units than bytes); returns the units written
// and tells whether the text holds U+0000 or U+00A0.
std::size_t Utf8ToUtf16Raw(std::string_view bytes, char16_t* out, bool& nulOrNoBreak);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace mardotel::json::detail
