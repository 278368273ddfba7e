/*
 * Builds multipart/form-data bodies from named text fields and one file, and sends them over
 * WinHTTP. Both routes assemble the same pieces in the same order: a random boundary, a preamble
 * with one part per named field, a file part header, the file bytes, a CRLF and the closing
 * delimiter. HTP_UploadMultipartForm joins these pieces into one string and sends it in a single
 * call. HTP_UploadFile keeps the file on disk, announces a total length computed from the pieces
 * and the file size, then writes each piece in turn. The library's Content-Type (naming the
 * boundary) and Expect headers are merged under the caller's, and each entry point closes its
 * handles before returning.
 */
#include "http/multipart.h"

#include "base/text.h"
#include "http/detail/multipart_steps.h"
#include "http/detail/request_steps.h"
#include "http/detail/state.h"
#include "http/detail/headers_detail.h"
#include "http/thread_state.h"
#include "platform/fs.h"
#include "platform/random.h"
#include "platform/system_messages.h"

namespace mardotel::http {

namespace wh = platform::winhttp;
using base::TrimBlanks;

namespace {

// Size of one streamed file read, and of the single buffer reused for every read.
constexpr std::size_t kFilePiece = 65536;
// Recorded for a write the connection did not take whole.
constexpr std::int32_t kShortWriteCode = 12030;

// Prefix for numbers in messages: a space before a non-negative value and none before a minus
// sign. "Received status" then reads "Received status 200" or "Received status-1".
std::string SignedField(std::int64_t n) { return n >= 0 ? " " + std::to_string(n) : std::to_string(n); }

bool NamesExistingFile(const std::string& path) {
    // A path containing '*' or '?' never counts as an existing file, so a pattern cannot match
    // some file by accident.
    if (path.find_first_of("*?") != std::string::npos) return false;
    return platform::IsRegularFile(path);
}

// A name inside a quoted Content-Disposition parameter.
std::string DispositionName(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (c == '"') out += "%22";
        else if (c == '\r') out += "%0D";
        else if (c == '\n') out += "%0A";
        else out.push_back(c);
    }
    return out;
}

// A given type wins, trimmed and lower-cased. Otherwise the extension is taken from the last '.'
// after the last '/', lower-cased and looked up in the table. "pics/Cat.JPG" gives image/jpeg,
// while "notes" or "a.txt" gives application/octet-stream.
std::string FileContentType(const std::string& filePath, const std::string& given) {
    const std::string type = base::LowerAscii(TrimBlanks(given));
    if (!type.empty()) return type;
    const auto slash = filePath.find_last_of('/');
    const std::string name = slash == std::string::npos ? filePath : filePath.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return "application/octet-stream";
    const std::string ext = base::LowerAscii(name.substr(dot));
    static const std::pair<const char*, const char*> kTable[] = {
        {".png", "image/png"},  {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".jpe", "image/jpeg"},
        {".webp", "image/webp"}, {".gif", "image/gif"}, {".bmp", "image/bmp"},   {".dib", "image/bmp"},
        {".wav", "audio/wav"},  {".mp3", "audio/mpeg"}, {".m4a", "audio/mp4"},   {".ogg", "audio/ogg"}};
    for (const auto& [e, t] : kTable)
        if (ext == e) return t;
    return "application/octet-stream";
}

std::string BuildPreamble(const std::string& boundary, const HtpFormFieldList& fields) {
    std::string out;
    for (const auto& field : fields) {
        // A record holds at most its field widths, however it was filled.
        const std::string name(TrimBlanks(field.name.substr(0, kFormNameBytes)));
        // Fields whose trimmed name is blank are left out. Each kept field becomes a delimiter
        // line, its Content-Disposition line, a blank line and the trimmed value, each ended by
        // CRLF. The field ("user", "bob") therefore gives name="user" followed by the value "bob".
        if (name.empty()) continue;
        out += "--" + boundary + "\r\n";
        out += "Content-Disposition: form-data; name=\"" + DispositionName(name) + "\"\r\n\r\n";
        out += TrimBlanks(field.value.substr(0, kFormValueBytes));
        out += "\r\n";
    }
    return out;
}

// False (after recording 87) when the content type would break the header.
bool BuildFileHeader(const char* context, const std::string& boundary, const std::string& filePath,
                     const std::string& fileFieldName, const std::string& contentType, std::string& out) {
    const std::string type = FileContentType(filePath, contentType);
    if (type.find_first_of("\r\n") != std::string::npos) {
        HTP_SetError(context, 87, "Content type holds a line break.", "");
        return false;
    }
    // A blank field name falls back to "file", and the file name is the text after the last '/'.
    // The header ends with a blank line so the file bytes can follow it directly.
    std::string field(TrimBlanks(fileFieldName));
    if (field.empty()) field = "file";
    const auto slash = filePath.find_last_of('/');
    const std::string fileName = slash == std::string::npos ? filePath : filePath.substr(slash + 1);
    out = "--" + boundary + "\r\n";
    out += "Content-Disposition: form-data; name=\"" + DispositionName(field) + "\"; filename=\"" +
           DispositionName(fileName) + "\"\r\n";
    out += "Content-Type: " + type + "\r\n\r\n";
    return true;
}

// Both routes add the CRLF that must sit between the file bytes and this delimiter separately.
std::string ClosingDelimiter(const std::string& boundary) { return "--" + boundary + "--\r\n"; }

// The boundary is widened byte by byte, which preserves ASCII boundaries such as those from
// MakeMultipartBoundary. In INT_MergeHeaders these defaults lose to any caller header with the
// same name.
HtpHeaderList LibraryHeaders(const std::string& boundary) {
    HtpHeaderList defaults;
    defaults.emplace_back(u"Content-Type", u"multipart/form-data; boundary=" + std::u16string(boundary.begin(), boundary.end()));
    defaults.emplace_back(u"Expect", u"100-continue");
    return defaults;
}

// Makes one WriteData call. `written` may come back smaller than the size, and every caller checks
// it.
bool WriteAll(WinHttpHandle request, const std::string& data, std::size_t& written) {
    return wh::WriteData(request, data.data(), data.size(), written);
}

}  // namespace

