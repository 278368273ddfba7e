/*
 * Uploads an audio file as a multipart form to the configured transcription endpoint and returns
 * the reply body, widened from UTF-8, as the transcript. AIU_SpeechToText clears the thread's
 * error, fills unset settings, checks the service switch and the key, builds the form fields and
 * headers, then posts with one retry. The three fixed-model variants go through WithModel, which
 * swaps the process-wide transcription model around a call to AIU_SpeechToText.
 */
#include "model_clients/speech_to_text.h"

#include "http/headers.h"
#include "http/multipart.h"
#include "http/text_ops.h"
#include "http/thread_state.h"
#include "model_clients/detail/endpoint_text.h"
#include "model_clients/results.h"
#include "model_clients/settings.h"
#include "platform/clock.h"

namespace mardotel::model_clients {
namespace {

using detail::TrimSpaces;

// Every error this file records is filed under this context name.
constexpr const char* kContext = "AIU_SpeechToText";
// The first upload plus one retry.
constexpr int kAttempts = 2;
constexpr unsigned kRetryPauseMs = 250;

// The stored model is read before it is overwritten, and written back after the call, so the
// caller's choice returns whether or not a transcript came back.
std::u16string WithModel(const char* model, const std::string& audioPath, const std::string& language,
                         const std::u16string& prompt) {
    const std::string configured = AIU_GetTranscribeModel();
    AIU_SetTranscribeModel(model);
    std::u16string transcript = AIU_SpeechToText(audioPath, language, prompt);
    AIU_SetTranscribeModel(configured);
    return transcript;
}

}  // namespace

std::u16string AIU_SpeechToText(const std::string& audioPath, const std::string& language,
                                const std::u16string& prompt) {
    // Clearing first keeps an earlier failure from surviving a success; EnsureDefaults then fills
    // any empty model or endpoint before they are read below.
    AIU_ClearError(0);
    AIU_EnsureDefaults();
    // "stt" names the transcription switch; a switched-off service is recorded with no network
    // traffic.
    if (AIU_IsServiceEnabled("stt") == 0) {
        AIU_SetError(kContext, "OpenAI transcribe service is disabled by settings.", kAiuInvalidInput);
        return {};
    }
    // Trimmed, so a key made only of blanks counts as missing.
    const std::string key = TrimSpaces(AIU_GetAPI_Key());
    if (key.empty()) {
        AIU_SetError(kContext, "API key not set.", kAiuNoApiKey);
        return {};
    }

    // The "text" response format makes the reply body the plain transcript, which is returned
    // without parsing.
    http::HtpFormFieldList fields = {{"model", AIU_GetTranscribeModel()}, {"response_format", "text"}};
    const std::string lang = TrimSpaces(language);
    if (!lang.empty()) fields.emplace_back("language", lang);
    // The blank test uses a trimmed copy, but the untrimmed prompt is what is sent, cut to the
    // form value limit.
    const std::string promptText = http::HTP_WideToUtf8(prompt);
    if (!TrimSpaces(promptText).empty())
        fields.emplace_back("prompt", detail::CutText(promptText, http::kFormValueBytes));
    // An empty Expect header stops the client from waiting for a 100-continue answer before
    // sending the file.
    const http::HtpHeaderList headers = {{u"Authorization", u"Bearer " + http::HTP_Utf8ToWide(key)},
                                         {u"Expect", u""},
                                         {u"Connection", u"close"}};

    const std::string url = AIU_GetTranscribeEndpoint();
    std::string reply;
    std::int32_t status = 0;
    // Only status 0, meaning no answer at all, is retried: a refused connection gives 0, a 250 ms
    // pause and a second upload, while a 500 on the first upload breaks out at once. The reply is
    // cleared each time so nothing from a failed attempt leads the next body.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0) platform::SleepMilliseconds(kRetryPauseMs);
        reply.clear();
        status = http::HTP_UploadMultipartForm("POST", url, audioPath, "file", fields, reply, &headers, 0,
                                               http::HTP_GetUserAgentIndex());
        if (status != 0) break;
    }
    // Any 2xx status counts as success, and an empty body is returned as an empty transcript.
    if (status >= 200 && status <= 299) return http::HTP_Utf8ToWide(reply);
    // A real status is shown with the client's error text; status 0 gets the text alone.
    if (status != 0)
        AIU_SetError(kContext,
                     "HTTP request failed with status " + detail::SignedField(status) +
                         ". HTP Error: " + http::HTP_GetLastErrorText(),
                     kAiuHttpFailed);
    else
        AIU_SetError(kContext, "HTTP request failed with status 0. " + http::HTP_GetLastErrorText(), kAiuHttpFailed);
    return {};
}

std::u16string AIU_SpeechToText_4o(const std::string& audioPath, const std::string& language,
                                   const std::u16string& prompt) {
    return WithModel("gpt-4o-transcribe", audioPath, language, prompt);
}

std::u16string AIU_SpeechToText_4oMini(const std::string& audioPath, const std::string& language,
                                       const std::u16string& prompt) {
    return WithModel("gpt-4o-mini-transcribe", audioPath, language, prompt);
}

std::u16string AIU_SpeechToText_Diarize(const std::string& audioPath, const std::string& language,
                                        const std::u16string& prompt) {
    return WithModel("gpt-4o-transcribe-diarize", audioPath, language, prompt);
}

}  // namespace mardotel::model_clients
