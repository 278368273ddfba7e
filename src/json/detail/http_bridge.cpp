/*
 * Forwards each call to the same-named http:: function, so the JSON library reaches UTF-8
 * conversion, the thread's last response body and the clipboard through this one file.
 */
#include "json/detail/http_bridge.h"

#include "http/base64.h"
#include "http/text_ops.h"
#include "http/thread_state.h"

namespace mardotel::json::detail {

std::u16string HtpUtf8ToWide(const std::string& bytes) { return http::HTP_Utf8ToWide(bytes); }

std::string HtpWideToUtf8(const std::u16string& text) { return http::HTP_WideToUtf8(text); }

std::u16string HtpGetWResult() { return http::HTP_GetWResult(); }

// The view is copied into an owned std::u16string before it is handed to the clipboard call.
void HtpSetClipboard(std::u16string_view text) { http::HTP_SetClipboard(std::u16string(text)); }

}  // namespace mardotel::json::detail