std::string MakeMultipartBoundary() {
    // Each of the 16 characters first picks one of the three classes, then a character within that
    // class. With even picks, a given digit comes up with chance 1/30 and a given letter with
    // 1/78. The boundary is 22 + 16 = 38 characters long.
    static const char* const kClasses[] = {"0123456789", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz"};
    std::string out = "----WebKitFormBoundary";
    for (int i = 0; i < 16; ++i) {
        const char* cls = kClasses[platform::RandomBelow(3)];
        out.push_back(cls[platform::RandomBelow(static_cast<std::uint32_t>(std::char_traits<char>::length(cls)))]);
    }
    return out;
}

int INT_ReadWholeFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    platform::FileReadStream file;
    // Records no error itself; its callers record their own.
    if (!file.Open(path)) return 0;
    // The buffer is sized to the file size up front. Reading stops when the buffer is full or a
    // read returns nothing, and the buffer is then trimmed to the bytes actually read. A file that
    // shrank meanwhile gives fewer bytes, and anything beyond the first size is not read.
    bytes.resize(static_cast<std::size_t>(file.Size()));
    std::size_t have = 0;
    while (have < bytes.size()) {
        std::size_t got = 0;
        if (!file.Read(bytes.data() + have, bytes.size() - have, got)) {
            bytes.resize(have);
            return 0;
        }
        if (got == 0) break;
        have += got;
    }
    bytes.resize(have);
    return file.Close() ? 1 : 0;
}

std::int32_t HTP_BuildMultipartBody_Full(const std::string& boundary, const std::string& filePath,
                                         const HtpFormFieldList& fields, std::string& body,
                                         const std::string& fileFieldName, const std::string& contentType) {
    static const char* const kContext = "HTP_BuildMultipartBody_Full";
    // Cleared first so that a failure leaves an empty body.
    body.clear();
    const std::string preamble = BuildPreamble(boundary, fields);
    std::string fileHeader;
    // The header is checked before the file is read, so a content type with a line break fails
    // without any read.
    if (!BuildFileHeader(kContext, boundary, filePath, fileFieldName, contentType, fileHeader)) return 0;
    std::string content;
    if (!INT_ReadWholeFile(filePath, content)) {
        HTP_SetError(kContext, platform::kErrorIoDevice, "Cannot read file content: " + filePath, "");
        return 0;
    }
    body = preamble + fileHeader + content + "\r\n" + ClosingDelimiter(boundary);
    return 1;
}

