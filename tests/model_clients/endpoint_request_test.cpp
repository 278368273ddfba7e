// Requests of the configurable endpoint: the URL table, header merge,
// payloads, each failure row of the send, the sends against a scripted
// loopback server and the normalisation of replies.
#include "model_clients/endpoint_request.h"

#include <gtest/gtest.h>

#include "support/fresh_thread.h"
#include "support/loopback_server.h"
#include "http/thread_state.h"
#include "json/utf8_api.h"
#include "model_clients/detail/endpoint_failure_text.h"
#include "model_clients/detail/endpoint_profile_state.h"
#include "model_clients/endpoint_options.h"
#include "model_clients/endpoint_profile.h"

namespace mardotel::model_clients {
namespace {

using testing::HttpRequestRecord;
using testing::LoopbackConnection;
using testing::LoopbackServer;
using testing::OnFreshThread;

// A one-message chat array, used as the messages argument by the payload and send tests.
constexpr const char* kMessages = R"([{"role":"user","content":"hi"}])";

// Reads one member of a JSON text by path, including dotted and indexed paths such as
// "usage.total_tokens" or "messages[0].content". Every result check goes through it.
std::string Field(const std::string& json, const std::string& path) { return json::JSON_GetValueFromTextA(json, path); }

// Turns the header list's char16_t text into a std::string by keeping the low byte of each unit.
// That is enough for the ASCII names and values compared here.
std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += static_cast<char>(c);
    return out;
}

TEST(EndpointUrl, ChatCompletionsUrlTable) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://127.0.0.1:1234/", "http://127.0.0.1:1234/v1/chat/completions"},
        {" http://h:1234/v1 ", "http://h:1234/v1/chat/completions"},
        {"http://h/V1", "http://h/V1/chat/completions"},
        {"http://h/v1///", "http://h/v1/chat/completions"},
        {"http://h/v1/chat/completions//", "http://h/v1/chat/completions"},
        {"http://h/API/Chat/Completions?x=1", "http://h/API/Chat/Completions?x=1"},
        {"http://h/v10", "http://h/v10/v1/chat/completions"},
        {"   ", ""},
    };
    for (const auto& [base, url] : cases) EXPECT_EQ(BuildChatCompletionsUrl(base), url) << base;
}

TEST(EndpointHeaders, ExtraHeadersComeFirstAndReplaceBaseHeaders) {
    ResetEndpointProfile();
    http::HtpHeaderList headers;
    // Extra headers are "name=value" pairs split by '*', trimmed around names and values. They
    // come first, followed by the base headers they did not replace. Here the extra authorization,
    // matched regardless of case, replaces the Bearer header, leaving only Content-Type.
    ASSERT_EQ(BuildEndpointHeaders(" key ", "X-Custom = one * authorization=Bearer other", headers), 1);
    ASSERT_EQ(headers.size(), 3u);
    EXPECT_EQ(Narrow(headers[0].name), "X-Custom");
    EXPECT_EQ(Narrow(headers[0].value), "one");
    EXPECT_EQ(Narrow(headers[1].name), "authorization");
    EXPECT_EQ(Narrow(headers[1].value), "Bearer other");
    EXPECT_EQ(Narrow(headers[2].name), "Content-Type");
    EXPECT_EQ(Narrow(headers[2].value), "application/json; charset=utf-8");

    // Without extras the base headers are Content-Type, then the Bearer header built from the key.
    ASSERT_EQ(BuildEndpointHeaders("key", "", headers), 1);
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(Narrow(headers[1].value), "Bearer key");
    // A blank key adds no Authorization header, so only Content-Type is left.
    ASSERT_EQ(BuildEndpointHeaders("  ", "  ", headers), 1);
    EXPECT_EQ(headers.size(), 1u);

    // Each bad list fails as a whole: a pair without '=', an empty name, a trailing '*' or an
    // empty pair between two '*'. The call returns 0, empties the list and records the header
    // error.
    for (const char* bad : {"X-A=1*novalue", "=1", "X-A=1*", "X-A=1**X-B=2"}) {
        ClearEndpointLastError();
        EXPECT_EQ(BuildEndpointHeaders("key", bad, headers), 0) << bad;
        EXPECT_TRUE(headers.empty()) << bad;
        EXPECT_EQ(GetEndpointLastError(), "EndpointOption: unable to build request headers");
    }
}

