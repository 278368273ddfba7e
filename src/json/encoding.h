// Text encodings and the UTF-8 face of the JSON library.
//
// The conversions between wide (UTF-16) text, UTF-8 and the system code page
// (UTF-8 in this build) never fail and record nothing: malformed UTF-8 reads
// as U+FFFD, a lone surrogate writes as the bytes of U+FFFD. The UTF-8
// operations (names ending in A) take and return UTF-8 byte texts and pass on
// the results and error codes of the wide operations they call. Loading a
// file and parsing a byte text detect UTF-16LE, UTF-16BE and UTF-8 by their
// byte-order marks. The parse and load entries share the store's rules
// (store.h: one process-wide store, no lock).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/store.h"

namespace mardotel::json {

// The "Ansi" pair converts to and from the system code page, which is UTF-8
// in this build: AnsiToWide reads UTF-8 and WideToAnsi returns UTF-8, the
// same bytes as Utf8ToWide and WideToUtf8. The names stay for the callers
// written against the code page.
std::u16string AnsiToWide(std::string_view bytes);
std::string WideToAnsi(std::u16string_view text);
std::u16string Utf8ToWide(std::string_view bytes);
std::string WideToUtf8(std::u16string_view text);
void Utf8ToWideOut(std::string_view bytes, std::u16string& text);
void WideToUtf8Out(std::u16string_view text, std::string& bytes);

JsonDocHandle JSON_ParseA(const std::string& json);
JsonDocHandle JSON_LoadFromFileA(const std::string& fileName);
std::string JSON_GetLastErrorA();

JsonDocHandle JSON_ParseStringAuto(std::string_view bytes);
JsonDocHandle W_JSON_LoadFromFile(std::u16string_view fileName);

// Cuts `text` at every occurrence of `delimiter`, keeping empty pieces
// (pieces[0] is piece 1).
void SplitTextToArray(std::string_view text, std::string_view delimiter, std::vector<std::string>& pieces);

// Four upper-case hex digits per UTF-16 unit, separated by blanks.
std::u16string INT_HexDumpWide(std::u16string_view text);
std::u16string INT_BackslashText();
std::u16string INT_EscapedQuoteText();

std::string W_JSON_EscapeUtf8(std::string_view bytes);
std::string W_JSON_UnescapeUtf8(std::string_view bytes);

}  // namespace mardotel::json