std::int32_t HTP_BuildMultipartBody_Streamed(const std::string& boundary, const std::string& filePath,
                                             const HtpFormFieldList& fields, std::string& preamble,
                                             std::string& fileHeader, const std::string& fileFieldName,
                                             const std::string& contentType) {
    static const char* const kContext = "HTP_BuildMultipartBody_Streamed";
    fileHeader.clear();
    // The preamble is built before the checks, so it is set even when 0 is returned; fileHeader
    // stays empty on failure.
    preamble = BuildPreamble(boundary, fields);
    if (TrimBlanks(filePath).empty()) {
        HTP_SetError(kContext, 87, "File path is empty.", "");
        return 0;
    }
    if (!NamesExistingFile(filePath)) {
        HTP_SetError(kContext, 53, "File not found: " + filePath, "");
        return 0;
    }
    return BuildFileHeader(kContext, boundary, filePath, fileFieldName, contentType, fileHeader) ? 1 : 0;
}

int INT_Upload_OpenRequest(const std::string& url, const std::string& verb, std::uint32_t flags,
                           std::int32_t userAgentIndex, const HtpHeaderList& headers, WinHttpHandle& session,
                           WinHttpHandle& connection, WinHttpHandle& request) {
    // On failure the handles opened so far are closed here, and the caller returns without closing
    // them again.
    session = connection = request = nullptr;
    HtpUrlParts parts;
    const bool ok = INT_ParseURL(url, parts) && INT_InitializeSession(userAgentIndex, session) &&
                    INT_ConfigureSession(session) && INT_ConnectToServer(session, parts, connection) &&
                    INT_CreateRequest(connection, verb, parts, flags, request) &&
                    INT_SetRequestOptions(request, parts, flags) && INT_AddRequestHeaders(request, headers);
    if (!ok) {
        INT_CloseHandles(request, connection, session);
        return 0;
    }
    return 1;
}

int INT_Upload_SendAndReceive(WinHttpHandle request, const std::string& body, std::string& response) {
    response.clear();
    // The whole body goes as the send's optional data, with the total length equal to its size.
    if (!wh::SendRequest(request, body.data(), body.size(), body.size())) {
        HTP_SetError("INT_Upload_SendAndReceive", wh::LastError(), "WinHttpSendRequest (Single Buffer) failed", "");
        return 0;
    }
    if (!INT_FinalizeSentRequest(request)) return 0;
    // A failed body read does not fail this step. It leaves `response` empty, and the caller
    // reports that after reading the status.
    if (!INT_ReadResponseBody(request, response)) response.clear();
    return 1;
}

std::int32_t HTP_UploadMultipartForm(const std::string& verb, const std::string& url, const std::string& filePath,
                                     const std::string& fileFieldName, const HtpFormFieldList& fields,
                                     std::string& response, const HtpHeaderList* headers, std::uint32_t flags,
                                     std::int32_t userAgentIndex) {
    static const char* const kContext = "HTP_UploadMultipartForm";
    response.clear();
    if (TrimBlanks(url).empty()) {
        HTP_SetError(kContext, 12005, "URL is empty", "");
        return 0;
    }
    if (!NamesExistingFile(filePath)) {
        HTP_SetError(kContext, 53, "File not found: " + filePath, "");
        return 0;
    }
    const std::string boundary = MakeMultipartBoundary();
    std::string body;
    if (!HTP_BuildMultipartBody_Full(boundary, filePath, fields, body, fileFieldName, "")) return 0;
    HtpHeaderList merged;
    INT_MergeHeaders(LibraryHeaders(boundary), headers, merged);
    WinHttpHandle session = nullptr, connection = nullptr, request = nullptr;
    if (!INT_Upload_OpenRequest(url, verb, flags, userAgentIndex, merged, session, connection, request)) return 0;
    std::int32_t status = 0;
    // Checked after the handles are open so that they are still closed below. The upper limit is
    // the largest 32-bit length WinHttpSendRequest takes.
    if (body.empty() || body.size() > 4294967295ull) {
        HTP_SetError(kContext, 87, "Multipart body size invalid for WinHttpSendRequest.", "");
    } else if (INT_Upload_SendAndReceive(request, body, response)) {
        status = INT_QueryStatusCode(request);
        // An empty response records an error under the current code. A status outside 200..299
        // then replaces that error with the status and the first 500 bytes of the body. Either way
        // the status is returned.
        if (status != 0) {
            if (response.empty())
                HTP_SetError(kContext, HTP_GetLastError(),
                             "Received status" + SignedField(status) + " but failed to read response body.", "");
            if (status < 200 || status > 299)
                HTP_SetError(kContext, status, url, "HTTP Status Error. Response Body: " + response.substr(0, 500));
        } else if (HTP_GetLastError() == 0) {
            HTP_SetError(kContext, wh::LastError(), "Failed to query status code", "");
        }
    }
    INT_CloseHandles(request, connection, session);
    return status;
}

