/*
 * Text helpers of the HTTP client: UTF-8 and UTF-16 conversion, response bodies decoded by the
 * charset of their Content-Type, URL percent-coding, code-page conversion through UTF-16, repair
 * of UTF-8 text misread as windows-1252, request verbs, media types and previews. They also turn
 * files into Base64. Failures are recorded through HTP_SetError in the calling thread's state, and
 * the caller gets an empty result. HTP_FileToBase64Encode reads a whole file up to a size limit.
 * The other two file encoders stream fixed pieces through Base64Stream, which encodes only whole
 * three-byte groups until Finish, so their output matches a one-shot encoding.
 */
#include "http/text_ops.h"

#include <vector>

#include "base/text.h"
#include "http/base64.h"
#include "http/detail/state.h"
#include "http/detail/text_ops_detail.h"
#include "http/text_convert.h"
#include "http/thread_state.h"
#include "platform/file_stream.h"
#include "platform/random.h"
#include "platform/system_messages.h"

namespace mardotel::http {

using base::LowerAscii;
using base::TrimBlanks;
using base::UpperAscii;

namespace {

// Size in bytes above which HTP_FileToBase64Encode refuses a file with error 8; the streaming
// encoders have no such limit.
constexpr std::uint64_t kBase64FileLimit = 50000000;
// Read size of the streaming encoders, 1 MiB, so memory stays bounded whatever the file size.
constexpr std::size_t kFilePiece = 1048576;

// Base64 of a byte stream fed in pieces: whole groups of three are encoded as
// they come, the remainder waits for the next piece.
class Base64Stream {
public:
    // Encodes only the longest prefix whose length is a multiple of three, so no padding appears
    // mid-stream and the joined outputs equal one encoding of the whole stream. Example: pieces of
    // 4 then 5 bytes encode 3 bytes (4 chars) with 1 carried, then 6 bytes (8 chars) with none
    // carried.
    std::string Feed(const std::string& piece) {
        carry_ += piece;
        const std::size_t whole = carry_.size() / 3 * 3;
        std::string out;
        if (whole > 0) {
            HTP_Encode_Base64(carry_.substr(0, whole), 0, out);
            carry_.erase(0, whole);
        }
        return out;
    }
    // Encodes the 0 to 2 carried bytes, the only place padding can appear, and empties the carry;
    // call it once, after the last Feed.
    std::string Finish() {
        std::string out;
        HTP_Encode_Base64(carry_, 0, out);
        carry_.clear();
        return out;
    }

private:
    // Bytes received but not yet encoded; after each Feed it holds fewer than three.
    std::string carry_;
};

}  // namespace

std::u16string HTP_Utf8ToWide(const std::string& bytes) {
    if (bytes.empty()) return {};
    return Utf8ToUtf16(bytes);
}

// An empty result stands both for an empty text and for one over kWideToUtf8Limit units.
std::string HTP_WideToUtf8(const std::u16string& text) {
    if (text.empty() || text.size() > kWideToUtf8Limit) return {};
    return Utf16ToUtf8(text);
}

// `code` is always set to 0, because the conversion replaces malformed input rather than failing.
std::u16string HTP_ConvertUtf8ToWString(const std::string& bytes, std::int32_t& code) {
    code = 0;
    if (bytes.empty()) return {};
    return Utf8ToUtf16(bytes);
}

// Exact, case-sensitive match, so callers pass lowercase names as INT_ParseContentType produces
// them. Any other name, "latin1" or an empty string included, falls back to UTF-8.
std::uint32_t CharsetToCodePage(const std::string& charset) {
    if (charset == "utf-8") return kCodePageUtf8;
    if (charset == "iso-8859-1") return kCodePageLatin1;
    if (charset == "windows-1252") return kCodePageWindows1252;
    if (charset == "us-ascii" || charset == "ascii") return kCodePageAscii;
    if (charset == "iso-8859-15") return kCodePageLatin9;
    return kCodePageUtf8;
}

// Splits on every ';' without regard to quotes. The first field, trimmed and lowercased, is the
// media type. The first parameter named charset wins; its value is cut at a second '=', lowercased
// and stripped of one pair of enclosing double quotes. Example: `Text/HTML; Charset="UTF-8"` gives
// "text/html" and "utf-8". `fields` always holds at least one entry, so fields[0] exists even for
// an empty value.
void INT_ParseContentType(const std::string& value, std::string& mediaType, std::string& charset) {
    mediaType.clear();
    charset.clear();
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const auto semi = value.find(';', start);
        fields.push_back(value.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
        if (semi == std::string::npos) break;
        start = semi + 1;
    }
    mediaType = LowerAscii(TrimBlanks(fields[0]));
    for (std::size_t i = 1; i < fields.size(); ++i) {
        const std::string field(TrimBlanks(fields[i]));
        const auto eq = field.find('=');
        if (eq == std::string::npos) continue;
        if (LowerAscii(TrimBlanks(field.substr(0, eq))) != "charset") continue;
        const auto eq2 = field.find('=', eq + 1);
        std::string cs = LowerAscii(TrimBlanks(field.substr(eq + 1, eq2 == std::string::npos ? std::string::npos : eq2 - eq - 1)));
        if (cs.size() > 1 && cs.front() == '"' && cs.back() == '"') cs = cs.substr(1, cs.size() - 2);
        charset = cs;
        return;
    }
}

// Finds "CHARSET=" anywhere in the value, ignoring ASCII case, and returns what follows. All
// single and double quotes are removed, the text is cut at the first ';' and trimmed, and the
// original case is kept. Example: `text/html; charset="UTF-8"; x=1` gives "UTF-8"; no match gives
// an empty string.
std::u16string INT_CharsetFromContentType(const std::u16string& value) {
    const std::u16string v(TrimBlanks(value));
    const std::u16string upper = UpperAscii(v);
    // 8 below is the length of "CHARSET=".
    const auto at = upper.find(u"CHARSET=");
    if (at == std::u16string::npos) return {};
    std::u16string rest;
    for (char16_t c : v.substr(at + 8))
        if (c != u'"' && c != u'\'') rest.push_back(c);
    const auto semi = rest.find(u';');
    if (semi != std::u16string::npos) rest.resize(semi);
    return std::u16string(TrimBlanks(rest));
}

std::u16string HTP_DecodeBody(const std::string& bytes, const std::string& contentType) {
    if (bytes.empty()) return {};
    // With no Content-Type or no charset parameter the body is read as UTF-8.
    std::string charset = "utf-8";
    if (!contentType.empty()) {
        std::string media, cs;
        INT_ParseContentType(contentType, media, cs);
        if (!cs.empty()) charset = cs;
    }
    std::u16string out;
    if (!CodePageToUtf16(CharsetToCodePage(charset), bytes, out)) {
        HTP_SetError("MultiByteToWideChar (Size Query)", 87, "Decoding Error (Charset: " + charset + ")", "");
        return {};
    }
    // Only the code is reset; lastErrorLine keeps any earlier message.
    detail::State().lastErrorCode = 0;
    return out;
}

// Keeps the RFC 3986 unreserved characters and writes every other UTF-8 byte as %XX in uppercase
// hex. Example: "a b€" gives "a%20b%E2%82%AC".
std::string HTP_UrlEncode(const std::u16string& text) {
    const std::string utf8 = HTP_WideToUtf8(text);
    // A non-empty text that converts to nothing, one longer than kWideToUtf8Limit, gives an empty
    // result.
    if (!text.empty() && utf8.empty()) {
        const std::int32_t code = HTP_GetLastError();
        if (code != 0) HTP_SetError("HTP_UrlEncode", code, "Failed convert WSTRING to UTF-8.", "");
        return {};
    }
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : utf8) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

bool INT_IsHexDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        const char u = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (!((u >= '0' && u <= '9') || (u >= 'A' && u <= 'F'))) return false;
    }
    return true;
}

