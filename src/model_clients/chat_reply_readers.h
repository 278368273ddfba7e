// Stand-alone readers of a raw chat-completions reply and two clipboard
// helpers for text. Each reader parses the reply into a document of its own
// and frees it before returning; none touches the model client's per-thread
// results (results.h), so a caller holding any raw reply (the last raw
// response, a saved file) can pick one piece out of it. The JSON library's
// per-thread error state is left as the last read set it.
//
// Threads: callable from any thread; the clipboard is the platform slot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mardotel::model_clients {

// "choices[0].message.content"; empty when missing, null or not a string,
// and for text that is not JSON.
std::u16string GetChatResponseContent(const std::u16string& reply);
// "choices[0].finish_reason"; empty like the content.
std::u16string GetChatFinishReason(const std::u16string& reply);

// The number of elements of "choices": 0 for an empty array, -1 when the
// reply is not JSON or has no "choices" array. `contents` receives every
// choice's "message.content" in order; a content that is not a string gives
// an empty text.
std::int32_t GetAllChoiceContents(const std::u16string& reply, std::vector<std::u16string>& contents);

// "usage.prompt_tokens", "usage.completion_tokens", "usage.total_tokens" in
// that order (numbers, or strings holding one), each rounded to a whole
// number. 0 when all three were read; otherwise -1 with all three set to 0
// (reading stops at the first failure).
std::int32_t GetChatUsageTokens(const std::u16string& reply, std::int32_t& promptTokens,
                                std::int32_t& completionTokens, std::int32_t& totalTokens);

// The clipboard's text, or empty.
std::u16string GetClipboardText();
// Puts UTF-8 text on the clipboard (the HTTP client's retrying hand-over);
// an empty text empties it.
// 1 when the text was handed over, whether or not the clipboard took it; 0
// only when non-empty input decoded to nothing (malformed bytes are replaced
// by U+FFFD, so in practice every text is handed over).
std::int32_t SetClipboardUtf8(const std::string& text);

}  // namespace mardotel::model_clients
