// The advanced chat of the local model server client: MCP settings, the
// five tool modes against the scripted server (the native route ends
// without integrations, the Responses route carries the configured server),
// attempts, delays and the fallback instance, provider prefixes and the
// advanced vision chat.
#include "model_clients/lms/lms_advanced_chat.h"

#include <gtest/gtest.h>

#include <vector>

#include "json/serializer.h"
#include "json/utf8_api.h"
#include "lms_chat_fixture.h"
#include "model_clients/detail/json_paths.h"
#include "model_clients/detail/owned_json_doc.h"
#include "model_clients/lms/detail/lms_retry_sleep.h"
#include "model_clients/endpoint_options.h"
#include "model_clients/lms/lms_locks.h"
#include "model_clients/lms/lms_mcp_chat.h"
#include "model_clients/lms/lms_mcp_settings.h"
#include "platform/fs.h"
#include "platform/host_name.h"
#include "support/temp_dir.h"

namespace mardotel::model_clients {
namespace {

using detail::Narrow;
using lms_fake::FakeInstance;
using lms_fake::FakeModel;

// A one-message user history in the wide form the advanced chat takes. The Responses body later
// carries its "hi" back as input[0].content.
constexpr const char16_t* kMessages = u"[{\"role\":\"user\",\"content\":\"hi\"}]";
// A chat reply with empty assistant content. The local route fails on it with code 706, which is
// what drives the retries, the fallback instance and mode 3's step to the remote route.
constexpr const char* kEmptyChat = R"({"choices":[{"message":{"content":""}}]})";
// The tool array expected when label and URL are both blank. It holds the default label and the
// default URL that other assertions compare with kLmsDefaultMcpUrl.
constexpr const char* kDefaultTool =
    R"([{"server_label":"tavenrix-mcp","server_url":"http://127.0.0.1:5555/mcp","type":"mcp"}])";

// Reads one value out of JSON text by a path such as "tools[0].server_url". It is used on the
// request bodies the scripted server recorded.
std::string Get(const std::string& json, const std::string& path) { return json::JSON_GetValueFromTextA(json, path); }

TEST(LmsMcpSettings, NamesLabelsAndUrls) {
    // Codes 0 to 4 each have a name. Anything outside that range, such as 7 or -1, maps to "none".
    const std::pair<int, const char*> modes[] = {{0, "none"},
                                                 {1, "local_only"},
                                                 {2, "remote_only"},
                                                 {3, "prefer_local_then_remote"},
                                                 {4, "prefer_remote_then_local"},
                                                 {7, "none"},
                                                 {-1, "none"}};
    for (const auto& [mode, name] : modes) EXPECT_EQ(LMS_GetToolModeName(mode), name);
    // A blank label falls back to the default label, and a given label is trimmed but keeps its
    // case.
    EXPECT_EQ(LMS_GetMcpServerLabel("  "), "tavenrix-mcp");
    EXPECT_EQ(LMS_GetMcpServerLabel(" Mine "), "Mine");

    // Normalization trims and lowercases the URL. Localhost or this machine's own host name on
    // port 5555 with /mcp collapses to the default URL, while another port or another host keeps
    // its own lowercased form.
    const std::pair<std::string, std::string> urls[] = {
        {"", kLmsDefaultMcpUrl},
        {" HTTP://LOCALHOST:5555/MCP ", kLmsDefaultMcpUrl},
        {"http://" + platform::MachineHostName() + ":5555/mcp", kLmsDefaultMcpUrl},
        {"http://localhost:5556/mcp", "http://localhost:5556/mcp"},
        {" http://Tools.Example/MCP ", "http://tools.example/mcp"},
    };
    for (const auto& [url, want] : urls) EXPECT_EQ(LMS_NormalizeMcpUrl(url), want) << url;

    // Clearing the error first proves that an empty URL passes without setting any error.
    detail::SetLmsError(0, "");
    EXPECT_TRUE(LMS_ValidateMcpUrl(""));
    EXPECT_EQ(detail::LmsState().lastErrorCode, 0);
    // An /sse path is rejected with code 708 and a message that points to the default URL. The
    // case below shows a trailing slash after /mcp is rejected too, and its message quotes the
    // value as given.
    EXPECT_FALSE(LMS_ValidateMcpUrl("http://h/SSE"));
    EXPECT_EQ(detail::LmsState().lastErrorCode, 708);
    EXPECT_EQ(detail::LmsState().lastErrorText,
              "LM Studio remote MCP advanced mode rejects /sse URLs. Use http://127.0.0.1:5555/mcp instead.");
    EXPECT_FALSE(LMS_ValidateMcpUrl("http://h/mcp/"));
    EXPECT_EQ(detail::LmsState().lastErrorText,
              "LM Studio remote MCP advanced mode requires an /mcp endpoint. Current value: http://h/mcp/");

    // The list is split on CRLF and the needle is trimmed, so " b|c " matches the line "b|c".
    // Matching is case-sensitive, and a blank needle matches nothing, not even an empty line.
    EXPECT_TRUE(LMS_ListHasLine("a\r\nb|c\r\nd", " b|c "));
    EXPECT_FALSE(LMS_ListHasLine("a\r\nb|c", "B|C"));
    EXPECT_FALSE(LMS_ListHasLine("a\r\n\r\nb", " "));
}

TEST(LmsMcpSettings, RemoteToolsAndBodies) {
    // Blank label and URL give the default tool array. An /sse URL gives an empty string rather
    // than any array.
    EXPECT_EQ(Narrow(LMS_BuildRemoteMcpTools("", "", u"")), kDefaultTool);
    EXPECT_EQ(LMS_BuildRemoteMcpTools("x", "http://h/sse", u""), u"");

    // One pair is added once, whatever its case.
    const detail::OwnedJsonDoc tools = detail::OwnedJsonDoc::FromWide(u"[]");
    // seen collects each added pair as a lowercased "label|url" key, and each call returns the
    // next index. The second call repeats the pair in other case and the third has a blank label;
    // neither adds an entry, so next stays 1 and the stored label keeps " Srv " trimmed to "Srv".
    std::string seen;
    std::int32_t next = LMS_AddRemoteMcpTool(tools.get(), 0, " Srv ", "http://h/mcp", seen, u"[\"search\"]");
    next = LMS_AddRemoteMcpTool(tools.get(), next, "SRV", "HTTP://H/MCP", seen, u"");
    next = LMS_AddRemoteMcpTool(tools.get(), next, " ", "http://h/mcp", seen, u"");
    EXPECT_EQ(next, 1);
    EXPECT_EQ(seen, "srv|http://h/mcp");
    EXPECT_EQ(Narrow(json::W_JSON_ToString(tools.get(), 0, 0)),
              R"([{"allowed_tools":["search"],"server_label":"Srv","server_url":"http://h/mcp","type":"mcp"}])");

    // The native payload trims " r1 " into previous_response_id and turns temperature 0 into 0.7.
    // It copies the integrations as given and writes the store and stream flags; members come out
    // in key order.
    EXPECT_EQ(Narrow(LMS_BuildNativeChatPayload("m", u"hi", 0, 0, u"[\"mcp/a\"]", " r1 ", true, false)),
              R"({"input":"hi","integrations":["mcp/a"],"model":"m","previous_response_id":"r1","store":true,)"
              R"("stream":false,"temperature":0.7})");
    // The Responses payload moves the messages array into input, turns max tokens 0 into 100 and
    // keeps the given temperature 0.25. Messages that do not parse yield an empty string.
    EXPECT_EQ(Narrow(LMS_BuildResponsesPayload("m", kMessages, 0.25f, 0, u"", true)),
              R"({"input":[{"content":"hi","role":"user"}],"max_tokens":100,"model":"m","stream":false,)"
              R"("temperature":0.25})");
    EXPECT_EQ(LMS_BuildResponsesPayload("m", u"[broken", 0, 0, u"", true), u"");
}

TEST(LmsMcpSettings, NativeReplyReaders) {
    struct Case {
        std::string reply;
        std::string text;
    };
    const Case cases[] = {
        {R"({"output":[{"type":"message","content":"first"},{"type":"message","content":"second"}]})", "second"},
        {R"({"output":[{"type":"reasoning","content":"no"},{"text":"t"},{"type":"tool_call","text":"x"}]})", "t"},
        {R"({"output":[{"type":"message","content":[{"type":"output_text","text":"a"},{"text":"b"},)"
         R"({"type":"image","text":"c"},{"type":"text","text":"\n\t "}]}]})",
         "b"},
        {R"({"output":[],"content":[{"text":"c0"}]})", "c0"},
        {R"({"message":{"content":"m"}})", "m"},
        {"not json", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Narrow(LMS_ReadNativeChatText(detail::Wide(c.reply))), c.text) << c.reply;
    EXPECT_EQ(LMS_ReadResponseId(u"{\"id\":\" \",\"response_id\":\" r9 \"}"), "r9");
    EXPECT_EQ(LMS_ReadResponseId(u"{\"id\":\"r1\",\"response_id\":\"r9\"}"), "r1");
}

// Each retry delay is recorded here in milliseconds, so the backoff can be checked without any
// real waiting.
std::vector<unsigned> g_sleeps;
void RecordSleep(unsigned ms) { g_sleeps.push_back(ms); }

class LmsAdvanced : public lms_fake::LmsServerTest {
protected:
    // The base fixture runs first, so the server and the detected model "qwen" exist before the
    // sleep hook and the retry policy are installed. With this policy, as the tests show, 0
    // attempts means 3 and the delays go 50, 100, 150.
    void SetUp() override {
        LmsServerTest::SetUp();
        g_sleeps.clear();
        detail::SetLmsRetrySleepForTests(RecordSleep);
        LMS_SetRetryPolicy(3, 1, 50);
    }
    // Clears the sleep hook so RecordSleep does not outlive this fixture.
    void TearDown() override { detail::SetLmsRetrySleepForTests(nullptr); }

    // Fixes the messages to kMessages, temperature and tokens to 0, and label, URL and tools to
    // empty. Each test then varies only the selector, mode, attempts and fallback flag.
    std::u16string Chat(const std::string& selector, int mode, int attempts = 1, int allowFallback = 0) {
        return LMS_ChatWithHistoryAdvanced(selector, kMessages, 0, 0, mode, attempts, allowFallback, "", "", u"");
    }
    // Keeps only POST targets, in order, so GET traffic such as model detection is left out.
    std::vector<std::string> Targets() const {
        std::vector<std::string> targets;
        for (const auto& r : server_.Requests())
            if (r.method == "POST") targets.push_back(r.target);
        return targets;
    }
    // Returns the body of the latest request to that target, or an empty string if there was none.
    std::string LastBody(const std::string& target) const {
        std::string body;
        for (const auto& r : server_.Requests())
            if (r.target == target) body = r.body;
        return body;
    }
};

TEST_F(LmsAdvanced, EachToolMode) {
    const std::string responsesAnswer =
        R"({"output":[{"type":"message","content":[{"type":"output_text","text":"remote answer"}]}]})";
    struct Case {
        int mode;
        std::string chatReply;
        std::string answer;
        std::vector<std::string> targets;
        int route;
    };
    const std::string local = R"({"choices":[{"message":{"content":"local answer"}}]})";
    // A route of 1 marks chat completions and 3 marks Responses; -1 skips the check. In mode 3 an
    // empty local answer goes on to Responses, while modes 2 and 4 go straight there.
    const Case cases[] = {
        {0, local, "local answer", {"/v1/chat/completions"}, 1},
        {7, local, "local answer", {"/v1/chat/completions"}, 1},
        {1, local, "local answer", {"/v1/chat/completions"}, -1},  // the tool loop keeps the route
        // The native route finds no integrations and sends nothing.
        {2, local, "remote answer", {"/v1/responses"}, 3},
        {3, local, "local answer", {"/v1/chat/completions"}, -1},
        {3, kEmptyChat, "remote answer", {"/v1/chat/completions", "/v1/responses"}, 3},
        {4, local, "remote answer", {"/v1/responses"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        lms_fake::FakeLmStudio& server = server_;
        // The server log grows across cases, so only the requests after this index belong to the
        // current case.
        const std::size_t before = Targets().size();
        server.SetChatReply(200, c.chatReply);
        // Responses replies are queued only for cases whose last expected target is that route.
        if (c.targets.back() == "/v1/responses") server.QueueReplies("/v1/responses", {{200, responsesAnswer}});
        EXPECT_EQ(Narrow(Chat("", c.mode)), c.answer);
        std::vector<std::string> targets = Targets();
        // Iterator arithmetic needs a signed offset, hence the cast of the unsigned count.
        targets.erase(targets.begin(), targets.begin() + static_cast<std::ptrdiff_t>(before));
        EXPECT_EQ(targets, c.targets);
        if (c.route >= 0) {
            EXPECT_EQ(detail::LmsState().lastRouteKind, c.route);
        }
        EXPECT_EQ(Code(), 0);
    }
    // The last Responses request comes from the mode 4 case. It carries the default MCP tool, and
    // the zero arguments became max_tokens 100 and temperature 0.7.
    const std::string body = LastBody("/v1/responses");
    EXPECT_EQ(Get(body, "tools[0].server_url"), kLmsDefaultMcpUrl);
    EXPECT_EQ(Get(body, "tools[0].server_label"), "tavenrix-mcp");
    EXPECT_EQ(Get(body, "max_tokens"), "100");
    EXPECT_EQ(Get(body, "temperature"), "0.7");
    EXPECT_EQ(Get(body, "input[0].content"), "hi");
    // A busy count of zero after every mode shows that each call released what it held.
    EXPECT_EQ(LMS_GetBusyCount(), 0);
}

TEST_F(LmsAdvanced, NativeRouteEndsWithoutIntegrations) {
    // With no integrations in mcp.json, the native route returns empty with code 708 and posts
    // nothing to /api/v1/chat.
    EXPECT_EQ(LMS_NativeMcpChatCompletion("", kMessages, 0, 0, "", true), u"");
    EXPECT_EQ(Code(), 708);
    EXPECT_EQ(Text().rfind("LM Studio tools unavailable: no MCP integrations were found in mcp.json. ", 0), 0u);
    EXPECT_EQ(server_.Count("POST", "/api/v1/chat"), 0);

    // Mode 3 whose remote route leaves its own error: that error stands.
    server_.SetChatReply(200, kEmptyChat);
    // The 500 reply makes the Responses step fail with 703. That error text, which shows the
    // status as 0 and appends the reply body, is kept rather than overwritten by a mode 3 message.
    server_.QueueReplies("/v1/responses", {{500, R"({"error":"down"})"}});
    EXPECT_EQ(Chat("", 3), u"");
    EXPECT_EQ(Code(), 703);
    EXPECT_EQ(Text().rfind("HTTP Error  0 from " + server_.BaseUrl() + "/responses: ", 0), 0u) << Text();
    EXPECT_NE(Text().find(" | Body: {\"error\":\"down\"}"), std::string::npos) << Text();
}

TEST_F(LmsAdvanced, AttemptsDelaysAndTheFallbackInstance) {
    server_.SetChatReply(200, kEmptyChat);
    // Passing 0 attempts takes the policy's 3. A sleep follows each attempt, the last one
    // included, and grows by 50 ms each time: 50, 100, 150.
    EXPECT_EQ(Chat("", 0, 0), u"");  // attempts from the settings: 3
    EXPECT_EQ(g_sleeps, (std::vector<unsigned>{50, 100, 150}));
    EXPECT_EQ(server_.Count("POST", "/v1/chat/completions"), 3);
    EXPECT_EQ(Code(), 706);
    EXPECT_EQ(Text(), "Empty assistant content in LM response.");

    // Mode 1 with an empty answer leaves no error text of its own.
    g_sleeps.clear();
    // Mode 1 sets no error text of its own, so the advanced layer writes a summary naming the
    // attempt count.
    EXPECT_EQ(Chat("", 1, 2), u"");
    EXPECT_EQ(Code(), 706);
    EXPECT_EQ(Text(), "LM Studio advanced chat returned empty assistant content after 2 attempts.");

    g_sleeps.clear();
    // Asking for 25 attempts records only 10 sleeps, the last of 500 ms. The attempt count is
    // therefore limited to 10, and the delay reaches 10 × 50.
    EXPECT_EQ(Chat("", 0, 25), u"");
    EXPECT_EQ(g_sleeps.size(), 10u);
    EXPECT_EQ(g_sleeps.back(), 500u);

    // Two instances: attempt 1 tries the primary, then the fallback, before the first sleep.
    FakeModel m;
    // With two instances of "qwen" loaded, the fallback flag lets one attempt try a second
    // instance.
    m.key = "qwen";
    m.instances = {FakeInstance{"qwen"}, FakeInstance{"qwen:2"}};
    server_.SetModels({m});
    LMS_DetectModels();
    g_sleeps.clear();
    const std::size_t before = server_.Requests().size();
    // The first chat request takes the queued empty reply and the next takes the standing reply.
    // Attempt 1 succeeds on the fallback, so no sleep is recorded.
    server_.QueueReplies("/v1/chat/completions", {{200, kEmptyChat}});
    server_.SetChatReply(200, R"({"choices":[{"message":{"content":"from fallback"}}]})");
    EXPECT_EQ(Chat("qwen", 0, 3, 1), u"from fallback");
    EXPECT_TRUE(g_sleeps.empty());
    std::vector<std::string> models;
    const auto requests = server_.Requests();
    // Collects the model field of each chat request sent during this call. Two different values
    // show that the primary and the fallback instance were each used once.
    for (std::size_t i = before; i < requests.size(); ++i)
        if (requests[i].target == "/v1/chat/completions") models.push_back(Get(requests[i].body, "model"));
    EXPECT_EQ(models.size(), 2u);
    EXPECT_NE(models[0], models[1]);
    EXPECT_EQ(LMS_GetBusyCount(), 0);
}

TEST_F(LmsAdvanced, CloudPrefixes) {
    // A cloud prefix such as "openai:" with any remote mode (2, 3 or 4) is refused with 708 before
    // anything is sent.
    for (int mode : {2, 3, 4}) {
        EXPECT_EQ(Chat("openai:gpt-x", mode), u"");
        EXPECT_EQ(Code(), 708);
        EXPECT_EQ(Text(), "Advanced LM Studio remote MCP mode is only supported for local LM Studio models.");
    }
    // A loopback endpoint that answers every request with a fixed chat reply.
    testing::LoopbackServer endpoint{[](const testing::HttpRequestRecord&, testing::LoopbackConnection& c) {
        c.Reply(200, R"({"choices":[{"message":{"content":"from endpoint"}}]})");
    }};
    // Resetting, enabling and pointing the endpoint option at the loopback server lets the
    // "endpoint:" prefix route there. Mode 1 is ignored, which is noted in the error text while
    // the code stays 0. Five attempts bring no sleep because the first one succeeds.
    EndpointOption_Reset();
    EndpointOption_SetEnabled(1);
    EndpointOption_SetBaseUrl(endpoint.Url("/v1/"));
    EXPECT_EQ(Chat("endpoint:small", 1, 5), u"from endpoint");
    EXPECT_EQ(Code(), 0);
    EXPECT_EQ(Text().rfind("Cloud provider path currently ignores use_tools flag. ", 0), 0u) << Text();
    // The part after the "endpoint:" prefix becomes the endpoint's model.
    EXPECT_EQ(EndpointOption_GetModel(), "small");
    // The messages went as the user text.
    EXPECT_NE(endpoint.Requests().back().body.find(R"(\"content\":\"hi\")"), std::string::npos);
    EXPECT_TRUE(g_sleeps.empty());
    EndpointOption_Reset();

    // "lmstudio:" stays local.
    server_.SetChatReply(200, R"({"choices":[{"message":{"content":"local"}}]})");
    // The "lmstudio:" prefix is stripped, and "qwen" is sent to the local server.
    EXPECT_EQ(Chat("lmstudio:qwen", 0), u"local");
    EXPECT_EQ(Get(server_.Requests().back().body, "model"), "qwen");
}

TEST_F(LmsAdvanced, VisionMessagesAndFiles) {
    // A blank image yields no messages. With an image, a blank prompt becomes the default
    // instruction, " HIGH " becomes "high", and the data goes into a PNG data URL.
    EXPECT_EQ(LMS_BuildVisionMessages(u"sys", u"", "  ", "", ""), u"");
    EXPECT_EQ(Narrow(LMS_BuildVisionMessages(u"sys", u"", "QUJD", " ", " HIGH ")),
              R"([{"content":"sys","role":"system"},{"content":[{"text":"Analyze the provided image.","type":"text"},)"
              R"({"image_url":{"detail":"high","url":"data:image/png;base64,QUJD"},"type":"image_url"}],)"
              R"("role":"user"}])");
    // An empty base64 image ends the call before any request, with its own error text.
    EXPECT_EQ(LMS_VisionChatAdvanced("", u"", u"p", " ", "", 0, 0, 1, 0, "", ""), u"");
    EXPECT_EQ(Text(), "Vision call failed: imageBase64 is empty.");

    testing::TempDir dir;
    // An upper-case .PNG extension is accepted. The file's bytes are base64-encoded into the data
    // URL, and the given detail "low" is passed through.
    const std::string png = dir.path() + "/a.PNG";
    ASSERT_TRUE(platform::WriteFileAtomic(png, "xxx"));
    server_.SetChatReply(200, R"({"choices":[{"message":{"content":"a picture"}}]})");
    EXPECT_EQ(LMS_VisionChatAdvancedFile("", u"", u"what?", png, 0, 0, 1, 0, "low", "code"), u"a picture");
    const std::string body = server_.Requests().back().body;
    EXPECT_EQ(Get(body, "messages[0].content[1].image_url.url"), "data:image/png;base64,eHh4");
    EXPECT_EQ(Get(body, "messages[0].content[1].image_url.detail"), "low");
    // A path that was never written yields an empty result and code 706.
    EXPECT_EQ(LMS_VisionChatAdvancedFile("", u"", u"what?", dir.path() + "/b.gif", 0, 0, 1, 0, "", ""), u"");
    EXPECT_EQ(Code(), 706);
}

}  // namespace
}  // namespace mardotel::model_clients
