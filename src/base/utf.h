// The one UTF-8 <-> UTF-16 conversion of the system; the JSON parser, the
// HTTP client and the HTTP layer all convert through it.
//
// UTF-8 -> UTF-16: every maximal ill-formed subsequence becomes one U+FFFD
// (overlong forms, surrogates encoded in UTF-8 and values above U+10FFFF are
// ill-formed), so no input is refused. UTF-16 -> UTF-8: a pair becomes its
// four-byte form and a lone surrogate becomes EF BF BD (U+FFFD).
// Pure functions: thread-safe, never fail. ASCII runs move sixteen units at a
// time, since most text that passes through here is ASCII.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mardotel::base {

std::u16string Utf8ToUtf16(std::string_view bytes);
// The same conversion into `out`, reusing its buffer.
void Utf8ToUtf16Into(std::string_view bytes, std::u16string& out);
// The same conversion into `out`, which has room for bytes.size() units (a
// conversion never gives more units than bytes); returns the units written
// and tells whether the text holds U+0000 or U+00A0, which the JSON parser
// must look for anyway and gets here without a second pass.
std::size_t Utf8ToUtf16Raw(std::string_view bytes, char16_t* out, bool& nulOrNoBreak);

std::string Utf16ToUtf8(std::u16string_view text);

// The length of the longest start of `text` of at most `limit` bytes that
// does not end inside a UTF-8 sequence: the cut steps back over continuation
// bytes (10xxxxxx), so a cut text never ends in half a character.
std::size_t Utf8CutLength(std::string_view text, std::size_t limit);

}  // namespace mardotel::base
