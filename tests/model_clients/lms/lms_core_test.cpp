// The local model server client's core: settings and their clamps,
// initialisation, the chat-completions body, its POST and the HTTP time-out
// save and restore.
#include <gtest/gtest.h>

#include "http/thread_state.h"
#include "lms_fake_server.h"
#include "model_clients/lms/detail/lms_client_state.h"
#include "model_clients/lms/lms_chat_request.h"
#include "model_clients/lms/lms_client.h"

namespace mardotel::model_clients {
namespace {

// Keeps only the low byte of each UTF-16 unit, so it is used on ASCII bodies only. The UTF-8 model
// case compares in UTF-16 instead.
std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += static_cast<char>(c);
    return out;
}

TEST(LmsSettings, SettersClampAndInitialisationKeepsThem) {
    detail::LmsClientState& s = detail::LmsState();
    LMS_Initialize("  ");
    EXPECT_EQ(s.baseUrl, "http://127.0.0.1:1234/v1");
    EXPECT_EQ(s.initialised, 1);

    LMS_SetTTL(100000);
    EXPECT_EQ(s.ttlSeconds, 86400);
    LMS_SetTTL(-5);
    EXPECT_EQ(s.ttlSeconds, 0);

    struct Retry {
        int attempts, flag, delay;
        int wantAttempts, wantFlag, wantDelay;
    };
    // Each row is inputs then expected values. Attempts clamp to 1..10 (0 gives 1, 50 gives 10)
    // and a non-zero flag becomes 1. Delay 8000 caps at 5000, delay 20 comes out as 350, and 50 is
    // kept.
    for (const Retry& r : {Retry{0, 7, 20, 1, 1, 350}, Retry{50, 0, 8000, 10, 0, 5000}, Retry{4, 1, 50, 4, 1, 50}}) {
        LMS_SetRetryPolicy(r.attempts, r.flag, r.delay);
        EXPECT_EQ(s.retryAttempts, r.wantAttempts);
        EXPECT_EQ(s.retryFlag, r.wantFlag);
        EXPECT_EQ(s.retryDelayMs, r.wantDelay);
    }

    // A wait or poll of 0 or less keeps the earlier value. A positive wait clamps to 1000..120000
    // and a positive poll to 100..5000. So poll 50 gives 100, 999999 gives 120000, 99999 gives
    // 5000 and wait 10 gives 1000.
    LMS_SetAutoLoad(1, 5000, 700);
    LMS_SetAutoLoad(0, 0, 50);
    EXPECT_EQ(LMS_GetAutoLoad(), 0);
    EXPECT_EQ(s.loadWaitMs, 5000);
    EXPECT_EQ(s.pollIntervalMs, 100);
    LMS_SetAutoLoad(1, 999999, 99999);
    EXPECT_EQ(s.loadWaitMs, 120000);
    EXPECT_EQ(s.pollIntervalMs, 5000);
    LMS_SetAutoLoad(1, 10, -1);
    EXPECT_EQ(s.loadWaitMs, 1000);
    EXPECT_EQ(s.pollIntervalMs, 5000);

    // A later initialisation replaces the URL and clears error and slots but
    // keeps the settings.
    LMS_SetTTL(30);
    // Error and slot are set by hand so the next initialisation can be seen to clear them.
    s.lastErrorCode = 705;
    s.slotModel[0] = "m";
    // The new URL is trimmed, and TTL 30 and auto-load survive.
    LMS_Initialize(" http://h:1/v1 ");
    EXPECT_EQ(s.baseUrl, "http://h:1/v1");
    EXPECT_EQ(s.ttlSeconds, 30);
    EXPECT_EQ(s.lastErrorCode, 0);
    EXPECT_EQ(s.slotModel[0], "");
    EXPECT_EQ(LMS_GetAutoLoad(), 1);
    // TTL goes back to 0 so later bodies carry no "ttl" key.
    LMS_SetTTL(0);
}

// Keys come out sorted. Temperature 0 becomes 0.7 and 0 tokens become 100. Temperature keeps three
// decimals (0.12345 gives 0.123) and a whole 2.0 prints as 2. Blank or non-JSON tools are left
// out, and valid tools add "tool_choice":"auto".
TEST(LmsChatBody, BodiesAsATable) {
    LMS_Initialize("");
    LMS_SetTTL(0);
    const std::u16string messages = u"[{\"role\":\"user\",\"content\":\"hi\"}]";
    const std::string msg = "\"messages\":[{\"content\":\"hi\",\"role\":\"user\"}]";
    struct Case {
        const char* name;
        float temperature;
        int maxTokens;
        std::u16string tools;
        std::string body;
    };
    const Case cases[] = {
        {"defaults", 0.0f, 0, u"",
         "{\"max_tokens\":100," + msg + ",\"model\":\"m\",\"stream\":false,\"temperature\":0.7}"},
        {"three decimals", 0.12345f, 5, u"  ",
         "{\"max_tokens\":5," + msg + ",\"model\":\"m\",\"stream\":false,\"temperature\":0.123}"},
        {"whole", 2.0f, 5, u"not json",
         "{\"max_tokens\":5," + msg + ",\"model\":\"m\",\"stream\":false,\"temperature\":2}"},
        {"tools", 0.7f, 5, u"[{\"type\":\"function\"}]",
         "{\"max_tokens\":5," + msg +
             ",\"model\":\"m\",\"stream\":false,\"temperature\":0.7,\"tool_choice\":\"auto\","
             "\"tools\":[{\"type\":\"function\"}]}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Narrow(LMS_BuildChatRequestJSON("m", messages, c.temperature, c.maxTokens, c.tools)), c.body);
    }
    // A non-zero TTL adds "ttl", and negative temperature and token values fall back to 0.7 and
    // 100.
    LMS_SetTTL(60);
    EXPECT_EQ(Narrow(LMS_BuildChatRequestJSON("m", messages, -1.0f, -3, u"")),
              "{\"max_tokens\":100," + msg + ",\"model\":\"m\",\"stream\":false,\"temperature\":0.7,\"ttl\":60}");
    LMS_SetTTL(0);
    // Malformed or empty messages give an empty body rather than a partial one.
    EXPECT_EQ(LMS_BuildChatRequestJSON("m", u"[oops", 0.5f, 5, u""), u"");
    EXPECT_EQ(LMS_BuildChatRequestJSON("m", u"", 0.5f, 5, u""), u"");
    // The model arrives as UTF-8 and is stored as text.
    EXPECT_NE(LMS_BuildChatRequestJSON("mod\xC3\xA8le", messages, 0.5f, 5, u"").find(u"\"mod\\u00E8le\""),
              std::u16string::npos);
}

// The thread's timeouts are set before the POST. Afterwards connect and receive read 2222 and 4444
// again, so the post restored what it changed.
TEST(LmsPost, PostsTheBodyAndRestoresTheThreadsTimeouts) {
    lms_fake::FakeLmStudio server;
    LMS_Initialize(server.BaseUrl());
    http::HTP_SetTimeouts(1111, 2222, 3333, 4444);
    server.SetChatReply(200, "{\"choices\":[]}");
    std::int32_t status = -1;
    std::u16string reply;
    EXPECT_EQ(LMS_PostChatCompletions(u"{\"model\":\"m\"}", status, reply), 1);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(reply, u"{\"choices\":[]}");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/v1/chat/completions");
    EXPECT_EQ(requests[0].body, "{\"model\":\"m\"}");
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/json; charset=utf-8");
    // The local server is posted to with no Authorization header.
    EXPECT_FALSE(requests[0].HasHeader("Authorization"));
    EXPECT_EQ(http::HTP_GetConnectTimeout(), 2222);
    EXPECT_EQ(http::HTP_GetReceiveTimeout(), 4444);

    // A 500 returns 0 and leaves status at 0, with the code shown only in the HTTP error text.
    server.SetChatReply(500, "{\"error\":\"x\"}");
    EXPECT_EQ(LMS_PostChatCompletions(u"{}", status, reply), 0);
    EXPECT_EQ(status, 0);
    EXPECT_NE(http::HTP_GetLastErrorText().find("500"), std::string::npos);
}

// Push copies the four current timeouts into its out-parameters. It leaves resolve at 1111 and
// sets connect 30000, send 120000 and receive 0. Pop writes the saved four back.
TEST(LmsPost, PushSetsServerTimeoutsAndPopWritesTheSavedOnesBack) {
    http::HTP_Initialize();
    http::HTP_SetTimeouts(1111, 2222, 3333, 4444);
    std::int32_t r = 0, c = 0, s = 0, v = 0;
    LMS_PushHttpTimeouts(r, c, s, v);
    EXPECT_EQ(r, 1111);
    EXPECT_EQ(c, 2222);
    EXPECT_EQ(s, 3333);
    EXPECT_EQ(v, 4444);
    EXPECT_EQ(http::HTP_GetResolveTimeout(), 1111);
    EXPECT_EQ(http::HTP_GetConnectTimeout(), 30000);
    EXPECT_EQ(http::HTP_GetSendTimeout(), 120000);
    EXPECT_EQ(http::HTP_GetReceiveTimeout(), 0);
    LMS_PopHttpTimeouts(r, c, s, v);
    EXPECT_EQ(http::HTP_GetConnectTimeout(), 2222);
    EXPECT_EQ(http::HTP_GetSendTimeout(), 3333);
    EXPECT_EQ(http::HTP_GetReceiveTimeout(), 4444);
    // A saved value of 0 or less comes back as the setter's default.
    LMS_PopHttpTimeouts(0, -5, 0, 0);
    EXPECT_EQ(http::HTP_GetResolveTimeout(), http::kDefaultResolveTimeout);
    EXPECT_EQ(http::HTP_GetConnectTimeout(), http::kDefaultConnectTimeout);
    EXPECT_EQ(http::HTP_GetReceiveTimeout(), http::kDefaultReceiveTimeout);
}

}  // namespace
}  // namespace mardotel::model_clients
