// Request execution against the loopback test server: the step chain, its
// error lines, statuses, bodies, headers, redirects, time-outs and proxies.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "http/detail/request_steps.h"
#include "http/detail/state.h"
#include "http/request.h"
#include "http/text_convert.h"
#include "http/thread_state.h"
#include "support/fresh_thread.h"
#include "support/loopback_server.h"
#include "platform/environment.h"
#include "platform/winhttp.h"

namespace mardotel::http {
namespace {

using testing::HttpRequestRecord;
using testing::LoopbackConnection;
using testing::LoopbackServer;

using mardotel::testing::OnFreshThread;

// The status, body and header lines are captured by value, so the handler keeps them after the
// arguments are gone.
LoopbackServer::Handler ReplyWith(int status, std::string body, std::vector<std::string> headers = {}) {
    return [=](const HttpRequestRecord&, LoopbackConnection& c) { c.Reply(status, body, headers); };
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each row is parsed through OnFreshThread, and a row that parses expects HTP_GetLastError to read
// 0.
TEST(HttpUrlParsing, TableOfUrls) {
    struct Case {
        std::string url;
        // 1 when the URL parses and 0 when it is refused.
        int result;
        // The table expects 1 for http and 2 for https; a refused URL leaves 0.
        std::int32_t scheme;
        std::u16string host;
        std::uint16_t port;
        std::u16string path;
        // On failure, the error code the call records, with the detail text that must appear
        // inside "(URL: ...)" in the error line.
        std::int32_t error;
        std::string detail;
    };
    const Case cases[] = {
        {"HTTPS://example.org", 1, 2, u"example.org", 443, u"/", 0, ""},
        {"http://h:8080/a/b?x=1", 1, 1, u"h", 8080, u"/a/b?x=1", 0, ""},
        {"http://h?x=1", 1, 1, u"h", 80, u"/?x=1", 0, ""},
        {"http://h?x=/y", 1, 1, u"h?x=", 80, u"/y", 0, ""},  // the host still runs up to the first "/"
        {"http://h:abc/p", 1, 1, u"h", 0, u"/p", 0, ""},
        {"http://[::1]:8080/v1", 1, 1, u"[::1]", 8080, u"/v1", 0, ""},
        {"https://[fe80::1]/", 1, 2, u"[fe80::1]", 443, u"/", 0, ""},
        {"http://h:65536/", 0, 0, u"", 0, u"", 12005, "Invalid port: 65536"},
        {"http://h:99999999999/", 0, 0, u"", 0, u"", 12005, "Invalid port: 99999999999"},
        {"   ", 0, 0, u"", 0, u"", 12005, "URL is empty"},
        {" http://x/", 0, 0, u"", 0, u"", 12006, "Unsupported scheme:  http"},
        {"FTP://x/", 0, 0, u"", 0, u"", 12006, "Unsupported scheme: ftp"},
        {"localhost:80/x", 0, 0, u"", 0, u"", 12005, "localhost:80/x"},
        {"http://h/" + std::string(8182, 'a'), 1, 1, u"h", 80, u"", 0, ""},  // 8191 characters
        {"http://h/" + std::string(8183, 'a'), 0, 0, u"", 0, u"", 122, "URL too long"},
    };
    for (const auto& c : cases) {
        OnFreshThread([&] {
            HtpUrlParts parts;
            EXPECT_EQ(INT_ParseURL(c.url, parts), c.result) << c.url.substr(0, 40);
            EXPECT_EQ(HTP_GetLastError(), c.error) << c.url.substr(0, 40);
            if (c.result) {
                EXPECT_EQ(parts.scheme, c.scheme);
                EXPECT_EQ(parts.host, c.host);
                EXPECT_EQ(parts.port, c.port);
                // The long-URL row leaves its path empty, so its path is not checked.
                if (!c.path.empty()) {
                    EXPECT_EQ(parts.path, c.path);
                }
            } else {
                EXPECT_TRUE(Contains(HTP_GetLastErrorText(), "(URL: " + c.detail + ")")) << HTP_GetLastErrorText();
            }
        });
    }
}

// Header names and values are trimmed, a record with an empty name is dropped, and the verb is
// trimmed and sent in capitals. No Accept, Expect or Accept-Encoding header is added, and
// Content-Length 7 is the length of {"q":1}.
TEST(HttpRequest, PostSendsBodyAndOnlyTheHeadersAskedFor) {
    LoopbackServer server(ReplyWith(200, "{\"ok\":true}", {"Content-Type: application/json; charset=utf-8"}));
    OnFreshThread([&] {
        HtpHeaderList headers;
        headers.emplace_back(u"  X-Trim  ", u"  value  ");
        headers.emplace_back(u"", u"ignored");
        headers.emplace_back(u"Content-Type", u"application/json");
        std::string raw;
        EXPECT_EQ(HTP_Execute(" post ", server.Url("/v1/chat"), "{\"q\":1}", 0, -1, headers, raw), 200);
        EXPECT_EQ(raw, "{\"ok\":true}");
        // The raw body is also kept as the thread's last result, along with a wide copy decoded
        // from it.
        EXPECT_EQ(HTP_GetRawResult(), raw);
        EXPECT_EQ(HTP_GetWResult(), u"{\"ok\":true}");
        // The reply's Content-Type is stored in the thread state exactly as sent, charset
        // included.
        EXPECT_EQ(detail::State().lastContentType, "application/json; charset=utf-8");
        EXPECT_EQ(HTP_GetLastStatus(), 200);
        EXPECT_EQ(HTP_GetLastErrorText(), "No errors recorded.");
    });
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/v1/chat");
    EXPECT_EQ(r.version, "HTTP/1.1");
    EXPECT_EQ(r.body, "{\"q\":1}");
    EXPECT_EQ(r.Header("X-Trim"), "value");
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
    EXPECT_EQ(r.Header("Content-Length"), "7");
    // rfind at position 0 is a prefix test: the User-Agent only has to start with this text.
    EXPECT_EQ(r.Header("User-Agent").rfind("RED_Iza/2.0", 0), 0u);
    EXPECT_FALSE(r.HasHeader("Accept"));
    EXPECT_FALSE(r.HasHeader("Expect"));
    EXPECT_FALSE(r.HasHeader("Accept-Encoding"));
    EXPECT_EQ(r.headers.size(), 5u);  // Host, User-Agent, X-Trim, Content-Type, Content-Length
}

// Verbs are matched without regard to case. GET and DELETE drop the body they are given, PUT sends
// it, and PATCH with an empty body still declares a length. OPTIONS is refused with 12006 before
// any connection is made.
TEST(HttpRequest, VerbsDecideWhetherABodyIsSent) {
    LoopbackServer server(ReplyWith(200, "x"));
    OnFreshThread([&] {
        std::string raw, type;
        EXPECT_EQ(HTP_Request("get", server.Url("/g"), "dropped", 0, -1, {}, raw, type), 200);
        EXPECT_EQ(HTP_Request("Delete", server.Url("/d"), "dropped", 0, -1, {}, raw, type), 200);
        EXPECT_EQ(HTP_Request("PUT", server.Url("/u"), "put-body", 0, -1, {}, raw, type), 200);
        EXPECT_EQ(HTP_Request("patch", server.Url("/p"), "", 0, -1, {}, raw, type), 200);

        EXPECT_EQ(HTP_Request("OPTIONS", server.Url("/o"), "", 0, -1, {}, raw, type), 0);
        EXPECT_EQ(HTP_GetLastError(), 12006);
        EXPECT_TRUE(Contains(HTP_GetLastErrorText(), "HTP_Request (URL: Invalid Request Type) (Type: OPTIONS)"));
        // A blank URL is refused with 12005, and the line names the call, the URL detail, the verb
        // and the code.
        EXPECT_EQ(HTP_Request("GET", "   ", "", 0, -1, {}, raw, type), 0);
        EXPECT_TRUE(Contains(HTP_GetLastErrorText(), "HTP_Request (URL: URL is empty) (Type: GET): Error ( 12005)"));
    });
    const auto r = server.Requests();
    ASSERT_EQ(r.size(), 4u);  // the refused requests opened no connection
    EXPECT_EQ(r[0].method, "GET");
    EXPECT_EQ(r[0].body, "");
    // GET sends no Content-Length at all, while the empty PATCH below sends "0".
    EXPECT_FALSE(r[0].HasHeader("Content-Length"));
    EXPECT_EQ(r[1].method, "DELETE");
    EXPECT_EQ(r[1].body, "");
    EXPECT_EQ(r[2].method, "PUT");
    EXPECT_EQ(r[2].body, "put-body");
    EXPECT_EQ(r[3].method, "PATCH");
    EXPECT_EQ(r[3].Header("Content-Length"), "0");
}

// A 404 makes the call return 0, but the status, the full body and an error code equal to the
// status are still kept. In the excerpt each CR LF and each lone LF becomes one blank, which turns
// the body into {"error": "missing" }.
TEST(HttpRequest, StatusOutside2xxReturnsZeroWithBodyAndErrorLine) {
    LoopbackServer server(ReplyWith(404, "{\"error\":\r\n\"missing\"\n}", {"Content-Type: application/json"}));
    OnFreshThread([&] {
        std::string raw;
        EXPECT_EQ(HTP_Execute("POST", server.Url("/x"), "{}", 0, -1, {}, raw), 0);
        EXPECT_EQ(HTP_GetLastStatus(), 404);
        EXPECT_EQ(raw, "{\"error\":\r\n\"missing\"\n}");
        EXPECT_EQ(HTP_GetLastError(), 404);
        const std::string line = HTP_GetLastErrorText();
        EXPECT_TRUE(Contains(line, "] HTP_Request (URL: " + server.Url("/x") +
                                       ") (Type: POST HTTP Status Error: 404 | Body: {\"error\": \"missing\" }): "
                                       "Error ( 404): HTTP status code 404"))
            << line;
    });
}

// The caller still gets all 300 bytes; only the excerpt in the error line stops at 240.
TEST(HttpRequest, BodyExcerptIsCutAt240Bytes) {
    LoopbackServer server(ReplyWith(500, std::string(300, 'e')));
    OnFreshThread([&] {
        std::string raw, type;
        EXPECT_EQ(HTP_Request("GET", server.Url("/"), "", 0, -1, {}, raw, type), 0);
        EXPECT_EQ(raw.size(), 300u);
        EXPECT_TRUE(Contains(HTP_GetLastErrorText(), "| Body: " + std::string(240, 'e') + "): Error ( 500)"));
    });
}

// A 204 gives an empty body and records no error. HEAD reads no body even though Content-Length is
// 5, yet Content-Type is still reported. The chunk sizes 5 and 7 frame "hello" and ", world",
// which are joined once the framing is removed.
TEST(HttpRequest, NoContentHeadAndChunkedBodies) {
    LoopbackServer server([](const HttpRequestRecord& r, LoopbackConnection& c) {
        if (r.target == "/empty") {
            c.Send("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
        } else if (r.target == "/head") {
            c.Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Type: text/plain\r\n\r\n");
        } else {
            c.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n7\r\n, world\r\n0\r\n\r\n");
        }
    });
    OnFreshThread([&] {
        std::string raw, type;
        EXPECT_EQ(HTP_Request("GET", server.Url("/empty"), "", 0, -1, {}, raw, type), 204);
        EXPECT_EQ(raw, "");
        EXPECT_EQ(HTP_GetLastErrorText(), "No errors recorded.");
        EXPECT_EQ(HTP_Request("HEAD", server.Url("/head"), "", 0, -1, {}, raw, type), 200);
        EXPECT_EQ(raw, "");
        EXPECT_EQ(type, "text/plain");
        EXPECT_EQ(HTP_Request("POST", server.Url("/head"), "b", kFlagHead, -1, {}, raw, type), 200);
        EXPECT_EQ(HTP_Request("GET", server.Url("/chunked"), "", 0, -1, {}, raw, type), 200);
        EXPECT_EQ(raw, "hello, world");
    });
    const auto r = server.Requests();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[1].method, "HEAD");
    EXPECT_EQ(r[2].method, "HEAD");  // flag 2 sends HEAD whatever the verb
}

// The 302 points at an absolute URL on another server and is followed by default. With
// kFlagNoRedirect the call returns 0 and keeps the 302 status and body. The target's single
// request shows the second call never reached it.
TEST(HttpRequest, RedirectsAreFollowedUnlessTheFlagSaysNo) {
    LoopbackServer target(ReplyWith(200, "arrived"));
    const std::string to = target.Url("/final");
    LoopbackServer server([&](const HttpRequestRecord&, LoopbackConnection& c) {
        c.Reply(302, "moved", {"Location: " + to});
    });
    OnFreshThread([&] {
        std::string raw, type;
        EXPECT_EQ(HTP_Request("GET", server.Url("/start"), "", 0, -1, {}, raw, type), 200);
        EXPECT_EQ(raw, "arrived");
        EXPECT_EQ(HTP_Request("GET", server.Url("/start"), "", kFlagNoRedirect, -1, {}, raw, type), 0);
        EXPECT_EQ(HTP_GetLastStatus(), 302);
        EXPECT_EQ(raw, "moved");
    });
    EXPECT_EQ(target.Requests().size(), 1u);
}

// A CR LF inside a header value fails with 87 before any connection is made. The error line names
// the header but hides its value, and the whole error log never holds the token.
TEST(HttpRequest, HeaderLinesWithLineBreaksAreRefusedAndNeverShowTheirValue) {
    LoopbackServer server(ReplyWith(200, "x"));
    OnFreshThread([&] {
        HtpHeaderList headers;
        headers.emplace_back(u"Authorization", u"Bearer sk-secret\r\nX-Injected: 1");
        std::string raw, type;
        EXPECT_EQ(HTP_Request("GET", server.Url("/"), "", 0, -1, headers, raw, type), 0);
        EXPECT_EQ(HTP_GetLastError(), 87);
        const std::string line = HTP_GetLastErrorText();
        EXPECT_TRUE(Contains(line, "WinHttpAddRequestHeaders (URL: Authorization: [value withheld])")) << line;
        EXPECT_FALSE(Contains(HTP_GetErrorLog(), "sk-secret"));
    });
    // No connection shows the refusal came before the request was sent.
    EXPECT_EQ(server.ConnectionCount(), 0);
}

// Both calls send Content-Type application/json; charset=utf-8, and Authorization is sent only
// with a non-blank token. The body is decoded by the reply's charset, so the single byte E9 in
// ISO-8859-1 becomes U+00E9.
TEST(HttpRequest, SimpleSendsJsonHeadersAndDecodesTheBody) {
    LoopbackServer server(ReplyWith(200, "caf\xE9", {"Content-Type: text/plain; charset=ISO-8859-1"}));
    OnFreshThread([&] {
        std::int32_t status = 0;
        std::u16string text;
        HTP_Simple("POST", server.Url("/s"), status, text, "{}", "tok-1");
        EXPECT_EQ(status, 200);
        EXPECT_EQ(text, u"caf\u00E9");
        HTP_Simple("GET", server.Url("/s"), status, text, "", "");
    });
    const auto r = server.Requests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].Header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(r[0].Header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_FALSE(r[1].HasHeader("Authorization"));
    EXPECT_EQ(r[1].Header("Content-Type"), "application/json; charset=utf-8");
}

// The unused port makes the second request fail at the send step, so the trace shows a failed step
// with 12029. A Bearer token is set, yet it must never appear in the trace.
TEST(HttpRequest, VerboseTraceShowsStepsButNoSecrets) {
    LoopbackServer server(ReplyWith(200, "ok"));
    std::string trace;
    OnFreshThread([&] {
        HTP_Initialize();  // an initialised thread traces
        ::testing::internal::CaptureStderr();
        std::int32_t status = 0;
        std::u16string text;
        HTP_Simple("post", server.Url("/t"), status, text, "{}", "sk-very-secret");
        std::string raw, type;
        HTP_Request("GET", "http://127.0.0.1:" + std::to_string(testing::UnusedLoopbackPort()) + "/", "", 0, -1, {}, raw,
                    type);
        trace = ::testing::internal::GetCapturedStderr();
    });
    EXPECT_TRUE(Contains(trace, "[HTP] -> POST " + server.Url("/t") + "\r\n")) << trace;
    // With no timeouts set, the trace shows the defaults: 5 s to resolve, 10 s to connect, 15 s to
    // send and 720 s, or twelve minutes, to receive.
    EXPECT_TRUE(Contains(trace, "[HTP] SetTimeouts resolve=5000, connect=10000, send=15000, receive=720000"));
    EXPECT_TRUE(Contains(trace, "[HTP] <- rawStatus=200 return=200 bodyLen=2"));
    EXPECT_TRUE(Contains(trace, "[HTP] !! step failed: INT_SendRequest err=12029 msg=["));
    EXPECT_FALSE(Contains(trace, "sk-very-secret"));
}

// A refused connection is reported as 12029 under WinHttpSendRequest with status 0, and a name
// under .invalid cannot resolve, which gives 12007.
TEST(HttpRequest, TransportFailuresAreReportedUnderTheirStep) {
    OnFreshThread([] {
        std::string raw, type;
        const std::string refused = "http://127.0.0.1:" + std::to_string(testing::UnusedLoopbackPort()) + "/";
        EXPECT_EQ(HTP_Request("GET", refused, "", 0, -1, {}, raw, type), 0);
        EXPECT_EQ(HTP_GetLastError(), 12029);
        EXPECT_TRUE(Contains(HTP_GetLastErrorText(), "WinHttpSendRequest: Error ( 12029): Cannot connect to server"));
        EXPECT_EQ(HTP_GetLastStatus(), 0);

        EXPECT_EQ(HTP_Request("GET", "http://no-such-host.invalid/", "", 0, -1, {}, raw, type), 0);
        EXPECT_EQ(HTP_GetLastError(), 12007);
    });
}

// The server announces 100 bytes but sends 10 and closes. A second path gets no reply at all.
TEST(HttpRequest, ConnectionsClosedEarly) {
    LoopbackServer server([](const HttpRequestRecord& r, LoopbackConnection& c) {
        if (r.target == "/short") c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b");
        // "/nothing": closed without a reply
    });
    OnFreshThread([&] {
        std::string raw, type;
        // A body that broke off is not a success.
        EXPECT_EQ(HTP_Request("GET", server.Url("/short"), "", 0, -1, {}, raw, type), 0);
        EXPECT_EQ(HTP_GetLastStatus(), 200);
        // The status stays 200 while the error is 12030 under WinHttpQueryDataAvailable, and the
        // ten bytes that came are still returned.
        EXPECT_EQ(HTP_GetLastError(), 12030);
        EXPECT_TRUE(Contains(HTP_GetLastErrorText(), "WinHttpQueryDataAvailable (URL: hRequest="));
        EXPECT_EQ(raw, "only ten b");

        EXPECT_EQ(HTP_Request("GET", server.Url("/nothing"), "", 0, -1, {}, raw, type), 0);
        // A connection closed with no reply fails while the response is received, with 12152.
        EXPECT_EQ(HTP_GetLastError(), 12152);
        EXPECT_TRUE(Contains(HTP_GetLastErrorText(), "] WinHttpReceiveResponse (Finalizing Send) (URL: "
                                                     "WinHttpReceiveResponse (Finalizing Send): Error (12152)"))
            << HTP_GetLastErrorText();
    });
}

// The slow path sends ten bytes 100 ms apart, about a second in all, with no gap near the 400 ms
// limit, so it succeeds. The silent path sends nothing for 5 s, so the receive limit ends it with
// 12002.
TEST(HttpTimeouts, ReceiveTimeoutIsAnIdleLimitNotATransferLimit) {
    LoopbackServer server([](const HttpRequestRecord& r, LoopbackConnection& c) {
        if (r.target == "/silent") {
            c.Wait(5000);
            return;
        }
        // Ten pieces 100 ms apart: a second in all, never 400 ms without progress.
        c.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n");
        for (int i = 0; i < 10; ++i) {
            // The handler stops as soon as Wait returns false.
            if (!c.Wait(100)) return;
            c.Send("x");
        }
    });
    OnFreshThread([&] {
        HTP_Initialize();
        // Verbose output is turned off because HTP_Initialize turns tracing on.
        HTP_SetVerbose(0);
        HTP_SetReceiveTimeout(400);
        std::string raw, type;
        EXPECT_EQ(HTP_Request("GET", server.Url("/slow"), "", 0, -1, {}, raw, type), 200);
        EXPECT_EQ(raw, "xxxxxxxxxx");

        EXPECT_EQ(HTP_Request("GET", server.Url("/silent"), "", 0, -1, {}, raw, type), 0);
        EXPECT_EQ(HTP_GetLastError(), 12002);
        EXPECT_TRUE(Contains(HTP_GetLastErrorText(), "(Finalizing Send): Error (12002)"));
        EXPECT_TRUE(Contains(HTP_GetLastErrorText(), ": Error ( 12002): Request timed out"));
    });
}

// A 64 MiB body cannot fit in the socket buffers of a peer that never reads. Once they are full
// the send makes no progress, and the 300 ms send limit ends it with 12002 under
// WinHttpSendRequest.
TEST(HttpTimeouts, SendTimeoutEndsAnUploadThatStopsMoving) {
    // The server takes the connection but never reads: once the socket
    // buffers are full the upload makes no progress.
    LoopbackServer::Options options;
    options.readRequest = false;
    LoopbackServer server([](const HttpRequestRecord&, LoopbackConnection& c) { c.Wait(10000); }, options);
    OnFreshThread([&] {
        HTP_Initialize();
        HTP_SetVerbose(0);
        HTP_SetSendTimeout(300);
        const std::string body(64 * 1024 * 1024, 'b');
        std::string raw, type;
        EXPECT_EQ(HTP_Request("POST", server.Url("/upload"), body, 0, -1, {}, raw, type), 0);
        EXPECT_EQ(HTP_GetLastError(), 12002);
        EXPECT_TRUE(Contains(HTP_GetLastErrorText(), "] WinHttpSendRequest: Error ( 12002): Request timed out"))
            << HTP_GetLastErrorText();
    });
}

// On a thread that was never initialised, the request gets the defaults: 720000 ms to receive and
// 10000 ms to connect. After HTP_Initialize, a receive timeout of -1 sets no limit, which the
// query reports as 0.
TEST(HttpTimeouts, UninitialisedThreadsUseTheLibraryDefaults) {
    OnFreshThread([] {
        HtpUrlParts parts;
        ASSERT_EQ(INT_ParseURL("http://127.0.0.1/", parts), 1);
        WinHttpHandle session = nullptr, connection = nullptr, request = nullptr;
        ASSERT_EQ(INT_InitializeSession(0, session), 1);
        ASSERT_EQ(INT_ConnectToServer(session, parts, connection), 1);
        ASSERT_EQ(INT_CreateRequest(connection, "GET", parts, 0, request), 1);
        ASSERT_EQ(INT_SetRequestTimeouts(request), 1);
        EXPECT_EQ(INT_QueryReceiveTimeout(request), 720000);
        std::uint32_t connect = 0;
        ASSERT_TRUE(platform::winhttp::QueryOption(request, platform::winhttp::kOptionConnectTimeout, connect));
        EXPECT_EQ(connect, 10000u);
        EXPECT_EQ(HTP_GetReceiveTimeout(), 0);  // the stored state is not changed

        HTP_Initialize();
        HTP_SetReceiveTimeout(-1);
        ASSERT_EQ(INT_SetRequestTimeouts(request), 1);
        EXPECT_EQ(INT_QueryReceiveTimeout(request), 0);  // no limit on an initialised thread
        // The handles are taken by reference and set to null once they are closed.
        INT_CloseHandles(request, connection, session);
        EXPECT_EQ(request, nullptr);
    });
}

// The proxy variables point at a port where nothing listens, yet the first request still reaches
// the origin directly. A named proxy then carries /b, and a bypass entry of "127.0.0.*" sends /c
// straight to the origin again.
TEST(HttpProxy, EnvironmentProxiesAreIgnoredAndTheNamedProxyIsUsed) {
    LoopbackServer origin(ReplyWith(200, "direct"));
    LoopbackServer proxy(ReplyWith(200, "via proxy"));
    const std::string dead = "http://127.0.0.1:" + std::to_string(testing::UnusedLoopbackPort());
    platform::SetEnvVar("http_proxy", dead);
    platform::SetEnvVar("HTTP_PROXY", dead);
    platform::SetEnvVar("all_proxy", dead);
    OnFreshThread([&] {
        std::string raw, type;
        EXPECT_EQ(HTP_Request("GET", origin.Url("/a"), "", 0, -1, {}, raw, type), 200);
        EXPECT_EQ(raw, "direct");

        HTP_SetProxy("127.0.0.1:" + std::to_string(proxy.port()), "");
        EXPECT_EQ(HTP_Request("GET", origin.Url("/b"), "", 0, -1, {}, raw, type), 200);
        EXPECT_EQ(raw, "via proxy");

        HTP_SetProxy("127.0.0.1:" + std::to_string(proxy.port()), "*.example; 127.0.0.*");
        EXPECT_EQ(HTP_Request("GET", origin.Url("/c"), "", 0, -1, {}, raw, type), 200);
        EXPECT_EQ(raw, "direct");
    });
    // The variables are removed so later tests in the process do not see them.
    platform::UnsetEnvVar("http_proxy");
    platform::UnsetEnvVar("HTTP_PROXY");
    platform::UnsetEnvVar("all_proxy");
    const auto viaProxy = proxy.Requests();
    ASSERT_EQ(viaProxy.size(), 1u);
    // A request sent through a proxy carries the absolute URL as its target, not just the path.
    EXPECT_EQ(viaProxy[0].target, origin.Url("/b"));
    // The origin served /a and /c; /b went to the proxy.
    EXPECT_EQ(origin.Requests().size(), 2u);
}

TEST(HttpRequest, BracketedIpv6LiteralsReachTheServer) {
    LoopbackServer::Options options;
    options.ipv6 = true;
    LoopbackServer server(ReplyWith(200, "over v6"), options);
    // A port of 0 means the server could not listen on IPv6 loopback, so the test is skipped.
    if (server.port() == 0) GTEST_SKIP() << "no IPv6 loopback here";
    OnFreshThread([&] {
        std::string raw, type;
        EXPECT_EQ(HTP_Request("GET", server.Url("/six"), "", 0, -1, {}, raw, type), 200) << HTP_GetLastErrorText();
        EXPECT_EQ(raw, "over v6");
    });
    ASSERT_EQ(server.Requests().size(), 1u);
    // The Host header keeps the brackets around the address and adds the port.
    EXPECT_EQ(server.Requests()[0].Header("Host"), "[::1]:" + std::to_string(server.port()));
}

TEST(HttpRequest, UnsafeCharactersInThePathAreEscapedNotRefused) {
    LoopbackServer server(ReplyWith(200, "ok"));
    OnFreshThread([&] {
        std::string raw, type;
        EXPECT_EQ(HTP_Request("GET", server.Url("/a b/\xC3\xBC?q=1 2&r=%41"), "", 0, -1, {}, raw, type), 200)
            << HTP_GetLastErrorText();
    });
    ASSERT_EQ(server.Requests().size(), 1u);
    // Blanks and bytes outside ASCII are escaped; an escape already present is kept.
    EXPECT_EQ(server.Requests()[0].target, "/a%20b/%C3%BC?q=1%202&r=%41");
}

// Each thread makes five requests, so the two threads' requests overlap in time. If the agent
// setting were shared, a thread would read back the other thread's agent, because the server
// echoes each request's User-Agent as the body.
TEST(HttpRequest, ThreadsRunRequestsWithTheirOwnSettings) {
    LoopbackServer server([](const HttpRequestRecord& r, LoopbackConnection& c) {
        c.Reply(200, r.Header("User-Agent"));
    });
    std::string agentA, agentB;
    std::thread a([&] {
        HTP_SetUserAgentIndex(10);
        for (int i = 0; i < 5; ++i) {
            std::string raw;
            HTP_Execute("GET", server.Url("/a"), "", 0, -1, {}, raw);
            agentA = Utf16ToUtf8(HTP_GetWResult());
        }
    });
    std::thread b([&] {
        HTP_SetUserAgentIndex(16);
        for (int i = 0; i < 5; ++i) {
            std::string raw;
            HTP_Execute("GET", server.Url("/b"), "", 0, -1, {}, raw);
            agentB = Utf16ToUtf8(HTP_GetWResult());
        }
    });
    a.join();
    b.join();
    EXPECT_EQ(agentA, "curl/8.0.1");
    EXPECT_EQ(agentB, "Go-http-client/1.1");
    EXPECT_EQ(server.ConnectionCount(), 10);  // a fresh connection per request
}

// Bodies past the layer's read-ahead bound, announced or ended by the close.
TEST(HttpRequest, LargeBodiesArriveWhole) {
    // The body is 1 MiB plus 3 bytes, filled with a pattern that depends on the position, so a
    // lost or repeated piece fails the comparison even when the size is right.
    std::string big(1024 * 1024 + 3, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 31) ^ (i >> 9));
    LoopbackServer server([&](const HttpRequestRecord& r, LoopbackConnection& c) {
        // The other path sends no length and closes with Connection: close, so its body runs until
        // the close.
        if (r.target == "/announced") c.Reply(200, big);
        else c.Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big);
    });
    OnFreshThread([&] {
        for (const char* path : {"/announced", "/until-close"}) {
            std::string raw, type;
            EXPECT_EQ(HTP_Request("GET", server.Url(path), "", 0, -1, {}, raw, type), 200) << path;
            EXPECT_TRUE(raw == big) << path << ": " << raw.size() << " bytes";
        }
    });
}

namespace wh = platform::winhttp;

// Counts the entries in /proc/self/fd. The directory the iterator opens is counted too, but it is
// there in every count, so comparisons stay fair.
std::size_t OpenDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// One request through the layer's own calls; the caller reads or closes it.
struct LayerRequest {
    // The handles are opened in order with no proxy and are not checked here; Start reports
    // whether sending and receiving worked.
    LayerRequest(std::uint16_t port, const std::u16string& path) {
        session = wh::Open(u"layer-test", wh::kAccessNoProxy, u"", u"");
        connection = wh::Connect(session, u"127.0.0.1", port);
        request = wh::OpenRequest(connection, u"GET", path, false);
    }
    // Handles are closed in the reverse order of opening, whether or not the body was read.
    ~LayerRequest() {
        wh::CloseHandle(request);
        wh::CloseHandle(connection);
        wh::CloseHandle(session);
    }
    // True only when the request was sent and its response head received.
    bool Start() { return wh::SendRequest(request, nullptr, 0, 0) && wh::ReceiveResponse(request); }
    // Reads in pieces of 4096 bytes until a read fails or returns zero bytes.
    std::string Body() {
        std::string body;
        char piece[4096];
        std::uint32_t read = 0;
        while (wh::ReadData(request, piece, sizeof piece, read) && read > 0) body.append(piece, read);
        return body;
    }
    wh::Handle* session = nullptr;
    wh::Handle* connection = nullptr;
    wh::Handle* request = nullptr;
};

// After the redirect is followed, the status, the headers and the raw head all come from the final
// 200. Header lookups ignore the case of the name and trim the value, and an empty header is found
// with an empty value. The 302's Location and X-Hop are gone, and the status line is not a header.
TEST(HttpLayer, TheResponseHeadIsTheFinalHops) {
    LoopbackServer server([](const HttpRequestRecord& r, LoopbackConnection& c) {
        if (r.target == "/start") {
            c.Send("HTTP/1.1 302 Found\r\nLocation: /end\r\nX-Hop: first\r\nContent-Length: 0\r\n\r\n");
        } else {
            c.Send("HTTP/1.1 200 OK\r\ncontent-TYPE:  text/plain \r\nX-Empty:\r\nContent-Length: 2\r\n\r\nok");
        }
    });
    OnFreshThread([&] {
        LayerRequest r(server.port(), u"/start");
        ASSERT_TRUE(r.Start()) << wh::LastError();
        std::uint32_t status = 0;
        EXPECT_TRUE(wh::QueryStatusCode(r.request, status));
        EXPECT_EQ(status, 200u);
        std::u16string value;
        EXPECT_TRUE(wh::QueryHeader(r.request, u"Content-Type", value));
        EXPECT_EQ(value, u"text/plain");
        EXPECT_TRUE(wh::QueryHeader(r.request, u"x-empty", value));
        EXPECT_EQ(value, u"");
        for (const char16_t* gone : {u"Location", u"X-Hop", u"HTTP/1.1 200 OK"}) {
            EXPECT_FALSE(wh::QueryHeader(r.request, gone, value));
            EXPECT_EQ(wh::LastError(), wh::kErrorHeaderNotFound);
        }
        std::u16string raw;
        EXPECT_TRUE(wh::QueryRawHeaders(r.request, raw));
        // The raw head keeps the received case, blanks and line ends exactly as they came.
        EXPECT_EQ(raw, u"HTTP/1.1 200 OK\r\ncontent-TYPE:  text/plain \r\nX-Empty:\r\nContent-Length: 2\r\n\r\n");
        EXPECT_EQ(r.Body(), "ok");
    });
}

// Requests closed halfway through their body and requests read to the end
// leave no connection or other descriptor open, and never disturb the next
// request.
TEST(HttpLayer, AbandonedAndFinishedRequestsLeaveNothingOpen) {
    const std::string whole(300 * 1024, 'w');
    LoopbackServer server([&](const HttpRequestRecord& r, LoopbackConnection& c) {
        if (r.target == "/whole") {
            c.Reply(200, whole);
            return;
        }
        // A long body in pieces, until the client goes away.
        if (!c.Send("HTTP/1.1 200 OK\r\nContent-Length: 104857600\r\n\r\n")) return;
        // Sends 64 KiB pieces until a send fails or Wait returns false.
        while (c.Send(std::string(64 * 1024, 's')) && c.Wait(10)) {
        }
    });
    OnFreshThread([&] {
        std::string raw, type;
        // One whole request before counting puts anything that request leaves open for later use
        // into the baseline.
        ASSERT_EQ(HTP_Request("GET", server.Url("/whole"), "", 0, -1, {}, raw, type), 200);
        const std::size_t before = OpenDescriptors();
        for (int i = 0; i < 6; ++i) {
            {
                // The scope closes this request's handles after only 100 bytes have been read.
                LayerRequest abandoned(server.port(), u"/stream");
                ASSERT_TRUE(abandoned.Start()) << wh::LastError();
                char piece[100];
                std::uint32_t read = 0;
                EXPECT_TRUE(wh::ReadData(abandoned.request, piece, sizeof piece, read));
                EXPECT_GT(read, 0u);
            }
            // Each abandoned request must not spoil the full request that follows it.
            EXPECT_EQ(HTP_Request("GET", server.Url("/whole"), "", 0, -1, {}, raw, type), 200);
            EXPECT_TRUE(raw == whole) << raw.size() << " bytes";
        }
        // The server ends its side of each connection a moment later.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Checks every 20 ms for up to 5 s while the descriptors drop back to the baseline.
        while (OpenDescriptors() > before && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_LE(OpenDescriptors(), before);
    });
}

}  // namespace
}  // namespace mardotel::http
