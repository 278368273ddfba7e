/*
 * Turns an image into one chat-completion request. LoadVisionImage checks a file path, converts
 * types other than PNG and JPEG to a scratch PNG, enforces the size cap and base64-encodes the
 * bytes. LMS_VisionChatFile passes that text and MIME type to LMS_VisionChatBase64, which builds a
 * single user message with a text part and a data-URL image part and hands it to
 * LMS_ChatCompletion. Every refusal made here goes through Refuse, so the client error holds 706
 * with a readable text and the caller gets an empty result.
 */
#include "model_clients/lms/lms_vision.h"

#include "http/text_ops.h"
#include "http/thread_state.h"
#include "json/text_rules.h"
#include "model_clients/client_shims.h"
#include "model_clients/detail/endpoint_text.h"
#include "model_clients/lms/detail/lms_image_file.h"
#include "model_clients/detail/json_paths.h"
#include "model_clients/lms/detail/lms_client_state.h"
#include "model_clients/lms/lms_chat.h"
#include "platform/file_stream.h"
#include "platform/fs.h"
#include "platform/temp_file.h"

namespace mardotel::model_clients {

namespace {

using detail::IsBlank;
using detail::TrimSpaces;
using detail::Wide;

// Escapes UTF-8 text for a JSON string literal by widening it first, so the data URL can sit
// inside the hand-built message text.
std::u16string Escaped(const std::string& utf8) { return json::W_JSON_EscapeString(Wide(utf8), 0); }

// Returns false so that the bool loaders can end with a single "return Refuse(...)".
bool Refuse(const std::string& text) {
    detail::SetLmsError(706, text);
    return false;
}

// The extension with its dot, lower-cased; "" when the file name has none.
std::string Extension(const std::string& path) {
    // Only '/' counts as a separator, so "a.b/c" finds the dot before the slash and gives "", and
    // "shot.PNG" gives ".png".
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return detail::LowerAscii(path.substr(dot));
}

// Removes the scratch PNG of a conversion on every way out.
class ScratchFile {
public:
    ScratchFile() = default;
    // An empty path means nothing was created, so nothing is removed.
    ~ScratchFile() {
        if (!path_.empty()) platform::RemoveFile(path_);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    // Ownership is taken before the conversion result is checked, so a half-written PNG is removed
    // even when the conversion fails.
    void Own(std::string path) { path_ = std::move(path); }

private:
    std::string path_;
};

}  // namespace

std::u16string LMS_VisionChatBase64(const std::string& modelSelector, const std::u16string& prompt,
                                    const std::string& imageBase64, const std::string& mimeType, float temperature,
                                    std::int32_t maxTokens) {
    // A blank payload is refused before any request, so no message is built around an empty data
    // URL.
    if (detail::IsBlank(imageBase64)) {
        Refuse("Vision call failed: imageBase64 is empty.");
        return {};
    }
    // The MIME type is trimmed and lower-cased before use, so " Image/JPEG " becomes "image/jpeg".
    std::string type = detail::TrimLower(mimeType);
    if (type.empty()) type = "image/png";
    std::u16string text = prompt;
    if (detail::TrimSpaces16(text).empty()) text = u"Analyze the provided image.";
    // For example, with type "image/png" this gives "data:image/png;base64,<payload>", which
    // becomes the url of the image_url part that follows the text part.
    const std::string url = "data:" + type + ";base64," + imageBase64;
    const std::u16string messages = u"[{\"role\":\"user\",\"content\":[{\"type\":\"text\",\"text\":\"" +
                                    json::W_JSON_EscapeString(text, 0) +
                                    u"\"},{\"type\":\"image_url\",\"image_url\":{\"url\":\"" + Escaped(url) +
                                    u"\"}}]}]";
    return LMS_ChatCompletion(modelSelector, messages, temperature, maxTokens);
}

// Both outputs are cleared first, so on any refusal the caller finds them empty and not left over
// from an earlier call.
bool detail::LoadVisionImage(const std::string& imagePath, std::string& base64, std::string& mimeType) {
    base64.clear();
    mimeType.clear();
    const std::string path = TrimSpaces(imagePath);
    if (path.empty()) return Refuse("Vision call failed: imageFilePath is empty.");
    if (!platform::IsRegularFile(path)) return Refuse("Vision call failed: image file not found: " + path);

    ScratchFile scratch;
    std::string used = path;
    const std::string extension = Extension(path);
    // Any other extension, including none at all, goes through the converter, and from then on
    // `used` names the scratch PNG.
    if (extension != ".png" && extension != ".jpg" && extension != ".jpeg") {
        const std::string png = platform::CreateExclusiveTempFile("lms-vision-", ".png");
        scratch.Own(png);
        if (png.empty() || ConvertImageToPngStub(path, png) == 0)
            return Refuse("Vision call failed: image format '" + extension + "' is not directly supported. " +
                          "Auto-conversion to PNG failed for: " + path);
        used = png;
    }
    // The size is measured on the file that will be sent, so a converted PNG is checked and not
    // the source, while the messages still name the source path.
    const std::int64_t size = LMS_GetFileSize(used);
    if (size <= 0) return Refuse("Vision call failed: could not read image file size: " + path);
    // The limit is 12582912 bytes, so a file of exactly that size passes and one byte more is
    // refused.
    if (size > kLmsMaxImageBytes)
        return Refuse("Vision call refused: file is too large (" + std::to_string(size) +
                      " bytes). Please send a smaller capture, for example one taken with a screenshot tool that "
                      "resizes the image.");
    // The MIME type follows the file actually encoded, so a converted file is always reported
    // under the ".png" type.
    mimeType = http::HTP_GetContentTypeForFile(Extension(used));
    if (IsBlank(mimeType)) mimeType = "image/png";
    base64 = http::HTP_FileToBase64Encode(used);
    if (IsBlank(base64))
        return Refuse("Vision call failed: could not Base64-encode file '" + path + "'. " +
                      http::HTP_GetLastErrorText());
    return true;
}

std::u16string LMS_VisionChatFile(const std::string& modelSelector, const std::u16string& prompt,
                                  const std::string& imagePath, float temperature, std::int32_t maxTokens) {
    std::string base64, mime;
    // LoadVisionImage has already recorded the error, so returning empty is enough here.
    if (!detail::LoadVisionImage(imagePath, base64, mime)) return {};
    return LMS_VisionChatBase64(modelSelector, prompt, base64, mime, temperature, maxTokens);
}

std::int64_t LMS_GetFileSize(const std::string& path) {
    const std::string trimmed = detail::TrimSpaces(path);
    // Surrounding spaces are ignored, and a blank path gives 0 in the same way as a missing file,
    // which LoadVisionImage treats as unreadable.
    if (trimmed.empty()) return 0;
    platform::FileReadStream file;
    if (!file.Open(trimmed)) return 0;
    return static_cast<std::int64_t>(file.Size());
}

}  // namespace mardotel::model_clients