int INT_OpenUploadFile(const std::string& path, platform::FileReadStream& file) {
    static const char* const kContext = "INT_OpenUploadFile";
    // Checks run in order: blank path (87), not an existing file (53), then a failed open (the
    // stream's error). The existence check is repeated right before the open.
    if (TrimBlanks(path).empty()) {
        HTP_SetError(kContext, 87, "File path empty", "");
        return 0;
    }
    if (!NamesExistingFile(path)) {
        HTP_SetError(kContext, 53, "File Not Found (checked just before open): " + path, "");
        return 0;
    }
    if (!file.Open(path)) {
        HTP_SetError(kContext, file.error(), path, "");
        return 0;
    }
    return 1;
}

int INT_Upload_StartChunkedSend(WinHttpHandle request, std::uint64_t totalLength) {
    // Declares the body length without sending any data in this call, so the later WriteData calls
    // must add up to exactly totalLength.
    if (!wh::SendRequest(request, nullptr, 0, totalLength)) {
        HTP_SetError("WinHttpSendRequest (Chunked Start)", wh::LastError(), "", "");
        return 0;
    }
    return 1;
}

int INT_Upload_WriteTextParts(WinHttpHandle request, const std::string& preamble, const std::string& fileHeader) {
    std::size_t written = 0;
    // Without named text fields the preamble is empty and skipped; the file header is always
    // written.
    if (!preamble.empty()) {
        if (!WriteAll(request, preamble, written)) {
            HTP_SetError("WinHttpWriteData (Preamble)", wh::LastError(), "", "");
            return 0;
        }
        if (written != preamble.size()) {
            HTP_SetError("WinHttpWriteData (Preamble)", kShortWriteCode, "Incomplete preamble write", "");
            return 0;
        }
    }
    if (!WriteAll(request, fileHeader, written)) {
        HTP_SetError("WinHttpWriteData (File Headers)", wh::LastError(), "", "");
        return 0;
    }
    if (written != fileHeader.size()) {
        HTP_SetError("WinHttpWriteData (File Headers)", kShortWriteCode, "Incomplete headers write", "");
        return 0;
    }
    return 1;
}

int INT_Upload_WriteFileChunks(WinHttpHandle request, platform::FileReadStream& file) {
    static const char* const kContext = "WinHttpWriteData (File Chunk)";
    std::string piece(kFilePiece, '\0');
    for (;;) {
        std::size_t got = 0;
        // Reads up to 65536 bytes, and a read returning 0 bytes ends the loop with success. Each
        // piece is written in one call, and a short write stops the upload with a message such as
        // "Wrote 4096 instead of 65536".
        if (!file.Read(piece.data(), piece.size(), got)) {
            HTP_SetError(kContext, file.error(), "", "");
            return 0;
        }
        if (got == 0) return 1;
        std::size_t written = 0;
        if (!wh::WriteData(request, piece.data(), got, written)) {
            HTP_SetError(kContext, wh::LastError(), "", "");
            return 0;
        }
        if (written != got) {
            HTP_SetError(kContext, kShortWriteCode,
                         "Wrote" + SignedField(static_cast<std::int64_t>(written)) + " instead of" +
                             SignedField(static_cast<std::int64_t>(got)),
                         "");
            return 0;
        }
    }
}

// Ends the file bytes before the closing delimiter, at the same place where the in-memory route
// puts its CRLF.
int INT_Upload_WriteCrlf(WinHttpHandle request) {
    static const char* const kContext = "WinHttpWriteData (CRLF Terminator)";
    std::size_t written = 0;
    if (!WriteAll(request, "\r\n", written)) {
        HTP_SetError(kContext, wh::LastError(), "", "");
        return 0;
    }
    if (written != 2) {
        HTP_SetError(kContext, kShortWriteCode, "Incomplete CRLF write", "");
        return 0;
    }
    return 1;
}

