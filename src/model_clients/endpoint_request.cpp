/*
 * Turns the process-wide endpoint profile into one chat-completions POST and turns the reply into
 * a compact result object. BuildEndpointChatPayload reads the profile's model, and a selector may
 * swap in its backend model. SendEndpointRequest checks the profile and builds the URL and headers
 * before it swaps the calling thread's HTTP time-outs, posts, restores them, and hands the reply
 * to NormalizeProviderResponse. Failures at any step go through BuildEndpointFailureJson. Result
 * objects pass their texts through WithoutSecrets, while the payload is left as built.
 * RunEndpointChat chains payload and send and makes sure the result is never blank.
 */
#include "model_clients/endpoint_request.h"

#include <chrono>
#include <cmath>
#include <vector>

#include "http/download.h"
#include "http/request.h"
#include "http/text_ops.h"
#include "http/thread_state.h"
#include "json/convenience.h"
#include "json/editing.h"
#include "json/encoding.h"
#include "json/getters.h"
#include "json/parser.h"
#include "json/paths.h"
#include "json/serializer.h"
#include "json/setters.h"
#include "json/text_rules.h"
#include "model_clients/detail/endpoint_failure_text.h"
#include "model_clients/detail/endpoint_text.h"
#include "model_clients/detail/owned_json_doc.h"
#include "model_clients/endpoint_profile.h"
#include "model_clients/model_selector.h"

namespace mardotel::model_clients {

namespace {

// Same text as ValidateEndpointProfile's error, so a hint and its error read alike.
constexpr const char* kNotConfigured = "provider/model/base-url is not configured";
constexpr const char* kMessagesError = "messages must be a non-empty JSON array";
constexpr const char* kPayloadError = "unable to build request payload";
constexpr const char* kHeadersError = "unable to build request headers";
constexpr const char* kUrlError = "invalid endpoint url";
constexpr const char* kHttpFailed = "http request failed";
constexpr const char* kUnparsable = "unable to parse provider response";
// The cap on raw_response, counted in UTF-16 units rather than bytes.
constexpr std::size_t kRawResponseUnits = 1024;

std::u16string W(std::string_view text) { return json::AnsiToWide(text); }
std::string A(std::u16string_view text) { return json::WideToAnsi(text); }

// Texts a server sends back may quote what it received; the bearer key (of
// the profile or of an extra Authorization header) is masked in them.
std::string WithoutSecrets(std::string text) {
    // The trimmed profile key comes first. Then comes every extra Authorization value, with the
    // name matched case-insensitively.
    std::vector<std::string> secrets = {detail::TrimSpaces(GetEndpointApiKey())};
    for (const std::string& pair : detail::SplitAt(GetEndpointExtraHeaders(), '*')) {
        const auto eq = pair.find('=');
        if (eq == std::string::npos || !detail::SameNoCase(pair.substr(0, eq), "Authorization")) continue;
        std::string value = detail::TrimSpaces(pair.substr(eq + 1));
        // A "Bearer " prefix in any case is stripped so the bare token is masked. For example, "
        // bearer abc " becomes "abc".
        if (detail::UpperAscii(value.substr(0, 7)) == "BEARER ") value = detail::TrimSpaces(value.substr(7));
        secrets.push_back(value);
    }
    // Each secret is masked in turn over the text left by the previous one.
    for (const std::string& secret : secrets) text = detail::MaskSecret(std::move(text), secret);
    return text;
}

// One object under construction, freed when it goes out of scope. Result
// objects hide secrets in their texts; a payload goes out as it is.
class ObjectBuilder {
public:
    enum class Secrets { kHide, kKeep };
    // kHide routes every Text value through WithoutSecrets. Numbers are never masked.
    explicit ObjectBuilder(Secrets secrets) : hide_(secrets == Secrets::kHide) {}