// Reads hex digits until the first other character, accumulating in 32 unsigned bits before the
// signed cast. Example: "1F" gives 31, "7z" gives 7.
std::int32_t INT_HexToLong(const std::string& text) {
    std::uint32_t v = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else break;
        v = v * 16 + static_cast<std::uint32_t>(d);
    }
    return static_cast<std::int32_t>(v);
}

// Each %XX with two hex digits becomes one byte; every other character, '+' included, is copied as
// is. The bytes are then read as UTF-8, so a stray or invalid byte becomes U+FFFD. Example:
// "caf%C3%A9x" gives "caféx".
std::u16string HTP_UrlDecode(const std::string& text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '%' && i + 2 < text.size() && INT_IsHexDigits(text.substr(i + 1, 2))) {
            bytes.push_back(static_cast<char>(INT_HexToLong(text.substr(i + 1, 2))));
            i += 3;
        } else {
            bytes.push_back(text[i]);
            ++i;
        }
    }
    if (bytes.empty()) return {};
    std::u16string out = HTP_Utf8ToWide(bytes);
    if (out.empty() && HTP_GetLastError() != 0) {
        HTP_SetError("HTP_UrlDecode", HTP_GetLastError(), "Failed convert decoded bytes back to WSTRING.", "");
        return {};
    }
    return out;
}

