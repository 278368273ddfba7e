/*
 * Wraps each model request into one call that clears the thread's error, sends the request,
 * analyses the reply and returns a single text or path. The plain calls return the analysed
 * content only when no error code is left after analysis. The file calls trim and check the output
 * path before any request, then analyse the reply as Base64 image data and write the decoded
 * bytes. The option forms place their arguments in the process-wide image settings through
 * ImageOptionScope for one call, so the inner call reads them as ordinary settings and the earlier
 * values come back when the scope ends.
 */
#include "model_clients/high_level_calls.h"

#include <vector>

#include "containers/whole_file.h"
#include "http/base64.h"
#include "http/thread_state.h"
#include "model_clients/detail/results_state.h"
#include "model_clients/detail/endpoint_text.h"
#include "model_clients/embeddings_request.h"
#include "model_clients/image_edit.h"
#include "model_clients/image_request.h"
#include "model_clients/reply_analysis.h"
#include "model_clients/responses_request.h"
#include "model_clients/results.h"
#include "model_clients/settings.h"

namespace mardotel::model_clients {
namespace {

using detail::TrimSpaces;

// A request that failed before its reply was analysed leaves no results of
// an earlier request behind.
std::u16string NotAnalysed() {
    // Clearing here means that reads of the last content after this failure find nothing from an
    // earlier successful call; the empty return lets callers write `return NotAnalysed()`.
    detail::ClearReplyResults();
    return {};
}

// An analysis that recorded an error yields empty, not whatever content the results still hold.
std::u16string ContentIfOk() { return AIU_GetLastErrorCode() == 0 ? AIU_GetLastContent() : std::u16string(); }

// Writes the analysed Base64 content to the file.
std::string WriteImageContent(const char* context, const std::string& path) {
    // Three failures are told apart in order: no content (199), content that decodes to nothing
    // (110), and a write that reports 0 (109). Each returns empty, so the caller's path result
    // stays empty.
    const std::string content = AIU_GetLastContentAnsi();
    if (content.empty()) {
        AIU_SetError(context, "Analysis succeeded but no Base64 content found.", kAiuClipboardTooLarge);
        return {};
    }
    const std::string bytes = http::Base64Decode(content);
    if (bytes.empty()) {
        // The decode failure line carries the HTTP layer's error text only when that layer has
        // recorded an error code.
        AIU_SetError(context,
                     http::HTP_GetLastError() == 0
                         ? std::string("Failed to decode base64 image data (empty result).")
                         : "Failed to decode base64 image data. HTP Error: " + http::HTP_GetLastErrorText(),
                     kAiuImageDecodeFailed);
        return {};
    }
    // A 0 from F_BJ is treated as a failed write.
    if (containers::F_BJ(path, bytes) == 0) {
        AIU_SetError(context, "Failed to write image file '" + path + "' using F_BJ.", kAiuFileWriteFailed);
        return {};
    }
    // Success returns the trimmed path, so callers can tell success by a non-empty result.
    return path;
}

// The trimmed output path, or empty with 100 recorded.
std::string OutputPath(const char* context, const std::string& filePath) {
    const std::string path = TrimSpaces(filePath);
    if (path.empty()) AIU_SetError(context, "File path not specified.", kAiuInvalidInput);
    return path;
}

// After an image request: the reply analysed as Base64 image data and
// written to the file; empty when the request, the analysis or the write failed.
std::string AnalyseAndWrite(const char* context, const std::u16string& reply, const std::string& path) {
    // A failed request still gets here, because the file calls pass every reply on. Its error is
    // kept, and only the earlier results are cleared.
    if (AIU_GetLastErrorCode() != 0) {
        NotAnalysed();
        return {};
    }
    // This is set again before analysing because the edit path gets here without having set it;
    // the generation path set it before the request. The setting stays at b64_json afterwards.
    AIU_SetImageResponseFormat("b64_json");
    AnalyzeOpenAIImagesResponse(reply);
    if (AIU_GetLastErrorCode() != 0) return {};
    return WriteImageContent(context, path);
}

// Image options set for one call and restored afterwards, in setter order.
class ImageOptionScope {
public:
    using Getter = std::string (*)();
    using Setter = void (*)(const std::string&);

