// Text conversions of the HTTP client that record their failures in the
// thread's HTTP error state: UTF-8 <-> UTF-16, response bodies decoded by the
// charset of their Content-Type, URL percent-coding, code-page conversion,
// files read into Base64, media types by file extension and small helpers.
// Nothing here raises; a failure gives an empty result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mardotel::http {

// Never fails: malformed UTF-8 becomes U+FFFD.
std::u16string HTP_Utf8ToWide(const std::string& bytes);
// The longest text HTP_WideToUtf8 converts, in UTF-16 units.
inline constexpr std::size_t kWideToUtf8Limit = 12500000;
// Empty for an empty text or one longer than kWideToUtf8Limit units; records nothing.
std::string HTP_WideToUtf8(const std::u16string& text);
std::u16string HTP_ConvertUtf8ToWString(const std::string& bytes, std::int32_t& code);

// Decodes by the charset of `contentType` (UTF-8 when none); sets the error
// code (not the line) to 0 after a successful conversion.
std::u16string HTP_DecodeBody(const std::string& bytes, const std::string& contentType);
std::uint32_t CharsetToCodePage(const std::string& charset);

std::string HTP_UrlEncode(const std::u16string& text);
std::u16string HTP_UrlDecode(const std::string& text);

// Code page 0 is the system code page (UTF-8).
std::string INT_ConvertCodePage(const std::string& bytes, std::uint32_t from, std::uint32_t to);
std::string HTP_AnsiToUtf8(const std::string& bytes);
std::string HTP_Cp1252ToUtf8(const std::string& bytes);
std::string HTP_Utf8ToCp1252(const std::string& bytes);

// Repairs UTF-8 letters and symbols that were read as windows-1252 text.
void RepairMojibake(std::u16string& text);

std::string HTP_Get_Request_Type(const std::string& text);

// Whole files in Base64 without line breaks.
std::string HTP_FileToBase64Encode(const std::string& path);
std::string HTP_FileToBase64(const std::string& path);
std::int32_t HTP_FileToBase64File(const std::string& inputPath, const std::string& outputPath);

std::string HTP_GetContentTypeForFile(const std::string& name);
std::string PreviewText(const std::string& text, std::int32_t head, std::int32_t tail);
std::string HTP_NewGuidText();

}  // namespace mardotel::http
