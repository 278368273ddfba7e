/*
 * Runs a chat-with-tools loop against the local server. It builds a tools array from the built-in
 * catalogue and the registry, posts the message history, reads tool calls from the reply as
 * "id|name|arguments" texts, runs each through the dispatcher and appends the assistant and tool
 * messages to the history, repeating until the model answers without calls or the round limit is
 * reached. Every JSON document made here or handed back by the dispatcher and catalogue is held in
 * an OwnedJsonDoc. The registry is function-local static state shared by all calls.
 */
#include "model_clients/lms/lms_tool_loop.h"

#include "json/convenience.h"
#include "json/encoding.h"
#include "json/getters.h"
#include "json/parser.h"
#include "json/serializer.h"
#include "json/setters.h"
#include "model_clients/client_shims.h"
#include "model_clients/detail/endpoint_text.h"
#include "model_clients/detail/json_paths.h"
#include "model_clients/lms/detail/lms_chat_post.h"
#include "model_clients/lms/detail/lms_client_state.h"
#include "model_clients/lms/detail/lms_messages_text.h"
#include "model_clients/detail/owned_json_doc.h"
#include "model_clients/lms/lms_chat.h"

namespace mardotel::model_clients {

namespace {

using detail::Narrow;
using detail::OwnedJsonDoc;
using detail::Wide;

// Used when a tool description gives no schema or its schema cannot be set.
constexpr char16_t kDefaultSchema[] = u"{\"type\":\"object\",\"properties\":{}}";

// The tool registry: 4-byte entries from index 1, consulted once sized.
// Nothing in this system sizes or fills it yet.
std::vector<std::int32_t>& ToolRegistry() {
    static std::vector<std::int32_t> registry;
    return registry;
}

// For example At(2) gives u"[2]", used to index both arrays and messages.
std::u16string At(std::int32_t index) { return u"[" + Wide(std::to_string(index)) + u"]"; }

// Only U+0020 counts as blank, so tabs or line breaks make text non-blank; empty text counts as
// blank.
bool IsBlank16(std::u16string_view text) { return text.find_first_not_of(u' ') == std::u16string_view::npos; }

// 0 or less becomes 6 and anything above 20 becomes 20, so 0 gives 6, 50 gives 20 and 7 stays 7.
std::int32_t ClampRounds(std::int32_t rounds) { return rounds < 1 ? 6 : rounds > 20 ? 20 : rounds; }

struct SplitCall {
    std::string id, name, arguments;
};

// Appends the assistant message with the accepted calls and one tool
// message per call to the history; false when the history cannot be kept.
bool ExtendHistory(std::u16string& history, const std::u16string& content, const std::vector<std::string>& calls) {
    // A history that does not parse is replaced by an empty array, so its earlier messages are
    // dropped.
    json::JsonDocHandle parsed = json::W_JSON_ParseString(history);
    if (parsed == 0) parsed = json::W_JSON_ParseString(u"[]");  // start afresh from a broken history
    const OwnedJsonDoc doc(parsed);
    if (!doc) return false;
    const json::JsonDocHandle h = doc.get();
    // k, the old length, is the index of the new assistant message; a negative length counts as 0.
    std::int32_t k = json::W_JSON_ArrayGetLength(h, u"");
    if (k < 0) k = 0;
    std::vector<SplitCall> accepted;
    for (const std::string& entry : calls) {
        SplitCall c;
        // Entries that fail to split, with no name or fewer than two bars, are left out of both
        // the assistant's tool_calls and the tool messages.
        if (LMS_SplitToolCallEntry(entry, c.id, c.name, c.arguments)) accepted.push_back(std::move(c));
    }
    const std::u16string assistant = At(k);
    json::W_JSON_SetStringByPath(h, assistant + u".role", u"assistant");
    if (!content.empty()) json::W_JSON_SetStringByPath(h, assistant + u".content", content);
    // The tool_calls array is created even when no call was accepted.
    json::W_JSON_EnsureArrayByPath(h, assistant + u".tool_calls");
    for (std::size_t j = 0; j < accepted.size(); ++j) {
        const std::u16string call = assistant + u".tool_calls" + At(static_cast<std::int32_t>(j));
        json::W_JSON_SetStringByPath(h, call + u".id", Wide(accepted[j].id));
        json::W_JSON_SetStringByPath(h, call + u".type", u"function");
        json::W_JSON_SetStringByPath(h, call + u".function.name", Wide(accepted[j].name));
        json::W_JSON_SetStringByPath(h, call + u".function.arguments", Wide(accepted[j].arguments));
    }
    // Tool messages follow at k+1, k+2 and so on in accepted order, each carrying its call's id.
    std::int32_t next = k + 1;
    for (const SplitCall& c : accepted) {
        // Each tool runs synchronously here, and an empty result is stored as "{}".
        std::string result = LMS_ExecuteToolCall(c.name, c.arguments);
        if (result.empty()) result = "{}";
        const std::u16string message = At(next++);
        json::W_JSON_SetStringByPath(h, message + u".role", u"tool");
        json::W_JSON_SetStringByPath(h, message + u".tool_call_id", Wide(c.id));
        json::W_JSON_SetStringByPath(h, message + u".name", Wide(c.name));
        json::W_JSON_SetStringByPath(h, message + u".content", Wide(result));
    }
    // The history is written back only after every message has been added.
    history = json::W_JSON_ToString(h, 0, 0);
    return true;
}

}  // namespace

std::int32_t LMS_ParseToolCalls(const std::u16string& reply, std::vector<std::string>& calls,
                                std::u16string& content) {
    calls.clear();
    content.clear();
    const OwnedJsonDoc doc = OwnedJsonDoc::FromWide(reply);
    // -1 marks a reply that is not JSON, so the caller can fall back to plain content extraction.
    if (!doc) return -1;
    const json::JsonDocHandle h = doc.get();
    content = LMS_ReadAssistantContent(h);
    // A length of zero or less means no calls, and the content read above is still returned.
    const std::int32_t n = json::W_JSON_ArrayLength(h, u"choices[0].message.tool_calls");
    if (n <= 0) return 0;
    calls.reserve(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
        const std::u16string call = u"choices[0].message.tool_calls" + At(i);
        const std::u16string id = json::W_JSON_GetStringByPath(h, call + u".id");
        const std::u16string name = json::W_JSON_GetStringByPath(h, call + u".function.name");
        std::u16string arguments = json::W_JSON_GetStringByPath(h, call + u".function.arguments");
        // Arguments may come as a string or as an object; an object is serialised, e.g. {"a":1}.
        if (IsBlank16(arguments) && json::W_JSON_GetTypeByPath(h, call + u".function.arguments") == json::kJsonObject)
            arguments = json::W_JSON_GetObjectAsString(h, call + u".function.arguments");
        if (IsBlank16(arguments)) arguments = u"{}";
        // The texts are joined with bars; LMS_SplitToolCallEntry splits at the first two only, so
        // arguments may themselves contain bars.
        calls.push_back(Narrow(id) + "|" + Narrow(name) + "|" + Narrow(arguments));
    }
    return n;
}

bool LMS_SplitToolCallEntry(const std::string& entry, std::string& id, std::string& name, std::string& arguments) {
    id.clear();
    name.clear();
    arguments.clear();
    const std::string text = detail::TrimSpaces(entry);
    if (text.empty()) return false;
    const std::size_t first = text.find('|');
    if (first == std::string::npos) return false;
    const std::size_t second = text.find('|', first + 1);
    if (second == std::string::npos) return false;
    id = detail::TrimSpaces(std::string_view(text).substr(0, first));
    name = detail::TrimSpaces(std::string_view(text).substr(first + 1, second - first - 1));
    arguments = detail::TrimSpaces(std::string_view(text).substr(second + 1));
    if (arguments.empty()) arguments = "{}";
    // A name is required while an empty id is accepted; empty arguments have already become "{}".
    return !name.empty();
}

std::string LMS_ExecuteToolCall(const std::string& name, const std::string& arguments) {
    const std::string function = detail::TrimSpaces(name);
    if (function.empty()) return "Tool call failed: missing function name.";
    // The result handle outlives the block, so the request document is freed before the result is
    // read.
    json::JsonDocHandle result = 0;
    {
        const OwnedJsonDoc request = OwnedJsonDoc::FromWide(u"{}");
        if (!request) return "Tool call failed: could not create request document.";
        // The request has the form {"params":{"name":...,"arguments":...}}.
        json::W_JSON_SetStringByPath(request.get(), u"params.name", Wide(function));
        std::string args = detail::TrimSpaces(arguments);
        if (args.empty()) args = "{}";
        // A non-zero return is taken as failure and the arguments fall back to {}, so "not json"
        // is sent as {}.
        if (json::W_JSON_SetRawJsonByPath(request.get(), u"params.arguments", Wide(args)) != 0)
            json::W_JSON_SetRawJsonByPath(request.get(), u"params.arguments", u"{}");
        result = DispatchToolCallStub(request.get());
    }
    // A handle of 0 or less means the dispatcher gave no result.
    if (result <= 0) return "Tool call failed: dispatcher returned empty payload.";
    const OwnedJsonDoc owned(result);
    // The first content item's text is preferred, otherwise the whole result is serialised.
    std::u16string text = json::W_JSON_GetStringByPath(result, u"content[0].text");
    if (text.empty()) text = json::W_JSON_ToString(result, 0, 0);
    return Narrow(text);
}

void LMS_AppendToolDefinition(json::JsonDocHandle tools, json::JsonDocHandle description) {
    // Handles of 0 or less are ignored without any error.
    if (tools <= 0 || description <= 0) return;
    const std::u16string name = json::W_JSON_GetStringByPath(description, u"name");
    if (name.empty()) return;
    const std::u16string about = json::W_JSON_GetStringByPath(description, u"description");
    const OwnedJsonDoc entry = OwnedJsonDoc::FromWide(u"{}");
    if (!entry) return;
    json::W_JSON_SetStringByPath(entry.get(), u"type", u"function");
    json::W_JSON_SetStringByPath(entry.get(), u"function.name", name);
    if (!about.empty()) json::W_JSON_SetStringByPath(entry.get(), u"function.description", about);
    std::u16string schema;
    // "parameters" is checked before "inputSchema", and the first one found is used.
    for (const char16_t* path : {u"parameters", u"inputSchema"}) {
        const json::JsonNodeId node = json::W_JSON_FindNode(description, path);
        if (node != 0) {
            schema = json::W_JSON_Node_ToString(node, 0, 0);
            break;
        }
    }
    if (schema.empty()) schema = kDefaultSchema;
    if (json::W_JSON_SetRawJsonByPath(entry.get(), u"function.parameters", schema) != 0)
        json::W_JSON_SetRawJsonByPath(entry.get(), u"function.parameters", kDefaultSchema);
    std::int32_t n = json::W_JSON_ArrayGetLength(tools, u"");
    if (n < 0) n = 0;
    // The entry is appended at index n, the array's current length.
    json::W_JSON_SetRawJsonByPath(tools, At(n), json::W_JSON_ToString(entry.get(), 0, 0));
}

std::u16string LMS_BuildToolsArray() {
    const OwnedJsonDoc tools = OwnedJsonDoc::FromWide(u"[]");
    if (!tools) return u"[]";
    // The catalogue document is read as one description and freed after it is appended.
    if (const json::JsonDocHandle builtin = GetBuiltinToolCatalogStub(); builtin > 0) {
        const OwnedJsonDoc owned(builtin);
        LMS_AppendToolDefinition(tools.get(), builtin);
    }
    const std::vector<std::int32_t>& registry = ToolRegistry();
    // Index 0 is skipped; activity is checked by index, while the definition is fetched by the
    // value stored at that index.
    for (std::size_t index = 1; index < registry.size(); ++index) {
        if (IsToolEntryActiveStub(static_cast<std::int32_t>(index)) == 0) continue;
        if (const json::JsonDocHandle definition = GetToolDefinitionStub(registry[index]); definition > 0) {
            const OwnedJsonDoc owned(definition);
            LMS_AppendToolDefinition(tools.get(), definition);
        }
    }
    return json::W_JSON_ToString(tools.get(), 0, 0);
}

std::u16string LMS_PostChatRaw(const std::string& modelSelector, const std::u16string& messagesJson,
                               float temperature, std::int32_t maxTokens, const std::u16string& toolsJson) {
    detail::EnsureLmsInitialized();
    std::u16string reply;
    // A failed post returns "" without clearing the error.
    if (!detail::PostLmsChat(modelSelector, messagesJson, temperature, maxTokens, toolsJson, reply)) return {};
    detail::SetLmsError(0, "");
    return reply;
}

std::u16string LMS_ChatWithToolLoop(const std::string& modelSelector, const std::u16string& messagesJson,
                                    float temperature, std::int32_t maxTokens, std::int32_t maxRounds) {
    const std::int32_t rounds = ClampRounds(maxRounds);
    std::u16string last;
    // A blank message text starts from an empty array.
    std::u16string history = IsBlank16(messagesJson) ? u"[]" : messagesJson;
    std::u16string tools = LMS_BuildToolsArray();
    if (IsBlank16(tools)) tools = u"[]";
    std::vector<std::string> calls;
    for (std::int32_t round = 1; round <= rounds; ++round) {
        const std::u16string reply = LMS_PostChatRaw(modelSelector, history, temperature, maxTokens, tools);
        // An empty reply ends the loop at once with "".
        if (reply.empty()) return {};
        std::u16string content;
        const std::int32_t n = LMS_ParseToolCalls(reply, calls, content);
        // The last non-blank content is kept across rounds and returned if the rounds run out.
        if (!IsBlank16(content)) last = content;
        // An unparseable reply falls back to plain content extraction; code 706 is set only when
        // nothing could be extracted.
        if (n < 0) {
            std::u16string answer = LMS_ExtractAssistantContent(reply);
            if (answer.empty()) detail::SetLmsError(706, "LM response could not be analyzed for tool calls.");
            return answer;
        }
        // A reply without calls ends the loop, returning its content or the extracted text.
        if (n == 0) return content.empty() ? LMS_ExtractAssistantContent(reply) : content;
        if (!ExtendHistory(history, content, calls)) {
            detail::SetLmsError(704, "Failed to maintain message history for tool loop.");
            return {};
        }
    }
    // When the rounds run out, the last content is returned with code 0; only when there is none
    // is 707 set.
    if (!IsBlank16(last)) {
        detail::SetLmsError(0, "");
        return last;
    }
    detail::SetLmsError(707, "Tool-call loop reached max rounds (" + std::to_string(rounds) + ").");
    return {};
}

std::u16string LMS_ChatWithTools(const std::string& modelSelector, const std::u16string& systemText,
                                 const std::u16string& userText, float temperature, std::int32_t maxTokens,
                                 std::int32_t maxRounds) {
    const std::u16string messages = detail::SystemUserMessagesText(systemText, userText);
    // The rounds are clamped again inside the loop, which leaves an already clamped value
    // unchanged.
    return LMS_ChatWithToolLoop(modelSelector, messages, temperature, maxTokens, ClampRounds(maxRounds));
}

}  // namespace mardotel::model_clients
