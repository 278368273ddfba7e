// Analysis of the replies of the Responses, embeddings and image requests
// into the calling thread's results (results.h): the completion text with
// its word count, finish reason and token counts; the embedding as compact
// JSON text and as numbers (AIU_GetEmbeddingVector); the image URL or Base64
// data. The results are reset first and stay reset when the analysis fails,
// except after an API error object (108), when the content holds
// "\"Error: <message>\"".
//
// Failures, recorded under the analyser's name: 100 empty reply; 106 not a
// JSON object or not parseable; 107 the expected member missing or of the
// wrong type; 108 the reply's error.message. With copying on, a content of
// more than 524288 UTF-16 units is not put on the clipboard: 199 is logged
// and cleared again, the analysis still succeeds.
#pragma once

#include <cstdint>
#include <string>

namespace mardotel::model_clients {

// A completion-style reply (choices[0].text). copyMode: 0 never copies, 1
// always, any other value follows the copy-to-clipboard setting.
void AnalyzeOpenAIResponsesResponse(const std::u16string& reply, std::int32_t copyMode);
// data[0].embedding; copies when the copy-to-clipboard setting is on.
void AnalyzeOpenAIEmbeddingsResponse(const std::u16string& reply);
// data[0].url when the image response format is "url", else
// data[0].b64_json; copies when the copy-to-clipboard setting is on.
void AnalyzeOpenAIImagesResponse(const std::u16string& reply);

}  // namespace mardotel::model_clients
