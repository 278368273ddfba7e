// Embeddings: the request body and the call that posts it to the embeddings
// endpoint and keeps the raw reply (reply_analysis.h reads it). Embeddings
// use the chat model setting. Failures as in responses_request.h (100 for a
// blank input; no service switch is checked).
#pragma once

#include <cstdint>
#include <string>

namespace mardotel::model_clients {

// The UTF-8 body: model, input and, when set, user.
std::string AIU_CreateOpenAIEmbeddingsJSONPayload(const std::u16string& input);

void AIU_CallOpenAIEmbeddings(const std::u16string& input, std::int32_t requestFlag, std::u16string& reply);

}  // namespace mardotel::model_clients
