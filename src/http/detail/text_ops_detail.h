// Steps of the text conversions, shared with the request code and tests.
#pragma once

#include <cstdint>
#include <string>

namespace mardotel::http {

void INT_ParseContentType(const std::string& value, std::string& mediaType, std::string& charset);
std::u16string INT_CharsetFromContentType(const std::u16string& value);
bool INT_IsHexDigits(const std::string& text);
std::int32_t INT_HexToLong(const std::string& text);

}  // namespace mardotel::http
