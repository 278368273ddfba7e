/*
 * Answers OpenAI-style requests with canned replies chosen by path and, for chat, by the first
 * line of the last message content, so client tests can reach each success and failure shape.
 * Standard routes by method and path to builders for chat, model listings and transcriptions. The
 * constructor wraps any such reply function into a LoopbackServer handler that sends the status,
 * body and content type. Small hand-written JSON-string and multipart readers extract only what
 * the routing needs, without a full parser.
 */
#include "support/openai_double.h"

#include <cctype>
#include <cstdio>
#include <cstdint>

namespace mardotel::testing {
namespace {

void AppendUtf8(std::uint32_t cp, std::string& out) {
    // Encodes one code point as 1 to 4 UTF-8 bytes by range; for example U+00E9 gives 0xC3
    // (0xC0|3) and 0xA9 (0x80|0x29).
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes the JSON string literal that starts at `pos` (just after its
// opening quote); false when it is not closed.
bool ReadJsonString(const std::string& text, std::size_t pos, std::string& out) {
    out.clear();
    while (pos < text.size()) {
        const char c = text[pos++];
        if (c == '"') return true;
        // Bytes other than a backslash are copied as they are, so raw UTF-8 passes through
        // unchanged.
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos >= text.size()) return false;
        const char e = text[pos++];
        switch (e) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u': {
                if (pos + 4 > text.size()) return false;
                std::uint32_t cp = std::stoul(text.substr(pos, 4), nullptr, 16);
                pos += 4;
                if (cp >= 0xD800 && cp < 0xDC00 && text.compare(pos, 2, "\\u") == 0) {
                    const std::uint32_t low = std::stoul(text.substr(pos + 2, 4), nullptr, 16);
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    pos += 6;
                }
                AppendUtf8(cp, out);
                break;
            }
            default: out += e;
        }
    }
    return false;
}

// Without a newline, find gives npos and the whole text is returned.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// contentJson and finishJson are inserted as raw JSON so callers can pass null, and extra is
// appended after choices, for example a usage object with its leading comma.
std::string ChatReply(const std::string& contentJson, const std::string& finishJson, const std::string& extra) {
    return "{\"id\":\"chatcmpl-double\",\"object\":\"chat.completion\",\"choices\":[{\"index\":0,\"message\":{"
           "\"role\":\"assistant\",\"content\":" +
           contentJson + "},\"finish_reason\":" + finishJson + "}]" + extra + "}";
}

constexpr const char* kUsage = ",\"usage\":{\"prompt_tokens\":12,\"completion_tokens\":5,\"total_tokens\":17}";

DoubleReply Chat(const HttpRequestRecord& request) {
    const std::string content = LastMessageContent(request.body);
    // The exact text "stream":true, without a space, selects a fixed two-event stream that spells
    // hello in two parts, whatever the content.
    if (request.body.find("\"stream\":true") != std::string::npos) {
        return {200,
                "data: {\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\",\"content\":\"he\"}}]}\n\n"
                "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"llo\"},\"finish_reason\":\"stop\"}]}\n\n"
                "data: [DONE]\n\n",
                "text/event-stream"};
    }
    // Only the first line of the last content chooses the case, so a test may add text below it.
    const std::string scenario = FirstLine(content);
    if (scenario == "tool_calls")
        return {200,
                "{\"choices\":[{\"message\":{\"role\":\"assistant\",\"content\":null,\"tool_calls\":["
                "{\"id\":\"call_1\","
                "\"type\":\"function\",\"function\":{\"name\":\"get_weather\",\"arguments\":\"{}\"}}]},"
                "\"finish_reason\":\"tool_calls\"}]" +
                    std::string(kUsage) + "}"};
    if (scenario == "content-null") return {200, ChatReply("null", "\"stop\"", kUsage)};
    if (scenario == "usage-missing") return {200, ChatReply("\"no usage here\"", "\"stop\"", "")};
    if (scenario == "usage-null")
        return {200, ChatReply("\"x\"", "\"stop\"",
                               ",\"usage\":{\"prompt_tokens\":null,\"completion_tokens\":3,\"total_tokens\":\"4\"}")};
    if (scenario == "finish-null") return {200, ChatReply("\"done\"", "null", kUsage)};
    if (scenario == "error-object")
        return {200, "{\"error\":{\"message\":\"Rate limit reached\",\"type\":\"requests\"}}"};
    if (scenario == "error-string") return {200, "{\"error\":\"model not loaded\"}"};
    if (scenario == "empty-choices") return {200, "{\"choices\":[]}"};
    if (scenario == "not-json") return {200, "{this is not json"};
    if (scenario == "array") return {200, "[{\"choices\":[]}]"};
    if (scenario == "status-404") return {404, "{\"error\":\"no such route\"}"};
    if (scenario == "status-401-echo-auth")
        return {401, "{\"error\":{\"message\":\"bad key " + request.Header("Authorization") + "\"}}"};
    // The content holds single bytes above 0x7F that are not valid UTF-8, and the content type
    // labels them ISO-8859-1.
    if (scenario == "latin1")
        return {200, ChatReply("\"caf\xE9 cr\xE8me\"", "\"stop\"", ""), "application/json; charset=ISO-8859-1"};
    if (scenario.rfind("big:", 0) == 0)
        return {200, ChatReply(JsonQuote(std::string(std::stoul(scenario.substr(4)), 'w')), "\"stop\"", kUsage)};
    // Any other content is echoed back as the reply, with the fixed usage counts.
    return {200, ChatReply(JsonQuote(content), "\"stop\"", kUsage)};
}

// The prefix is the path without its trailing /models, and each known prefix selects one listing
// shape.
DoubleReply Models(const std::string& prefix) {
    if (prefix == "/v1") return {200, "{\"object\":\"list\",\"data\":[{\"id\":\"a\"},{\"id\":\"b\"}]}"};
    if (prefix == "/blank-ids/v1")
        return {200, "{\"data\":[{\"id\":\"a\",\"object\":\"model\"},{\"id\":\" \"},{\"id\":\" b \"}]}"};
    if (prefix == "/empty/v1") return {200, "{\"object\":\"list\",\"data\":[]}"};
    if (prefix == "/data-object/v1") return {200, "{\"data\":{\"id\":\"a\"}}"};
    if (prefix == "/html/v1") return {500, "<html><body>Internal error</body></html>", "text/html"};
    if (prefix == "/no-body/v1") return {200, ""};
    return {404, "{\"error\":\"unknown listing\"}"};
}

DoubleReply Transcription(const HttpRequestRecord& request, const std::string& prefix) {
    std::vector<FormPart> parts;
    std::string boundary, error;
    // A malformed upload is refused with 400 and the parser's message before any prefix is
    // checked, so even /unauthorized needs a well-formed body.
    if (!ParseMultipart(request, parts, boundary, error)) return {400, "{\"error\":" + JsonQuote(error) + "}"};
    if (prefix == "/unauthorized/v1")
        return {401, "{\"error\":{\"message\":\"Incorrect API key " + request.Header("Authorization") + "\"}}"};
    if (prefix == "/empty/v1") return {200, "", "text/plain"};
    // The last part is taken as the file; a successful parse always holds at least one part.
    const FormPart& file = parts.back();
    return {200, "heard " + file.fileName + " (" + std::to_string(file.value.size()) + " bytes)",
            "text/plain; charset=utf-8"};
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::string JsonQuote(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string LastMessageContent(const std::string& chatBody) {
    // Takes the last "content":" written without spaces; a content that is null or not a string
    // never matches, so an earlier one may be read instead. 11 is the length of that search text,
    // so decoding starts just after its opening quote.
    const std::size_t at = chatBody.rfind("\"content\":\"");
    std::string out;
    if (at == std::string::npos || !ReadJsonString(chatBody, at + 11, out)) return {};
    return out;
}

bool ParseMultipart(const HttpRequestRecord& request, std::vector<FormPart>& parts, std::string& boundary,
                    std::string& error) {
    parts.clear();
    const std::string type = request.Header("Content-Type");
    const std::string prefix = "multipart/form-data; boundary=";
    // The type must start with this exact text, its one space included, and the boundary is
    // everything after it.
    if (type.rfind(prefix, 0) != 0) {
        error = "Content-Type is not multipart/form-data: " + type;
        return false;
    }
    boundary = type.substr(prefix.size());
    const std::string delimiter = "--" + boundary;
    const std::string& body = request.body;
    if (body.rfind(delimiter + "\r\n", 0) != 0) {
        error = "body does not open with the boundary";
        return false;
    }
    // The closing delimiter may be followed by a final CRLF or end the body.
    if (!EndsWith(body, "\r\n" + delimiter + "--\r\n") && !EndsWith(body, "\r\n" + delimiter + "--")) {
        error = "body does not close with the boundary";
        return false;
    }
    // Parsing starts after the opening delimiter and its CRLF.
    std::size_t pos = delimiter.size() + 2;
    while (true) {
        const std::size_t headEnd = body.find("\r\n\r\n", pos);
        const std::size_t next = body.find("\r\n" + delimiter, pos);
        // Each part needs its blank line before the next delimiter; a part whose head runs into
        // the delimiter is refused.
        if (headEnd == std::string::npos || next == std::string::npos || headEnd > next) {
            error = "part without headers";
            return false;
        }
        FormPart part;
        std::size_t line = pos;
        while (line < headEnd) {
            std::size_t eol = body.find("\r\n", line);
            if (eol > headEnd) eol = headEnd;
            const std::string header = body.substr(line, eol - line);
            const std::string lower = [&] {
                std::string l = header;
                for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                return l;
            }();
            if (lower.rfind("content-disposition: form-data;", 0) == 0) {
                const std::size_t n = header.find("name=\"");
                // The name and filename values run up to the next double quote.
                if (n != std::string::npos) part.name = header.substr(n + 6, header.find('"', n + 6) - n - 6);
                const std::size_t f = header.find("filename=\"");
                if (f != std::string::npos) part.fileName = header.substr(f + 10, header.find('"', f + 10) - f - 10);
            } else if (lower.rfind("content-type:", 0) == 0) {
                // 13 is the length of content-type:, and the spaces after it are skipped.
                std::size_t v = 13;
                while (v < header.size() && header[v] == ' ') ++v;
                part.contentType = header.substr(v);
            }
            line = eol + 2;
        }
        if (part.name.empty()) {
            error = "part without a name";
            return false;
        }
        // The value runs from after the blank line to the CRLF before the next delimiter; that
        // CRLF is not part of the value.
        part.value = body.substr(headEnd + 4, next - headEnd - 4);
        parts.push_back(part);
        pos = next + 2 + delimiter.size();
        // Two dashes after a delimiter mark the closing one and end the parse.
        if (body.compare(pos, 2, "--") == 0) return true;
        pos += 2;  // CR LF after the delimiter
    }
}

DoubleReply ChatContentReply(const std::string& content) {
    return {200, ChatReply(JsonQuote(content), "\"stop\"", "")};
}

OpenAiDouble::OpenAiDouble() : OpenAiDouble(&OpenAiDouble::Standard) {}

OpenAiDouble::OpenAiDouble(Handler handler)
    : server_([handler](const HttpRequestRecord& request, LoopbackConnection& connection) {
          const DoubleReply reply = handler(request);
          connection.Reply(reply.status, reply.body, {"Content-Type: " + reply.contentType});
      }) {}

DoubleReply OpenAiDouble::Standard(const HttpRequestRecord& request) {
    // The query string is dropped before matching.
    const std::string path = request.target.substr(0, request.target.find('?'));
    if (request.method == "POST" && EndsWith(path, "/chat/completions")) return Chat(request);
    // This exact path gets a richer listing with type, state and context length per model, and is
    // checked before the general /models rule, which would also match it.
    if (request.method == "GET" && path == "/api/v0/models")
        return {200,
                "{\"object\":\"list\",\"data\":[{\"id\":\"qwen2.5-7b-instruct\",\"object\":\"model\",\"type\":\"llm\","
                "\"state\":\"loaded\",\"max_context_length\":32768},{\"id\":\"nomic-embed-text\",\"object\":\"model\","
                "\"type\":\"embeddings\",\"state\":\"not-loaded\",\"max_context_length\":2048}]}"};
    // 7 is the length of /models, so /empty/v1/models passes the prefix /empty/v1.
    if (request.method == "GET" && EndsWith(path, "/models")) return Models(path.substr(0, path.size() - 7));
    if (request.method == "POST" && EndsWith(path, "/audio/transcriptions"))
        return Transcription(request, path.substr(0, path.size() - 21));
    return {404, "{\"error\":\"not found\"}"};
}

}  // namespace mardotel::testing
