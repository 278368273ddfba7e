// The calling thread's result record, for the request kinds that fill it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mardotel::model_clients::detail {

struct AiuThreadResult {
    std::int32_t errorCode = 0;
    std::u16string errorLine;
    std::string log;
    std::u16string lastRawResponse;
    // A raw response kept as received is decoded when first read: most
    // callers never read it.
    std::string lastRawResponseBytes;
    bool lastRawResponsePending = false;
    std::u16string content;
    std::string contentNarrow;
    bool contentNarrowPending = false;  // contentNarrow is still to be made from content
    std::u16string toolCalls;
    std::int32_t wordCount = 0;
    std::u16string finishReason;
    std::int32_t promptTokens = 0;
    std::int32_t completionTokens = 0;
    std::int32_t totalTokens = 0;
    std::int32_t toolCallRequested = 0;
    std::vector<long double> embedding;
};

AiuThreadResult& ThreadResult();

// Keeps a reply's UTF-8 bytes as the thread's last raw response
// (AIU_GetLastRawResponse decodes them when asked).
void KeepRawResponseBytes(std::string bytes);

// Marks the content's UTF-8 form to be made from `content` when it is first
// read (AIU_GetLastContentAnsi): most callers only read the UTF-16 form.
void NarrowContentWhenRead();

// Clears the analysed reply: content, tool calls, word count and finish
// reason empty, token counts -1, tool flag 0.
void ClearReplyResults();
// The values AIU_Initialize gives: all of the above, the raw reply emptied
// and the embedding a single 0 (the error state is left to AIU_ClearError).
void ResetThreadResults();

// The API key that error lines mask, kept in step with the settings by the
// key's setters (process-wide, like the settings).
void SetKeyToMask(const std::string& key);

}  // namespace mardotel::model_clients::detail
