/*
 * Sends chat-completion requests to the configured chat endpoint and hands the reply to the chat
 * analysis. PostPrompt does the shared checks and the POST for single prompts; AIU_ChatCompletion
 * analyses the raw bytes, AIU_ChatCompletion_WithHistory decodes first and analyses the text, and
 * the vision calls check their image inputs before going through AIU_ChatCompletion. Each public
 * call clears the error state first, a code already set by a lower layer is never replaced by a
 * generic one, and each failure before analysis clears the thread's reply results.
 */
#include "model_clients/chat_completion.h"

#include "http/headers.h"
#include "http/request.h"
#include "http/text_ops.h"
#include "http/thread_state.h"
#include "model_clients/chat_reply.h"
#include "model_clients/detail/chat_reply_bytes.h"
#include "model_clients/detail/endpoint_text.h"
#include "model_clients/detail/prompt_payload.h"
#include "model_clients/detail/results_state.h"
#include "model_clients/results.h"
#include "model_clients/settings.h"
#include "platform/fs.h"

namespace mardotel::model_clients {
namespace {

using detail::SignedField;
using detail::TrimSpaces;

constexpr const char* kCallContext = "AIU_CallOpenAIChat";
constexpr const char* kHistoryContext = "AIU_ChatCompletion_WithHistory";
constexpr const char* kVisionContext = "AIU_VisionCompletion";
constexpr const char* kFileContext = "AIU_VisionFromFile";
constexpr const char* kJsonContentType = "application/json; charset=utf-8";
constexpr std::uint32_t kVerboseFlag = 32;

// An empty body is never sent: a build that failed without recording why
// is recorded here.
bool BodyReady(const std::string& body, const char* context) {
    // A code set while building wins: the body is then not sent even when it is not empty.
    if (AIU_GetLastErrorCode() != 0) return false;
    if (!body.empty()) return true;
    AIU_SetError(context, "Failed to create OpenAI Chat JSON payload (empty, no error set).", kAiuBuildFailed);
    return false;
}

// POSTs the body to the chat endpoint; the status (2xx) or 0.
std::int32_t PostChat(const std::string& body, std::uint32_t flags, std::string& raw) {
    http::HtpHeaderList headers;
    http::HTP_BuildJsonHeaders(headers, AIU_GetAPI_Key(), kJsonContentType);
    return http::HTP_Execute("POST", AIU_GetChatEndpoint(), body, flags, http::HTP_GetUserAgentIndex(), headers, raw);
}

// The steps of AIU_CallOpenAIChat up to the reply: true with the body of a
// 2xx reply in `raw`, else false with the failure recorded.
bool PostPrompt(const std::u16string& prompt, std::int32_t flagSwitch, const std::string& imageBase64,
                const std::string& imageMimeType, std::string& raw) {
    // The raw response and error are cleared before any check, so a refused call leaves no raw
    // response from an earlier request.
    AIU_SetLastRawResponse({});
    AIU_ClearError(0);
    AIU_EnsureDefaults();
    if (AIU_IsServiceEnabled("chat") == 0) {
        AIU_SetError(kCallContext, "OpenAI chat service is disabled by settings.", kAiuInvalidInput);
        return false;
    }
    if (AIU_GetAPI_Key().empty()) {
        AIU_SetError(kCallContext, "API key not set.", kAiuNoApiKey);
        return false;
    }
    const std::string body = detail::PromptChatPayload(prompt, imageBase64, imageMimeType);
    if (!BodyReady(body, kCallContext)) return false;
    // PostChat returns 0 on failure, so the status in the message comes from the HTTP client's
    // last status and not from the return value.
    const std::int32_t status = PostChat(body, flagSwitch != 0 ? kVerboseFlag : 0, raw);
    if (status >= 200 && status <= 299) return true;
    if (AIU_GetLastErrorCode() == 0)
        AIU_SetError(kCallContext, "HTTP Request Failed with status: " + SignedField(http::HTP_GetLastStatus()),
                     kAiuHttpFailed);
    return false;
}

// A request that failed before its reply was analysed leaves no results of
// an earlier request behind.
std::u16string FailedBeforeAnalysis() {
    detail::ClearReplyResults();
    return {};
}

// The content of an analysed reply; empty when the analysis failed (an API
// error keeps its quoted text as the thread's content).
std::u16string AnalysedContent() { return AIU_GetLastErrorCode() == 0 ? AIU_GetLastContent() : std::u16string(); }

// Records an input failure before anything is sent.
std::u16string Refuse(const char* context, const std::string& message) {
    AIU_SetError(context, message, kAiuInvalidInput);
    return FailedBeforeAnalysis();
}

std::string MimeFromExtension(const std::string& path) {
    // Only a dot after the last '/' starts an extension: "dir.v1/photo" gives none. The extension
    // is lower-cased, so ".PNG" maps to image/png.
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    const std::string ext = detail::LowerAscii(path.substr(dot));
    if (ext == ".png") return "image/png";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    if (ext == ".webp") return "image/webp";
    if (ext == ".gif") return "image/gif";
    if (ext == ".bmp") return "image/bmp";
    return {};
}

}  // namespace

void AIU_CallOpenAIChat(const std::u16string& prompt, std::int32_t flagSwitch, std::u16string& reply,
                        const std::string& imageBase64, const std::string& imageMimeType) {
    // Cleared first, so every failure leaves the reply empty.
    reply.clear();
    std::string raw;
    if (!PostPrompt(prompt, flagSwitch, imageBase64, imageMimeType, raw)) return;
    reply = http::HTP_DecodeBody(raw, kJsonContentType);
    AIU_SetLastRawResponse(reply);
}

std::u16string AIU_ChatCompletion(const std::u16string& prompt, const std::string& imageBase64,
                                  const std::string& imageMimeType) {
    AIU_ClearError(0);
    std::string raw;
    if (!PostPrompt(prompt, 0, imageBase64, imageMimeType, raw)) return FailedBeforeAnalysis();
    // The reply is analysed from its bytes and kept undecoded; what decoding
    // it would do to the HTTP client's error code is done only when there is
    // a code to clear.
    if (http::HTP_GetLastError() != 0) http::HTP_DecodeBody(raw, kJsonContentType);
    // A copy mode of -1 leaves clipboard copying to the thread's setting.
    detail::AnalyzeChatReplyBytes(raw, -1);
    // The bytes are kept only after the analysis, which reads them.
    detail::KeepRawResponseBytes(std::move(raw));
    return AnalysedContent();
}

std::u16string AIU_ChatCompletion_WithHistory(const MessageEntries& entries) {
    AIU_ClearError(0);
    AIU_EnsureDefaults();
    const std::string body = AIU_CreateChatJSONPayload(entries, {});
    if (!BodyReady(body, kHistoryContext)) return FailedBeforeAnalysis();
    std::string raw;
    const std::int32_t status = PostChat(body, 0, raw);
    if (status < 200 || status > 299) {
        if (AIU_GetLastErrorCode() == 0)
            AIU_SetError(kHistoryContext, "HTTP Request Failed. Status: " + SignedField(http::HTP_GetLastStatus()),
                         kAiuHttpFailed);
        return FailedBeforeAnalysis();
    }
    const std::u16string decoded = http::HTP_DecodeBody(raw, "");
    // An empty body is not treated as a decode failure; it goes on to the analysis, which records
    // it as empty input.
    if (decoded.empty() && !raw.empty()) {
        if (AIU_GetLastErrorCode() == 0)
            AIU_SetError(kHistoryContext, "Failed to decode API response.", kAiuDecodeFailed);
        return FailedBeforeAnalysis();
    }
    AnalyzeOpenAIChatResponse(decoded, -1);
    return AnalysedContent();
}

std::u16string AIU_VisionCompletion(const std::u16string& prompt, const std::string& imageBase64,
                                    const std::string& imageMimeType) {
    AIU_ClearError(0);
    AIU_EnsureDefaults();
    // A Base64 text or MIME type of blanks only counts as missing.
    if (TrimSpaces(imageBase64).empty()) {
        return Refuse(kVisionContext, "Image Base64 data is empty.");
    }
    if (TrimSpaces(imageMimeType).empty()) {
        return Refuse(kVisionContext, "Image MIME type is empty.");
    }
    // AIU_ChatCompletion clears the error again and goes through PostPrompt, so the chat switch
    // and the API key are checked here too.
    return AIU_ChatCompletion(prompt, imageBase64, imageMimeType);
}

std::u16string AIU_VisionFromFile(const std::u16string& prompt, const std::string& imagePath,
                                  const std::string& imageMimeType) {
    AIU_ClearError(0);
    const std::string path = TrimSpaces(imagePath);
    if (path.empty()) {
        return Refuse(kFileContext, "Image file path is empty.");
    }
    if (!platform::IsRegularFile(path)) {
        return Refuse(kFileContext, "Image file not found: " + path);
    }
    // A given MIME type, trimmed and lower-cased, takes precedence over the extension.
    std::string mime = detail::TrimLower(imageMimeType);
    if (mime.empty()) mime = MimeFromExtension(path);
    if (mime.empty())
        return Refuse(kFileContext,
                      "Unsupported image extension. Use png/jpg/jpeg/webp/gif/bmp or pass imageMimeType.");
    const std::string base64 = http::HTP_FileToBase64Encode(path);
    // The HTTP client's last error text is added to the message to tell why encoding failed.
    if (base64.empty())
        return Refuse(kFileContext,
                      "Failed to Base64-encode image file: " + path + " | " + http::HTP_GetLastErrorText());
    return AIU_VisionCompletion(prompt, base64, mime);
}

}  // namespace mardotel::model_clients
