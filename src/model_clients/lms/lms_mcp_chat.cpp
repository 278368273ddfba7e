/*
 * Builds, posts and reads the two chats in which the local model server runs tools itself. The
 * native route reads the server's MCP configuration and turns each distinct server name into an
 * integration entry. It builds a body for the resolved model instance, posts it to the native chat
 * URL, and takes the answer text and response id from the reply. The remote route gathers a tools
 * array from the given server plus configuration servers that have a URL, posts it to baseUrl plus
 * /responses, and reads the output text. Both routes resolve the model first, keep results in the
 * shared client state, and set an error code on each failure.
 */
#include "model_clients/lms/lms_mcp_chat.h"

#include "http/thread_state.h"
#include "json/convenience.h"
#include "json/error_state.h"
#include "json/getters.h"
#include "json/serializer.h"
#include "json/setters.h"
#include "model_clients/client_shims.h"
#include "model_clients/detail/endpoint_text.h"
#include "model_clients/detail/json_paths.h"
#include "model_clients/lms/detail/lms_chat_post.h"
#include "model_clients/lms/detail/lms_client_state.h"
#include "model_clients/lms/detail/lms_temperature.h"
#include "model_clients/detail/owned_json_doc.h"
#include "model_clients/lms/lms_chat.h"
#include "model_clients/lms/lms_mcp_settings.h"
#include "model_clients/lms/lms_model_resolution.h"
#include "model_clients/lms/lms_server_urls.h"