// Goes through UTF-16. Empty input, or a `from` page that is not supported, returns the bytes
// unchanged; an unsupported `to` page returns an empty string. Example: windows-1252 byte 0x80 to
// UTF-8 gives E2 82 AC (€).
std::string INT_ConvertCodePage(const std::string& bytes, std::uint32_t from, std::uint32_t to) {
    std::u16string wide;
    if (bytes.empty() || !CodePageToUtf16(from, bytes, wide)) return bytes;
    std::string out;
    if (!Utf16ToCodePage(to, wide, out)) return {};
    return out;
}

// Code page 0 is UTF-8 in this build, so this re-encodes UTF-8 and turns malformed sequences into
// EF BF BD.
std::string HTP_AnsiToUtf8(const std::string& bytes) { return INT_ConvertCodePage(bytes, kCodePageSystem, kCodePageUtf8); }
std::string HTP_Cp1252ToUtf8(const std::string& bytes) {
    return INT_ConvertCodePage(bytes, kCodePageWindows1252, kCodePageUtf8);
}
std::string HTP_Utf8ToCp1252(const std::string& bytes) {
    return INT_ConvertCodePage(bytes, kCodePageUtf8, kCodePageWindows1252);
}

namespace {

// One repair: `search` is the misread form of a character, `replacement` the character itself.
struct MojibakeRow {
    std::u16string search;
    std::u16string replacement;
};

// Each character's UTF-8 bytes read one byte per character as windows-1252:
// the form such text takes when a UTF-8 reply is read in the wrong code page.
std::vector<MojibakeRow> BuildMojibakeRows() {
    static const char16_t* const kTargets[] = {
        // German letters first.
        u"\u00E4", u"\u00C4", u"\u00F6", u"\u00D6", u"\u00FC", u"\u00DC", u"\u00DF",
        // Symbols and emoji; sequences with a variation selector come before
        // anything that could be their prefix.
        u"\u2728", u"\u2642\uFE0F", u"\u2640\uFE0F", u"\u26A0\uFE0F", u"\u2764\uFE0F", u"\u2600\uFE0F",
        u"\u2601\uFE0F", u"\u2714\uFE0F", u"\u2705", u"\u274C", u"\u2713", u"\u2717", u"\u2605", u"\u2606",
        u"\u2B50", u"\u26A1", u"\u2192", u"\u2190", u"\u2191", u"\u2193", u"\u2022", u"\u2026", u"\u2013",
        u"\u2014", u"\u2018", u"\u2019", u"\u201C", u"\u201D", u"\u20AC", u"\u2122", u"\u00A9", u"\u00AE",
        u"\u00B0", u"\u00B1", u"\u00D7", u"\U0001F600", u"\U0001F602", u"\U0001F44D", u"\U0001F680",
        u"\U0001F525", u"\U0001F389", u"\U0001F4A1", u"\U0001F4CC", u"\U0001F4C1", u"\U0001F642"};
    std::vector<MojibakeRow> rows;
    // Each target's UTF-8 bytes are read one per character as windows-1252. Example: ä is C3 A4,
    // so its search text is "Ã¤". Bytes that windows-1252 leaves undefined become U+FFFD in the
    // search text.
    for (const char16_t* target : kTargets) {
        std::u16string search;
        CodePageToUtf16(kCodePageWindows1252, Utf16ToUtf8(target), search);
        rows.push_back({search, target});
    }
    return rows;
}

// Resumes after the inserted text, so a replacement is never scanned again within the same row.
void ReplaceAll(std::u16string& text, const std::u16string& search, const std::u16string& replacement) {
    std::size_t pos = 0;
    while ((pos = text.find(search, pos)) != std::u16string::npos) {
        text.replace(pos, search.size(), replacement);
        pos += replacement.size();
    }
}

}  // namespace

// The table is built on the first call and reused. Rows run in table order, each over the whole
// text. Example: "GrÃ¼ÃŸe" becomes "Grüße".
void RepairMojibake(std::u16string& text) {
    if (text.empty()) return;
    static const std::vector<MojibakeRow> rows = BuildMojibakeRows();
    for (const auto& row : rows) ReplaceAll(text, row.search, row.replacement);
}

