// The round trips that the local model server's chat layers share.
#pragma once

#include <cstdint>
#include <string>

namespace mardotel::model_clients::detail {

// POSTs a JSON body (sent as UTF-8, with the client's bearer key) under the
// client's time-outs, restoring the thread's own afterwards; true for a
// status of 200..299. `status` is 0 for any other answer.
bool PostLmsJson(const std::string& url, const std::u16string& body, std::int32_t& status, std::u16string& reply);

// The chat-completions round trip: resolve the model (no fallback), build
// the body, post it.
// True with the reply of a 2xx answer; false with the client's error set:
// 705 no loaded model, 704 body not built, 703 "HTTP Error <status>: " and
// the HTTP client's last error line.
bool PostLmsChat(const std::string& modelSelector, const std::u16string& messagesJson, float temperature,
                 std::int32_t maxTokens, const std::u16string& toolsJson, std::u16string& reply);

}  // namespace mardotel::model_clients::detail
