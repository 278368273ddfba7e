// The model client's per-thread results and error state: the last reply's
// analysed content, finish reason, tool calls and token counts, the last raw
// reply, the error code and line of the last request, and a log of error
// lines. Everything here is thread_local: a thread sees only its own values,
// and they vanish with the thread, so a worker copies what it needs before
// it ends. A new thread starts empty (token counts 0) until AIU_Initialize.
//
// Error codes (AiuErrorCode): 0 success; 100 a service switched off or an
// empty input; 101 no API key; 102 a required model or endpoint is empty;
// 103 the request body could not be built; 104 the HTTP request failed; 105
// the reply could not be decoded; 106 the reply is not JSON or does not start
// with "{"; 107 the reply lacks choices, content or data; 108 the reply
// carries an error object; 109 an output file could not be written; 110
// Base64 image data could not be decoded; 199 content too large for the
// clipboard.
//
// The API key is never written into an error line or the log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mardotel::model_clients {

enum AiuErrorCode : std::int32_t {
    kAiuOk = 0,
    kAiuInvalidInput = 100,
    kAiuNoApiKey = 101,
    kAiuMissingSetting = 102,
    kAiuBuildFailed = 103,
    kAiuHttpFailed = 104,
    kAiuDecodeFailed = 105,
    kAiuNotJson = 106,
    kAiuBadReply = 107,
    kAiuApiError = 108,
    kAiuFileWriteFailed = 109,
    kAiuImageDecodeFailed = 110,
    kAiuClipboardTooLarge = 199,
};

// Records an error: the code, the line "[MM-DD-YYYY hh:mm:ss] [AIU:<context>]
// Error (<code>): <message>" (code 0: "... [AIU:<context>]: OK."), and the
// line appended to the log. The log keeps at most 51 lines (the 52nd cuts it
// to the last 50), then at most 16384 characters (cut to the last 8192).
void AIU_SetError(const std::string& context, const std::string& message, std::int32_t code);
// Code 0 and an empty line; the log is emptied only when `clearLog` is 1.
void AIU_ClearError(std::uint8_t clearLog);
std::int32_t AIU_GetLastErrorCode();
std::u16string AIU_GetLastError();
std::string AIU_GetLog();

std::u16string AIU_GetLastRawResponse();
void AIU_SetLastRawResponse(const std::u16string& text);
std::u16string AIU_GetLastContent();
std::string AIU_GetLastContentAnsi();
std::int32_t AIU_GetLastContentWordCount();
std::u16string AIU_GetLastFinishReason();
std::int32_t AIU_GetPromptTokens();
std::int32_t AIU_GetCompletionTokens();
std::int32_t AIU_GetTotalTokens();
std::int32_t AIU_GetToolCallRequested();
std::u16string AIU_GetLastToolCallsJSON();
// Copies the thread's vector into `out` and returns its length; with none,
// `out` becomes a single 0 and the result is 0.
std::int32_t AIU_GetEmbeddingVector(std::vector<long double>& out);

}  // namespace mardotel::model_clients