TEST(EndpointPayload, PlainModelSelectorsAndSystemPrompt) {
    ResetEndpointProfile();
    std::string payload;
    // A zero token count takes the profile's 2048. Payload members, and the members of each
    // message, come out in key order.
    ASSERT_EQ(BuildEndpointChatPayload(kMessages, 0, 0.5, "", payload), 1);
    EXPECT_EQ(payload,
              "{\"max_tokens\":2048,\"messages\":[{\"content\":\"hi\",\"role\":\"user\"}],"
              "\"model\":\"qwen/qwen3-coder-30b\",\"stream\":false,\"temperature\":0.5}");

    // A selector sends its backend model; only a gateway gets the helper members.
    SetEndpointModel("qlx/minimal:back/end;bogus=1");
    // A nonzero count overrides the profile's limit. The system prompt is trimmed and sent in its
    // own system_prompt member.
    ASSERT_EQ(EndpointOption_BuildChatPayload(kMessages, 7, 1.25, "  be brief ", payload), 1);
    EXPECT_EQ(Field(payload, "model"), "back/end");
    EXPECT_EQ(Field(payload, "max_tokens"), "7");
    EXPECT_EQ(Field(payload, "system_prompt"), "be brief");
    EXPECT_EQ(payload.find("qlx_"), std::string::npos);

    // With this provider the qlx_ members appear: qlx_options holds memory "1" though the selector
    // named only bogus. The unknown option is reported in qlx_options_warning, and qlx_profile
    // names the selector's profile.
    SetEndpointProvider(" API-Provider ");
    ASSERT_EQ(BuildEndpointChatPayload(R"([{"role":"system","content":"s"},{"role":"user","content":"u"}])", 7, 1.25,
                                       "", payload),
              1);
    const std::string options = Field(payload, "qlx_options");
    EXPECT_EQ(json::JSON_GetValueFromTextA(options, "memory"), "1");
    // All members stay in key order, so the qlx_ members fall between model and stream.
    EXPECT_EQ(payload.substr(0, payload.find("\"qlx_options\"")),
              "{\"max_tokens\":7,\"messages\":[{\"content\":\"s\",\"role\":\"system\"},"
              "{\"content\":\"u\",\"role\":\"user\"}],\"model\":\"back/end\",");
    EXPECT_NE(payload.find("\"qlx_options_warning\":\"ignored unknown option(s): bogus\",\"qlx_profile\":\"minimal\","
                           "\"stream\":false,\"temperature\":1.25}"),
              std::string::npos);
}

TEST(EndpointPayload, BadMessagesAndAnUnsetModelLeaveAnEmptyObject) {
    ResetEndpointProfile();
    // Each entry fails as not being a non-empty JSON array of objects. The output is reset to "{}"
    // and not left as "stale".
    for (const char* bad : {"", "  ", "[]", "{\"role\":\"user\"}", "[1,2]", "[{\"a\":1},3]", "not json"}) {
        std::string payload = "stale";
        ClearEndpointLastError();
        EXPECT_EQ(BuildEndpointChatPayload(bad, 0, 0.7, "", payload), 0) << bad;
        EXPECT_EQ(payload, "{}") << bad;
        EXPECT_EQ(GetEndpointLastError(), "EndpointOption: messages must be a non-empty JSON array") << bad;
    }
    // A profile never reset has no token limit of its own.
    detail::ZeroEndpointProfile();
    std::string payload;
    // With no model the build fails with the configuration error. Once a model is set it succeeds
    // without provider or base URL, and max_tokens is 0 because the zeroed profile has no limit.
    EXPECT_EQ(BuildEndpointChatPayload(kMessages, 0, 0.7, "", payload), 0);
    EXPECT_EQ(GetEndpointLastError(), "EndpointOption: provider/model/base-url is not configured");
    SetEndpointModel("m");
    ASSERT_EQ(BuildEndpointChatPayload(kMessages, 0, 0.7, "", payload), 1);
    EXPECT_EQ(Field(payload, "max_tokens"), "0");
}