    // A zero handle means the empty object could not be made. Callers must check this before
    // writing.
    bool ok() const { return doc_.get() != 0; }
    json::JsonDocHandle get() const { return doc_.get(); }
    // Keys are paths, so "usage.total_tokens" lands inside a usage member.
    void Text(std::string_view key, const std::string& value) {
        json::W_JSON_SetStringByPath(get(), W(key), W(hide_ ? WithoutSecrets(value) : value));
    }
    void WideText(std::string_view key, const std::u16string& value) { Text(key, A(value)); }
    void Number(std::string_view key, double value) { json::W_JSON_ObjectSetNumberByPath(get(), W(key), value); }
    // Stores the number text as given, which keeps a server's numeral without a round trip through
    // double.
    void NumberLiteral(std::string_view key, const std::u16string& literal) {
        json::W_JSON_SetValueByPath(get(), W(key), literal, json::kJsonNumber);
    }
    std::string Compact() const { return A(json::W_JSON_ToString(get(), 0, 0)); }

private:
    bool hide_;
    // Created with the builder and freed by OwnedJsonDoc when the builder goes out of scope.
    detail::OwnedJsonDoc doc_ = detail::OwnedJsonDoc::NewObject();
};

// The first non-empty string of the paths.
std::u16string FirstString(const detail::OwnedJsonDoc& doc, std::initializer_list<std::u16string_view> paths) {
    for (const auto path : paths) {
        // An empty string counts as absent, so the next path is tried.
        std::u16string value = json::W_JSON_GetStringByPath(doc.get(), path);
        if (!value.empty()) return value;
    }
    return {};
}

// Pairs "name=value" joined by "*", each trimmed and split at its first "=";
// a pair without "=" or with an empty name fails the whole text.
bool ParseHeaderPairs(const std::string& text, http::HtpHeaderList& headers) {
    // Cleared first. On failure the list may hold the pairs parsed so far, which callers discard.
    // Only the first "=" splits, so "X-Q=a=b" gives the name X-Q and the value "a=b".
    headers.clear();
    for (const std::string& piece : detail::SplitAt(text, '*')) {
        const std::string pair = detail::TrimSpaces(piece);
        const auto eq = pair.find('=');
        if (eq == std::string::npos) return false;
        const std::string name = detail::TrimSpaces(pair.substr(0, eq));
        if (name.empty()) return false;
        headers.emplace_back(http::HTP_Utf8ToWide(name), http::HTP_Utf8ToWide(detail::TrimSpaces(pair.substr(eq + 1))));
    }
    return true;
}

// Trims and folds ASCII letters only, for case-insensitive comparison of header names.
std::u16string UpperName(const std::u16string& name) {
    std::u16string t = detail::TrimSpaces16(name);
    for (auto& c : t)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return t;
}

// Trimmed and lower-cased, so " Endpoint " matches. Only these labels get the qlx_ fields in a
// payload.
bool IsGatewayProvider(const std::string& provider) {
    const std::string p = detail::LowerAscii(detail::TrimSpaces(provider));
    return p == "endpoint" || p == "provider" || p == "api-provider" || p == "apiprovider";
}

// The first `units` UTF-16 units, never ending inside a surrogate pair.
std::u16string Head(const std::u16string& text, std::size_t units) {
    if (text.size() <= units) return text;
    std::size_t end = units;
    // Dropping a trailing high surrogate: with units 1024 and text[1023] in D800–DBFF, 1023 units
    // are kept.
    if (end > 0 && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF) --end;
    return text.substr(0, end);
}

// Always returns 0 with status code 0, even when the object had to be joined by hand.
std::int32_t FailEndpointRequest(std::string& result, const std::string& error, const std::string& hint, const std::string& endpoint) {
    BuildEndpointFailureJson(error, 0, GetEndpointProvider(), hint, endpoint, result);
    return 0;
}

}  // namespace

// The fallback when no JSON object can be created. Each text is escaped and quoted, and the error
// is always the unparsable text, with no hint.
std::string detail::HandJoinedFailureJson(std::int32_t statusCode, const std::string& provider,
                                          const std::string& endpoint, const std::string& model) {
    auto quoted = [](const std::string& text) {
        return "\"" + json::WideToUtf8(json::W_JSON_EscapeString(json::AnsiToWide(text), 0)) + "\"";
    };
    return "{\"status\":\"fail\",\"status_code\":" + std::to_string(statusCode) + ",\"provider\":" + quoted(provider) +
           ",\"endpoint\":" + quoted(endpoint) + ",\"model\":" + quoted(model) + ",\"error\":" + quoted(kUnparsable) +
           "}";
}

std::string BuildChatCompletionsUrl(const std::string& baseUrl) {
    std::string url = detail::TrimSpaces(baseUrl);
    if (url.empty()) return {};
    while (url.size() > 1 && url.back() == '/') url.pop_back();
    const std::string lower = detail::LowerAscii(url);
    // A URL that already holds the path anywhere, in any case, is used unchanged.
    if (lower.find("/chat/completions") != std::string::npos) return url;
    const bool endsInV1 = lower.size() >= 3 && lower.compare(lower.size() - 3, 3, "/v1") == 0;
    return url + (endsInV1 ? "/chat/completions" : "/v1/chat/completions");
}

std::int32_t BuildEndpointHeaders(const std::string& apiKey, const std::string& extraHeaders,
                                  http::HtpHeaderList& headers) {
    headers.clear();
    http::HtpHeaderList base;
    // The base list carries the JSON content type and the bearer key.
    http::HTP_BuildJsonHeaders(base, apiKey, "application/json; charset=utf-8");
    http::HtpHeaderList merged;
    if (!detail::IsBlank(extraHeaders) && !ParseHeaderPairs(extraHeaders, merged)) {
        SetEndpointLastError(kHeadersError);
        return 0;
    }
    // The extra headers come first and replace base headers of the same name.
    const std::size_t extraCount = merged.size();
    // Only the extra entries, counted before any appending, are compared. An extra
    // "authorization=Bearer x" therefore drops the base Authorization, and base entries never
    // dedupe each other.
    for (const auto& header : base) {
        bool present = false;
        for (std::size_t i = 0; i < extraCount; ++i)
            present = present || UpperName(merged[i].name) == UpperName(header.name);
        if (!present) merged.push_back(header);
    }
    // Base headers are not name-checked by ParseHeaderPairs, so every name is checked here.
    for (const auto& header : merged) {
        if (detail::TrimSpaces16(header.name).empty()) {
            SetEndpointLastError(kHeadersError);
            return 0;
        }
    }
    if (merged.empty()) {
        SetEndpointLastError(kHeadersError);
        return 0;
    }
    headers = std::move(merged);
    return 1;
}

std::int32_t BuildEndpointChatPayload(const std::string& messagesJson, std::int32_t maxTokens, double temperature,
                                      const std::string& systemPrompt, std::string& payload) {
    // Set first, so every failure below leaves "{}".
    payload = "{}";
    auto fail = [](const char* message) {
        SetEndpointLastError(message);
        return 0;
    };
    if (detail::IsBlank(messagesJson)) return fail(kMessagesError);
    const std::string model = detail::TrimSpaces(GetEndpointModel());
    if (model.empty()) return fail(kNotConfigured);

    std::string backend, profiles, options, warning;
    // When the model text parses as a selector, a non-blank backend replaces it in the payload.
    // Otherwise the model text is sent as is.
    const bool selector = ParseQuenloxModelSelector(model, backend, profiles, options, warning) != 0;
    backend = detail::TrimSpaces(backend);
    const std::string sentModel = selector && !backend.empty() ? backend : model;

    const auto messages = detail::OwnedJsonDoc::FromWide(W(messagesJson));
    // -1 stands for text that would not parse, so count <= 0 rejects both unparsable text and an
    // empty array.
    const std::int32_t count = messages.get() == 0 ? -1 : json::W_JSON_ArrayGetLength(messages.get(), u"");
    if (count <= 0) return fail(kMessagesError);
    ObjectBuilder out(ObjectBuilder::Secrets::kKeep);
    if (!out.ok() || json::W_JSON_EnsureArrayByPath(out.get(), u"messages") != 0) return fail(kPayloadError);
    for (std::int32_t i = 0; i < count; ++i) {
        // Elements keep their members; only objects and arrays are messages.
        const json::JsonNodeId node = json::W_JSON_FindNodeByPath(messages.get(), u"[" + W(std::to_string(i)) + u"]");
        const std::int32_t type = node == 0 ? 0 : json::W_JSON_Node_GetType(node);
        if (type != json::kJsonObject && type != json::kJsonArray) return fail(kMessagesError);
        // Each element is serialised and appended raw, so its members pass through unchanged.
        const std::u16string element = json::W_JSON_Node_ToString(node, 0, 0);
        if (element.empty()) return fail(kMessagesError);
        if (json::W_JSON_ArrayAppendRaw(out.get(), u"messages", element) != 0) return fail(kPayloadError);
    }
    out.Text("model", sentModel);
    // A non-positive maxTokens falls back to the profile's value, which is 2048 after a reset.
    out.Number("max_tokens", maxTokens > 0 ? maxTokens : GetEndpointProfileMaxTokens());
    out.Number("temperature", temperature);
    json::W_JSON_SetBooleanByPath(out.get(), u"stream", 0);
    // The selector's profile list and options go out as strings, and only to the gateway labels.
    if (selector && IsGatewayProvider(GetEndpointProvider())) {
        out.Text("qlx_profile", profiles);
        out.Text("qlx_options", options);
        if (!detail::IsBlank(warning)) out.Text("qlx_options_warning", warning);
    }
    if (!detail::IsBlank(systemPrompt)) out.Text("system_prompt", detail::TrimSpaces(systemPrompt));
    payload = out.Compact();
    return 1;
}

std::int32_t BuildEndpointFailureJson(const std::string& error, std::int32_t statusCode, const std::string& provider,
                                      const std::string& hint, const std::string& endpoint, std::string& result) {
    // Returns 1 when the object was built and 0 when the hand-joined fallback was used.
    ObjectBuilder out(ObjectBuilder::Secrets::kHide);
    if (!out.ok()) {
        result = detail::HandJoinedFailureJson(statusCode, provider, endpoint, GetEndpointModel());
        return 0;
    }
    out.Text("status", "fail");
    out.Number("status_code", statusCode);
    out.Text("provider", provider);
    out.Text("endpoint", endpoint);
    out.Text("model", GetEndpointModel());
    // A blank error becomes the unparsable text, so "error" is never empty here.
    out.Text("error", detail::IsBlank(error) ? std::string(kUnparsable) : error);
    if (!detail::IsBlank(hint)) out.Text("error_hint", hint);
    result = out.Compact();
    return 1;
}

std::string ServerErrorMessage(const std::string& body) {
    if (detail::IsBlank(body)) return {};
    // The body is read as UTF-8. Non-JSON text yields an empty message.
    const auto reply = detail::OwnedJsonDoc::FromWide(http::HTP_Utf8ToWide(body));
    return reply.get() == 0 ? std::string() : A(FirstString(reply, {u"error.message", u"message", u"error"}));
}

std::int32_t NormalizeProviderResponse(const std::string& body, std::int32_t statusCode, const std::string& endpoint,
                                       const std::string& httpError, std::string& result) {
    ObjectBuilder out(ObjectBuilder::Secrets::kHide);
    if (!out.ok()) {
        result = "{\"status\":\"fail\",\"status_code\":" + std::to_string(statusCode) + "}";
        return 0;
    }
    out.Text("provider", GetEndpointProvider());
    out.Text("endpoint", endpoint);
    out.Text("model", GetEndpointModel());
    // These fields are written before the outcome is known, so success and failure objects share
    // them.
    out.Number("status_code", statusCode);
    auto fail = [&](const std::string& error, const std::u16string& raw) {
        out.Text("status", "fail");
        out.Text("error", error);
        if (!detail::TrimSpaces16(raw).empty()) out.WideText("raw_response", Head(raw, kRawResponseUnits));
        result = out.Compact();
        return 0;
    };
    // A status of 0 or less means no reply arrived. The transport error is used and there is no
    // raw text.
    if (statusCode <= 0) return fail(httpError, u"");
    std::u16string wide = http::HTP_Utf8ToWide(body);
    // If the UTF-8 conversion yields nothing from a non-empty body, the body is read as ANSI
    // instead.
    if (wide.empty() && !body.empty()) wide = json::AnsiToWide(body);
    if (detail::TrimSpaces16(wide).empty()) return fail(kUnparsable, u"");

    const auto reply = detail::OwnedJsonDoc::FromWide(wide);
    // Outside 2xx the error comes from the body, else from httpError, else from the generic text.
    // For example, 404 with {"error":{"message":"no model"}} gives "no model" plus the raw body.
    if (statusCode < 200 || statusCode > 299) {
        std::u16string message;
        if (reply.get() != 0) message = FirstString(reply, {u"error.message", u"message", u"error"});
        std::string error = A(message);
        if (error.empty()) error = detail::IsBlank(httpError) ? std::string(kHttpFailed) : httpError;
        return fail(error, wide);
    }
    if (reply.get() == 0) return fail(kUnparsable, wide);
    // Paths are tried in order, so message content wins over a plain text or result member.
    const std::u16string text =
        FirstString(reply, {u"choices[0].message.content", u"choices[0].text", u"result", u"choices[0].delta.content"});
    const std::u16string thinking =
        FirstString(reply, {u"choices[0].message.thinking", u"choices[0].message.reasoning"});
    // A 2xx reply with neither text nor thinking fails without raw_response.
    if (text.empty() && thinking.empty()) return fail(kUnparsable, u"");
    out.Text("status", "ok");
    out.WideText("text", text);
    if (!thinking.empty()) out.WideText("thinking", thinking);
    for (const char* count : {"prompt_tokens", "completion_tokens", "total_tokens"}) {
        const std::u16string path = u"usage." + W(count);
        const bool isNumber = json::W_JSON_GetTypeByPath(reply.get(), path) == json::kJsonNumber;
        // A missing or non-numeric count is written as 0, so all three usage members are always
        // present.
        out.NumberLiteral(A(path), isNumber ? json::W_JSON_GetNumberByPath(reply.get(), path) : u"0");
    }
    result = out.Compact();
    return 1;
}

std::int32_t SendEndpointRequest(const std::string& payload, std::string& result) {
    // Overwritten by every later path, so callers never see their old text.
    result = "{}";
    const std::string baseUrl = GetEndpointBaseUrl();
    // These early checks return before the time-outs are touched, so nothing needs restoring on
    // these paths.
    if (GetEndpointEnabled() == 0) return FailEndpointRequest(result, kNotConfigured, "endpoint option is disabled", baseUrl);
    if (ValidateEndpointProfile() == 0) return FailEndpointRequest(result, kNotConfigured, GetEndpointLastError(), baseUrl);
    if (detail::IsBlank(payload)) {
        SetEndpointLastError(kPayloadError);
        return FailEndpointRequest(result, kPayloadError, GetEndpointLastError(), baseUrl);
    }
    const std::string url = BuildChatCompletionsUrl(baseUrl);
    if (url.empty()) {
        SetEndpointLastError(kUrlError);
        return FailEndpointRequest(result, kUrlError, "", baseUrl);
    }
    http::HtpHeaderList headers;
    if (BuildEndpointHeaders(GetEndpointApiKey(), GetEndpointExtraHeaders(), headers) == 0)
        return FailEndpointRequest(result, kHeadersError, GetEndpointLastError(), url);

    // The profile setter already maps non-positive values to the default. This repeats it for a
    // zeroed record.
    const std::int32_t timeoutMs = GetEndpointTimeoutMs() > 0 ? GetEndpointTimeoutMs() : kEndpointDefaultTimeoutMs;
    http::HTP_EnsureInitialized();
    // A saved 0 means "no limit"; the setters take -1 for that.
    auto saved = [](std::int32_t ms) { return ms == 0 ? -1 : ms; };
    const std::int32_t resolve = saved(http::HTP_GetResolveTimeout());
    const std::int32_t connect = saved(http::HTP_GetConnectTimeout());
    const std::int32_t send = saved(http::HTP_GetSendTimeout());
    const std::int32_t receive = saved(http::HTP_GetReceiveTimeout());
    http::HTP_SetTimeouts(timeoutMs, timeoutMs, timeoutMs, timeoutMs);
    // Cleared so that the error text read after the call belongs to this request.
    http::HTP_ClearError(0);

    std::string body = http::HTP_WideToUtf8(json::AnsiToWide(payload));
    // If conversion yields nothing, the payload bytes are sent unchanged.
    if (body.empty()) body = payload;
    std::string reply;
    const auto started = std::chrono::steady_clock::now();
    const std::int32_t status = http::HTP_Execute("POST", url, body, 0, -1, headers, reply);
    const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started);
    const long long elapsedMs = std::llround(elapsed.count());

