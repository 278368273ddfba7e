// Conversions between UTF-8 bytes, UTF-16 text and the single-byte code pages
// that response charsets name. Pure functions: no state, thread-safe, never
// fail; malformed input is replaced, not refused.
//
// UTF-8 <-> UTF-16 is the system's one conversion core (base/utf.h): every
// maximal ill-formed UTF-8 subsequence becomes one U+FFFD, and a lone
// surrogate becomes EF BF BD. The system code page of this build is UTF-8
// (code page 0 = 65001).
#pragma once

#include <string>
#include <string_view>

#include "base/utf.h"

namespace mardotel::http {

inline constexpr unsigned kCodePageSystem = 0;
inline constexpr unsigned kCodePageUtf8 = 65001;
inline constexpr unsigned kCodePageLatin1 = 28591;   // ISO-8859-1
inline constexpr unsigned kCodePageLatin9 = 28605;   // ISO-8859-15
inline constexpr unsigned kCodePageWindows1252 = 1252;
inline constexpr unsigned kCodePageAscii = 20127;

using base::Utf16ToUtf8;
using base::Utf8ToUtf16;

// True for the code pages above (0 included).
bool IsSupportedCodePage(unsigned codePage);

// Reads bytes in a code page. False (and `out` empty) for an unsupported code
// page. Bytes a single-byte page does not define become U+FFFD.
bool CodePageToUtf16(unsigned codePage, std::string_view bytes, std::u16string& out);

// Writes text in a code page. False for an unsupported code page. Characters
// a single-byte page cannot hold become '?'.
bool Utf16ToCodePage(unsigned codePage, std::u16string_view text, std::string& out);

}  // namespace mardotel::http