namespace mardotel::model_clients {

namespace {

using detail::Narrow;
using detail::OwnedJsonDoc;
using detail::Wide;

constexpr const char* kCheckSettings =
    "Check LM Studio settings: 'Require Authentication' and 'Allow calling servers from mcp.json'.";

// An empty view also counts as blank, since find_first_not_of then returns npos. Text made only of
// line breaks, such as "\n", is not blank here.
bool IsBlank16(std::u16string_view text) { return text.find_first_not_of(u' ') == std::u16string_view::npos; }

// Blank also when only tabs and line breaks are left.
bool IsEmptyText(std::u16string_view text) {
    return text.find_first_not_of(u" \t\r\n") == std::u16string_view::npos;
}

// Index segment for JSON paths: 3 gives "[3]", which is appended to a path such as "output".
std::u16string At(std::int32_t index) { return u"[" + Wide(std::to_string(index)) + u"]"; }

std::string LowerTrim16(const std::u16string& text) { return detail::TrimLower(Narrow(text)); }

// The MCP configuration of the local model server, or empty.
std::u16string ReadMcpConfiguration() {
    // Reads the file at the configured MCP path. A blank read yields empty, which callers treat as
    // no configuration.
    const std::string text = ReadMcpConfigStub(GetMcpConfigPathStub());
    return detail::IsBlank(text) ? std::u16string() : Wide(text);
}

// The member names of "mcpServers", in the library's order.
std::vector<std::u16string> McpServerNames(json::JsonDocHandle config) {
    std::vector<std::u16string> names;
    // A missing or non-object mcpServers yields no names.
    if (json::W_JSON_GetTypeByPath(config, u"mcpServers") != json::kJsonObject) return names;
    // The walk ends when the library returns an empty key.
    for (std::u16string key = json::W_JSON_ObjectFirstKey(config, u"mcpServers"); !key.empty();
         key = json::W_JSON_ObjectNextKey(config, u"mcpServers", key))
        names.push_back(key);
    return names;
}

// Sets the body members in order, stopping at the first that fails.
class BodyBuilder {
public:
    // ok_ starts false when the empty object cannot be made, so every setter is then skipped and
    // Done returns empty.
    BodyBuilder() : doc_(OwnedJsonDoc::FromWide(u"{}")), ok_(static_cast<bool>(doc_)) {}
    void Text(const char16_t* path, const std::u16string& value) {
        if (ok_) ok_ = json::W_JSON_SetStringByPath(doc_.get(), path, value) == 0;
    }
    void Number(const char16_t* path, double value) {
        if (ok_) ok_ = json::W_JSON_ObjectSetNumberByPath(doc_.get(), path, value) == 0;
    }
    void Flag(const char16_t* path, bool value) {
        if (ok_) ok_ = json::W_JSON_SetBooleanByPath(doc_.get(), path, value ? 1 : 0) == 0;
    }
    void Raw(const char16_t* path, const std::u16string& value) {
        if (ok_) ok_ = json::W_JSON_SetRawJsonByPath(doc_.get(), path, value) == 0;
    }
    // As raw, the input is inserted as parsed JSON text; otherwise it is stored as a JSON string
    // value.
    void Input(const std::u16string& input, bool isJson) { isJson ? Raw(u"input", input) : Text(u"input", input); }
    // Empty text stands for any failed step; callers test the result with IsBlank16.
    std::u16string Done() const { return ok_ ? json::W_JSON_ToString(doc_.get(), 0, 0) : std::u16string(); }

private:
    OwnedJsonDoc doc_;
    bool ok_;
};

// Reply text shortened by CutText to a 512 limit, for logs and error messages.
std::string Excerpt(const std::u16string& reply) { return detail::CutText(Narrow(reply), 512); }

std::string StatusField(std::int32_t status) { return detail::SignedField(status); }

// Resolves with fallback off and discards the fallback. On a blank result it records code 705 and
// returns false.
bool ResolvePrimary(const std::string& modelSelector, std::string& primary) {
    std::string fallback;
    LMS_ResolveModelSelection(modelSelector, 0, primary, fallback);
    if (!detail::IsBlank(primary)) return true;
    detail::SetLmsError(705, "No currently loaded model available.");
    return false;
}

}  // namespace

std::u16string LMS_BuildIntegrations(std::string& names) {
    names.clear();
    // The result array is made before the configuration is read, so a failure here returns empty
    // with names already cleared.
    const OwnedJsonDoc result = OwnedJsonDoc::FromWide(u"[]");
    if (!result) return {};
    const std::u16string text = ReadMcpConfiguration();
    if (text.empty()) return {};
    const OwnedJsonDoc config = OwnedJsonDoc::FromWide(text);
    // seen starts with CRLF and holds each upper-cased name followed by CRLF, so searching for
    // CRLF+NAME+CRLF matches only whole names. After "Fs" and "git", seen is "\r\nFS\r\nGIT\r\n".
    std::string seen = "\r\n";
    std::int32_t written = 0;
    for (const std::u16string& key : McpServerNames(config.get())) {
        const std::string name = detail::TrimSpaces(Narrow(key));
        const std::string line = "\r\n" + detail::UpperAscii(name) + "\r\n";
        // Blank names are skipped, and so are names that equal an earlier one with ASCII case
        // ignored, such as "Git" after "git".
        if (name.empty() || seen.find(line) != std::string::npos) continue;
        // Entries go at index written, which only grows on success, so a failed set leaves no gap
        // in the array.
        if (json::W_JSON_SetStringByPath(result.get(), At(written), Wide("mcp/" + name)) != 0) continue;
        ++written;
        names += (names.empty() ? "" : ", ") + name;
        seen += line.substr(2);
    }
    // Empty when nothing was written. The native chat reports that as missing integrations, code
    // 708.
    return written > 0 ? json::W_JSON_ToString(result.get(), 0, 0) : std::u16string();
}

std::u16string LMS_BuildNativeChatPayload(const std::string& model, const std::u16string& input, float temperature,
                                          std::int32_t /*maxTokens: the native chat takes no limit*/,
                                          const std::u16string& integrations, const std::string& previousResponseId,
                                          bool store, bool inputIsJson) {
    BodyBuilder body;
    body.Text(u"model", Wide(model));
    body.Number(u"temperature", detail::ShownTemperature(temperature));
    body.Flag(u"stream", false);
    body.Flag(u"store", store);
    body.Input(input, inputIsJson);
    const std::string previous = detail::TrimSpaces(previousResponseId);
    // previous_response_id is written only when the trimmed id is non-empty.
    if (!previous.empty()) body.Text(u"previous_response_id", Wide(previous));
    // Integrations are inserted as raw JSON, so the caller must pass JSON text such as the array
    // built above.
    if (!IsBlank16(integrations)) body.Raw(u"integrations", integrations);
    return body.Done();
}

bool LMS_PostNativeChat(const std::u16string& body, std::int32_t& status, std::u16string& reply) {
    return detail::PostLmsJson(LMS_GetNativeChatURL(), body, status, reply);
}

std::u16string LMS_ReadNativeChatText(const std::u16string& reply) {
    if (IsBlank16(reply)) return {};
    const OwnedJsonDoc doc = OwnedJsonDoc::FromWide(reply);
    if (!doc) return {};
    const json::JsonDocHandle h = doc.get();
    std::u16string result;
    // Each non-empty candidate replaces the one before it, so the last text found across items and
    // parts wins.
    const auto offer = [&](const std::u16string& text) {
        if (!IsEmptyText(text)) result = text;
    };
    // A missing or non-array output gives zero items and goes straight to the fallbacks.
    const std::int32_t n =
        json::W_JSON_GetTypeByPath(h, u"output") == json::kJsonArray ? json::W_JSON_ArrayLength(h, u"output") : 0;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::u16string item = u"output" + At(i);
        const std::string type = LowerTrim16(json::W_JSON_GetStringByPath(h, item + u".type"));
        // Items without a type are read as messages; items of any other type are skipped.
        if (!type.empty() && type != "message") continue;
        offer(json::W_JSON_GetStringByPath(h, item + u".text"));
        // content is tried first as a plain string. When it is an array, its text parts are read
        // next and can replace that value.
        offer(json::W_JSON_GetStringByPath(h, item + u".content"));
        if (json::W_JSON_GetTypeByPath(h, item + u".content") != json::kJsonArray) continue;
        const std::int32_t parts = json::W_JSON_ArrayLength(h, item + u".content");
        for (std::int32_t k = 0; k < parts; ++k) {
            const std::u16string part = item + u".content" + At(k);
            const std::string partType = LowerTrim16(json::W_JSON_GetStringByPath(h, part + u".type"));
            // Only parts with no type, "text" or "output_text" are offered.
            if (partType.empty() || partType == "text" || partType == "output_text")
                offer(json::W_JSON_GetStringByPath(h, part + u".text"));
        }
    }
    if (IsBlank16(result)) result = json::W_JSON_GetStringByPath(h, u"content[0].text");
    if (IsBlank16(result)) result = json::W_JSON_GetStringByPath(h, u"message.content");
    return result;
}

