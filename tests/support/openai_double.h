// An OpenAI-compatible test double on 127.0.0.1 (ephemeral port, its own
// threads), standing in for a model server. It records every request; a
// handler picks the reply from the request. The standard handler answers:
//
//   POST .../chat/completions  by the first line of the last message's
//       content: "echo" (or anything unlisted) echoes the whole content with
//       usage; "tool_calls", "content-null", "usage-missing", "usage-null",
//       "finish-null", "error-object", "error-string", "empty-choices",
//       "not-json", "array", "status-404", "status-401-echo-auth" (the
//       Authorization header quoted in the body), "latin1" (a reply in
//       ISO-8859-1 that says so), "big:<bytes>" (content of that many bytes).
//       A body asking for "stream":true is answered with event-stream lines.
//   GET <prefix>/models  by the prefix before "/models": "/v1" lists a, b;
//       "/blank-ids/v1" ids "a", " ", " b "; "/empty/v1" an empty array;
//       "/data-object/v1" data as an object; "/html/v1" an HTML page with
//       status 500; "/no-body/v1" 200 with no body.
//   GET /api/v0/models  a local server's native listing with model states.
//   POST <prefix>/audio/transcriptions  parses the multipart body (400 with
//       the reason when malformed), then "/v1" answers the transcript text
//       "heard <file name> (<n> bytes)"; "/unauthorized/v1" 401 quoting the
//       Authorization header; "/empty/v1" 200 with no body.
//   Anything else: 404.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/loopback_server.h"

namespace mardotel::testing {

struct DoubleReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
};

// One part of a multipart/form-data body.
struct FormPart {
    std::string name;
    std::string fileName;     // empty for a text field
    std::string contentType;  // empty when the part has none
    std::string value;
};

// Splits a multipart body by the boundary of its Content-Type header;
// false (with the reason in `error`) when it is not well formed.
bool ParseMultipart(const HttpRequestRecord& request, std::vector<FormPart>& parts, std::string& boundary,
                    std::string& error);

// The last message's content of a chat body as UTF-8 (JSON escapes decoded);
// empty when there is none or it is not a string.
std::string LastMessageContent(const std::string& chatBody);

// A JSON string literal of UTF-8 text (quotes included).
std::string JsonQuote(const std::string& text);

// A 200 chat completion whose assistant message holds `content`.
DoubleReply ChatContentReply(const std::string& content);

class OpenAiDouble {
public:
    using Handler = std::function<DoubleReply(const HttpRequestRecord&)>;

    OpenAiDouble();  // the standard handler
    explicit OpenAiDouble(Handler handler);

    // "http://127.0.0.1:<port>" + path.
    std::string Url(const std::string& path = "") const { return server_.Url(path); }
    std::vector<HttpRequestRecord> Requests() const { return server_.Requests(); }

    static DoubleReply Standard(const HttpRequestRecord& request);

private:
    LoopbackServer server_;
};

}  // namespace mardotel::testing
