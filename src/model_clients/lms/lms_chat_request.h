// The local model server's chat-completions request: the body, its POST to
// the base URL's "/chat/completions", and the save and restore of the
// calling thread's HTTP time-outs around a server call. No retry here. Uses
// the process-wide JSON store (no lock) and frees what it makes; HTTP
// settings and errors are the calling thread's.
#pragma once

#include <cstdint>
#include <string>

namespace mardotel::model_clients {

// Compact body with max_tokens (100 when 0 or less), messages (raw JSON),
// model, stream false, temperature (0.7 when 0 or less, else rounded to at
// most three decimals), tools and tool_choice "auto" when the tools parse,
// and ttl when one is set. Empty when the messages do not parse.
std::u16string LMS_BuildChatRequestJSON(const std::string& modelUtf8, const std::u16string& messagesJson,
                                        float temperature, std::int32_t maxTokens, const std::u16string& toolsJson);

// 1 for a status of 200..299. `status` is 0 for any other answer (the real
// one is in the thread's HTTP error line); `reply` is the decoded body.
std::int32_t LMS_PostChatCompletions(const std::u16string& body, std::int32_t& status, std::u16string& reply);

// Saves the thread's four time-outs, then sets connect 30000 ms, send
// 120000 ms and receive none; resolve stays.
void LMS_PushHttpTimeouts(std::int32_t& resolveMs, std::int32_t& connectMs, std::int32_t& sendMs,
                          std::int32_t& receiveMs);
// Writes the saved values back through the setters (0 or less gives each
// setter's default).
void LMS_PopHttpTimeouts(std::int32_t resolveMs, std::int32_t connectMs, std::int32_t sendMs, std::int32_t receiveMs);

}  // namespace mardotel::model_clients
