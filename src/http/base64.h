// Base64 with the standard alphabet and "=" padding, optionally in lines, a
// lenient decoder that also takes a data URL, and the clipboard text setter.
// Encoding and decoding never fail and record nothing: bad input ends the
// decoding early. Thread-safe.
#pragma once

#include <cstdint>
#include <string>

namespace mardotel::http {

// Sets `out` to the encoding of `bytes` and returns its length. A line length
// above 0 breaks the text into lines of (lineLength / 4, at least 1) groups
// of four characters, CR LF between lines and never at the end.
std::int64_t HTP_Encode_Base64(const std::string& bytes, std::int32_t lineLength, std::string& out);
void Base64EncodeInPlace(std::string& text, std::int32_t lineLength);

// Decodes from the start up to the first NUL, "=" or byte outside the
// alphabet; bytes 1..32 are skipped. A text "data:...base64,X" decodes X.
std::string Base64Decode(const std::string& text);
void Base64DecodeInPlace(std::string& text);

// Puts the text on the clipboard, up to 5 attempts 50 ms apart; a failure
// after all of them is recorded in the thread's HTTP error state (code 1418).
void HTP_SetClipboard(const std::u16string& text);

}  // namespace mardotel::http