// Each row checks a send that fails before any HTTP request: status_code 0, error and hint, the
// endpoint reported and the last error line. The endpoint is the base URL for failures before the
// chat URL is built, empty when no base URL is set, and the full chat URL for the header failure.
TEST(EndpointSend, FailuresBeforeAnyRequest) {
    struct Row {
        const char* name;
        void (*arrange)();
        std::string payload;
        std::string error;
        std::string hint;
        std::string endpoint;
        std::string lastError;
    };
    const Row rows[] = {
        {"disabled",
         [] {
             // A disabled send reports the configuration error with a fixed hint. It leaves the
             // error line empty after the reset.
             ResetEndpointProfile();
             SetEndpointEnabled(0);
         },
         "{}", "provider/model/base-url is not configured", "endpoint option is disabled", "http://127.0.0.1:1234/v1",
         ""},
        {"not configured",
         [] {
             // Enabled with a model but no provider or base URL: the hint repeats the last error
             // line, prefix and all.
             detail::ZeroEndpointProfile();
             SetEndpointEnabled(1);
             SetEndpointModel("m");
         },
         "{}", "provider/model/base-url is not configured", "EndpointOption: provider/model/base-url is not configured",
         "", "EndpointOption: provider/model/base-url is not configured"},
        {"empty payload", [] { ResetEndpointProfile(); }, "  ", "unable to build request payload",
         "EndpointOption: unable to build request payload", "http://127.0.0.1:1234/v1",
         "EndpointOption: unable to build request payload"},
        {"bad headers",
         [] {
             ResetEndpointProfile();
             // A name without '=' fails header building, which comes after the URL is built. So
             // this row alone reports the full chat URL.
             SetEndpointExtraHeaders("X-A");
         },
         "{}", "unable to build request headers", "EndpointOption: unable to build request headers",
         "http://127.0.0.1:1234/v1/chat/completions", "EndpointOption: unable to build request headers"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each arrange resets or zeroes the whole profile first, so no row depends on the one
        // before.
        r.arrange();
        std::string result;
        EXPECT_EQ(SendEndpointRequest(r.payload, result), 0);
        EXPECT_EQ(Field(result, "status"), "fail");
        EXPECT_EQ(Field(result, "status_code"), "0");
        EXPECT_EQ(Field(result, "error"), r.error);
        EXPECT_EQ(Field(result, "error_hint"), r.hint);
        EXPECT_EQ(Field(result, "endpoint"), r.endpoint);
        EXPECT_EQ(GetEndpointLastError(), r.lastError);
    }
}

// Points the profile at a loopback server whose handler replies with the status and body last
// given to Answer. The selector model and key let tests see the backend model sent and the key
// masked.
class EndpointServer : public ::testing::Test {
protected:
    void SetUp() override {
        ResetEndpointProfile();
        // The trailing slash is dropped when the URL is built, so requests target
        // "/v1/chat/completions".
        SetEndpointBaseUrl(server_.Url("/v1/"));
        SetEndpointModel("qlx/research:local-model");
        SetEndpointApiKey("sk-secret-123");
    }

    void Answer(int status, std::string body) {
        status_ = status;
        body_ = std::move(body);
    }

    std::string Chat(std::int32_t& ok) {
        std::string result;
        // Runs on a fresh thread, so the per-thread HTTP state starts new for each call. Token
        // count 0 takes the profile's limit, and the temperature is 0.2.
        OnFreshThread([&] { ok = ForwardApiProviderChat(kMessages, 0, 0.2, result); });
        return result;
    }

    int status_ = 200;
    std::string body_;
    // Declared after status_ and body_, so those members are built before the server whose handler
    // reads them.
    LoopbackServer server_{[this](const HttpRequestRecord&, LoopbackConnection& c) { c.Reply(status_, body_); }};
};

TEST_F(EndpointServer, SuccessfulReplyIsNormalisedAndTheRequestCarriesPayloadAndHeaders) {
    SetEndpointExtraHeaders("X-Trace=7");
    Answer(200, R"({"choices":[{"message":{"content":"hello","reasoning":"because"}}],)"
                R"("usage":{"prompt_tokens":3,"completion_tokens":4,"total_tokens":7}})");
    std::int32_t ok = 0;
    const std::string result = Chat(ok);
    EXPECT_EQ(ok, 1);
    // The result names the model as configured, selector included, while the request body carries
    // only "local-model". Text and thinking come from the message's content and reasoning, and
    // usage members are in key order.
    EXPECT_EQ(result, "{\"endpoint\":\"" + server_.Url("/v1/chat/completions") +
                          "\",\"model\":\"qlx/research:local-model\",\"provider\":\"lm_studio\",\"status\":\"ok\","
                          "\"status_code\":200,\"text\":\"hello\",\"thinking\":\"because\",\"usage\":"
                          "{\"completion_tokens\":4,\"prompt_tokens\":3,\"total_tokens\":7}}");
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/v1/chat/completions");
    EXPECT_EQ(requests[0].Header("Authorization"), "Bearer sk-secret-123");
    EXPECT_EQ(requests[0].Header("X-Trace"), "7");
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(Field(requests[0].body, "model"), "local-model");
    EXPECT_EQ(Field(requests[0].body, "temperature"), "0.2");
    EXPECT_EQ(Field(requests[0].body, "messages[0].content"), "hi");
}

TEST_F(EndpointServer, ReplyShapes) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        int ok;
        std::string text;
        std::string thinking;
        std::string usage;  // "prompt,completion,total" or the error
    };
    // The usage string lists prompt, completion and total tokens. Missing counts, or a count given
    // as a string such as "5", read as 0. Text comes from the message content, a choice's text or
    // a top-level result. A reply with none of them fails and keeps status_code 200.
    const Case cases[] = {
        {"reasoning only", 200, R"({"choices":[{"message":{"content":"","reasoning":"r"}}]})", 1, "", "r", "0,0,0"},
        {"legacy text without usage", 200, R"({"choices":[{"text":"t"}],"usage":{"prompt_tokens":"5"}})", 1, "t", "",
         "0,0,0"},
        {"result member", 200, R"({"result":"res","usage":{"total_tokens":9}})", 1, "res", "", "0,0,9"},
        {"nothing usable", 200, R"({"choices":[]})", 0, "", "", "unable to parse provider response"},
        {"not json", 200, "plain words", 0, "", "", "unable to parse provider response"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer(c.status, c.body);
        // Starts at -1 so a call that never assigns it cannot pass as either 0 or 1.
        std::int32_t ok = -1;
        const std::string result = Chat(ok);
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(Field(result, "text"), c.text);
            EXPECT_EQ(Field(result, "thinking"), c.thinking);
            EXPECT_EQ(Field(result, "usage.prompt_tokens") + "," + Field(result, "usage.completion_tokens") + "," +
                          Field(result, "usage.total_tokens"),
                      c.usage);
        } else {
            EXPECT_EQ(Field(result, "status"), "fail");
            EXPECT_EQ(Field(result, "error"), c.usage);
            EXPECT_EQ(Field(result, "status_code"), "200");
        }
    }
}

