/*
 * Builds and sends the image-edit upload. The edits URL is derived from the endpoint settings,
 * model, size and quality come from the arguments or the image settings, and the form is fitted to
 * the model's family before the source file is uploaded. Checks run in order (source path, file
 * present, prompt, API key) and stop at the first failure, before any network traffic. Only a 2xx
 * answer that decodes to text reaches the caller and the thread's raw response; every other
 * outcome leaves both empty.
 */
#include "model_clients/image_edit.h"

#include "http/headers.h"
#include "http/text_ops.h"
#include "http/thread_state.h"
#include "model_clients/detail/image_kind.h"
#include "model_clients/detail/json_paths.h"
#include "model_clients/detail/service_host.h"
#include "model_clients/detail/endpoint_text.h"
#include "model_clients/detail/upload_retry.h"
#include "model_clients/results.h"
#include "model_clients/settings.h"
#include "platform/fs.h"

namespace mardotel::model_clients {
namespace {

using detail::TrimSpaces;
using detail::TrimLower;

constexpr const char* kContext = "AIU_CallOpenAIImageEdit";
constexpr std::size_t kReplyExcerptChars = 800;

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A trimmed argument wins, and a blank one falls back to the trimmed setting. Example: argument "
// " with setting " 1024x1536 " gives "1024x1536".
std::string FirstOf(const std::string& argument, const std::string& setting) {
    const std::string a = TrimSpaces(argument);
    return a.empty() ? TrimSpaces(setting) : a;
}

// DALL-E edits take only these three square sizes; anything else, e.g. "1536x1024" or empty,
// becomes "1024x1024".
std::string DalleEditSize(const std::string& size) {
    return size == "256x256" || size == "512x512" || size == "1024x1024" ? size : "1024x1024";
}

// Tries decoding as UTF-8 JSON, then as plain JSON, and last as a raw UTF-8 conversion, so a
// non-empty body yields text unless every step returns empty.
std::u16string DecodeReply(const std::string& raw) {
    std::u16string text = http::HTP_DecodeBody(raw, "application/json; charset=utf-8");
    if (text.empty()) text = http::HTP_DecodeBody(raw, "application/json");
    if (text.empty() && !raw.empty()) text = http::HTP_Utf8ToWide(raw);
    return text;
}

}  // namespace

std::string AIU_GetImageEditsURL() {
    const std::string edits = TrimSpaces(AIU_GetImageEditsEndpoint());
    if (!edits.empty()) return edits;
    std::string url = TrimSpaces(AIU_GetImagesEndpoint());
    if (url.empty()) url = detail::ServiceBaseUrl() + "/v1/images/generations";
    // The search runs in lower case, but the prefix is cut from the original, so
    // ".../v1/Images/Generations" gives ".../v1/images/edits" with the prefix's case kept.
    const std::size_t generations = detail::LowerAscii(url).find("/images/generations");
    if (generations != std::string::npos) return url.substr(0, generations) + "/images/edits";
    // A single trailing slash is dropped, so ".../v1/images/" is treated like ".../v1/images" and
    // becomes ".../v1/images/edits".
    if (!url.empty() && url.back() == '/') url.pop_back();
    return EndsWith(detail::LowerAscii(url), "/images") ? url + "/edits" : url + "/images/edits";
}

void AIU_CallOpenAIImageEdit(const std::string& sourceImagePath, const std::u16string& prompt,
                             std::u16string& reply, const std::string& model, const std::string& size,
                             const std::string& quality) {
    // Reply, error and raw response are all cleared first, so an early return leaves no trace of
    // an earlier call.
    reply.clear();
    AIU_ClearError(0);
    AIU_EnsureDefaults();
    AIU_SetLastRawResponse({});
    const std::string source = TrimSpaces(sourceImagePath);
    const std::string promptText = detail::Narrow(prompt);
    if (source.empty()) {
        AIU_SetError(kContext, "Source image file not specified.", kAiuInvalidInput);
        return;
    }
    if (!platform::IsRegularFile(source)) {
        AIU_SetError(kContext, "Source image file not found: " + source, kAiuInvalidInput);
        return;
    }
    if (TrimSpaces(promptText).empty()) {
        AIU_SetError(kContext, "Prompt is empty.", kAiuInvalidInput);
        return;
    }
    const std::string key = TrimSpaces(AIU_GetAPI_Key());
    if (key.empty()) {
        AIU_SetError(kContext, "API key not set.", kAiuNoApiKey);
        return;
    }
    const std::string url = AIU_GetImageEditsURL();

    // The model comes from the argument, then the setting, then "gpt-image-1.5". A model outside
    // the GPT image family other than "dall-e-2" is replaced: "dall-e-3" is sent as "dall-e-2",
    // and its size is then forced to a square edit size.
    std::string sentModel = FirstOf(model, AIU_GetImageModel());
    if (sentModel.empty()) sentModel = "gpt-image-1.5";
    const bool gpt = detail::IsGptImageModel(sentModel) || TrimLower(sentModel) == "chatgpt-image-latest";
    if (!gpt && TrimLower(sentModel) != "dall-e-2") sentModel = "dall-e-2";
    // GPT image sizes go through AIU_NormalizeImageSize, whose output replaces the size even when
    // it is empty; an empty size sends no size field.
    std::string sentSize = detail::LowerAscii(FirstOf(size, AIU_GetImageSize()));
    if (gpt) {
        std::string normalised;
        AIU_NormalizeImageSize(sentSize, normalised);
        sentSize = normalised;
    } else {
        sentSize = DalleEditSize(sentSize);
    }
    const std::string sentQuality = detail::LowerAscii(FirstOf(quality, AIU_GetImageQuality()));
    // Background, output format and compression come only from the settings; the one-call forms
    // put their arguments there beforehand.
    const std::string background = TrimLower(AIU_GetImageBackground());
    const std::string format = TrimLower(AIU_GetImageOutputFormat());
    const std::string compression = TrimSpaces(AIU_GetImageOutputCompression());

    http::HtpFormFieldList fields = {{"model", sentModel}};
    // Only DALL-E asks for Base64 in the form. GPT image models get quality, background, format
    // and compression instead.
    if (!gpt) fields.emplace_back("response_format", "b64_json");
    // The prompt is cut to the form value byte limit before sending.
    fields.emplace_back("prompt", detail::CutText(promptText, http::kFormValueBytes));
    if (!sentSize.empty()) fields.emplace_back("size", sentSize);
    if (gpt) {
        fields.emplace_back("quality", detail::GptImageQuality(sentQuality));
        if (!background.empty()) fields.emplace_back("background", background);
        if (!format.empty()) fields.emplace_back("output_format", format);
        // Compression is sent only when it is set and the format takes it.
        if (!compression.empty() && detail::FormatTakesCompression(format))
            fields.emplace_back("output_compression", compression);
    }
    const http::HtpHeaderList headers = {
        {u"Authorization", u"Bearer " + detail::Wide(key)}, {u"Expect", u""}, {u"Connection", u"close"}};

    std::string raw;
    // Status 0 means no HTTP answer at all and is reported with the HTTP layer's last error line.
    // Any other status outside 200..299 is reported with the upload field name and up to 800
    // UTF-16 units of the reply.
    const std::int32_t status = detail::UploadWithOneRetry(url, source, "image", fields, headers, raw);
    if (status == 0) {
        AIU_SetError(kContext, "HTTP request failed with status 0. " + http::HTP_GetLastErrorText(), kAiuHttpFailed);
        return;
    }
    if (status < 200 || status > 299) {
        std::string message = "HTTP request failed with status " + detail::SignedField(status) +
                              ". Upload field: image. HTP Error: " + http::HTP_GetLastErrorText();
        if (!TrimSpaces(raw).empty())
            message += " Response: " + detail::Narrow(http::HTP_Utf8ToWide(raw).substr(0, kReplyExcerptChars));
        AIU_SetError(kContext, message, kAiuHttpFailed);
        return;
    }
    const std::u16string text = DecodeReply(raw);
    if (text.empty()) {
        AIU_SetError(kContext, "Failed to decode image-edit response.", kAiuDecodeFailed);
        return;
    }
    // Reply and raw response are set only here, after a successful decode.
    reply = text;
    AIU_SetLastRawResponse(text);
}

}  // namespace mardotel::model_clients