    // Pairs each option with the value at the same position. The current value is read and kept
    // before a non-blank argument replaces it, so a blank argument leaves its option unchanged but
    // still has its kept value written back. Example: model "gpt-image-1.5", size " ", quality
    // "high" sets model and quality and leaves size; the destructor later writes all three kept
    // values.
    ImageOptionScope(const std::vector<std::pair<Getter, Setter>>& options, std::vector<std::string> values) {
        auto value = values.begin();
        for (const auto& [get, set] : options) {
            kept_.push_back({set, get()});
            if (!TrimSpaces(*value).empty()) set(*value);
            ++value;
        }
    }
    // Restores every kept value, changed or not, in the order they were taken, on any return path
    // of the owning scope.
    ~ImageOptionScope() {
        for (const auto& [set, value] : kept_) set(value);
    }
    ImageOptionScope(const ImageOptionScope&) = delete;
    ImageOptionScope& operator=(const ImageOptionScope&) = delete;

private:
    std::vector<std::pair<Setter, std::string>> kept_;
};

// URL generation takes only these three options; the file and edit calls also take background,
// output format and output compression.
const std::vector<std::pair<ImageOptionScope::Getter, ImageOptionScope::Setter>> kThreeOptions = {
    {AIU_GetImageModel, AIU_SetImageModel}, {AIU_GetImageSize, AIU_SetImageSize},
    {AIU_GetImageQuality, AIU_SetImageQuality}};
const std::vector<std::pair<ImageOptionScope::Getter, ImageOptionScope::Setter>> kSixOptions = {
    {AIU_GetImageModel, AIU_SetImageModel},
    {AIU_GetImageSize, AIU_SetImageSize},
    {AIU_GetImageQuality, AIU_SetImageQuality},
    {AIU_GetImageBackground, AIU_SetImageBackground},
    {AIU_GetImageOutputFormat, AIU_SetImageOutputFormat},
    {AIU_GetImageOutputCompression, AIU_SetImageOutputCompression}};

}  // namespace

// A request error skips analysis. Otherwise a failed analysis still returns empty through
// ContentIfOk.
std::u16string AIU_ResponsesCompletion(const std::u16string& prompt, const std::string& imageBase64) {
    AIU_ClearError(0);
    std::u16string reply;
    AIU_CallOpenAIResponses(prompt, 0, reply, imageBase64);
    if (AIU_GetLastErrorCode() != 0) return NotAnalysed();
    AnalyzeOpenAIResponsesResponse(reply, -1);
    return ContentIfOk();
}

std::u16string AIU_CreateEmbedding(const std::u16string& input) {
    AIU_ClearError(0);
    std::u16string reply;
    AIU_CallOpenAIEmbeddings(input, 0, reply);
    if (AIU_GetLastErrorCode() != 0) return NotAnalysed();
    AnalyzeOpenAIEmbeddingsResponse(reply);
    return ContentIfOk();
}

std::u16string AIU_GenerateImage(const std::u16string& prompt) {
    AIU_ClearError(0);
    // This is set before the request so a DALL-E body asks for a URL; the setting stays at "url"
    // afterwards.
    AIU_SetImageResponseFormat("url");
    std::u16string reply;
    AIU_CallOpenAIImages(prompt, 0, reply);
    if (AIU_GetLastErrorCode() != 0) return NotAnalysed();
    AnalyzeOpenAIImagesResponse(reply);
    return ContentIfOk();
}

std::string AIU_GenerateImageToFile(const std::u16string& prompt, const std::string& filePath) {
    constexpr const char* kContext = "AIU_GenerateImageToFile";
    AIU_ClearError(0);
    // The path is checked before any request, so a blank path records 100 without a network call.
    const std::string path = OutputPath(kContext, filePath);
    if (path.empty()) return {};
    // This is set before the body is built so DALL-E bodies ask for Base64 data.
    AIU_SetImageResponseFormat("b64_json");
    std::u16string reply;
    // The reply is passed on even after a failed request; AnalyseAndWrite checks the error code
    // first.
    AIU_CallOpenAIImages(prompt, 0, reply);
    return AnalyseAndWrite(kContext, reply, path);
}

std::u16string AIU_GenerateImageWithOptions(const std::u16string& prompt, const std::string& model,
                                            const std::string& size, const std::string& quality) {
    // The scope lasts until the function returns, so the request, its analysis and the returned
    // URL all use these options.
    const ImageOptionScope scope(kThreeOptions, {model, size, quality});
    return AIU_GenerateImage(prompt);
}

std::string AIU_GenerateImageToFileWithOptions(const std::u16string& prompt, const std::string& filePath,
                                               const std::string& model, const std::string& size,
                                               const std::string& quality, const std::string& background,
                                               const std::string& outputFormat,
                                               const std::string& outputCompression) {
    const ImageOptionScope scope(kSixOptions, {model, size, quality, background, outputFormat, outputCompression});
    return AIU_GenerateImageToFile(prompt, filePath);
}

std::string AIU_EditImageToFileEx(const std::string& sourceImagePath, const std::u16string& prompt,
                                  const std::string& outputFilePath, const std::string& model,
                                  const std::string& size, const std::string& quality,
                                  const std::string& background, const std::string& outputFormat,
                                  const std::string& outputCompression) {
    constexpr const char* kContext = "AIU_EditImageToFileEx";
    AIU_ClearError(0);
    const std::string path = OutputPath(kContext, outputFilePath);
    if (path.empty()) return {};
    std::u16string reply;
    {
        // The inner block ends the scope right after the upload, so the options are restored
        // before the reply is analysed and written. The getters below read the arguments or, for
        // blank ones, the unchanged settings.
        const ImageOptionScope scope(kSixOptions,
                                     {model, size, quality, background, outputFormat, outputCompression});
        AIU_CallOpenAIImageEdit(sourceImagePath, prompt, reply, AIU_GetImageModel(), AIU_GetImageSize(),
                                AIU_GetImageQuality());
    }
    return AnalyseAndWrite(kContext, reply, path);
}

}  // namespace mardotel::model_clients
