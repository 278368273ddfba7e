// The JSON body of a chat-completions request, built from the client's
// settings and a list of message entries, serialised compactly (members in
// ascending key order, characters from 128 up as \uXXXX) and returned as
// UTF-8. Every document made here is freed before the call returns.
//
// Message entries (UTF-8), each message one entry or a group of three:
//   "role*content"                  role trimmed and lower-cased; further
//                                    "*" belong to the content
//   "tool*id*content"               a tool message (content ends at a "*")
//   "user_vision", text, image URL  a user message with a text and an image
//   "tool*id*[image]...", image URL, "x*text"
//                                    a tool message with a text and an image
// Tool entries: "name*description", each a function with empty parameters;
// an entry without that form is left out and later ones close ranks.
//
// Failures: a malformed entry list records 103 "Failed to build messages
// array."; other failures give an empty text (the senders refuse to send it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "json/store.h"

namespace mardotel::model_clients {

using MessageEntries = std::vector<std::string>;

// Builds the "messages" array into the document; non-zero on success.
std::int32_t INT_AIU_BuildMessagesArray(json::JsonDocHandle document, const MessageEntries& entries);

// The whole request: messages, model, max_tokens, stream and every optional
// member whose setting is set.
std::string AIU_CreateChatJSONPayload(const MessageEntries& entries, const std::vector<std::string>& tools);
std::string AIU_CreateChatJSONFromMessages(const MessageEntries& entries);

// The one-prompt request as a caller keeps it on record: messages, model,
// stream and, only when max tokens is above 0, max_tokens. Fills no defaults
// and sends nothing. An image counts when its Base64 text is not blank.
std::string AIU_CreatePromptChatJSON(const std::u16string& prompt, const std::string& imageBase64,
                                     const std::string& imageMimeType);

// The entries of a one-prompt request: "user*" + prompt, or with an image
// "user_vision", the prompt and the data URL.
MessageEntries OnePromptEntries(const std::u16string& prompt, const std::string& imageBase64,
                                const std::string& imageMimeType);

}  // namespace mardotel::model_clients
