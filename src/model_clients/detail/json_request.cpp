/*
 * Holds the shared work of the JSON request kinds. BuildJsonBody wraps a caller's fill step in a
 * fresh document and serialises it, and the Add helpers set single members by path. RunJsonCall
 * checks the chat switch and the key, runs the build, posts the body once and decodes the reply.
 * Every failure is recorded in the thread's AIU error state under the kind's context, and later
 * steps read AIU_GetLastErrorCode to decide whether to go on, so an error recorded inside a build
 * step ends the call with that message intact.
 */
#include "model_clients/detail/json_request.h"

#include <cstdlib>

#include "http/headers.h"
#include "http/request.h"
#include "http/text_ops.h"
#include "http/thread_state.h"
#include "json/editing.h"
#include "json/error_state.h"
#include "json/parser.h"
#include "json/serializer.h"
#include "json/setters.h"
#include "model_clients/detail/json_paths.h"
#include "model_clients/detail/endpoint_text.h"
#include "model_clients/results.h"
#include "model_clients/settings.h"

namespace mardotel::model_clients::detail {
namespace {

constexpr const char* kJsonContentType = "application/json; charset=utf-8";
// Passed as HTP_Execute's flags whenever the caller's requestFlag is non-zero, whatever its value;
// zero otherwise.
constexpr std::uint32_t kVerboseFlag = 32;
constexpr std::int32_t kPreviewChars = 600;

// The JSON library's last error text in UTF-8, appended to each build failure message.
std::string JsonError() { return Narrow(json::W_JSON_GetLastError()); }

// Other kinds take the HTTP client's standard JSON headers built from the stored key; image kinds
// get three headers written here, with the key trimmed of spaces after "Bearer ".
http::HtpHeaderList HeadersFor(const JsonCallKind& kind) {
    http::HtpHeaderList headers;
    if (!kind.imageStyle) {
        http::HTP_BuildJsonHeaders(headers, AIU_GetAPI_Key(), kJsonContentType);
        return headers;
    }
    headers.emplace_back(u"Content-Type", Wide(kJsonContentType));
    headers.emplace_back(u"Authorization", u"Bearer " + Wide(TrimSpaces(AIU_GetAPI_Key())));
    headers.emplace_back(u"Accept", u"application/json");
    return headers;
}

// The reply body as the images call quotes it after a failure.
std::string BodyPreview(const std::string& raw) {
    std::string text = Narrow(http::HTP_DecodeBody(raw, kJsonContentType));
    // When decoding yields nothing, the raw bytes are quoted instead, so the failure line still
    // shows the reply.
    if (text.empty()) text = raw;
    return http::PreviewText(text, kPreviewChars, 0);
}

}  // namespace

std::string BuildJsonBody(const char* context, const std::function<bool(json::JsonDocHandle)>& fill) {
    // Cleared first, so the error check after fill sees only an error that fill itself recorded.
    AIU_ClearError(0);
    const json::JsonDocHandle doc = json::W_JSON_ParseString(std::u16string(u"{}"));
    if (doc == 0) {
        AIU_SetError(context, "Failed to create base JSON object. " + JsonError(), kAiuBuildFailed);
        return {};
    }
    std::string body;
    if (!fill(doc)) {
        // A message fill recorded, such as a refusal, is kept; only a silent failure gets this
        // generic one.
        if (AIU_GetLastErrorCode() == 0)
            AIU_SetError(context, "Failed adding JSON element. " + JsonError(), kAiuBuildFailed);
    } else {
        const std::u16string text = json::W_JSON_ToString(doc, 0, 0);
        if (json::W_JSON_GetLastErrorCode() != 0)
            AIU_SetError(context, "Failed to serialize final JSON payload. " + JsonError(), kAiuBuildFailed);
        else
            body = Narrow(text);
    }
    // Reached on every path once the document exists, including a failed fill or serialisation.
    json::W_JSON_FreeHandle(doc);
    return body;
}

bool AddString(json::JsonDocHandle doc, const char* path, const std::string& utf8) {
    return json::W_JSON_SetStringByPath(doc, Path(path), Wide(utf8)) == 0;
}

bool AddNumber(json::JsonDocHandle doc, const char* path, double value) {
    return json::W_JSON_ObjectSetNumberByPath(doc, Path(path), value) == 0;
}

bool AddNumberText(json::JsonDocHandle doc, const char* path, const std::string& text) {
    // Text with no leading number still sends 0, and trailing characters are ignored: "0.7x" gives
    // 0.7.
    return text.empty() || AddNumber(doc, path, std::strtod(text.c_str(), nullptr));
}

bool AddStopArray(json::JsonDocHandle doc, const std::string& list) {
    if (json::W_JSON_EnsureArrayByPath(doc, u"stop") != 0) return false;
    std::size_t start = 0;
    // At most four fields are read; allowing start to equal the size reads a final empty field
    // after a trailing comma, which is then skipped. For "a, ,b,c,d" the fields are "a", " ", "b"
    // and "c", giving ["a","b","c"].
    for (int field = 0; field < 4 && start <= list.size(); ++field) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        const std::string piece = TrimSpaces(std::string_view(list).substr(start, comma - start));
        if (!piece.empty() && json::W_JSON_ArrayAppendString(doc, u"stop", Wide(piece)) != 0) return false;
        start = comma + 1;
    }
    return true;
}

