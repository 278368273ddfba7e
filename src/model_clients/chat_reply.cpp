#include "model_clients/chat_reply.h"

#include "http/base64.h"
#include "json/error_state.h"
#include "json/getters.h"
#include "json/paths.h"
#include "json/serializer.h"
#include "model_clients/detail/chat_reply_bytes.h"
#include "model_clients/detail/endpoint_text.h"
#include "model_clients/detail/json_paths.h"
#include "model_clients/detail/owned_json_doc.h"
#include "model_clients/detail/reply_fields.h"
#include "model_clients/detail/results_state.h"
#include "model_clients/results.h"
#include "model_clients/settings.h"

namespace mardotel::model_clients {
namespace {

using detail::Narrow;
using json::JsonDocHandle;
using json::JsonNodeId;

constexpr const char* kContext = "AnalyzeOpenAIChatResponse";
constexpr std::size_t kClipboardUnits = 524288;  // 1 MiB as UTF-16

void FailChatAnalysis(const std::string& message, std::int32_t code) { AIU_SetError(kContext, message, code); }
std::string JsonError() { return Narrow(json::W_JSON_GetLastError()); }

// What one analysis found, copied into the thread's results at the end.
struct Analysis {
    bool found = false;
    std::u16string content;
    std::u16string toolCalls;
    std::u16string finishReason;
    std::int32_t wordCount = 0;
    std::int32_t toolFlag = 0;
    std::int32_t promptTokens = -1;
    std::int32_t completionTokens = -1;
    std::int32_t totalTokens = -1;
};

// The error text of an "error" object's message or of a bare "error" string.
std::u16string ApiErrorText(JsonDocHandle doc) {
    // Most replies hold no "error": one lookup settles that.
    if (json::W_JSON_FindNodeByPath(doc, u"error") == 0) return {};
    for (const char16_t* path : {u"error.message", u"error"}) {
        std::u16string text = json::W_JSON_GetStringByPath(doc, path);
        if (json::W_JSON_GetLastErrorCode() == 0 && !text.empty()) return text;
    }
    return {};
}

void ReadMessage(JsonDocHandle doc, Analysis& a) {
    const json::JsonNodeId toolCalls = json::W_JSON_FindNodeByPath(doc, u"choices[0].message.tool_calls");
    if (toolCalls != 0 && json::W_JSON_GetTypeByPath(doc, u"choices[0].message.tool_calls") == json::kJsonArray &&
        json::W_JSON_ArrayGetLength(doc, u"choices[0].message.tool_calls") > 0) {
        std::u16string text = json::W_JSON_Node_ToString(toolCalls, 0, 0);
        if (json::W_JSON_GetLastErrorCode() != 0 || text.empty()) {
            FailChatAnalysis("Failed to serialize tool_calls node. " + JsonError(), kAiuBadReply);
            return;
        }
        a.toolCalls = std::move(text);
        a.toolFlag = 1;
        a.content = u"[Tool Call Requested]";
        a.wordCount = 0;
        a.found = true;
        return;
    }
    const std::int32_t type = json::W_JSON_GetTypeByPath(doc, u"choices[0].message.content");
    const std::int32_t code = json::W_JSON_GetLastErrorCode();
    if (code != 0 && code != json::kJsonNotFound) {
        FailChatAnalysis("Error accessing message content. " + JsonError(), kAiuBadReply);
    } else if (type == json::kJsonNull) {
        a.found = true;
    } else if (type == json::kJsonString) {
        a.content = json::W_JSON_GetStringByPath(doc, u"choices[0].message.content");
        a.wordCount = detail::WordCount(a.content);
        a.found = true;
    } else if (type == 0) {
        FailChatAnalysis("No 'content' field found in message.", kAiuBadReply);
    } else {
        FailChatAnalysis("'content' field has unexpected type (" + detail::SignedField(type) + ").", kAiuBadReply);
    }
}

// A usage count read by node, as TokenCount reads it by path; false when the
// member is there but not a number (TokenCount then tells what it is).
bool QuietTokenCount(JsonNodeId usage, std::u16string_view key, std::int32_t& count) {
    const JsonNodeId node = json::JSON_Node_FindMemberQuiet(usage, key);
    if (node == 0) {
        count = 0;
        return true;
    }
    if (json::W_JSON_Node_GetType(node) != json::kJsonNumber) return false;
    count = detail::RoundedCount(json::JSON_Node_ValueView(node));
    return true;
}

// The reply most calls get: no error member, a first choice whose message
// holds a text (or null) content and no tool calls, numeric usage counts or
// none. Read by node with lookups that record nothing, since several of
// these members are absent as often as present. Anything else returns false
// with `a` and every error state untouched, and the full analysis by path
// takes over.
bool ReadCommonReply(JsonDocHandle doc, Analysis& a) {
    using json::JSON_Node_FindMemberQuiet;
    using json::W_JSON_Node_GetType;
    const JsonNodeId root = json::W_JSON_Node_GetRootNode(doc);
    if (W_JSON_Node_GetType(root) != json::kJsonObject || JSON_Node_FindMemberQuiet(root, u"error") != 0) return false;
    const JsonNodeId choice = json::JSON_Node_ElementQuiet(JSON_Node_FindMemberQuiet(root, u"choices"), 0);
    const JsonNodeId message = JSON_Node_FindMemberQuiet(choice, u"message");
    if (message == 0 || JSON_Node_FindMemberQuiet(message, u"tool_calls") != 0) return false;
    const JsonNodeId content = JSON_Node_FindMemberQuiet(message, u"content");
    const JsonNodeId finish = JSON_Node_FindMemberQuiet(choice, u"finish_reason");
    const std::int32_t contentType = content != 0 ? W_JSON_Node_GetType(content) : 0;
    if (contentType != json::kJsonString && contentType != json::kJsonNull) return false;
    const JsonNodeId usage = JSON_Node_FindMemberQuiet(root, u"usage");
    std::int32_t tokens[3] = {0, 0, 0};
    if (usage != 0 && (W_JSON_Node_GetType(usage) != json::kJsonObject ||
                       !QuietTokenCount(usage, u"prompt_tokens", tokens[0]) ||
                       !QuietTokenCount(usage, u"completion_tokens", tokens[1]) ||
                       !QuietTokenCount(usage, u"total_tokens", tokens[2])))
        return false;
    a.promptTokens = tokens[0];
    a.completionTokens = tokens[1];
    a.totalTokens = tokens[2];
    // A finish reason that is missing or not a text reads as "unknown", as
    // a failed lookup by path does.
    if (finish != 0 && W_JSON_Node_GetType(finish) == json::kJsonString)
        a.finishReason.assign(json::JSON_Node_ValueView(finish));
    else
        a.finishReason = u"unknown";
    if (contentType == json::kJsonString) {
        // Into the buffer the thread's last content had (see AnalyseReply).
        a.content.assign(json::JSON_Node_ValueView(content));
        a.wordCount = detail::WordCount(a.content);
    }
    a.found = true;
    return true;
}

void Analyse(JsonDocHandle doc, Analysis& a) {
    if (doc == 0) {
        FailChatAnalysis("Failed to parse JSON. " + JsonError(), kAiuNotJson);
        return;
    }
    if (ReadCommonReply(doc, a)) return;
    const std::u16string apiError = ApiErrorText(doc);
    if (!apiError.empty()) {
        FailChatAnalysis("API error response: " + Narrow(apiError), kAiuApiError);
        a.content = u"\"Error: " + apiError + u"\"";
    } else if (json::W_JSON_ArrayGetLength(doc, u"choices") < 1) {
        FailChatAnalysis("No 'choices' array found or empty.", kAiuBadReply);
    } else {
        a.finishReason = json::W_JSON_GetStringByPath(doc, u"choices[0].finish_reason");
        if (json::W_JSON_GetLastErrorCode() != 0) a.finishReason = u"unknown";
        ReadMessage(doc, a);
        a.promptTokens = detail::TokenCount(doc, u"usage.prompt_tokens");
        a.completionTokens = detail::TokenCount(doc, u"usage.completion_tokens");
        a.totalTokens = detail::TokenCount(doc, u"usage.total_tokens");
        if (!a.found && AIU_GetLastErrorCode() == 0)
            FailChatAnalysis("Analysis failed for unknown reason after token extraction.", kAiuBadReply);
    }
}

// The reply's first character other than a blank, as a UTF-16 unit or a
// byte: the two agree on blanks and "{", which is all the checks need.
template <typename Char>
bool StartsLikeObject(std::basic_string_view<Char> reply) {
    std::size_t first = 0;
    while (first < reply.size() && reply[first] == Char(' ')) ++first;
    if (first == reply.size()) {
        FailChatAnalysis("Input JSON string for analysis is empty.", kAiuInvalidInput);
        return false;
    }
    if (reply[first] != Char('{')) {
        FailChatAnalysis("Input for analysis does not start with '{'.", kAiuNotJson);
        return false;
    }
    return true;
}

detail::OwnedJsonDoc Parse(const std::u16string& reply) { return detail::OwnedJsonDoc::FromWide(reply); }
detail::OwnedJsonDoc Parse(const std::string& reply) { return detail::OwnedJsonDoc::FromUtf8(reply); }

template <typename Text>
void AnalyseReply(const Text& reply, std::int32_t copyMode) {
    detail::ClearReplyResults();
    if (!StartsLikeObject(std::basic_string_view<typename Text::value_type>(reply))) return;
    const bool copy = copyMode == 0 ? false : copyMode == 1 ? true : AIU_GetCopyToClipboard() != 0;

    Analysis a;
    // The content is read into the buffer of the one it replaces: a reply's
    // content can be large, and a client makes many requests.
    a.content.swap(detail::ThreadResult().content);  // both empty after the clearing above
    {
        const detail::OwnedJsonDoc owned = Parse(reply);
        Analyse(owned.get(), a);
    }
    if (!a.found && AIU_GetLastErrorCode() != kAiuApiError) return;

    detail::AiuThreadResult& r = detail::ThreadResult();
    r.content = std::move(a.content);
    detail::NarrowContentWhenRead();
    r.toolCalls = std::move(a.toolCalls);
    r.wordCount = a.wordCount;
    r.finishReason = std::move(a.finishReason);
    r.promptTokens = a.promptTokens;
    r.completionTokens = a.completionTokens;
    r.totalTokens = a.totalTokens;
    r.toolCallRequested = a.toolFlag;
    if (copy && !r.content.empty() && AIU_GetLastErrorCode() != kAiuApiError) {
        if (r.content.size() <= kClipboardUnits)
            http::HTP_SetClipboard(r.content);
        else if (AIU_GetLastErrorCode() == 0)
            FailChatAnalysis("Content too large for clipboard.", kAiuClipboardTooLarge);
    }
    if (a.found && AIU_GetLastErrorCode() != 0) AIU_ClearError(0);
}

}  // namespace

void AnalyzeOpenAIChatResponse(const std::u16string& reply, std::int32_t copyMode) { AnalyseReply(reply, copyMode); }

namespace detail {
void AnalyzeChatReplyBytes(const std::string& reply, std::int32_t copyMode) { AnalyseReply(reply, copyMode); }
}  // namespace detail

}  // namespace mardotel::model_clients
