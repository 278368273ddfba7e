// Completions through the Responses endpoint: the request body built from
// the client's settings and the call that posts it and keeps the raw reply
// (reply_analysis.h reads it). Failures are recorded in the calling thread's
// error state (results.h) under the operation's name and give an empty text:
// 100 chat service off, max tokens unset, or a tools or non-text response
// format setting (the Responses endpoint takes neither); 101 no API key; 102
// no chat model; 103 body not built; 104 HTTP failure or non-2xx answer; 105
// reply not decodable. Runs on the caller's thread; nothing is retried.
#pragma once

#include <cstdint>
#include <string>

namespace mardotel::model_clients {

// The UTF-8 body: model, input, store, max_output_tokens and the optional
// members whose settings are set; a non-blank image travels as a JPEG data URL.
std::string AIU_CreateOpenAIResponsesJSONPayload(const std::u16string& prompt, const std::string& imageBase64);

// Posts one request to the Responses endpoint. `reply` receives the decoded
// body of a 2xx answer (empty for an answer without body) and the thread
// keeps it as its last raw response. A non-zero `requestFlag` adds the
// verbose request flag.
void AIU_CallOpenAIResponses(const std::u16string& prompt, std::int32_t requestFlag, std::u16string& reply,
                             const std::string& imageBase64);

}  // namespace mardotel::model_clients
