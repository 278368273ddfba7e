/*
 * Holds the calling thread's reply results, error state and error log, and writes error lines in
 * one format with the API key masked. Each thread has its own results record, while the key to
 * mask is one process-wide string that the settings setters keep current. The raw reply and the
 * narrow copy of the content are converted lazily: the detail functions store the source and set a
 * pending flag, and the first getter call converts it, stores the result and clears the flag.
 * AIU_SetError is the only writer of the log, and AppendToLog limits it first by line count and
 * then by size.
 */
#include "model_clients/results.h"

#include "http/text_ops.h"
#include "model_clients/detail/endpoint_text.h"
#include "model_clients/detail/json_paths.h"
#include "model_clients/detail/results_state.h"
#include "platform/clock.h"

namespace mardotel::model_clients {
namespace {

// Thread-local, so each thread reads and writes only its own results and error state.
thread_local detail::AiuThreadResult tResult;
// Shared by all threads and not synchronised. SetKeyToMask replaces it whenever the settings store
// a key.
std::string gKeyToMask;

constexpr std::size_t kLogMaxBreaks = 50;  // a 51st line break cuts the log to its last 50 lines
constexpr std::size_t kLogKeepLines = 50;
// Above 16384 bytes the log keeps about its last 8192, moved forward to a character boundary.
constexpr std::size_t kLogLimit = 16384;
constexpr std::size_t kLogKeep = 8192;

std::size_t CountBreaks(const std::string& log) {
    std::size_t n = 0;
    // Counts CRLF pairs only. A bare "\n" inside a message is not counted as a line break.
    for (std::size_t pos = log.find("\r\n"); pos != std::string::npos; pos = log.find("\r\n", pos + 2)) ++n;
    return n;
}

void AppendToLog(std::string& log, const std::string& line) {
    if (!log.empty()) log += "\r\n";
    log += line;
    const std::size_t breaks = CountBreaks(log);
    if (breaks > kLogMaxBreaks) {
        // Skip past the line breaks of the lines that go.
        std::size_t pos = 0;
        // With 52 lines there are 51 breaks, so 51 - 49 = 2 breaks are skipped and the last 50
        // lines stay.
        for (std::size_t i = 0; i < breaks - (kLogKeepLines - 1); ++i) pos = log.find("\r\n", pos) + 2;
        log.erase(0, pos);
    }
    // This runs after the line limit, so a few very long lines can still be cut by size.
    if (log.size() > kLogLimit) {
        std::size_t cut = log.size() - kLogKeep;
        while (cut < log.size() && (static_cast<unsigned char>(log[cut]) & 0xC0) == 0x80) ++cut;
        log.erase(0, cut);
    }
}

}  // namespace

namespace detail {

AiuThreadResult& ThreadResult() { return tResult; }

void SetKeyToMask(const std::string& key) { gKeyToMask = key; }

// Keeps the UTF-8 bytes and drops the old wide text. AIU_GetLastRawResponse converts them on first
// read.
void KeepRawResponseBytes(std::string bytes) {
    tResult.lastRawResponseBytes = std::move(bytes);
    tResult.lastRawResponse.clear();
    tResult.lastRawResponsePending = true;
}

// Only marks the narrow copy stale. AIU_GetLastContentAnsi rebuilds it from content on demand.
void NarrowContentWhenRead() {
    tResult.contentNarrow.clear();
    tResult.contentNarrowPending = true;
}

void ClearReplyResults() {
    tResult.content.clear();
    tResult.contentNarrow.clear();
    tResult.contentNarrowPending = false;
    tResult.toolCalls.clear();
    tResult.wordCount = 0;
    tResult.finishReason.clear();
    // -1 marks a token count as not reported. The results header documents 0 for a thread that has
    // never been reset.
    tResult.promptTokens = tResult.completionTokens = tResult.totalTokens = -1;
    tResult.toolCallRequested = 0;
}

void ResetThreadResults() {
    ClearReplyResults();
    tResult.lastRawResponse.clear();
    tResult.lastRawResponseBytes.clear();
    tResult.lastRawResponsePending = false;
    // Leaves one 0 element, so AIU_GetEmbeddingVector returns length 1 after a reset. Its empty
    // branch applies only to a vector that was never assigned.
    tResult.embedding.assign(1, 0.0L);
}

// The one place the client takes its time stamp.

}  // namespace detail

void AIU_SetError(const std::string& context, const std::string& message, std::int32_t code) {
    const std::string stamp = platform::NowLocalStamp();
    tResult.errorCode = code;
    std::string line = "[" + stamp + "] [AIU:" + context + "]";
    // With code 0 the message is ignored. For example, context "X", code 104 and message "m" give
    // "[stamp] [AIU:X] Error (104): m".
    line += code == 0 ? ": OK." : " Error (" + std::to_string(code) + "): " + message;
    // The mask is applied before the line is stored or logged, so neither copy holds the key.
    line = detail::MaskSecret(std::move(line), gKeyToMask);
    tResult.errorLine = http::HTP_Utf8ToWide(line);
    AppendToLog(tResult.log, detail::TrimSpaces(line));
}

void AIU_ClearError(std::uint8_t clearLog) {
    tResult.errorCode = 0;
    tResult.errorLine.clear();
    // Only the value 1 empties the log. Any other non-zero value keeps it.
    if (clearLog == 1) tResult.log.clear();
}

std::int32_t AIU_GetLastErrorCode() { return tResult.errorCode; }
std::u16string AIU_GetLastError() { return tResult.errorLine; }
std::string AIU_GetLog() { return tResult.log; }

std::u16string AIU_GetLastRawResponse() {
    // Converts the stored bytes at most once. Later reads return the cached wide text until new
    // bytes arrive.
    if (tResult.lastRawResponsePending) {
        tResult.lastRawResponse = http::HTP_Utf8ToWide(tResult.lastRawResponseBytes);
        tResult.lastRawResponseBytes.clear();
        tResult.lastRawResponsePending = false;
    }
    return tResult.lastRawResponse;
}
// Setting wide text directly drops any pending bytes, so a later read cannot overwrite this text.
void AIU_SetLastRawResponse(const std::u16string& text) {
    tResult.lastRawResponse = text;
    tResult.lastRawResponseBytes.clear();
    tResult.lastRawResponsePending = false;
}
std::u16string AIU_GetLastContent() { return tResult.content; }
std::string AIU_GetLastContentAnsi() {
    if (tResult.contentNarrowPending) {
        tResult.contentNarrow = detail::Narrow(tResult.content);
        tResult.contentNarrowPending = false;
    }
    return tResult.contentNarrow;
}
std::int32_t AIU_GetLastContentWordCount() { return tResult.wordCount; }
std::u16string AIU_GetLastFinishReason() { return tResult.finishReason; }
std::int32_t AIU_GetPromptTokens() { return tResult.promptTokens; }
std::int32_t AIU_GetCompletionTokens() { return tResult.completionTokens; }
std::int32_t AIU_GetTotalTokens() { return tResult.totalTokens; }
std::int32_t AIU_GetToolCallRequested() { return tResult.toolCallRequested; }
std::u16string AIU_GetLastToolCallsJSON() { return tResult.toolCalls; }

std::int32_t AIU_GetEmbeddingVector(std::vector<long double>& out) {
    if (tResult.embedding.empty()) {
        out.assign(1, 0.0L);
        return 0;
    }
    out = tResult.embedding;
    return static_cast<std::int32_t>(out.size());
}

}  // namespace mardotel::model_clients
