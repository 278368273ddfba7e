/*
 * Turns the client's settings and a list of message entries into a chat request body. When there
 * are no tools and no optional settings, a plain writer emits the text directly. Otherwise, or
 * when that writer returns false, a document is built from "{}": BuildMessages fills "messages",
 * then BuildTools, SetCoreMembers and SetOptionalMembers add the rest, and Serialise gives UTF-8.
 * Each builder returns false at its first failed set, which empties the whole result.
 * NoOptionalMembers must test exactly the settings SetOptionalMembers writes, or the plain path
 * would drop one.
 */
#include "model_clients/chat_request.h"

#include <cstdlib>

#include "http/text_ops.h"
#include "json/convenience.h"
#include "json/editing.h"
#include "json/serializer.h"
#include "json/paths.h"
#include "json/setters.h"
#include "json/store.h"
#include "model_clients/detail/endpoint_text.h"
#include "model_clients/detail/json_paths.h"
#include "model_clients/detail/owned_json_doc.h"
#include "model_clients/detail/plain_chat_body.h"
#include "model_clients/detail/prompt_payload.h"
#include "model_clients/results.h"
#include "model_clients/settings.h"

namespace mardotel::model_clients {
namespace {

using detail::Path;
using detail::StarField;
using detail::TrimSpaces;
using detail::Wide;
using json::JsonDocHandle;

constexpr const char* kBuildContext = "INT_AIU_BuildMessagesArray";

// Gives messages[n].member, or just messages[n] for an empty member: MessagePath(2, "role") is
// "messages[2].role".
std::string MessagePath(std::size_t n, const char* member) {
    return "messages[" + std::to_string(n) + "]" + (member[0] ? "." : "") + member;
}

bool SetString(JsonDocHandle doc, const std::string& path, std::string_view text) {
    return json::W_JSON_SetStringByPath(doc, Path(path), Wide(text)) == 0;
}

// The members of a fresh body are made node by node where that is simple: a
// path setter walks the path and looks up each member before making it, and
// every lookup of a member not there yet records a miss.
json::JsonNodeId AddNode(json::JsonNodeId parent, std::int32_t type, std::u16string_view key,
                         std::u16string value) {
    const json::JsonNodeId node = json::W_JSON_Node_Create(type, parent, std::u16string(key), std::move(value));
    if (node != 0) json::W_JSON_Node_AddChild(parent, node, key);
    return node;
}

bool AddString(json::JsonNodeId object, std::u16string_view key, std::string_view text) {
    return AddNode(object, json::kJsonString, key, Wide(text)) != 0;
}

// A message of a text and an image: content = [text part, image part].
bool SetTextAndImage(JsonDocHandle doc, std::size_t n, const std::string& text, const std::string& url) {
    const std::string content = MessagePath(n, "content");
    // The && chain stops at the first failing step. Element 0 (the text part) is made before
    // element 1 (the image part), so the indices in the paths line up with the array.
    return json::W_JSON_EnsureArrayByPath(doc, Path(content)) == 0 &&
           json::W_JSON_EnsureObjectByPath(doc, Path(content + "[0]")) == 0 &&
           SetString(doc, content + "[0].type", "text") && SetString(doc, content + "[0].text", text) &&
           json::W_JSON_EnsureObjectByPath(doc, Path(content + "[1]")) == 0 &&
           SetString(doc, content + "[1].type", "image_url") &&
           json::W_JSON_EnsureObjectByPath(doc, Path(content + "[1].image_url")) == 0 &&
           SetString(doc, content + "[1].image_url.url", url);
}

// "user_vision" in any letter case with blanks around; checked without
// copying a long entry.
bool IsUserVision(std::string_view entry) {
    constexpr std::string_view kWord = "user_vision";
    // Only spaces are trimmed. The length test runs before the substring is copied and
    // lower-cased, so an entry longer than the word is rejected without a copy. "  User_Vision "
    // matches.
    std::size_t b = 0, e = entry.size();
    while (b < e && entry[b] == ' ') ++b;
    while (e > b && entry[e - 1] == ' ') --e;
    return e - b == kWord.size() && detail::LowerAscii(std::string(entry.substr(b, e - b))) == kWord;
}

bool BuildMessages(JsonDocHandle doc, const MessageEntries& entries) {
    if (json::W_JSON_EnsureArrayByPath(doc, u"messages") != 0) return false;
    const json::JsonNodeId messages = json::W_JSON_FindNodeByPath(doc, u"messages");
    if (messages == 0) return false;
    // pos walks the entries and advances by 1 or 3. n counts the messages made so far, so
    // messages[n] names the array element that the next message becomes.
    std::size_t pos = 0;
    for (std::size_t n = 0; pos < entries.size(); ++n) {
        const std::string& entry = entries[pos];
        // Only a tool entry opens the tool-image group: a user's text that
        // happens to contain "*[image]" stays an ordinary message.
        const bool toolImage =
            entry.find("*[image]") != std::string::npos && detail::TrimLower(StarField(entry, 0)) == "tool";
        if (toolImage || IsUserVision(entry)) {
            if (json::W_JSON_EnsureObjectByPath(doc, Path(MessagePath(n, ""))) != 0) return false;
            // A group needs two more entries after its first one; a shorter tail fails the whole
            // build.
            if (entries.size() - pos < 3) return false;
            // The two groups read their parts from different places. A tool image takes its id
            // from StarField 1 of the first entry, its URL from the second entry and its text from
            // StarField 1 of the third. user_vision takes the text second and the URL third.
            const bool ok = toolImage ? SetString(doc, MessagePath(n, "role"), "tool") &&
                                            SetString(doc, MessagePath(n, "tool_call_id"), StarField(entry, 1)) &&
                                            SetTextAndImage(doc, n, StarField(entries[pos + 2], 1), entries[pos + 1])
                                      : SetString(doc, MessagePath(n, "role"), "user") &&
                                            SetTextAndImage(doc, n, entries[pos + 1], entries[pos + 2]);
            if (!ok) return false;
            pos += 3;
            continue;
        }
        // A plain message is appended as an unnamed object element of the array, and its members
        // are added node by node.
        const json::JsonNodeId message = AddNode(messages, json::kJsonObject, u"", u"");
        if (message == 0) return false;
        const std::size_t star = entry.find('*');
        // An entry without a "*" has no role and fails the build.
        if (star == std::string::npos) return false;
        const std::string role = detail::TrimLower(std::string_view(entry).substr(0, star));
        bool ok = AddString(message, u"role", role);
        // The role is compared after trimming and lower-casing, so " Tool*id*x" is a tool message
        // whose id and content come from StarField 1 and 2.
        if (role == "tool") {
            ok = ok && AddString(message, u"tool_call_id", StarField(entry, 1)) &&
                 AddString(message, u"content", StarField(entry, 2));
        } else {
            // Any other role keeps everything after the first "*" as content, further stars
            // included: "user*a*b" gives the content "a*b".
            ok = ok && AddString(message, u"content", std::string_view(entry).substr(star + 1));
        }
        if (!ok) return false;
        ++pos;
    }
    return true;
}

// Tools close ranks: an entry without "name*description" leaves no gap.
bool BuildTools(JsonDocHandle doc, const std::vector<std::string>& tools) {
    // An empty list, or one whose first entry is empty, adds no "tools" member at all, which
    // matches the test that picks the plain writer.
    if (tools.empty() || tools.front().empty()) return true;
    if (json::W_JSON_EnsureArrayByPath(doc, u"tools") != 0) return false;
    std::size_t index = 0;
    for (const std::string& tool : tools) {
        // The search for "*" starts at index 1, so a tool needs a name of at least one character;
        // "*desc" and one-character entries are skipped.
        const std::size_t star = tool.size() > 1 ? tool.find('*', 1) : std::string::npos;
        if (star == std::string::npos) continue;
        // index advances only for accepted tools: the entries "a*x", "bad", "b*y" give tools[0]
        // and tools[1].
        const std::string at = "tools[" + std::to_string(index++) + "]";
        if (json::W_JSON_EnsureObjectByPath(doc, Path(at + ".function.parameters")) != 0 ||
            !SetString(doc, at + ".type", "function") || !SetString(doc, at + ".function.name", tool.substr(0, star)) ||
            !SetString(doc, at + ".function.description", StarField(tool, 1)))
            return false;
    }
    return true;
}

bool SetNumber(JsonDocHandle doc, const char* path, double value) {
    return json::W_JSON_ObjectSetNumberByPath(doc, Path(path), value) == 0;
}

// An optional sampling value: left out when unset.
bool SetSampling(JsonDocHandle doc, const char* path, const std::string& value) {
    // An empty setting leaves the member out. Otherwise strtod reads it, so "0.7" gives 0.7 and a
    // text with no leading number gives 0.
    return value.empty() || SetNumber(doc, path, std::strtod(value.c_str(), nullptr));
}

bool SetOptionalMembers(JsonDocHandle doc) {
    if (!SetSampling(doc, "temperature", AIU_GetTemperature()) || !SetSampling(doc, "top_p", AIU_GetTopP()) ||
        !SetSampling(doc, "presence_penalty", AIU_GetPresencePenalty()) ||
        !SetSampling(doc, "frequency_penalty", AIU_GetFrequencyPenalty()))
        return false;
    // A seed of 0 counts as unset and is left out.
    if (AIU_GetSeed() != 0 && !SetNumber(doc, "seed", AIU_GetSeed())) return false;
    if (!AIU_GetUser().empty() && !SetString(doc, "user", AIU_GetUser())) return false;
    const std::string stop = AIU_GetStop();
    if (!stop.empty()) {
        if (json::W_JSON_EnsureArrayByPath(doc, u"stop") != 0) return false;
        std::size_t start = 0;
        // Splits on commas, trims each piece and skips empty ones: "a, ,b" gives ["a","b"]. The
        // loop runs while start <= size, so the piece after the last comma is read; start then
        // moves past the end, which stops the loop. A setting of only commas and blanks leaves an
        // empty "stop" array.
        while (start <= stop.size()) {
            std::size_t comma = stop.find(',', start);
            if (comma == std::string::npos) comma = stop.size();
            const std::string piece = TrimSpaces(std::string_view(stop).substr(start, comma - start));
            if (!piece.empty() && json::W_JSON_ArrayAppendString(doc, u"stop", Wide(piece)) != 0) return false;
            start = comma + 1;
        }
    }
    const std::string format = AIU_GetResponseFormat();
    // response_format is added whenever the setting is anything but exactly "text".
    if (format != "text") {
        if (json::W_JSON_EnsureObjectByPath(doc, u"response_format") != 0 ||
            !SetString(doc, "response_format.type", format))
            return false;
    }
    return true;
}

// None of the members SetOptionalMembers may add is set.
bool NoOptionalMembers() {
    return AIU_GetTemperature().empty() && AIU_GetTopP().empty() && AIU_GetPresencePenalty().empty() &&
           AIU_GetFrequencyPenalty().empty() && AIU_GetSeed() == 0 && AIU_GetUser().empty() && AIU_GetStop().empty() &&
           AIU_GetResponseFormat() == "text";
}

bool SetCoreMembers(JsonDocHandle doc, bool maxTokensWhenUnset) {
    const std::int32_t maxTokens = AIU_GetMaxToken();
    const json::JsonNodeId root = json::W_JSON_Node_GetRootNode(doc);
    // With maxTokensWhenUnset, max_tokens is always written, even as 0 or a negative value.
    // Without it, only a value above 0 is written. stream is a boolean node whose value text is
    // "true" or "false".
    return root != 0 && AddString(root, u"model", AIU_GetModel()) &&
           (!maxTokensWhenUnset && maxTokens <= 0 ? true : SetNumber(doc, "max_tokens", maxTokens)) &&
           AddNode(root, json::kJsonBoolean, u"stream", AIU_GetStream() != 0 ? u"true" : u"false") != 0;
}

std::string Serialise(JsonDocHandle doc) { return http::HTP_WideToUtf8(json::W_JSON_ToString(doc, 0, 0)); }

// Builds a body in a document of its own, freed whatever happens.
template <typename Fill>
std::string WithDocument(const MessageEntries& entries, Fill fill) {
    const detail::OwnedJsonDoc doc = detail::OwnedJsonDoc::FromWide(u"{}");
    if (!doc) return {};
    // fill runs only after the messages were built, and any failure returns an empty text rather
    // than a partial body.
    const bool built = INT_AIU_BuildMessagesArray(doc.get(), entries) != 0 && fill(doc.get());
    return built ? Serialise(doc.get()) : std::string();
}

}  // namespace

std::int32_t INT_AIU_BuildMessagesArray(JsonDocHandle document, const MessageEntries& entries) {
    if (BuildMessages(document, entries)) return 1;
    // The general 103 message is recorded only when nothing was recorded during the build, so an
    // earlier error stays in place.
    if (AIU_GetLastErrorCode() == 0) AIU_SetError(kBuildContext, "Failed to build messages array.", kAiuBuildFailed);
    return 0;
}

std::string AIU_CreateChatJSONPayload(const MessageEntries& entries, const std::vector<std::string>& tools) {
    AIU_ClearError(0);
    std::string body;
    // The error is cleared first, so it reflects this call only. The plain writer is tried only
    // without tools and optional settings; if it returns false, the document path below builds the
    // body instead.
    if ((tools.empty() || tools.front().empty()) && NoOptionalMembers() &&
        detail::WritePlainChatBody(entries, AIU_GetModel(), true, AIU_GetMaxToken(), AIU_GetStream() != 0, body))
        return body;
    return WithDocument(entries, [&](JsonDocHandle doc) {
        return BuildTools(doc, tools) && SetCoreMembers(doc, true) && SetOptionalMembers(doc);
    });
}

std::string AIU_CreateChatJSONFromMessages(const MessageEntries& entries) {
    return AIU_CreateChatJSONPayload(entries, {});
}

MessageEntries OnePromptEntries(const std::u16string& prompt, const std::string& imageBase64,
                                const std::string& imageMimeType) {
    const std::string text = detail::Narrow(prompt);
    // A blank Base64 text means no image, and the prompt becomes one "user*" entry. Any "*" in the
    // prompt stays in its content.
    if (TrimSpaces(imageBase64).empty()) return {"user*" + text};
    // The data URL is built from trimmed parts: mime type " image/png " and Base64 "AAAA" give
    // "data:image/png;base64,AAAA".
    return {"user_vision", text, "data:" + TrimSpaces(imageMimeType) + ";base64," + TrimSpaces(imageBase64)};
}

std::string AIU_CreatePromptChatJSON(const std::u16string& prompt, const std::string& imageBase64,
                                     const std::string& imageMimeType) {
    AIU_ClearError(0);
    const std::int32_t maxTokens = AIU_GetMaxToken();
    std::string body;
    if (TrimSpaces(imageBase64).empty()) {
        // Without an image, the prompt writer gets max_tokens only when it is above 0. Its result
        // is returned as it stands, even when empty. Optional settings are not applied here.
        detail::WritePromptBody(prompt, AIU_GetModel(), maxTokens > 0, maxTokens, AIU_GetStream() != 0, body);
        return body;
    }
    // With an image, the body goes through a document with SetCoreMembers(false), so no tools and
    // no optional members are added.
    return WithDocument(OnePromptEntries(prompt, imageBase64, imageMimeType),
                        [](JsonDocHandle doc) { return SetCoreMembers(doc, false); });
}

namespace detail {

std::string PromptChatPayload(const std::u16string& prompt, const std::string& imageBase64,
                              const std::string& imageMimeType) {
    // An image or any optional setting sends the request through the full payload, which clears
    // the error itself. Only a plain-text prompt takes the direct writer, with max_tokens always
    // written.
    if (!TrimSpaces(imageBase64).empty() || !NoOptionalMembers())
        return AIU_CreateChatJSONPayload(OnePromptEntries(prompt, imageBase64, imageMimeType), {});
    AIU_ClearError(0);
    std::string body;
    WritePromptBody(prompt, AIU_GetModel(), true, AIU_GetMaxToken(), AIU_GetStream() != 0, body);
    return body;
}

}  // namespace detail

}  // namespace mardotel::model_clients
