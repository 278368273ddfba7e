/*
 * Builds the JSON body of a Responses request from the process-wide settings and posts it through
 * the shared JSON call helpers. AIU_CreateOpenAIResponsesJSONPayload clears the thread's error
 * code, checks the model and max tokens, and then has detail::BuildJsonBody run FillResponses on
 * its document. AIU_CallOpenAIResponses gives that builder and the endpoint getter to
 * detail::RunJsonCall as callbacks. Refusals found while filling are recorded under the payload
 * builder's name, also when the call itself triggered the build.
 */
#include "model_clients/responses_request.h"

#include "json/setters.h"
#include "model_clients/detail/json_paths.h"
#include "model_clients/detail/json_request.h"
#include "model_clients/detail/endpoint_text.h"
#include "model_clients/results.h"
#include "model_clients/settings.h"

namespace mardotel::model_clients {
namespace {

using detail::AddNumber;
using detail::AddNumberText;
using detail::AddString;
using detail::TrimSpaces;

constexpr const char* kBuildContext = "AIU_CreateOpenAIResponsesJSONPayload";

// Records code 100 under the builder's name and returns false so that FillResponses stops at once.
bool Refuse(const char* message) {
    AIU_SetError(kBuildContext, message, kAiuInvalidInput);
    return false;
}

bool FillResponses(json::JsonDocHandle doc, const std::string& prompt, const std::string& image) {
    // The store flag becomes a JSON boolean: only the setting "true", ignoring case and spaces,
    // gives true. The boolean setter reports success with 0.
    if (!AddString(doc, "model", AIU_GetModel()) || !AddString(doc, "input", prompt) ||
        json::W_JSON_SetBooleanByPath(doc, u"store", detail::TrimLower(AIU_GetStore()) == "true" ? 1 : 0) != 0 ||
        !AddNumber(doc, "max_output_tokens", AIU_GetMaxToken()))
        return false;
    const std::string previous = AIU_GetPreviousResponseId();
    // An empty id leaves the member out, so each request starts without a previous response.
    if (!previous.empty() && !AddString(doc, "previous_response_id", previous)) return false;
    // A blank image adds nothing. Otherwise the Base64 text is prefixed as a JPEG data URL, for
    // example "abc" becomes "data:image/jpeg;base64,abc".
    if (!TrimSpaces(image).empty() && !AddString(doc, "image", "data:image/jpeg;base64," + image)) return false;
    // These settings hold numeric text already checked against its range by the settings setters,
    // or empty text when unset.
    if (!AddNumberText(doc, "temperature", AIU_GetTemperature()) || !AddNumberText(doc, "top_p", AIU_GetTopP()) ||
        !AddNumberText(doc, "presence_penalty", AIU_GetPresencePenalty()) ||
        !AddNumberText(doc, "frequency_penalty", AIU_GetFrequencyPenalty()))
        return false;
    const std::string stop = AIU_GetStop();
    if (!stop.empty() && !detail::AddStopArray(doc, stop)) return false;
    // These two checks come after the members above are written, so a refused build has already
    // filled part of the document.
    if (!AIU_GetTools().empty()) return Refuse("'tools' parameter is not supported by the legacy Responses API.");
    if (AIU_GetResponseFormat() != "text")
        return Refuse("'response_format' parameter is not supported by the legacy Responses API.");
    // Seed 0 means unset, because AIU_SetSeed also maps -1 to 0.
    if (AIU_GetSeed() != 0 && !AddNumber(doc, "seed", AIU_GetSeed())) return false;
    const std::string user = AIU_GetUser();
    return user.empty() || AddString(doc, "user", user);
}

}  // namespace

std::string AIU_CreateOpenAIResponsesJSONPayload(const std::u16string& prompt, const std::string& imageBase64) {
    // Passing 0 clears the code and line but keeps the thread's log.
    AIU_ClearError(0);
    if (AIU_GetModel().empty()) {
        AIU_SetError(kBuildContext, "AIU_Model is not set.", kAiuMissingSetting);
        return {};
    }
    // This also catches an explicit AIU_SetMaxToken(0), which the setter stores unchanged.
    if (AIU_GetMaxToken() <= 0) {
        AIU_SetError(kBuildContext, "AIU_MaxToken is not set or invalid.", kAiuInvalidInput);
        return {};
    }
    const std::string text = detail::Narrow(prompt);
    return detail::BuildJsonBody(kBuildContext,
                                 [&](json::JsonDocHandle doc) { return FillResponses(doc, text, imageBase64); });
}

void AIU_CallOpenAIResponses(const std::u16string& prompt, std::int32_t requestFlag, std::u16string& reply,
                             const std::string& imageBase64) {
    static const detail::JsonCallKind kKind{"AIU_CallOpenAIResponses", "Responses", true, false};
    // The lambdas run only when RunJsonCall invokes them, so the body and the endpoint reflect the
    // settings at that moment.
    detail::RunJsonCall(
        kKind, requestFlag, reply,
        [&] {
            return AIU_CreateOpenAIResponsesJSONPayload(
                prompt, TrimSpaces(imageBase64).empty() ? std::string() : imageBase64);
        },
        [] { return AIU_GetResponsesEndpoint(); });
}

}  // namespace mardotel::model_clients