std::string LMS_ReadResponseId(const std::u16string& reply) {
    // Unparsable replies give an empty id.
    const OwnedJsonDoc doc = OwnedJsonDoc::FromWide(reply);
    if (!doc) return {};
    std::string id = Narrow(json::W_JSON_GetStringByPath(doc.get(), u"id"));
    // response_id is used only when id is blank. The result is trimmed.
    if (detail::IsBlank(id)) id = Narrow(json::W_JSON_GetStringByPath(doc.get(), u"response_id"));
    return detail::TrimSpaces(id);
}

std::u16string LMS_NativeMcpChatCompletion(const std::string& modelSelector, const std::u16string& input,
                                           float temperature, std::int32_t maxTokens,
                                           const std::string& previousResponseId, bool inputIsJson) {
    detail::EnsureLmsInitialized();
    detail::LmsClientState& s = detail::LmsState();
    // Earlier results are cleared first, so a failed call leaves no response id and route kind 0.
    s.lastResponseId.clear();
    s.lastIntegrationNames.clear();
    s.lastRouteKind = 0;
    std::string instance;
    if (!ResolvePrimary(modelSelector, instance)) return {};
    std::string names;
    const std::u16string integrations = LMS_BuildIntegrations(names);
    // Stored before the check, so the names stay recorded even when a later step fails.
    s.lastIntegrationNames = names;
    if (IsBlank16(integrations)) {
        detail::SetLmsError(708,
                            "LM Studio tools unavailable: no MCP integrations were found in mcp.json. Check LM Studio "
                            "Server settings for 'Allow calling servers from mcp.json' and 'Require Authentication'.");
        return {};
    }
    // Sends store as true. The reply's id is kept in lastResponseId below, and a caller can pass
    // it back as previousResponseId.
    const std::u16string body = LMS_BuildNativeChatPayload(instance, input, temperature, maxTokens, integrations,
                                                           previousResponseId, true, inputIsJson);
    if (IsBlank16(body)) {
        detail::SetLmsError(704, "Failed to create LM Studio native /api/v1/chat payload.");
        return {};
    }
    const std::string url = LMS_GetNativeChatURL();
    json::WriteDebugLog(2, "LMS_NativeMcpChatCompletion: model=" + instance + ", endpoint=" + url +
                               ", integrations=" + names +
                               ", previous_response_id=" + detail::TrimSpaces(previousResponseId));
    std::int32_t status = 0;
    std::u16string reply;
    // On a failed post, the status and the reply excerpt are logged. Error 703 then combines them
    // with the URL, the HTTP layer's last error text and the settings hint.
    if (!LMS_PostNativeChat(body, status, reply)) {
        const std::string excerpt = Excerpt(reply);
        json::WriteDebugLog(1, "LMS_NativeMcpChatCompletion: HTTP FAILED status=" + StatusField(status) +
                                   " body=" + excerpt);
        detail::SetLmsError(703, "HTTP Error " + StatusField(status) + " from " + url + ": " +
                                     http::HTP_GetLastErrorText() + " | Body: " + excerpt + " | " + kCheckSettings);
        return {};
    }
    json::WriteDebugLog(2, "LMS_NativeMcpChatCompletion: HTTP OK status=" + StatusField(status));
    std::u16string answer = LMS_ReadNativeChatText(reply);
    if (IsBlank16(answer)) {
        detail::SetLmsError(706, std::string("LM Studio /api/v1/chat returned no assistant text. ") + kCheckSettings);
        return {};
    }
    // The response id and route kind 2 are recorded only after non-blank text was found. The error
    // is then reset to code 0.
    s.lastResponseId = LMS_ReadResponseId(reply);
    s.lastRouteKind = 2;
    detail::SetLmsError(0, "");
    return answer;
}

