/*
 * Keeps each thread's error code, error line and error log, and its last result text in two forms,
 * with the UTF-8 form made only on demand from the wide one. JSON_SetError writes the code and,
 * for a non-zero code, a stamped line that it also appends to the bounded log; the getters read
 * the same fields back.
 */
#include "json/error_state.h"

#include "base/text.h"
#include "json/detail/http_bridge.h"
#include "json/detail/last_message.h"
#include "json/detail/utf.h"
#include "platform/clock.h"

namespace mardotel::json {

namespace {

thread_local JsonThreadState tState;

// Once the log passes 16384 bytes, its front is erased down to the last 8192, so a 16400-byte log
// loses 8208. The cut is made by count, not at a line break.
constexpr std::size_t kLogLimit = 16384;
constexpr std::size_t kLogKeep = 8192;

}  // namespace

JsonThreadState& ThreadState() { return tState; }

void ResetThreadState() { tState = JsonThreadState{}; }

std::string PlainNumber(std::int64_t value) { return std::to_string(value); }

std::string SignedField(std::int64_t value) {
    // For example, 5 gives " 5" and -3 gives "-3".
    return value < 0 ? std::to_string(value) : " " + std::to_string(value);
}

void JSON_SetError(std::string_view context, std::string_view message, std::int32_t code) {
    JsonThreadState& s = tState;
    s.errorCode = code;
    // A zero code clears the line but keeps the log.
    if (code == 0) {
        s.errorLine.clear();
        return;
    }
    std::string line;
    line.reserve(40 + context.size() + message.size());
    line += '[';
    line += platform::NowLocalStamp();
    line += "] [JSON:";
    line += context;
    line += "] Error (";
    line += PlainNumber(code);
    line += "): ";
    line += message;
    s.errorLine = detail::Utf8ToUtf16(line);

    std::string_view trimmed = base::TrimBlanks(line);
    if (!s.errorLog.empty()) s.errorLog += "\r\n";
    s.errorLog += trimmed;
    if (s.errorLog.size() > kLogLimit) s.errorLog.erase(0, s.errorLog.size() - kLogKeep);
}

std::int32_t W_JSON_GetLastErrorCode() { return tState.errorCode; }

std::u16string W_JSON_GetLastError() { return tState.errorLine; }

namespace {
// The UTF-8 form of a stored result is made when it is first read: most
// results (every serialisation) are never read in that form.
void MaterializeUtf8() {
    if (!tState.lastMessageUtf8Pending) return;
    tState.lastMessageUtf8 = detail::HtpWideToUtf8(tState.lastMessage);
    tState.lastMessageUtf8Pending = false;
}
}  // namespace

std::u16string W_JSON_GetLastMessageW() { return tState.lastMessage; }

std::string W_JSON_GetLastMessageA() {
    MaterializeUtf8();
    return tState.lastMessageUtf8;
}

void INT_SetLastMessage(std::u16string_view text) {
    tState.lastMessage.assign(text);
    tState.lastMessageUtf8.clear();
    tState.lastMessageUtf8Pending = true;
    // With echo on, each result stored here is also sent to HtpSetClipboard.
    if (tState.clipboardEcho) detail::HtpSetClipboard(text);
}

// This is for callers that changed lastMessage in place through ThreadState: it marks the UTF-8
// form stale and echoes the new text.
void INT_LastMessageWritten() {
    tState.lastMessageUtf8.clear();
    tState.lastMessageUtf8Pending = true;
    if (tState.clipboardEcho) detail::HtpSetClipboard(tState.lastMessage);
}

void INT_SetLastMessageW(std::u16string_view text) {
    // The UTF-8 form is fixed from the previous wide text before the replacement and stays marked
    // as made, so W_JSON_GetLastMessageA keeps answering that earlier text.
    MaterializeUtf8();
    tState.lastMessage.assign(text);
}

void INT_SetLastMessageA(std::string_view bytes) {
    // Only the UTF-8 form changes; the wide text keeps its old value.
    tState.lastMessageUtf8.assign(bytes);
    tState.lastMessageUtf8Pending = false;
}

bool INT_GetClipboardEchoFlag() { return tState.clipboardEcho; }

void W_JSON_SetClipboardEcho(std::uint8_t on) { tState.clipboardEcho = on != 0; }

void WriteDebugLog(int /*level*/, std::string_view /*text*/) {}

}  // namespace mardotel::json
