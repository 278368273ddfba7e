// Analysis of a chat-completions reply into the calling thread's results:
// content (UTF-16 and narrow), word count, finish reason, tool calls and the
// three token counts. The results are cleared first and stay cleared (token
// counts -1) when the analysis fails, so no earlier reply's content survives
// a failure. Failures are recorded under "AnalyzeOpenAIChatResponse":
// 100 empty input; 106 not starting with "{" or not JSON; 108 an API error
// object or string (the content then holds "\"Error: <text>\""); 107 no
// choices, no usable content. A reply asking for tool calls gives the content
// "[Tool Call Requested]" and the tool-call flag 1; a null content succeeds
// empty. Token counts: absent 0, present but unreadable (null) -1.
#pragma once

#include <cstdint>
#include <string>

namespace mardotel::model_clients {

// copyMode: 0 never, 1 always, any other value the copy-to-clipboard setting.
// Content of more than 524288 UTF-16 units is not copied (199, then cleared:
// the analysis still succeeds and the log keeps the line).
void AnalyzeOpenAIChatResponse(const std::u16string& reply, std::int32_t copyMode);

}  // namespace mardotel::model_clients