TEST_F(EndpointServer, NotFoundGivesHttpFailureWithTheClientsStatusLineAndCode0) {
    Answer(404, "no such route");
    std::int32_t ok = -1;
    const std::string result = Chat(ok);
    // The 404 shows up only in the hint taken from the HTTP client. status_code stays 0 because
    // the request itself counts as failed.
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(Field(result, "error"), "http request failed");
    EXPECT_EQ(Field(result, "status_code"), "0");
    EXPECT_NE(Field(result, "error_hint").find("HTTP Status Error: 404"), std::string::npos);
    EXPECT_EQ(Field(result, "endpoint"), server_.Url("/v1/chat/completions"));
}

TEST_F(EndpointServer, EchoedKeyNeverReachesTheResult) {
    Answer(200, "you sent Bearer sk-secret-123 and X-Key");
    std::int32_t ok = -1;
    std::string result = Chat(ok);
    // A body that cannot be parsed comes back in raw_response with the key replaced by "***".
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(result.find("sk-secret-123"), std::string::npos);
    EXPECT_EQ(Field(result, "raw_response"), "you sent Bearer *** and X-Key");

    // A JSON error message repeating the key is masked too, wherever it lands in the result.
    Answer(401, R"({"error":{"message":"bad key sk-secret-123"}})");
    result = Chat(ok);
    EXPECT_EQ(result.find("sk-secret-123"), std::string::npos);

    // A key given as an extra Authorization header is masked the same way.
    SetEndpointExtraHeaders("Authorization = Bearer other-secret-9");
    // The value after "Bearer " in the extra header is masked in the result, while the server
    // still receives it whole.
    Answer(200, "got other-secret-9");
    result = Chat(ok);
    EXPECT_EQ(Field(result, "raw_response"), "got ***");
    EXPECT_EQ(server_.Requests().back().Header("Authorization"), "Bearer other-secret-9");
}

