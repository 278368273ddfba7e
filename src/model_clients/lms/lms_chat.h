// The plain chat layer of the local model server client: one
// chat-completions request against a loaded model, the readers of the
// assistant and reasoning texts of a reply, the first output text of a
// Responses reply, and the two message builders of a system and user text.
//
// LMS_ChatCompletion initialises the client on first use, rewrites the last
// reasoning, response identifier, integration names and route kind on every
// call, and reports failures by an empty result with the client's error code
// and text (703 HTTP, 704 body or reply, 705 no model, 706 empty content);
// nothing raises. The readers and builders report no code. The client state
// is process-wide and unlocked: one server call at a time. Every JSON
// document opened here is freed before the call returns.
#pragma once

#include <cstdint>
#include <string>

#include "json/store.h"

namespace mardotel::model_clients {

// Both trimmed; one alone when the other is empty; else "System:" CRLF S
// CRLF CRLF "User:" CRLF U.
std::u16string LMS_JoinSystemUserPrompt(const std::u16string& systemText, const std::u16string& userText);
// A compact UTF-8 messages array: a system message when the trimmed system
// text is not empty, then a user message when the trimmed user text is not
// empty or no system message was written. `messages` is "[]" on failure.
bool LMS_BuildSystemUserMessages(const std::u16string& systemText, const std::u16string& userText,
                                 std::string& messages);

// The first non-blank "output_text" or "text" part of a "message" output
// item, untrimmed; empty when there is none or the reply does not parse.
std::u16string LMS_ReadResponsesOutputText(const std::u16string& reply);

// The assistant text of a chat with the resolved model, salvaged from the
// reasoning when the content is empty; empty on failure.
std::u16string LMS_ChatCompletion(const std::string& modelSelector, const std::u16string& messagesJson,
                                  float temperature, std::int32_t maxTokens);

// The content string, else the joined texts of its parts, else the first
// non-empty of choices[0].text, message.text, output_text, response, text.
// Untrimmed: blanks are an answer. Empty for a handle of 0 or less.
std::u16string LMS_ReadAssistantContent(json::JsonDocHandle document);
std::u16string LMS_ExtractAssistantContent(const std::u16string& reply);
// The first non-empty reasoning or reasoning_content of the message, the
// choice or the reply.
std::u16string LMS_ExtractReasoning(const std::u16string& reply);

}  // namespace mardotel::model_clients