// Trims and uppercases the input, then accepts a verb name or its digit 1 to 7. This numbering
// differs from INT_VerbNameToCode, which starts at 0 and has no OPTIONS. Anything else records
// error 87 with the untrimmed input and returns an empty string.
std::string HTP_Get_Request_Type(const std::string& text) {
    const std::string v = UpperAscii(TrimBlanks(text));
    static const std::pair<const char*, const char*> kTable[] = {
        {"GET", "GET"},       {"1", "GET"},    {"POST", "POST"},     {"2", "POST"},   {"PUT", "PUT"},
        {"3", "PUT"},         {"DELETE", "DELETE"}, {"4", "DELETE"}, {"HEAD", "HEAD"}, {"5", "HEAD"},
        {"PATCH", "PATCH"},   {"6", "PATCH"},  {"OPTIONS", "OPTIONS"}, {"7", "OPTIONS"}};
    for (const auto& [in, out] : kTable)
        if (v == in) return out;
    HTP_SetError("HTP_Get_Request_Type", 87, "Invalid request type: " + text, "");
    return {};
}

namespace {

// Builds the error detail text for a file-open or read failure, naming the path.
std::string FileErrorDetail(std::int32_t code, const std::string& path) {
    switch (code) {
        case platform::kFileErrorNotFound: return "File not found: " + path;
        case platform::kFileErrorAccess: return "Path/File access error: " + path;
        case platform::kFileErrorPathNotFound: return "Path not found for: " + path;
        default: return "File I/O Error # " + std::to_string(code) + " reading '" + path + "'.";
    }
}

}  // namespace

std::string HTP_FileToBase64Encode(const std::string& path) {
    static const char* const kContext = "HTP_FileToBase64Encode";
    // The error state is cleared first, so an empty result with HTP_GetLastError at 0 means an
    // empty file, not a failure.
    HTP_ClearError(0);
    if (TrimBlanks(path).empty()) {
        HTP_SetError(kContext, 87, "File path cannot be empty.", "");
        return {};
    }
    platform::FileReadStream file;
    if (!file.Open(path)) {
        HTP_SetError(kContext, file.error(), FileErrorDetail(file.error(), path), "");
        return {};
    }
    if (file.Size() == 0) return {};
    if (file.Size() > kBase64FileLimit) {
        HTP_SetError(kContext, 8, "File size (" + std::to_string(file.Size()) + " bytes) may be too large.", "");
        return {};
    }
    // The buffer is sized from the reported file size. The loop keeps reading because one Read may
    // return fewer bytes than asked; a zero-byte read ends it early, and resize keeps only the
    // bytes actually read.
    std::string bytes(static_cast<std::size_t>(file.Size()), '\0');
    std::size_t have = 0;
    while (have < bytes.size()) {
        std::size_t got = 0;
        if (!file.Read(bytes.data() + have, bytes.size() - have, got)) {
            HTP_SetError(kContext, file.error(), FileErrorDetail(file.error(), path), "");
            return {};
        }
        if (got == 0) break;
        have += got;
    }
    bytes.resize(have);
    file.Close();
    // Every byte is encoded, a final CR LF included: dropping it would
    // corrupt binary files.
    std::string out;
    if (HTP_Encode_Base64(bytes, 0, out) == 0 && HTP_GetLastError() == 0) {
        HTP_SetError(kContext, 1627, "HTP_Encode_Base64 failed.", "");
        return {};
    }
    return out;
}

// No size limit: the file is read in kFilePiece chunks and fed through Base64Stream, so memory use
// does not grow with the file. The error detail is the path, with "File Open Error" or "File Read
// Error" as the type.
std::string HTP_FileToBase64(const std::string& path) {
    static const char* const kContext = "HTP_FileToBase64";
    HTP_ClearError(0);
    if (TrimBlanks(path).empty()) {
        HTP_SetError(kContext, 87, "File path is empty", "");
        return {};
    }
    platform::FileReadStream file;
    if (!file.Open(path)) {
        HTP_SetError(kContext, file.error(), path, "File Open Error");
        return {};
    }
    Base64Stream coder;
    std::string out;
    std::string piece(kFilePiece, '\0');
    for (;;) {
        std::size_t got = 0;
        if (!file.Read(piece.data(), piece.size(), got)) {
            HTP_SetError(kContext, file.error(), path, "File Read Error");
            return {};
        }
        if (got == 0) break;
        out += coder.Feed(piece.substr(0, got));
    }
    out += coder.Finish();
    return out;
}