std::int32_t LMS_AddRemoteMcpTool(json::JsonDocHandle tools, std::int32_t index, const std::string& label,
                                  const std::string& url, std::string& seen, const std::u16string& allowedTools) {
    const std::string name = detail::TrimSpaces(label);
    const std::string address = detail::TrimSpaces(url);
    // A refused URL returns the same index, after ValidateMcpUrl has recorded code 708.
    if (name.empty() || address.empty() || !LMS_ValidateMcpUrl(address)) return index;
    const std::string key = detail::LowerAscii(name) + "|" + detail::LowerAscii(address);
    if (LMS_ListHasLine(seen, key)) return index;
    const std::u16string at = At(index);
    // The object at the index is made before its members. Any failed step returns the same index,
    // so the next tool is written at that position.
    bool ok = json::W_JSON_EnsureObjectByPath(tools, at) == 0;
    ok = ok && json::W_JSON_SetStringByPath(tools, at + u".type", u"mcp") == 0;
    ok = ok && json::W_JSON_SetStringByPath(tools, at + u".server_label", Wide(name)) == 0;
    ok = ok && json::W_JSON_SetStringByPath(tools, at + u".server_url", Wide(address)) == 0;
    // allowed_tools is inserted as raw JSON, and it goes on every tool when given.
    if (ok && !IsBlank16(allowedTools))
        ok = json::W_JSON_SetRawJsonByPath(tools, at + u".allowed_tools", allowedTools) == 0;
    if (!ok) return index;
    // The key is recorded only on success, so a later entry with the same label and URL can still
    // be added.
    seen += (seen.empty() ? "" : "\r\n") + key;
    return index + 1;
}

