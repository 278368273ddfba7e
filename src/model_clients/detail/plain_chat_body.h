// The chat body of plain text messages written straight as JSON text, with no
// document in between: most requests are nothing else (no tools, no images,
// no optional members), and building and serialising a document for them
// costs more than the request's own transport. The text is byte for byte what
// serialising the same document gives: members in key order, strings escaped
// as the serialiser escapes them. Bodies of any other form are left to the
// document builder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model_clients/chat_request.h"

namespace mardotel::model_clients::detail {

// Appends `utf8` as a quoted JSON string: ASCII other than controls, quote
// and backslash as is, the short escapes for backspace, tab, line feed, form
// feed and carriage return, and every other UTF-16 unit (malformed bytes read
// as U+FFFD) as \uXXXX.
void AppendJsonString(std::string& out, std::string_view utf8);

// The same for UTF-16 text, as its UTF-8 form is appended (a lone surrogate,
// which that form cannot hold, reads as U+FFFD).
void AppendJsonString(std::string& out, std::u16string_view text);

// The body of `entries` with the model, max_tokens (when `maxTokens` is
// given), and stream; false when an entry is not a plain "role*content"
// message (or a "tool*id*content" one), which the caller builds otherwise.
bool WritePlainChatBody(const MessageEntries& entries, const std::string& model, bool withMaxTokens,
                        std::int32_t maxTokens, bool stream, std::string& body);
// The body of one user message of `prompt`, as WritePlainChatBody writes it
// for the entry "user*" and the prompt's UTF-8 form.
void WritePromptBody(std::u16string_view prompt, const std::string& model, bool withMaxTokens, std::int32_t maxTokens,
                     bool stream, std::string& body);

}  // namespace mardotel::model_clients::detail
