// Tool use on the local model server: MCP-style tool descriptions turned
// into function tools, the tool calls a reply asks for, their hand-over to
// the tool dispatcher, and the loop that feeds the results back as tool
// messages until the model answers in plain text or the round limit is met.
//
// Failures give an empty result with the client's error code and text (703
// HTTP, 704 body or history, 705 no model, 706 reply not readable, 707 round
// limit); a failing tool is no failure of the loop: its text goes back to
// the model. Nothing here retries. No locks of its own: the client state is
// process-wide and one call runs at a time. Every JSON document opened here
// is freed before the call returns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "json/store.h"

namespace mardotel::model_clients {

// The reply's tool calls as "id|name|arguments" entries (UTF-8; the
// arguments last, "{}" when blank); 0 when none, -1 when the reply does not
// parse. `content` receives the assistant text whenever the reply parses.
std::int32_t LMS_ParseToolCalls(const std::u16string& reply, std::vector<std::string>& calls,
                                std::u16string& content);
// True when the entry has two "|" and a non-empty name; a blank rest is "{}".
bool LMS_SplitToolCallEntry(const std::string& entry, std::string& id, std::string& name, std::string& arguments);
// The dispatcher's text result (UTF-8), or a "Tool call failed: ..." text.
std::string LMS_ExecuteToolCall(const std::string& name, const std::string& arguments);
// Appends the description's function tool to the array at the tools
// document's root; nothing unless both handles are above 0 and the
// description has a name.
void LMS_AppendToolDefinition(json::JsonDocHandle tools, json::JsonDocHandle description);
// The built-in tool and the registry's active tools as a JSON array text.
std::u16string LMS_BuildToolsArray();

// One chat-completions request with the tools; the raw reply, or empty.
std::u16string LMS_PostChatRaw(const std::string& modelSelector, const std::u16string& messagesJson,
                               float temperature, std::int32_t maxTokens, const std::u16string& toolsJson);
// Rounds below 1 run 6, above 20 run 20.
std::u16string LMS_ChatWithToolLoop(const std::string& modelSelector, const std::u16string& messagesJson,
                                    float temperature, std::int32_t maxTokens, std::int32_t maxRounds);
std::u16string LMS_ChatWithTools(const std::string& modelSelector, const std::u16string& systemText,
                                 const std::u16string& userText, float temperature, std::int32_t maxTokens,
                                 std::int32_t maxRounds);

}  // namespace mardotel::model_clients
