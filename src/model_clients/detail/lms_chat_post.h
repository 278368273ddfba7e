// The one chat-completions round trip that the local model server's chat
// layers share: resolve the model (no fallback), build the body, post it.
#pragma once

#include <cstdint>
#include <string>

namespace mardotel::model_clients::detail {

// True with the reply of a 2xx answer; false with the client's error set:
// 705 no loaded model, 704 body not built, 703 "HTTP Error <status>: " and
// the HTTP client's last error line.
bool PostLmsChat(const std::string& modelSelector, const std::u16string& messagesJson, float temperature,
                 std::int32_t maxTokens, const std::u16string& toolsJson, std::u16string& reply);

}  // namespace mardotel::model_clients::detail