void RunJsonCall(const JsonCallKind& kind, std::int32_t requestFlag, std::u16string& reply,
                 const std::function<std::string()>& build, const std::function<std::string()>& url) {
    reply.clear();
    AIU_ClearError(0);
    AIU_EnsureDefaults();
    AIU_SetLastRawResponse({});
    if (kind.checksChatSwitch && AIU_IsServiceEnabled("chat") == 0) {
        AIU_SetError(kind.context, "OpenAI chat service is disabled by settings.", kAiuInvalidInput);
        return;
    }
    if (AIU_GetAPI_Key().empty()) {
        AIU_SetError(kind.context, "API key not set.", kAiuNoApiKey);
        return;
    }
    std::string body = build();
    // An error the build recorded ends the call without being overwritten.
    if (AIU_GetLastErrorCode() != 0) return;
    if (body.empty()) {
        AIU_SetError(kind.context,
                     std::string("Failed to create OpenAI ") + kind.family + " JSON payload (empty, no error set).",
                     kAiuBuildFailed);
        return;
    }
    // A leading UTF-8 byte-order mark is removed for image kinds only.
    if (kind.imageStyle && body.rfind("\xEF\xBB\xBF", 0) == 0) body.erase(0, 3);

    std::string raw;
    const std::int32_t status = http::HTP_Execute("POST", url(), body, requestFlag != 0 ? kVerboseFlag : 0,
                                                  http::HTP_GetUserAgentIndex(), HeadersFor(kind), raw);
    // Only a zero status counts as failure here; the HTTP client's own error text explains it.
    if (status == 0) {
        std::string message = "HTTP Request Failed. " + http::HTP_GetLastErrorText();
        if (kind.imageStyle && !raw.empty()) message += " | Response: " + BodyPreview(raw);
        AIU_SetError(kind.context, message, kAiuHttpFailed);
        return;
    }
    // An empty body leaves the reply and the raw response empty with no error set.
    if (raw.empty()) return;
    const std::u16string text = http::HTP_DecodeBody(raw, kJsonContentType);
    // The reason comes from the HTTP client when it has recorded an error code.
    if (text.empty()) {
        AIU_SetError(kind.context,
                     http::HTP_GetLastError() != 0
                         ? "Failed to decode API response. " + http::HTP_GetLastErrorText()
                         : std::string("Failed to decode API response (unknown reason)."),
                     kAiuDecodeFailed);
        return;
    }
    reply = text;
    AIU_SetLastRawResponse(text);
}

}  // namespace mardotel::model_clients::detail
