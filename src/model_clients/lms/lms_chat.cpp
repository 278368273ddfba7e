/*
 * Sends chat completions to the local model server and reads answers out of its JSON replies.
 * LMS_ChatCompletion resets the shared client state and posts through detail::PostLmsChat, which
 * resolves the model, builds the body and posts. It then takes the assistant content, or else an
 * answer salvaged from the reasoning, and records success or an error code from 703 to 706 in that
 * state. The reply readers try several JSON paths in a fixed order and return the first non-empty
 * text. The prompt builders make either one joined text or a system/user message array.
 */
#include "model_clients/lms/lms_chat.h"

#include "http/thread_state.h"
#include "json/convenience.h"
#include "json/editing.h"
#include "json/encoding.h"
#include "json/getters.h"
#include "json/serializer.h"
#include "json/setters.h"
#include "model_clients/detail/endpoint_text.h"
#include "model_clients/detail/json_paths.h"
#include "model_clients/lms/detail/lms_chat_post.h"
#include "model_clients/lms/detail/lms_client_state.h"
#include "model_clients/detail/owned_json_doc.h"
#include "model_clients/lms/lms_chat_request.h"
#include "model_clients/lms/lms_model_resolution.h"
#include "model_clients/lms/lms_reasoning_salvage.h"

namespace mardotel::model_clients {

namespace {

using detail::OwnedJsonDoc;
using detail::Path;

// Only spaces count as blank, and an empty text is blank.
bool IsBlank16(std::u16string_view text) { return text.find_first_not_of(u' ') == std::u16string_view::npos; }

std::string TrimLower16(std::u16string_view text) { return detail::TrimLower(detail::Narrow(text)); }

// The first non-empty string at one of the paths.
std::u16string FirstString(json::JsonDocHandle doc, std::initializer_list<const char*> paths) {
    for (const char* path : paths) {
        std::u16string value = json::W_JSON_GetStringByPath(doc, Path(path));
        if (!value.empty()) return value;
    }
    return {};
}

// The texts of a content given as an array of parts, joined.
std::u16string JoinedContentParts(json::JsonDocHandle doc) {
    // Handles a content given as an array of parts instead of a string.
    const json::JsonNodeId parts = json::W_JSON_FindNode(doc, u"choices[0].message.content");
    // Node id 0 means the path is missing.
    if (parts == 0 || json::W_JSON_Node_GetType(parts) != json::kJsonArray) return {};
    std::u16string joined;
    const std::int32_t n = json::W_JSON_ArrayGetLengthByNode(parts);
    for (std::int32_t i = 0; i < n; ++i) {
        const json::JsonNodeId part = json::W_JSON_Node_GetChildByIndex(parts, i);
        std::u16string text;
        // Example: parts ["a", {"text":"b"}, {"content":"c"}] join to "abc". A part with neither a
        // string text nor a string content adds nothing.
        if (json::W_JSON_Node_GetType(part) == json::kJsonString) {
            text = json::W_JSON_GetStringByNode(part);
        } else {
            for (const char16_t* name : {u"text", u"content"}) {
                const json::JsonNodeId child = json::W_JSON_Node_FindChildByName(part, name);
                if (child != 0 && json::W_JSON_Node_GetType(child) == json::kJsonString)
                    text = json::W_JSON_GetStringByNode(child);
                if (!text.empty()) break;
            }
        }
        joined += text;
    }
    return joined;
}

// Route kind 0 marks a failed route, and the stale reasoning is dropped with it.
void SetRouteFailed(std::int32_t code, const std::string& text) {
    detail::LmsClientState& s = detail::LmsState();
    s.lastReasoning.clear();
    s.lastRouteKind = 0;
    detail::SetLmsError(code, text);
}

// Success clears the error and sets route kind 1.
std::u16string Answered(std::u16string answer) {
    detail::SetLmsError(0, "");
    detail::LmsState().lastRouteKind = 1;
    return answer;
}

}  // namespace

bool detail::PostLmsChat(const std::string& modelSelector, const std::u16string& messagesJson, float temperature,
                         std::int32_t maxTokens, const std::u16string& toolsJson, std::u16string& reply) {
    reply.clear();
    std::string primary, fallback;
    // Only the primary instance is posted to here.
    LMS_ResolveModelSelection(modelSelector, 0, primary, fallback);
    if (IsBlank(primary)) {
        SetLmsError(705, "No currently loaded model available.");
        return false;
    }
    const std::u16string body = LMS_BuildChatRequestJSON(primary, messagesJson, temperature, maxTokens, toolsJson);
    if (IsBlank16(body)) {
        SetLmsError(704, "Failed to create request JSON.");
        return false;
    }
    std::int32_t status = 0;
    // A zero return from the post is failure. The message carries the returned status and the HTTP
    // layer's last error text.
    if (LMS_PostChatCompletions(body, status, reply) == 0) {
        SetLmsError(703, "HTTP Error " + SignedField(status) + ": " + http::HTP_GetLastErrorText());
        return false;
    }
    return true;
}

std::u16string LMS_JoinSystemUserPrompt(const std::u16string& systemText, const std::u16string& userText) {
    const std::u16string system = detail::TrimSpaces16(systemText);
    const std::u16string user = detail::TrimSpaces16(userText);
    // Example: system "Be brief" and user "Hi" join to "System:\r\nBe brief\r\n\r\nUser:\r\nHi". A
    // blank side gives the other side alone.
    if (system.empty()) return user;
    if (user.empty()) return system;
    return u"System:\r\n" + system + u"\r\n\r\nUser:\r\n" + user;
}

bool LMS_BuildSystemUserMessages(const std::u16string& systemText, const std::u16string& userText,
                                 std::string& messages) {
    // Preset so that every failure path leaves an empty array text.
    messages = "[]";
    const std::u16string system = detail::TrimSpaces16(systemText);
    const std::u16string user = detail::TrimSpaces16(userText);
    const OwnedJsonDoc doc = OwnedJsonDoc::FromWide(u"[]");
    if (!doc) return false;
    int next = 0;
    // Appends an object at the next index. Any setter failure aborts the whole build.
    const auto add = [&](const char16_t* role, const std::u16string& content) {
        const std::u16string at = u"[" + detail::Wide(std::to_string(next)) + u"]";
        if (json::W_JSON_EnsureObjectByPath(doc.get(), at) != 0) return false;
        if (json::W_JSON_SetStringByPath(doc.get(), at + u".role", role) != 0) return false;
        if (json::W_JSON_SetStringByPath(doc.get(), at + u".content", content) != 0) return false;
        ++next;
        return true;
    };
    if (!system.empty() && !add(u"system", system)) return false;
    // The user message is also added when no system message was, so a blank input still gives one
    // user message with empty content.
    if ((!user.empty() || next == 0) && !add(u"user", user)) return false;
    const std::u16string text = json::W_JSON_ToString(doc.get(), 0, 0);
    std::string bytes = json::WideToUtf8(text);
    // When UTF-8 conversion gives nothing for a non-empty text, the ANSI conversion is used
    // instead.
    if (bytes.empty() && !text.empty()) bytes = json::WideToAnsi(text);
    messages = bytes;
    return !detail::IsBlank(messages);
}

std::u16string LMS_ReadResponsesOutputText(const std::u16string& reply) {
    if (IsBlank16(reply)) return {};
    const OwnedJsonDoc doc = OwnedJsonDoc::FromWide(reply);
    if (!doc) return {};
    const std::int32_t n = json::W_JSON_ArrayLength(doc.get(), u"output");
    if (n <= 0) return {};  // -1 when missing or not an array
    for (std::int32_t i = 0; i < n; ++i) {
        const std::u16string item = u"output[" + detail::Wide(std::to_string(i)) + u"]";
        // Only output items typed "message" (trimmed, any case) are read. Within them only
        // "output_text" or "text" parts count, and the first non-blank text wins.
        if (TrimLower16(json::W_JSON_GetStringByPath(doc.get(), item + u".type")) != "message") continue;
        const std::int32_t parts = json::W_JSON_ArrayLength(doc.get(), item + u".content");
        if (parts <= 0) continue;
        for (std::int32_t k = 0; k < parts; ++k) {
            const std::u16string part = item + u".content[" + detail::Wide(std::to_string(k)) + u"]";
            const std::string type = TrimLower16(json::W_JSON_GetStringByPath(doc.get(), part + u".type"));
            if (type != "output_text" && type != "text") continue;
            std::u16string text = json::W_JSON_GetStringByPath(doc.get(), part + u".text");
            if (!IsBlank16(text)) return text;
        }
    }
    return {};
}

std::u16string LMS_ReadAssistantContent(json::JsonDocHandle document) {
    // A handle of 0 or less means no parsed document.
    if (document <= 0) return {};
    std::u16string content = json::W_JSON_GetStringByPath(document, u"choices[0].message.content");
    if (content.empty()) content = JoinedContentParts(document);
    // Lookup order: string content, then joined content parts, then the completion-style and plain
    // text paths.
    if (content.empty())
        content = FirstString(document, {"choices[0].text", "choices[0].message.text", "output_text", "response", "text"});
    return content;
}

std::u16string LMS_ExtractAssistantContent(const std::u16string& reply) {
    const OwnedJsonDoc doc = OwnedJsonDoc::FromWide(reply);
    return LMS_ReadAssistantContent(doc.get());
}

std::u16string LMS_ExtractReasoning(const std::u16string& reply) {
    const OwnedJsonDoc doc = OwnedJsonDoc::FromWide(reply);
    if (!doc) return {};
    return FirstString(doc.get(), {"choices[0].message.reasoning", "choices[0].message.reasoning_content",
                                   "choices[0].reasoning", "reasoning", "reasoning_content"});
}

std::u16string LMS_ChatCompletion(const std::string& modelSelector, const std::u16string& messagesJson,
                                  float temperature, std::int32_t maxTokens) {
    // Route kind starts at 1. On a failed post it drops to 0 only for 703, so a 705 or 704 raised
    // before any request leaves it at 1.
    detail::LmsClientState& s = detail::LmsState();
    s.lastReasoning.clear();
    s.lastResponseId.clear();
    s.lastIntegrationNames.clear();
    s.lastRouteKind = 1;
    detail::EnsureLmsInitialized();

    std::u16string reply;
    if (!detail::PostLmsChat(modelSelector, messagesJson, temperature, maxTokens, u"", reply)) {
        if (s.lastErrorCode == 703) s.lastRouteKind = 0;  // the server was asked and failed
        return {};
    }
    // Stored before the content check so the salvage below can read it. The failure paths clear it
    // again.
    s.lastReasoning = detail::Narrow(LMS_ExtractReasoning(reply));

    std::u16string answer = LMS_ExtractAssistantContent(reply);
    if (!answer.empty()) return Answered(std::move(answer));
    // Runs only when the reply had no assistant content.
    std::u16string salvaged = LMS_SalvageAnswerFromReasoning(detail::Wide(s.lastReasoning));
    if (!IsBlank16(salvaged)) return Answered(std::move(salvaged));

    // The reply is parsed a second time only to choose between 706 (valid JSON without content)
    // and 704 (unparseable).
    const bool parses = static_cast<bool>(OwnedJsonDoc::FromWide(reply));
    if (parses)
        SetRouteFailed(706, "Empty assistant content in LM response.");
    else
        SetRouteFailed(704, "Failed to parse response JSON");
    return {};
}

}  // namespace mardotel::model_clients