std::u16string LMS_BuildRemoteMcpTools(const std::string& label, const std::string& url,
                                       const std::u16string& allowedTools) {
    const OwnedJsonDoc tools = OwnedJsonDoc::FromWide(u"[]");
    if (!tools) return {};
    std::string seen;
    // The caller's label and URL, defaulted and normalised, are tried first, so when accepted they
    // take index 0.
    std::int32_t next = LMS_AddRemoteMcpTool(tools.get(), 0, LMS_GetMcpServerLabel(label), LMS_NormalizeMcpUrl(url),
                                             seen, allowedTools);
    if (const std::u16string text = ReadMcpConfiguration(); !text.empty()) {
        const OwnedJsonDoc config = OwnedJsonDoc::FromWide(text);
        for (const std::u16string& name : McpServerNames(config.get())) {
            // Only configuration servers with a url member are added, labelled by their member
            // name. Their URLs are normalised the same way, so the default server also written
            // under localhost matches the first entry's key when the labels agree.
            const std::string address =
                detail::TrimSpaces(Narrow(json::W_JSON_GetStringByPath(config.get(), u"mcpServers." + name + u".url")));
            if (!address.empty())
                next = LMS_AddRemoteMcpTool(tools.get(), next, Narrow(name), LMS_NormalizeMcpUrl(address), seen,
                                            allowedTools);
        }
    }
    // next counts the tools added; zero gives empty, which the remote chat reports as code 704.
    return next > 0 ? json::W_JSON_ToString(tools.get(), 0, 0) : std::u16string();
}

std::u16string LMS_BuildResponsesPayload(const std::string& model, const std::u16string& input, float temperature,
                                         std::int32_t maxTokens, const std::u16string& tools, bool inputIsJson) {
    BodyBuilder body;
    body.Text(u"model", Wide(model));
    body.Number(u"temperature", detail::ShownTemperature(temperature));
    // A maxTokens of zero or below becomes 100.
    body.Number(u"max_tokens", maxTokens > 0 ? maxTokens : 100);
    body.Flag(u"stream", false);
    body.Input(input, inputIsJson);
    if (!IsBlank16(tools)) body.Raw(u"tools", tools);
    return body.Done();
}

bool LMS_PostResponses(const std::u16string& body, std::int32_t& status, std::u16string& reply) {
    // Unlike the native route, the URL is built here from baseUrl plus /responses.
    return detail::PostLmsJson(detail::LmsState().baseUrl + "/responses", body, status, reply);
}

std::u16string LMS_RemoteMcpChatCompletion(const std::string& modelSelector, const std::u16string& input,
                                           float temperature, std::int32_t maxTokens, const std::string& label,
                                           const std::string& url, const std::u16string& allowedTools) {
    detail::EnsureLmsInitialized();
    detail::LmsClientState& s = detail::LmsState();
    // lastIntegrationNames is left as it was on this route.
    s.lastResponseId.clear();
    s.lastRouteKind = 0;
    const std::string serverLabel = LMS_GetMcpServerLabel(label);
    const std::string serverUrl = LMS_NormalizeMcpUrl(url);
    // The URL is checked before model resolution, so a refused URL returns at once with code 708
    // and no model detection.
    if (!LMS_ValidateMcpUrl(serverUrl)) return {};
    std::string instance;
    if (!ResolvePrimary(modelSelector, instance)) return {};
    const std::u16string tools = LMS_BuildRemoteMcpTools(serverLabel, serverUrl, allowedTools);
    if (IsBlank16(tools)) {
        detail::SetLmsError(704, "Failed to build LM Studio remote MCP tools JSON.");
        return {};
    }
    // The input is always inserted as raw JSON on this route, so it must be JSON text.
    const std::u16string body = LMS_BuildResponsesPayload(instance, input, temperature, maxTokens, tools, true);
    if (IsBlank16(body)) {
        detail::SetLmsError(704, "Failed to create LM Studio /v1/responses payload.");
        return {};
    }
    const std::string endpoint = s.baseUrl + "/responses";
    json::WriteDebugLog(2, "LMS_RemoteMcpChatCompletion: endpoint=" + endpoint + ", server_label=" + serverLabel +
                               ", server_url=" + serverUrl);
    std::int32_t status = 0;
    std::u16string reply;
    if (!LMS_PostResponses(body, status, reply)) {
        detail::SetLmsError(703, "HTTP Error " + StatusField(status) + " from " + endpoint + ": " +
                                     http::HTP_GetLastErrorText() + " | Body: " + Excerpt(reply));
        return {};
    }
    // No response id is stored on this route; only the output text is taken.
    std::u16string answer = LMS_ReadResponsesOutputText(reply);
    if (IsBlank16(answer)) {
        detail::SetLmsError(706, "LM Studio /v1/responses returned no output_text content for remote MCP call.");
        return {};
    }
    s.lastRouteKind = 3;
    detail::SetLmsError(0, "");
    return answer;
}

}  // namespace mardotel::model_clients
