/*
 * Downloads an HTTP answer into a file. HTP_RequestAndSaveToFile checks its inputs, then runs the
 * shared request steps in order (parse URL, open session, configure, connect, create request, set
 * options, add headers, send) and stops at the first one that fails. Only an answer in 200..299
 * reaches INT_ReceiveResponseToFile, which copies the body through a FileWriteStream; the copy
 * counts only once the stream commits. Every failure is recorded in the thread's error state, and
 * the three handles are closed at the end whichever step failed.
 */
#include "http/download.h"

#include "base/text.h"
#include "http/detail/headers_detail.h"
#include "http/detail/request_steps.h"
#include "http/detail/state.h"
#include "http/request.h"
#include "http/text_convert.h"
#include "http/text_ops.h"
#include "http/thread_state.h"
#include "platform/file_stream.h"

namespace mardotel::http {

namespace wh = platform::winhttp;

namespace {
// Upper bound for one read. A piece is the smaller of this and what WinHTTP reports as available,
// so 200000 bytes available gives a 65536-byte read.
constexpr std::uint32_t kReadPiece = 65536;
constexpr const char* kFileContext = "INT_ReceiveResponseToFile (File I/O)";
}  // namespace

// Returns 1 only after every piece has been written and the stream has committed. Any failure
// records the error with the path as its message and returns 0 without committing.
int INT_ReceiveResponseToFile(WinHttpHandle request, const std::string& path, std::int32_t saveMode) {
    platform::FileWriteStream file;
    const bool opened = saveMode == kSaveModeAppend ? file.OpenAppend(path) : file.OpenReplace(path);
    if (!opened) {
        HTP_SetError(kFileContext, file.error(), path, "");
        return 0;
    }
    std::string piece;
    for (;;) {
        std::uint32_t available = 0;
        if (!wh::QueryDataAvailable(request, available)) {
            HTP_SetError("WinHttpQueryDataAvailable", wh::LastError(), path, "");
            return 0;  // the writer is abandoned: a replaced file stays as it was
        }
        // When no more data is reported available, the body has ended.
        if (available == 0) break;
        piece.resize(std::min(available, kReadPiece));
        std::uint32_t read = 0;
        if (!wh::ReadData(request, piece.data(), static_cast<std::uint32_t>(piece.size()), read)) {
            HTP_SetError("WinHttpReadData", wh::LastError(), path, "");
            return 0;
        }
        if (read == 0) break;
        if (!file.Write(std::string_view(piece.data(), read))) {
            HTP_SetError(kFileContext, file.error(), path, "");
            return 0;
        }
    }
    // The download counts only if Commit succeeds. A failed commit is reported the same way as a
    // failed write.
    if (!file.Commit()) {
        HTP_SetError(kFileContext, file.error(), path, "");
        return 0;
    }
    return 1;
}

std::int32_t HTP_RequestAndSaveToFile(const std::string& verb, const std::string& url, const std::string& outputPath,
                                      std::string_view body, const HtpHeaderList* headers, std::uint32_t flags,
                                      std::int32_t userAgentIndex, std::int32_t saveMode) {
    static const char* const kContext = "HTP_RequestAndSaveToFile";
    if (base::TrimBlanks(url).empty()) {
        HTP_SetError(kContext, 12005, "URL is empty", verb);
        return 0;
    }
    if (base::TrimBlanks(outputPath).empty()) {
        HTP_SetError(kContext, 87, "Output file path is empty", verb);
        return 0;
    }
    if (INT_VerbNameToCode(verb) == -1) {
        HTP_SetError(kContext, 12006, "Invalid Request Type", verb);
        return 0;
    }
    // -1 selects the library's default agent; any other negative index falls back to 0.
    if (userAgentIndex == -1) userAgentIndex = detail::State().defaultUserAgent;
    if (userAgentIndex < 0) userAgentIndex = 0;
    // The head flag bit is dropped because the answer's body is what gets saved.
    flags &= ~kFlagHead;
    HtpHeaderList copy;
    INT_CopyHeaders(headers, copy);

    WinHttpHandle session = nullptr, connection = nullptr, request = nullptr;
    HtpUrlParts parts;
    // The && chain stops at the first failing step, which records its own error. Handles for steps
    // that never ran stay null.
    const bool sent = INT_ParseURL(url, parts) && INT_InitializeSession(userAgentIndex, session) &&
                      INT_ConfigureSession(session) && INT_ConnectToServer(session, parts, connection) &&
                      INT_CreateRequest(connection, verb, parts, flags, request) &&
                      INT_SetRequestOptions(request, parts, flags) && INT_AddRequestHeaders(request, copy) &&
                      INT_SendRequest(request, body);
    std::int32_t result = 0;
    if (sent) {
        if (!wh::ReceiveResponse(request)) {
            HTP_SetError("HTP_RequestAndSaveToFile (WinHttpReceiveResponse)", wh::LastError(), url, verb);
        } else {
            const std::int32_t status = INT_QueryStatusCode(request);
            // A zero status keeps any error already recorded, whether from the query or from an
            // earlier call, since nothing is cleared here. Otherwise it records the WinHTTP error.
            // In both cases the result stays 0.
            if (status == 0) {
                if (HTP_GetLastError() == 0) HTP_SetError(kContext, wh::LastError(), "Failed query status code", verb);
            } else if (status < 200 || status > 299) {
                std::string answer;
                std::string type;
                if (INT_ReadResponseBody(request, answer))
                    type = verb + " Status Error: " + Utf16ToUtf8(HTP_DecodeBody(answer, ""));
                else
                    type = verb + " Status Error (Failed to read body)";
                HTP_SetError(kContext, status, url, type);
                result = status;
            } else {
                // A 2xx answer returns its status only when the whole body reached the file; a
                // failed read or write turns the result into 0.
                result = INT_ReceiveResponseToFile(request, outputPath, saveMode) ? status : 0;
            }
        }
    }
    INT_CloseHandles(request, connection, session);
    return result;
}

}  // namespace mardotel::http
