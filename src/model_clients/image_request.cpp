/*
 * Builds the images JSON body from the image settings and posts it through the shared JSON call.
 * The build first fills empty options with their defaults through their setters. FillImages then
 * writes model, prompt and size, followed by the members of the model's family. The post resolves
 * the generations URL from the images endpoint at call time and builds the body through a
 * callback.
 */
#include "model_clients/image_request.h"

#include "model_clients/detail/image_kind.h"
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
using detail::TrimLower;

constexpr const char* kBuildContext = "AIU_CreateOpenAIImagesJSONPayload";

// Handing the setter an empty value lets it put the option's default in place; a non-empty option
// is left untouched.
void DefaultWhenEmpty(std::string (*get)(), void (*set)(const std::string&)) {
    if (get().empty()) set("");
}

// Maps quality words onto DALL-E's two: "low" and "medium" become "standard", "high" becomes "hd",
// and anything else not already one of the two, e.g. "auto", becomes "standard".
std::string DalleQuality(const std::string& quality) {
    const std::string q = quality == "low" || quality == "medium" ? "standard" : quality == "high" ? "hd" : quality;
    return q == "standard" || q == "hd" ? q : "standard";
}

// Returns false as soon as one member cannot be added. Model and quality fall back to
// "gpt-image-1.5" and "high" when blank, and the model is lowercased before the family test.
bool FillImages(json::JsonDocHandle doc, const std::string& prompt) {
    std::string model = TrimLower(AIU_GetImageModel());
    if (model.empty()) model = "gpt-image-1.5";
    std::string quality = TrimLower(AIU_GetImageQuality());
    if (quality.empty()) quality = "high";
    const std::string background = TrimLower(AIU_GetImageBackground());
    const std::string format = TrimLower(AIU_GetImageOutputFormat());
    const std::string compression = TrimSpaces(AIU_GetImageOutputCompression());
    const bool gpt = detail::IsGptImageModel(model);
    quality = gpt ? detail::GptImageQuality(quality) : DalleQuality(quality);

    if (!AddString(doc, "model", model) || !AddString(doc, "prompt", prompt)) return false;
    const std::string size = AIU_GetImageSize();
    // The size is sent as stored, untrimmed, and only when it is not blank.
    if (!TrimSpaces(size).empty() && !AddString(doc, "size", size)) return false;
    if (!gpt) {
        // DALL-E bodies always carry n=1, a quality and the response format, so the "url" or
        // "b64_json" chosen by the one-call functions takes effect here.
        if (!AddNumber(doc, "n", 1) || !AddString(doc, "quality", quality) ||
            !AddString(doc, "response_format", AIU_GetImageResponseFormat()))
            return false;
    } else {
        if (!quality.empty() && !AddString(doc, "quality", quality)) return false;
        if (!background.empty() && !AddString(doc, "background", background)) return false;
        if (!format.empty() && !AddString(doc, "output_format", format)) return false;
        // Compression follows the format: a format that takes it adds output_compression from the
        // setting text.
        if (detail::FormatTakesCompression(format) && !AddNumberText(doc, "output_compression", compression))
            return false;
    }
    // The user member is added only when set; an empty user still counts as success.
    const std::string user = AIU_GetUser();
    return user.empty() || AddString(doc, "user", user);
}

// The generations URL of an endpoint that names the images root or the
// edits path.
std::string GenerationsUrl(const std::string& endpoint) {
    // Handles three endpoint forms. ".../v1/images" gets "/generations". One holding
    // "/images/edits" is cut there and given "/images/generations". Any other, such as
    // ".../v1/images/generations", is returned as it stands. The tests run on a lowercased copy,
    // so the original's case is kept.
    const std::string lower = detail::LowerAscii(endpoint);
    const std::string images = "/images";
    if (lower.size() >= images.size() && lower.compare(lower.size() - images.size(), images.size(), images) == 0)
        return endpoint + "/generations";
    const std::size_t edits = lower.find("/images/edits");
    if (edits != std::string::npos) return endpoint.substr(0, edits) + "/images/generations";
    return endpoint;
}

}  // namespace

std::string AIU_CreateOpenAIImagesJSONPayload(const std::u16string& prompt) {
    AIU_ClearError(0);
    const std::string text = detail::Narrow(prompt);
    // A blank prompt records 100 and stops before any setting is defaulted.
    if (TrimSpaces(text).empty()) {
        AIU_SetError(kBuildContext, "Prompt is empty.", kAiuInvalidInput);
        return {};
    }
    DefaultWhenEmpty(AIU_GetImageSize, AIU_SetImageSize);
    DefaultWhenEmpty(AIU_GetImageModel, AIU_SetImageModel);
    DefaultWhenEmpty(AIU_GetImageQuality, AIU_SetImageQuality);
    DefaultWhenEmpty(AIU_GetImageResponseFormat, AIU_SetImageResponseFormat);
    DefaultWhenEmpty(AIU_GetImageBackground, AIU_SetImageBackground);
    DefaultWhenEmpty(AIU_GetImageOutputFormat, AIU_SetImageOutputFormat);
    return detail::BuildJsonBody(kBuildContext, [&](json::JsonDocHandle doc) { return FillImages(doc, text); });
}

void AIU_CallOpenAIImages(const std::u16string& prompt, std::int32_t requestFlag, std::u16string& reply) {
    static const detail::JsonCallKind kKind{"AIU_CallOpenAIImages", "Images", false, true};
    // The payload and the URL are callbacks, so both read the settings when RunJsonCall runs them,
    // not at this point.
    detail::RunJsonCall(
        kKind, requestFlag, reply, [&] { return AIU_CreateOpenAIImagesJSONPayload(prompt); },
        [] { return GenerationsUrl(AIU_GetImagesEndpoint()); });
}

}  // namespace mardotel::model_clients
