// Requests that ask a model for actions on a computer rather than for text.
// The operator loop itself lives in the caller: it keeps the conversation,
// carries out the listed tool calls and feeds results back as tool messages.
// Message and tool entries are those of chat_request.h.
//
// AIU_ComputerUse sets the model "computer-use-preview" and a computer-use
// tool for a 1024 x 768 browser display and sends the prompt through the
// Responses request; the Responses endpoint takes no tools setting, so the
// request is refused (100) before anything is sent. Model and tools settings
// are restored whatever the outcome.
//
// Errors: 101 no API key (AIU_ComputerUse); 103 body not built
// (AIU_CreateAdvancedJSONPayload); 104 "HTTP Request Failed: <status>"
// (AIU_Operator_RunStep); 106 reply not JSON and 107 a tool call without id
// or name (AIU_AnalyzeResponseForToolCalls). The mouse step reports HTTP and
// parse failures by its result only. The operator steps keep no raw reply
// and leave the thread's content results alone. Process-wide settings change
// during AIU_ComputerUse; use it from one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model_clients/chat_request.h"

namespace mardotel::model_clients {

std::u16string AIU_ComputerUse(const std::u16string& prompt);

// The chat-completions body of AIU_CreateChatJSONPayload; 103 when building
// fails without a reason recorded.
std::string AIU_CreateAdvancedJSONPayload(const MessageEntries& messages, const std::vector<std::string>& tools);

// Tool-call entries (UTF-8): "id|name|arguments", the arguments the compact
// JSON of function.arguments when that is an object, else "{}". A reply
// without tool calls but with content lists "null|speak|<content>".
// The result is the entry count, 0, or -1 on failure (the list then empty).
std::int32_t AIU_Operator_RunStep(const MessageEntries& messages, const std::vector<std::string>& tools,
                                  std::vector<std::string>& toolCalls);
std::int32_t AIU_AnalyzeResponseForToolCalls(const std::u16string& reply, std::vector<std::string>& toolCalls);

// Screen-info entries "key*value" with the keys real_screen_width,
// real_screen_height, ai_view_width and ai_view_height (others ignored,
// missing ones 0). Each mouse_click's x and y (numbers or numeric strings)
// are scaled from the model's view to the real screen (factor 1 where a
// dimension is 0) and written back as numbers. `results[i]` holds tool call
// i+1 as compact JSON, or, with no tool calls, the one entry of the reply's
// content. The result is the entry count, or -1 on failure.
std::int32_t AIU_OperatorMouseStep(const MessageEntries& messages, const std::vector<std::string>& tools,
                                   const std::vector<std::string>& screenInfo, std::vector<std::string>& results);

}  // namespace mardotel::model_clients