TEST_F(EndpointServer, SendRestoresTheThreadsTimeouts) {
    Answer(200, R"({"result":"x"})");
    // The thread's time-outs are set before the send and read back unchanged afterwards, so a send
    // restores the caller's HTTP settings. The receive value given as -1 reads back as 0.
    OnFreshThread([&] {
        http::HTP_Initialize();
        http::HTP_SetTimeouts(1111, 2222, 3333, -1);
        std::string payload, result;
        ASSERT_EQ(BuildEndpointChatPayload(kMessages, 0, 0.1, "", payload), 1);
        EXPECT_EQ(SendEndpointRequest(payload, result), 1);
        EXPECT_EQ(http::HTP_GetResolveTimeout(), 1111);
        EXPECT_EQ(http::HTP_GetConnectTimeout(), 2222);
        EXPECT_EQ(http::HTP_GetSendTimeout(), 3333);
        EXPECT_EQ(http::HTP_GetReceiveTimeout(), 0);
    });
}

TEST_F(EndpointServer, ChatWithBadMessagesFailsBeforeSending) {
    std::string result;
    // Bad messages fail while building the payload, before the chat URL is built. So the endpoint
    // is the base URL as set, the hint is the error line with its prefix, and the server sees no
    // request.
    EXPECT_EQ(ForwardApiProviderChat("[]", 0, 0.2, result), 0);
    EXPECT_EQ(Field(result, "error"), "unable to build request payload");
    EXPECT_EQ(Field(result, "error_hint"), "EndpointOption: messages must be a non-empty JSON array");
    EXPECT_EQ(Field(result, "endpoint"), server_.Url("/v1/"));
    EXPECT_TRUE(server_.Requests().empty());
}