int INT_Upload_WriteClosingBoundary(WinHttpHandle request, const std::string& boundary) {
    static const char* const kContext = "WinHttpWriteData (CRLF + Closing Boundary)";
    const std::string closing = ClosingDelimiter(boundary);
    std::size_t written = 0;
    if (!WriteAll(request, closing, written)) {
        HTP_SetError(kContext, wh::LastError(), "", "");
        return 0;
    }
    // A short write reports both counts, for example "Incomplete write ( 10/ 44)".
    if (written != closing.size()) {
        HTP_SetError(kContext, kShortWriteCode,
                     "Incomplete write (" + SignedField(static_cast<std::int64_t>(written)) + "/" +
                         SignedField(static_cast<std::int64_t>(closing.size())) + ")",
                     "");
        return 0;
    }
    return 1;
}

int HTP_StreamMultipartUpload(WinHttpHandle request, const std::string& boundary, const std::string& preamble,
                              const std::string& fileHeader, const std::string& filePath) {
    platform::FileReadStream file;
    if (!INT_OpenUploadFile(filePath, file)) return 0;
    // Must equal the bytes the steps below write. With no fields, a 150-byte file header, a
    // 1000-byte file and a 38-character boundary (a 44-byte closing delimiter), the total is 0 +
    // 150 + 1000 + 2 + 44 = 1196.
    const std::uint64_t total =
        preamble.size() + fileHeader.size() + file.Size() + 2 + ClosingDelimiter(boundary).size();
    const bool ok = INT_Upload_StartChunkedSend(request, total) &&
                    INT_Upload_WriteTextParts(request, preamble, fileHeader) &&
                    INT_Upload_WriteFileChunks(request, file) && INT_Upload_WriteCrlf(request) &&
                    INT_Upload_WriteClosingBoundary(request, boundary) && INT_FinalizeSentRequest(request);
    // The chain stops at the first failing step, and the file is closed whether or not the steps
    // succeeded.
    file.Close();
    return ok ? 1 : 0;
}

std::int32_t HTP_UploadFile(const std::string& verb, const std::string& url, const std::string& filePath,
                            const HtpFormFieldList& fields, const HtpHeaderList* headers, std::uint32_t flags,
                            std::int32_t userAgentIndex, std::string& response) {
    static const char* const kContext = "HTP_UploadFile";
    response.clear();
    // Clears the thread's error first, so the later checks of HTP_GetLastError see only this
    // call's errors.
    HTP_ClearError(0);
    if (TrimBlanks(url).empty()) {
        HTP_SetError(kContext, 12005, "URL empty", "");
        return 0;
    }
    if (!NamesExistingFile(filePath)) {
        HTP_SetError(kContext, 53, "File not found: " + filePath, "");
        return 0;
    }
    const std::string boundary = MakeMultipartBoundary();
    std::string preamble, fileHeader;
    // The file field is always named "file", and the content type comes from the extension.
    if (!HTP_BuildMultipartBody_Streamed(boundary, filePath, fields, preamble, fileHeader, "file", "")) return 0;
    HtpHeaderList merged;
    INT_MergeHeaders(LibraryHeaders(boundary), headers, merged);
    WinHttpHandle session = nullptr, connection = nullptr, request = nullptr;
    if (!INT_Upload_OpenRequest(url, verb, flags, userAgentIndex, merged, session, connection, request)) return 0;
    std::int32_t result = 0;
    if (HTP_StreamMultipartUpload(request, boundary, preamble, fileHeader, filePath)) {
        const std::int32_t status = INT_QueryStatusCode(request);
        // The body is read when a status arrived, or when none arrived but no error was recorded
        // either.
        if (status != 0 || HTP_GetLastError() == 0) {
            if (!INT_ReadResponseBody(request, response))
                HTP_SetError(kContext, HTP_GetLastError(),
                             "Received status" + SignedField(status) + " but failed to read response body.", "");
        }
        result = status;
        // Any status outside 200..299, including 0, returns 0. The status error is recorded only
        // if no other error is, so a 404 with a readable body records 404 and leaves the body in
        // `response`.
        if (status < 200 || status > 299) {
            if (HTP_GetLastError() == 0)
                HTP_SetError(kContext, status, "HTTP Error Status " + std::to_string(status), url);
            result = 0;
        }
    }
    INT_CloseHandles(request, connection, session);
    return result;
}

}  // namespace mardotel::http
