// The HTTP-client services the JSON library uses, in one place: the
// system-wide UTF-8 conversions with their limits, the thread's last
// response body (parse fallback) and the clipboard (result echo).
#pragma once

#include <string>
#include <string_view>

namespace mardotel::json::detail {

std::u16string HtpUtf8ToWide(const std::string& bytes);
std::string HtpWideToUtf8(const std::u16string& text);
std::u16string HtpGetWResult();
void HtpSetClipboard(std::u16string_view text);

}  // namespace mardotel::json::detail
