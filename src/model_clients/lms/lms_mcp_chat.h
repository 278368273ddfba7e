// Chats in which the local model server runs the tools itself through MCP
// servers: its native chat endpoint with the integrations of its MCP
// configuration, and the Responses endpoint with remote MCP tools.
//
// Each chat empties the last response identifier and sets the route kind
// (2 native, 3 Responses) only on an answer; failures give an empty answer
// with the client's error code and text (703 HTTP, 704 body, 705 no model,
// 706 no text, 708 no integrations or a refused MCP URL). The builders and
// readers report no code. One call at a time, like the whole client; every
// JSON document is freed and the HTTP time-outs are restored after a post.
#pragma once

#include <cstdint>
#include <string>

#include "json/store.h"

namespace mardotel::model_clients {

// "mcp/<name>" per distinct server of the MCP configuration, or empty;
// `names` joins the names with ", ".
std::u16string LMS_BuildIntegrations(std::string& names);
std::u16string LMS_BuildNativeChatPayload(const std::string& model, const std::u16string& input, float temperature,
                                          std::int32_t maxTokens, const std::u16string& integrations,
                                          const std::string& previousResponseId, bool store, bool inputIsJson);
bool LMS_PostNativeChat(const std::u16string& body, std::int32_t& status, std::u16string& reply);
// The last non-blank text of the reply's message output, else
// content[0].text, else message.content.
std::u16string LMS_ReadNativeChatText(const std::u16string& reply);
std::string LMS_ReadResponseId(const std::u16string& reply);
std::u16string LMS_NativeMcpChatCompletion(const std::string& modelSelector, const std::u16string& input,
                                           float temperature, std::int32_t maxTokens,
                                           const std::string& previousResponseId, bool inputIsJson);

// Adds one "mcp" tool at `index` unless label or URL is blank, the URL is
// refused or the pair is in `seen`; the next free index.
std::int32_t LMS_AddRemoteMcpTool(json::JsonDocHandle tools, std::int32_t index, const std::string& label,
                                  const std::string& url, std::string& seen, const std::u16string& allowedTools);
// The configured server first, then those of the MCP configuration; empty
// when none was added.
std::u16string LMS_BuildRemoteMcpTools(const std::string& label, const std::string& url,
                                       const std::u16string& allowedTools);
std::u16string LMS_BuildResponsesPayload(const std::string& model, const std::u16string& input, float temperature,
                                         std::int32_t maxTokens, const std::u16string& tools, bool inputIsJson);
bool LMS_PostResponses(const std::u16string& body, std::int32_t& status, std::u16string& reply);
std::u16string LMS_RemoteMcpChatCompletion(const std::string& modelSelector, const std::u16string& input,
                                           float temperature, std::int32_t maxTokens, const std::string& label,
                                           const std::string& url, const std::u16string& allowedTools);

}  // namespace mardotel::model_clients
