/*
 * Builds the JSON body of an embeddings request and sends it. The body builder clears the error,
 * checks the model first and then the input, and writes model, input and an optional user. The
 * call hands that builder and the endpoint getter to RunJsonCall as lambdas, together with its
 * fixed kind.
 */
#include "model_clients/embeddings_request.h"

#include "model_clients/detail/json_paths.h"
#include "model_clients/detail/json_request.h"
#include "model_clients/detail/endpoint_text.h"
#include "model_clients/results.h"
#include "model_clients/settings.h"

namespace mardotel::model_clients {
namespace {

constexpr const char* kBuildContext = "AIU_CreateOpenAIEmbeddingsJSONPayload";

}  // namespace

std::string AIU_CreateOpenAIEmbeddingsJSONPayload(const std::u16string& input) {
    // Clears any earlier error, so a body built here leaves the error state clear.
    AIU_ClearError(0);
    // The model is checked before the input, so when both are missing, the model error is the one
    // reported.
    if (AIU_GetModel().empty()) {
        AIU_SetError(kBuildContext, "AIU_Model is not set.", kAiuMissingSetting);
        return {};
    }
    const std::string text = detail::Narrow(input);
    if (detail::TrimSpaces(text).empty()) {
        AIU_SetError(kBuildContext, "Input text is empty.", kAiuInvalidInput);
        return {};
    }
    // The && chain stops at the first member that fails to be added. The user member is written
    // only when one is set.
    return detail::BuildJsonBody(kBuildContext, [&](json::JsonDocHandle doc) {
        const std::string user = AIU_GetUser();
        return detail::AddString(doc, "model", AIU_GetModel()) && detail::AddString(doc, "input", text) &&
               (user.empty() || detail::AddString(doc, "user", user));
    });
}

void AIU_CallOpenAIEmbeddings(const std::u16string& input, std::int32_t requestFlag, std::u16string& reply) {
    static const detail::JsonCallKind kKind{"AIU_CallOpenAIEmbeddings", "Embeddings", false, false};
    // The payload and endpoint are passed as callables rather than values.
    detail::RunJsonCall(
        kKind, requestFlag, reply, [&] { return AIU_CreateOpenAIEmbeddingsJSONPayload(input); },
        [] { return AIU_GetEmbeddingsEndpoint(); });
}

}  // namespace mardotel::model_clients
