/*
 * Asks a chat model for actions instead of text and turns its reply into tool-call entries.
 * AIU_Operator_RunStep builds the body through AIU_CreateAdvancedJSONPayload, posts it with
 * PostChat and hands the decoded reply to AIU_AnalyzeResponseForToolCalls, which writes
 * "id|name|arguments" entries. AIU_OperatorMouseStep reads screen sizes into scale factors before
 * posting, then rewrites each mouse_click's coordinates inside the parsed reply before serializing
 * each call. AIU_ComputerUse swaps the process-wide model and tools settings for one Responses
 * call and puts them back before checking its outcome.
 */
#include "model_clients/operator_step.h"

#include <cstdlib>

#include "http/headers.h"
#include "http/request.h"
#include "http/text_ops.h"
#include "http/thread_state.h"
#include "json/error_state.h"
#include "json/getters.h"
#include "json/parser.h"
#include "json/paths.h"
#include "json/serializer.h"
#include "json/setters.h"
#include "model_clients/detail/json_paths.h"
#include "model_clients/detail/endpoint_text.h"
#include "model_clients/reply_analysis.h"
#include "model_clients/responses_request.h"
#include "model_clients/results.h"
#include "model_clients/settings.h"

namespace mardotel::model_clients {
namespace {

using detail::Narrow;
using detail::Path;
using json::JsonDocHandle;

// Installed as the tools setting only for the duration of AIU_ComputerUse; the caller's own tools
// text is saved and restored around it.
constexpr const char* kComputerUseTools =
    "[{ \"type\": \"computer_use_preview\", \"display_width\": 1024, \"display_height\": 768, "
    "\"environment\": \"browser\" }]";
// The tool-call array of a chat-completions reply, shared by the tool-call analysis and the mouse
// step.
constexpr const char* kToolCallsPath = "choices[0].message.tool_calls";

// For i = 2 this gives "choices[0].message.tool_calls[2]"; callers append suffixes such as ".id"
// before converting with Path.
std::string ToolCallPath(std::size_t i) { return std::string(kToolCallsPath) + "[" + std::to_string(i) + "]"; }

// Posts a chat body to the chat endpoint; the status (2xx) or 0.
std::int32_t PostChat(const std::string& body, const char* contentType, std::string& raw) {
    http::HtpHeaderList headers;
    // The content type is passed through from the caller: the run step sends it with a charset,
    // the mouse step without.
    http::HTP_BuildJsonHeaders(headers, AIU_GetAPI_Key(), contentType);
    return http::HTP_Execute("POST", AIU_GetChatEndpoint(), body, 0, http::HTP_GetUserAgentIndex(), headers, raw);
}

// Both factors start at 1, so a dimension that is never read leaves that coordinate unchanged.
struct ScaleFactors {
    float x = 1.0f;
    float y = 1.0f;
};

ScaleFactors ReadScreenInfo(const std::vector<std::string>& screenInfo) {
    float realWidth = 0, realHeight = 0, viewWidth = 0, viewHeight = 0;
    for (const std::string& entry : screenInfo) {
        // Keys are lower-cased, so "AI_VIEW_WIDTH" matches too; a value strtof cannot read becomes
        // 0, and a later entry with the same key overrides an earlier one.
        const std::string key = detail::LowerAscii(detail::StarField(entry, 0));
        const float value = std::strtof(detail::StarField(entry, 1).c_str(), nullptr);
        if (key == "real_screen_width") realWidth = value;
        if (key == "real_screen_height") realHeight = value;
        if (key == "ai_view_width") viewWidth = value;
        if (key == "ai_view_height") viewHeight = value;
    }
    ScaleFactors f;
    // Both sizes must be non-zero, which avoids a division by zero; with real 1920 and view 1024,
    // x becomes 1.875.
    if (realWidth != 0 && viewWidth != 0) f.x = realWidth / viewWidth;
    if (realHeight != 0 && viewHeight != 0) f.y = realHeight / viewHeight;
    return f;
}

// x and y of a mouse_click's arguments, scaled and written back as numbers,
// whether the model sent them as numbers or as numeric strings.
void ScaleMouseClick(JsonDocHandle reply, const std::string& call, ScaleFactors factors) {
    const std::u16string argumentsPath = Path(call + ".function.arguments");
    // The arguments are a JSON string inside the reply, so they are parsed into a separate
    // document; if that fails the call is left as the model sent it.
    const JsonDocHandle arguments = json::W_JSON_ParseString(json::W_JSON_GetStringByPath(reply, argumentsPath));
    if (arguments == 0) return;
    // The getter hands the value back as text, which strtof reads; x 512 with factor 1.875 is
    // written back as 960.
    const float x = std::strtof(Narrow(json::W_JSON_GetNumberByPath(arguments, u"x")).c_str(), nullptr);
    const float y = std::strtof(Narrow(json::W_JSON_GetNumberByPath(arguments, u"y")).c_str(), nullptr);
    json::W_JSON_ObjectSetNumberByPath(arguments, u"x", static_cast<double>(x * factors.x));
    json::W_JSON_ObjectSetNumberByPath(arguments, u"y", static_cast<double>(y * factors.y));
    // Serialized compactly and stored again as a string, so function.arguments keeps its string
    // form in the reply.
    json::W_JSON_SetStringByPath(reply, argumentsPath, json::W_JSON_ToString(arguments, 0, 0));
    json::W_JSON_FreeHandle(arguments);
}

}  // namespace

std::u16string AIU_ComputerUse(const std::u16string& prompt) {
    AIU_ClearError(0);
    AIU_EnsureDefaults();
    if (AIU_GetAPI_Key().empty()) {
        AIU_SetError("AIU_ComputerUse", "API key not set.", kAiuNoApiKey);
        return {};
    }
    // Model and tools are saved first and restored right after the call, before the error check,
    // so a failed request does not leave the computer-use settings in place.
    const std::string model = AIU_GetModel();
    const std::string tools = AIU_GetTools();
    AIU_SetModel("computer-use-preview");
    AIU_SetTools(kComputerUseTools);
    std::u16string reply;
    AIU_CallOpenAIResponses(prompt, 0, reply, "");
    AIU_SetModel(model);
    AIU_SetTools(tools);
    if (AIU_GetLastErrorCode() != 0) return {};
    // Copy mode -1 makes the analysis follow the copy-to-clipboard setting; the analysis stores
    // the content in the thread's results, read back below.
    AnalyzeOpenAIResponsesResponse(reply, -1);
    return AIU_GetLastErrorCode() == 0 ? AIU_GetLastContent() : std::u16string();
}

std::string AIU_CreateAdvancedJSONPayload(const MessageEntries& messages, const std::vector<std::string>& tools) {
    const std::string body = AIU_CreateChatJSONPayload(messages, tools);
    // The 103 error is set only when the body is empty and no reason was recorded, so an earlier,
    // more specific error is kept.
    if (body.empty() && AIU_GetLastErrorCode() == 0)
        AIU_SetError("AIU_CreateAdvancedJSONPayload", "Failed to build JSON payload.", kAiuBuildFailed);
    // Any recorded error code empties the result, even when a body was built.
    return AIU_GetLastErrorCode() == 0 ? body : std::string();
}

std::int32_t AIU_Operator_RunStep(const MessageEntries& messages, const std::vector<std::string>& tools,
                                  std::vector<std::string>& toolCalls) {
    // Cleared first so every -1 path hands back an empty list.
    toolCalls.clear();
    AIU_EnsureDefaults();
    const std::string body = AIU_CreateAdvancedJSONPayload(messages, tools);
    if (AIU_GetLastErrorCode() != 0) return -1;
    std::string raw;
    const std::int32_t status = PostChat(body, "application/json; charset=utf-8", raw);
    if (status < 200 || status > 299) {
        // A reason already recorded by the HTTP layer is kept; only otherwise is the last HTTP
        // status reported.
        if (AIU_GetLastErrorCode() == 0)
            AIU_SetError("AIU_Operator_RunStep", "HTTP Request Failed: " + std::to_string(http::HTP_GetLastStatus()),
                         kAiuHttpFailed);
        return -1;
    }
    const std::int32_t count =
        AIU_AnalyzeResponseForToolCalls(http::HTP_DecodeBody(raw, "application/json; charset=utf-8"), toolCalls);
    return AIU_GetLastErrorCode() != 0 ? -1 : count;
}

std::int32_t AIU_AnalyzeResponseForToolCalls(const std::u16string& reply, std::vector<std::string>& toolCalls) {
    constexpr const char* kContext = "AIU_AnalyzeResponseForToolCalls";
    toolCalls.clear();
    const JsonDocHandle doc = json::W_JSON_ParseString(reply);
    if (doc == 0) {
        AIU_SetError(kContext, "Failed to parse JSON response. " + Narrow(json::W_JSON_GetLastError()), kAiuNotJson);
        return -1;
    }
    std::int32_t result = 0;
    // A negative length means there is no tool-call array; only then does non-empty content become
    // one "speak" entry with the id "null". An empty array gives 0 entries, even when content is
    // present.
    const std::int32_t n = json::W_JSON_ArrayGetLength(doc, Path(kToolCallsPath));
    if (n < 0) {
        const std::string content = Narrow(json::W_JSON_GetStringByPath(doc, u"choices[0].message.content"));
        if (!content.empty()) {
            toolCalls.push_back("null|speak|" + content);
            result = 1;
        }
    }
    for (std::int32_t i = 0; i < n; ++i) {
        const std::string call = ToolCallPath(static_cast<std::size_t>(i));
        const std::string id = Narrow(json::W_JSON_GetStringByPath(doc, Path(call + ".id")));
        const std::string name = Narrow(json::W_JSON_GetStringByPath(doc, Path(call + ".function.name")));
        // The first call without id or name discards every entry already collected and ends the
        // loop with -1.
        if (id.empty() || name.empty()) {
            AIU_SetError(kContext, "Malformed tool_call object found in response at index " + std::to_string(i),
                         kAiuBadReply);
            toolCalls.clear();
            result = -1;
            break;
        }
        const json::JsonNodeId arguments = json::W_JSON_GetObjectByPath(doc, Path(call + ".function.arguments"));
        // A missing arguments node is written as "{}"; for id "c1" and name "click" with no
        // arguments the entry is "c1|click|{}".
        const std::string argumentsText = arguments != 0 ? Narrow(json::W_JSON_Node_ToString(arguments, 0, 0)) : "{}";
        toolCalls.push_back(id + "|" + name + "|" + argumentsText);
        // After the last call this equals n, the entry count.
        result = i + 1;
    }
    // Reached by the malformed-call break as well, so the document is freed on every path after a
    // successful parse.
    json::W_JSON_FreeHandle(doc);
    return result;
}

std::int32_t AIU_OperatorMouseStep(const MessageEntries& messages, const std::vector<std::string>& tools,
                                   const std::vector<std::string>& screenInfo, std::vector<std::string>& results) {
    // One empty slot is prepared so the no-tool-call case always has an entry to fill.
    results.assign(1, std::string());
    AIU_ClearError(0);
    AIU_EnsureDefaults();
    const ScaleFactors factors = ReadScreenInfo(screenInfo);
    // The plain chat builder is used here, so an empty body records no 103 error of its own.
    const std::string body = AIU_CreateChatJSONPayload(messages, tools);
    if (AIU_GetLastErrorCode() != 0) return -1;
    std::string raw;
    const std::int32_t status = PostChat(body, "application/json", raw);
    // HTTP and parse failures return -1 without recording an error in this function.
    if (status < 200 || status > 299) return -1;
    const JsonDocHandle doc = json::W_JSON_ParseString(http::HTP_DecodeBody(raw, ""));
    if (doc == 0) return -1;

    std::int32_t result = 1;
    const std::int32_t n = json::W_JSON_ArrayGetLength(doc, Path(kToolCallsPath));
    // A zero or negative length both fall to the content branch, which returns 1.
    if (n > 0) {
        results.assign(static_cast<std::size_t>(n), std::string());
        for (std::size_t i = 0; i < results.size(); ++i) {
            const std::string call = ToolCallPath(i);
            // A call whose node cannot be found keeps an empty entry.
            if (json::W_JSON_FindNodeByPath(doc, Path(call)) == 0) continue;
            // Only calls named exactly "mouse_click" are scaled, and this happens before
            // serialization, so the entry carries the scaled coordinates.
            if (Narrow(json::W_JSON_GetStringByPath(doc, Path(call + ".function.name"))) == "mouse_click")
                ScaleMouseClick(doc, call, factors);
            results[i] = Narrow(json::W_JSON_Node_ToString(json::W_JSON_FindNodeByPath(doc, Path(call)), 0, 0));
        }
        result = n;
    } else {
        results[0] = Narrow(json::W_JSON_GetStringByPath(doc, u"choices[0].message.content"));
    }
    json::W_JSON_FreeHandle(doc);
    return result;
}

}  // namespace mardotel::model_clients
