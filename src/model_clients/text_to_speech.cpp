/*
 * Turns text into an MP3 file: a JSON body holding the input, model, mp3 format and voice is
 * posted to the speech endpoint with the API key, and the reply bytes go to an atomic file write.
 * AIU_TextToSpeech runs the same checks as the other request kinds (clear error, defaults, service
 * switch, key) before building the body through AIU_CreateTTSJSONPayload. FailureDetail turns a
 * refused request into a one-line reason for the recorded error.
 */
#include "model_clients/text_to_speech.h"

#include "http/headers.h"
#include "http/request.h"
#include "http/text_ops.h"
#include "http/thread_state.h"
#include "json/error_state.h"
#include "json/parser.h"
#include "json/serializer.h"
#include "json/setters.h"
#include "model_clients/detail/json_paths.h"
#include "model_clients/detail/endpoint_text.h"
#include "model_clients/results.h"
#include "model_clients/settings.h"
#include "platform/fs.h"

namespace mardotel::model_clients {
namespace {

using detail::TrimSpaces;
using detail::Wide;

constexpr const char* kContext = "AIU_TextToSpeech";

// Prefers the HTTP client's own error text when its error code is non-zero and the text is not
// blank. Otherwise the raw reply is decoded as UTF-8 JSON text and trimmed, so a server's error
// JSON ends up in the message. An empty reply gives empty, and the caller then leaves off the ". "
// separator.
std::string FailureDetail(const std::string& raw) {
    if (http::HTP_GetLastError() != 0) {
        const std::string line = TrimSpaces(http::HTP_GetLastErrorText());
        if (!line.empty()) return line;
    }
    if (raw.empty()) return {};
    return TrimSpaces(detail::Narrow(http::HTP_DecodeBody(raw, "application/json; charset=utf-8")));
}

}  // namespace

std::string AIU_CreateTTSJSONPayload(const std::u16string& text, const std::string& voice,
                                     const std::string& model) {
    // The body starts as an empty object parsed from "{}"; a zero handle means that parse failed.
    const json::JsonDocHandle doc = json::W_JSON_ParseString(std::u16string(u"{}"));
    if (doc == 0) return {};
    std::string body;
    // The && chain stops at the first setter that returns non-zero, so the body stays empty and
    // the caller reports a build failure.
    if (json::W_JSON_SetStringByPath(doc, u"input", text) == 0 &&
        json::W_JSON_SetStringByPath(doc, u"model", Wide(model)) == 0 &&
        json::W_JSON_SetStringByPath(doc, u"response_format", u"mp3") == 0 &&
        json::W_JSON_SetStringByPath(doc, u"voice", Wide(voice)) == 0) {
        const std::u16string text = json::W_JSON_ToString(doc, 0, 0);
        // Serialized text is used only when the JSON layer reports no error.
        if (json::W_JSON_GetLastErrorCode() == 0) body = detail::Narrow(text);
    }
    // Freed on every path once the parse has given a handle.
    json::W_JSON_FreeHandle(doc);
    return body;
}

std::string AIU_TextToSpeech(const std::u16string& text, const std::string& outputPath) {
    AIU_ClearError(0);
    AIU_EnsureDefaults();
    if (AIU_IsServiceEnabled("tts") == 0) {
        AIU_SetError(kContext, "OpenAI TTS service is disabled by settings.", kAiuInvalidInput);
        return {};
    }
    const std::string key = TrimSpaces(AIU_GetAPI_Key());
    if (key.empty()) {
        AIU_SetError(kContext, "API key not set.", kAiuNoApiKey);
        return {};
    }
    // Voice and model come from the settings that EnsureDefaults has just filled.
    const std::string body = AIU_CreateTTSJSONPayload(text, AIU_GetVoice(), AIU_GetTTSModel());
    if (body.empty()) {
        AIU_SetError(kContext, "Failed to create TTS JSON payload.", kAiuBuildFailed);
        return {};
    }
    const http::HtpHeaderList headers = {{u"Content-Type", u"application/json"},
                                         {u"Accept", u"audio/mpeg"},
                                         {u"Authorization", u"Bearer " + Wide(key)}};
    std::string raw;
    // Only a 2xx status counts as success; any other return means either no answer came back or
    // the server refused.
    const std::int32_t status =
        http::HTP_Execute("POST", AIU_GetSpeechEndpoint(), body, 0, http::HTP_GetUserAgentIndex(), headers, raw);
    if (status < 200 || status > 299) {
        // HTP_GetLastStatus separates the two: 0 means no answer, otherwise it is the server's
        // status. For example, a 401 with a JSON error body becomes "HTTP request failed with
        // status 401. " followed by the decoded body.
        const std::int32_t answered = http::HTP_GetLastStatus();
        if (answered == 0) {
            AIU_SetError(kContext, "HTTP request failed with status 0. " + http::HTP_GetLastErrorText(),
                         kAiuHttpFailed);
        } else {
            const std::string why = FailureDetail(raw);
            AIU_SetError(kContext,
                         "HTTP request failed with status " + detail::SignedField(answered) +
                             (why.empty() ? "" : ". " + why),
                         kAiuHttpFailed);
        }
        return {};
    }
    // A 2xx reply with no bytes is treated as an HTTP failure and nothing is written, so an
    // existing file stays as it was.
    if (raw.empty()) {
        AIU_SetError(kContext, "OpenAI TTS returned an empty audio response.", kAiuHttpFailed);
        return {};
    }
    // The path is returned unchanged as the success value.
    if (!platform::WriteFileAtomic(outputPath, raw)) {
        AIU_SetError(kContext, "Failed to write audio file '" + outputPath + "'.", kAiuFileWriteFailed);
        return {};
    }
    return outputPath;
}

}  // namespace mardotel::model_clients