// Returns 1 on success and 0 on failure, with the failure recorded in the error state.
std::int32_t HTP_FileToBase64File(const std::string& inputPath, const std::string& outputPath) {
    static const char* const kContext = "HTP_FileToBase64File";
    HTP_ClearError(0);
    if (TrimBlanks(inputPath).empty()) {
        HTP_SetError(kContext, 87, "Input file path is empty", "");
        return 0;
    }
    if (TrimBlanks(outputPath).empty()) {
        HTP_SetError(kContext, 87, "Output file path is empty", "");
        return 0;
    }
    platform::FileReadStream in;
    if (!in.Open(inputPath)) {
        HTP_SetError(kContext, in.error(), inputPath, "Input File Open Error");
        return 0;
    }
    // An empty input returns 1 before the output is opened, so no output file is created or
    // replaced.
    if (in.Size() == 0) return 1;
    platform::FileWriteStream out;
    if (!out.OpenReplace(outputPath)) {
        HTP_SetError(kContext, out.error(), outputPath, "Output File Open Error");
        return 0;
    }
    Base64Stream coder;
    std::string piece(kFilePiece, '\0');
    for (;;) {
        std::size_t got = 0;
        if (!in.Read(piece.data(), piece.size(), got)) {
            HTP_SetError(kContext, in.error(), inputPath, "File Read Error");
            return 0;
        }
        if (got == 0) break;
        if (!out.Write(coder.Feed(piece.substr(0, got)))) {
            HTP_SetError(kContext, out.error(), outputPath, "Output File Write Error");
            return 0;
        }
    }
    if (!out.Write(coder.Finish())) {
        HTP_SetError(kContext, out.error(), outputPath, "Output File Write Error");
        return 0;
    }
    // The input is closed before the commit and both results are checked. When the output stream
    // has no error code, kErrorIoDevice is recorded instead.
    const bool inClosed = in.Close();
    if (!out.Commit() || !inClosed) {
        HTP_SetError(kContext, out.error() != 0 ? out.error() : platform::kErrorIoDevice, outputPath,
                     "File Close Error");
        return 0;
    }
    return 1;
}

// The extension is taken from the last dot of the trimmed, lowercased name. Example:
// "Backup.TAR.GZ" gives ".gz" and "application/gzip". No dot, or an unknown extension, gives
// "application/octet-stream".
std::string HTP_GetContentTypeForFile(const std::string& name) {
    const std::string n = LowerAscii(TrimBlanks(name));
    const auto dot = n.rfind('.');
    if (dot == std::string::npos) return "application/octet-stream";
    const std::string ext = n.substr(dot);
    static const std::pair<const char*, const char*> kTable[] = {
        {".txt", "text/plain"},        {".json", "application/json"}, {".xml", "application/xml"},
        {".csv", "text/csv"},          {".htm", "text/html"},         {".html", "text/html"},
        {".css", "text/css"},          {".js", "application/javascript"}, {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},       {".png", "image/png"},         {".gif", "image/gif"},
        {".bmp", "image/bmp"},         {".webp", "image/webp"},       {".svg", "image/svg+xml"},
        {".pdf", "application/pdf"},   {".zip", "application/zip"},   {".gz", "application/gzip"},
        {".rar", "application/vnd.rar"}, {".wav", "audio/wav"},       {".mp3", "audio/mpeg"},
        {".ogg", "audio/ogg"},         {".aac", "audio/aac"},         {".mp4", "video/mp4"},
        {".webm", "video/webm"},       {".avi", "video/x-msvideo"},   {".mov", "video/quicktime"}};
    for (const auto& [e, type] : kTable)
        if (ext == e) return type;
    return "application/octet-stream";
}

// Negative counts count as 0. When head plus tail is nonzero and shorter than the text, the middle
// is replaced by a marker. Example: 100 bytes with head 10 and tail 5 gives the first 10, "...<85
// omitted>..." and the last 5. Otherwise the whole text is shown.
std::string PreviewText(const std::string& text, std::int32_t head, std::int32_t tail) {
    if (head < 0) head = 0;
    if (tail < 0) tail = 0;
    if (text.empty()) return {};
    std::string shown = text;
    const std::size_t total = text.size();
    const std::size_t h = static_cast<std::size_t>(head), t = static_cast<std::size_t>(tail);
    if (h + t != 0 && h + t < total) {
        shown = text.substr(0, h) + "...<" + std::to_string(total - h - t) + " omitted>..." + text.substr(total - t);
    }
    std::string out;
    // Line breaks are made visible: a CR LF pair becomes one <CRLF>, and a lone CR or LF becomes
    // <CR> or <LF>.
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] == '\r' && i + 1 < shown.size() && shown[i + 1] == '\n') {
            out += "<CRLF>";
            ++i;
        } else if (shown[i] == '\r') {
            out += "<CR>";
        } else if (shown[i] == '\n') {
            out += "<LF>";
        } else {
            out.push_back(shown[i]);
        }
    }
    return out;
}

std::string HTP_NewGuidText() { return platform::NewGuidText(); }

}  // namespace mardotel::http