    std::int32_t outcome = 0;
    if (status <= 0) {
        BuildEndpointFailureJson(kHttpFailed, 0, GetEndpointProvider(), http::HTP_GetLastErrorText(), url, result);
    } else if (elapsedMs >= timeoutMs) {
        BuildEndpointFailureJson(kHttpFailed, 0, GetEndpointProvider(),
                                 "request exceeded timeout (" + std::to_string(elapsedMs) + "ms)", url, result);
    } else {
        outcome = NormalizeProviderResponse(reply, status, url, http::HTP_GetLastErrorText(), result);
    }
    // Runs on every path after the time-outs were changed, including failures.
    http::HTP_SetTimeouts(resolve, connect, send, receive);
    return outcome;
}

std::int32_t RunEndpointChat(const std::string& messagesJson, std::int32_t maxTokens, double temperature,
                             std::string& result) {
    // Cleared first, so a hint taken from the last error belongs to this call.
    ClearEndpointLastError();
    std::string payload;
    std::int32_t outcome = 0;
    // No system prompt is passed here.
    if (BuildEndpointChatPayload(messagesJson, maxTokens, temperature, "", payload) != 0)
        outcome = SendEndpointRequest(payload, result);
    else
        FailEndpointRequest(result, kPayloadError, GetEndpointLastError(), GetEndpointBaseUrl());
    // Makes sure the caller always receives an object even if an earlier step left the result
    // blank.
    if (detail::IsBlank(result)) {
        FailEndpointRequest(result, kUnparsable, kUnparsable, GetEndpointBaseUrl());
        return 0;
    }
    return outcome;
}

// Forwards with method GET and an empty body, returning the result unchanged.
std::int32_t HTP_GetRequest(const std::string& url, const std::string& filePath, const http::HtpHeaderList* headers,
                            std::uint32_t flags, std::int32_t userAgentIndex, std::int32_t saveMode) {
    return http::HTP_RequestAndSaveToFile("GET", url, filePath, "", headers, flags, userAgentIndex, saveMode);
}

}  // namespace mardotel::model_clients