TEST(EndpointSendTimeout, ReplyArrivingAfterTheTimeoutFails) {
    // The body trickles in: no pause reaches the HTTP idle limits, but the
    // whole request takes longer than the profile's time-out.
    const std::string body = R"({"result":"late but complete"})";
    // Sends the headers, then the 30-byte body in 8-byte pieces, each after a 120 ms wait. That is
    // 4 waits, about 480 ms, against a 300 ms time-out. The handler stops once Wait returns false.
    LoopbackServer server([&](const HttpRequestRecord&, LoopbackConnection& c) {
        c.Send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n\r\n");
        for (std::size_t at = 0; at < body.size(); at += 8) {
            if (!c.Wait(120)) return;
            c.Send(body.substr(at, 8));
        }
    });
    ResetEndpointProfile();
    SetEndpointBaseUrl(server.Url("/v1"));
    SetEndpointTimeoutMs(300);
    std::int32_t ok = -1;
    std::string result;
    OnFreshThread([&] { ok = ForwardApiProviderChat(kMessages, 0, 0.2, result); });
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(Field(result, "error"), "http request failed");
    EXPECT_EQ(Field(result, "status_code"), "0");
    const std::string hint = Field(result, "error_hint");
    // Only the start and end of the hint are fixed; the number between them is left unchecked.
    EXPECT_EQ(hint.rfind("request exceeded timeout (", 0), 0u) << hint;
    EXPECT_EQ(hint.substr(hint.size() - 3), "ms)") << hint;
}

TEST(EndpointNormalize, RepliesOutside2xxAndWithoutStatus) {
    ResetEndpointProfile();
    struct Case {
        const char* name;
        std::string body;
        int status;
        std::string httpError;
        std::string error;
        std::string raw;
    };
    const std::string longBody = std::string(1500, 'z');
    // With status 0 the client's error text is used and no raw body is kept. For statuses outside
    // 2xx, error.message, message or an error string from the body wins over that text. Without
    // JSON the client's text is used, or "http request failed" if it is blank. raw_response is cut
    // to 1024 bytes (1500 'z' give 1024). A blank body gives the parse error.
    const Case cases[] = {
        {"no status", "{}", 0, "line", "line", ""},
        {"error.message", R"({"error":{"message":"boom"}})", 500, "line", "boom", R"({"error":{"message":"boom"}})"},
        {"message", R"({"message":"m"})", 400, "", "m", R"({"message":"m"})"},
        {"error string", R"({"error":"e"})", 400, "", "e", R"({"error":"e"})"},
        {"no json, error given", longBody, 503, "given", "given", std::string(1024, 'z')},
        {"no json, nothing given", "oops", 503, "  ", "http request failed", "oops"},
        {"blank body", "   ", 500, "x", "unable to parse provider response", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string result;
        EXPECT_EQ(NormalizeProviderResponse(c.body, c.status, "http://e", c.httpError, result), 0);
        EXPECT_EQ(Field(result, "status"), "fail");
        EXPECT_EQ(Field(result, "status_code"), std::to_string(c.status));
        EXPECT_EQ(Field(result, "error"), c.error);
        EXPECT_EQ(Field(result, "raw_response"), c.raw);
        EXPECT_EQ(Field(result, "endpoint"), "http://e");
        EXPECT_EQ(Field(result, "provider"), "lm_studio");
    }
}

TEST(EndpointFailureJson, BuiltAndHandJoinedFormsParse) {
    ResetEndpointProfile();
    std::string result;
    // With blank text arguments the error reads "unable to parse provider response", and the model
    // is taken from the reset profile.
    EXPECT_EQ(BuildEndpointFailureJson(" ", 12, "prov", " ", "http://e", result), 1);
    EXPECT_EQ(result,
              "{\"endpoint\":\"http://e\",\"error\":\"unable to parse provider response\",\"model\":"
              "\"qwen/qwen3-coder-30b\",\"provider\":\"prov\",\"status\":\"fail\",\"status_code\":12}");

    // Quotes, backslashes and newlines must be escaped in the joined text for the parser to read
    // each value back exactly.
    const std::string joined = detail::HandJoinedFailureJson(3, "p\"q", "http://e\\x", "m\n");
    EXPECT_EQ(Field(joined, "provider"), "p\"q");
    EXPECT_EQ(Field(joined, "endpoint"), "http://e\\x");
    EXPECT_EQ(Field(joined, "model"), "m\n");
    EXPECT_EQ(Field(joined, "status_code"), "3");
    EXPECT_EQ(Field(joined, "error"), "unable to parse provider response");
}

}  // namespace
}  // namespace mardotel::model_clients
