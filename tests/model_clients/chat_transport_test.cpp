// Chat requests over HTTP against the OpenAI-compatible double: what is sent,
// how replies and transport failures land, and that the key stays out of
// every error line.
#include <gtest/gtest.h>

#include <string>

#include "http/text_ops.h"
#include "http/thread_state.h"
#include "model_clients/chat_completion.h"
#include "model_clients/detail/service_host.h"
#include "model_clients/results.h"
#include "model_clients/settings.h"
#include "support/fresh_thread.h"
#include "support/openai_double.h"
#include "support/temp_dir.h"

namespace mardotel::model_clients {
namespace {

using testing::OnFreshThread;
using testing::OpenAiDouble;

// A key-shaped value that the tests look for in error lines and the log, so any leak of it shows.
constexpr const char* kKey = "sk-test-0123456789abcdef";

std::string Line() { return http::HTP_WideToUtf8(AIU_GetLastError()); }

// The main road: initialise, configure for the double, send.
void Configure(const OpenAiDouble& server, const std::string& path = "/v1/chat/completions") {
    AIU_Initialize();
    AIU_SetAPI_Key(kKey);
    AIU_SetModel("local-model");
    AIU_SetChatEndpoint(server.Url(path));
}

TEST(ChatTransport, EchoSendsTheBodyHeadersAndReadsTheReply) {
    OpenAiDouble server;
    OnFreshThread([&] {
        Configure(server);
        AIU_SetMaxToken(2048);
        // The double answers with the prompt as content. Six spaces give a word count of 7, so the
        // line break does not count as a blank.
        const std::u16string prompt = u"echo\nquote \" backslash \\ star * caf\u00e9";
        // The preview is built before sending and must equal, byte for byte, the body the double
        // receives.
        const std::string preview = AIU_CreatePromptChatJSON(prompt, "", "");
        EXPECT_EQ(AIU_ChatCompletion(prompt), prompt);
        EXPECT_EQ(AIU_GetLastErrorCode(), 0);
        EXPECT_EQ(AIU_GetLastFinishReason(), u"stop");
        EXPECT_EQ(AIU_GetPromptTokens(), 12);
        EXPECT_EQ(AIU_GetTotalTokens(), 17);
        EXPECT_EQ(AIU_GetLastContentWordCount(), 7);  // six blanks
        EXPECT_NE(AIU_GetLastRawResponse().find(u"\"chatcmpl-double\""), std::u16string::npos);

        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].target, "/v1/chat/completions");
        EXPECT_EQ(requests[0].body, preview);
        // The key travels only as the Bearer value of the authorization header.
        EXPECT_EQ(requests[0].Header("Authorization"), std::string("Bearer ") + kKey);
        EXPECT_EQ(requests[0].Header("Content-Type"), "application/json; charset=utf-8");
    });
}

// The preview leaves max_tokens out when it is 0, yet the body that is sent carries 4096, so
// sending fills in a value the preview does not.
TEST(ChatTransport, UnsetMaxTokensIsSentAs4096) {
    OpenAiDouble server;
    OnFreshThread([&] {
        Configure(server);
        AIU_SetMaxToken(0);
        EXPECT_EQ(AIU_CreatePromptChatJSON(u"hi", "", "").find("max_tokens"), std::string::npos);
        EXPECT_EQ(AIU_ChatCompletion(u"hi"), u"hi");
        EXPECT_EQ(server.Requests().at(0).body,
                  "{\"max_tokens\":4096,\"messages\":[{\"content\":\"hi\",\"role\":\"user\"}],\"model\":"
                  "\"local-model\",\"stream\":false}");
    });
}

// The prompt names a scenario the double plays. rawKept says whether the raw reply is still stored
// after the failure.
struct FailureCase {
    const char* prompt;
    std::int32_t code;
    std::string lineTail;
    bool rawKept;
};

TEST(ChatTransport, ReplyScenariosEndAsTheyShould) {
    OpenAiDouble server;
    // An HTTP status failure is reported by the request function and stores no raw reply. Failures
    // found in the reply itself keep the raw text and are reported by the analysis. The status
    // text has two spaces before the number.
    const std::vector<FailureCase> cases = {
        {"status-404", 104, "[AIU:AIU_CallOpenAIChat] Error (104): HTTP Request Failed with status:  404", false},
        {"error-object", 108, "[AIU:AnalyzeOpenAIChatResponse] Error (108): API error response: Rate limit reached",
         true},
        {"error-string", 108, "Error (108): API error response: model not loaded", true},
        {"empty-choices", 107, "Error (107): No 'choices' array found or empty.", true},
        {"not-json", 106, "Error (106): Failed to parse JSON. ", true},
        {"array", 106, "Error (106): Input for analysis does not start with '{'.", true},
    };
    OnFreshThread([&] {
        for (const auto& c : cases) {
            Configure(server);
            SCOPED_TRACE(c.prompt);
            EXPECT_EQ(AIU_ChatCompletion(http::HTP_Utf8ToWide(c.prompt)), u"");
            EXPECT_EQ(AIU_GetLastErrorCode(), c.code);
            const std::string line = Line();
            // The parse-failure line goes on past its fixed text, so that case is found by search,
            // and every other case is matched at the end of the line.
            if (c.code == 106 && std::string(c.prompt) == "not-json")
                EXPECT_NE(line.find(c.lineTail), std::string::npos) << line;
            else
                EXPECT_EQ(line.substr(line.size() - c.lineTail.size()), c.lineTail);
            EXPECT_EQ(AIU_GetLastRawResponse().empty(), !c.rawKept);
            // Every failure, whether in transport or in analysis, leaves the prompt count at -1.
            EXPECT_EQ(AIU_GetPromptTokens(), -1);
        }
        // An API error leaves its quoted text as the content; a transport
        // failure leaves no content of the request before it.
        Configure(server);
        AIU_ChatCompletion(u"error-object");
        EXPECT_EQ(AIU_GetLastContent(), u"\"Error: Rate limit reached\"");
        EXPECT_EQ(AIU_ChatCompletion(u"echo me"), u"echo me");
        EXPECT_EQ(AIU_ChatCompletion(u"status-404"), u"");
        EXPECT_EQ(AIU_GetLastContent(), u"");
        EXPECT_EQ(AIU_GetTotalTokens(), -1);
    });
}

TEST(ChatTransport, SuccessfulScenarios) {
    OpenAiDouble server;
    OnFreshThread([&] {
        Configure(server);
        // A tool-call reply gives the placeholder content and sets the flag, and the stored tool
        // calls name the requested function.
        EXPECT_EQ(AIU_ChatCompletion(u"tool_calls"), u"[Tool Call Requested]");
        EXPECT_EQ(AIU_GetToolCallRequested(), 1);
        EXPECT_NE(AIU_GetLastToolCallsJSON().find(u"\"get_weather\""), std::u16string::npos);

        // Null content is a success with empty text, not a failure.
        EXPECT_EQ(AIU_ChatCompletion(u"content-null"), u"");
        EXPECT_EQ(AIU_GetLastErrorCode(), 0);

        // An absent usage object gives counts of 0.
        EXPECT_EQ(AIU_ChatCompletion(u"usage-missing"), u"no usage here");
        EXPECT_EQ(AIU_GetPromptTokens(), 0);
        EXPECT_EQ(AIU_GetCompletionTokens(), 0);

        // In the usage-null scenario only the prompt count is -1, while the completion and total
        // counts are kept.
        EXPECT_EQ(AIU_ChatCompletion(u"usage-null"), u"x");
        EXPECT_EQ(AIU_GetPromptTokens(), -1);
        EXPECT_EQ(AIU_GetCompletionTokens(), 3);
        EXPECT_EQ(AIU_GetTotalTokens(), 4);

        EXPECT_EQ(AIU_ChatCompletion(u"finish-null"), u"done");
        EXPECT_EQ(AIU_GetLastFinishReason(), u"unknown");

        // The reply is read as UTF-8 whatever charset the server names.
        EXPECT_EQ(AIU_ChatCompletion(u"latin1"), u"caf\uFFFD cr\uFFFDme");
    });
}

TEST(ChatTransport, StreamedRepliesFailTheAnalysis) {
    OpenAiDouble server;
    OnFreshThread([&] {
        Configure(server);
        // With streaming on, the body asks for a stream, and the reply that comes back does not
        // start with a brace, so the analysis refuses it with 106.
        AIU_SetStream(1);
        EXPECT_EQ(AIU_ChatCompletion(u"hello"), u"");
        EXPECT_EQ(AIU_GetLastErrorCode(), 106);
        EXPECT_NE(Line().find("Input for analysis does not start with '{'."), std::string::npos);
        EXPECT_NE(server.Requests().at(0).body.find("\"stream\":true"), std::string::npos);
    });
}

TEST(ChatTransport, RefusalsBeforeSendingAndARefusedPort) {
    OpenAiDouble server;
    OnFreshThread([&] {
        Configure(server);
        // A 0 in either of the first two switches refuses the call with 100. The key-check step
        // below shows none of these three refusals reached the double.
        AIU_SetServiceSwitches(1, 0, 1, 1);
        EXPECT_EQ(AIU_ChatCompletion(u"hi"), u"");
        EXPECT_EQ(AIU_GetLastErrorCode(), 100);
        EXPECT_NE(Line().find("[AIU:AIU_CallOpenAIChat] Error (100): OpenAI chat service is disabled by settings."),
                  std::string::npos);

        Configure(server);
        AIU_SetServiceSwitches(0, 1, 1, 1);
        EXPECT_EQ(AIU_ChatCompletion(u"hi"), u"");
        EXPECT_EQ(AIU_GetLastErrorCode(), 100);

        Configure(server);
        // A key made only of blanks counts as unset and gives 101.
        AIU_SetAPI_Key("   ");
        EXPECT_EQ(AIU_ChatCompletion(u"hi"), u"");
        EXPECT_EQ(AIU_GetLastErrorCode(), 101);
        EXPECT_NE(Line().find("Error (101): API key not set."), std::string::npos);
        EXPECT_TRUE(server.Requests().empty());

        Configure(server);
        // Nothing listens on this port, so the line reports status 0, and the HTTP layer keeps its
        // own nonzero error.
        const std::string refused = "http://127.0.0.1:" + std::to_string(testing::UnusedLoopbackPort());
        AIU_SetChatEndpoint(refused + "/v1/chat/completions");
        EXPECT_EQ(AIU_ChatCompletion(u"hi"), u"");
        EXPECT_EQ(AIU_GetLastErrorCode(), 104);
        EXPECT_EQ(Line().substr(Line().size() - 35), "HTTP Request Failed with status:  0");
        EXPECT_NE(http::HTP_GetLastError(), 0);
        AIU_SetAPI_Key("");
    });
}

TEST(ChatTransport, DefaultEndpointHostCanBeMovedForTests) {
    const std::uint16_t port = testing::UnusedLoopbackPort();
    // The override replaces the base of the default chat endpoint for threads set up after it.
    // Nothing listens on the chosen port, so the call fails with 104.
    detail::OverrideServiceBaseUrlForTests("http://127.0.0.1:" + std::to_string(port));
    OnFreshThread([&] {
        AIU_Initialize();
        AIU_SetAPI_Key(kKey);
        EXPECT_EQ(AIU_GetChatEndpoint(), "http://127.0.0.1:" + std::to_string(port) + "/v1/chat/completions");
        EXPECT_EQ(AIU_ChatCompletion(u"hi"), u"");
        EXPECT_EQ(AIU_GetLastErrorCode(), 104);
        AIU_SetAPI_Key("");
    });
    // An empty override brings back the public default endpoint.
    detail::OverrideServiceBaseUrlForTests("");
    OnFreshThread([] {
        AIU_Initialize();
        EXPECT_EQ(AIU_GetChatEndpoint(), "https://api.openai.com/v1/chat/completions");
    });
}

TEST(ChatTransport, TheKeyNeverReachesAnErrorLineOrTheLog) {
    OpenAiDouble server;
    OnFreshThread([&] {
        Configure(server);
        EXPECT_EQ(AIU_ChatCompletion(u"status-401-echo-auth"), u"");
        EXPECT_EQ(AIU_GetLastErrorCode(), 104);
        // An error text that holds the key is stored with the key replaced by ***. Neither the
        // line nor the log ever shows the key, including after the 401 scenario.
        AIU_SetError("Test", std::string("a server quoting ") + kKey, 104);
        EXPECT_EQ(Line().find(kKey), std::string::npos);
        EXPECT_NE(Line().find("a server quoting ***"), std::string::npos);
        EXPECT_EQ(AIU_GetLog().find(kKey), std::string::npos);
        AIU_SetAPI_Key("");
    });
}

TEST(ChatTransport, HistoryAndVisionCalls) {
    OpenAiDouble server;
    testing::TempDir dir;
    // One PNG signature file with an upper-case extension and one TIFF file. The first is typed by
    // its extension, and the second needs a MIME type given explicitly.
    testing::WriteRaw(dir / "shot.PNG", std::string("\x89PNG\r\n", 6));
    testing::WriteRaw(dir / "shot.tiff", "II*");
    OnFreshThread([&] {
        Configure(server);
        AIU_SetAPI_Key("");  // the history call sends without a key
        EXPECT_EQ(AIU_ChatCompletion_WithHistory({"system*be brief", "user*first", "assistant*ok", "user*last one"}),
                  u"last one");
        auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_FALSE(requests[0].HasHeader("Authorization"));
        // The history call leaves no raw reply stored.
        EXPECT_TRUE(AIU_GetLastRawResponse().empty());

        Configure(server, "/missing/chat/completions");
        // On a wrong path the history call reports its own 104 line, worded "Status:" rather than
        // "with status:".
        EXPECT_EQ(AIU_ChatCompletion_WithHistory({"user*status-404"}), u"");
        EXPECT_NE(Line().find("[AIU:AIU_ChatCompletion_WithHistory] Error (104): HTTP Request Failed. Status:  404"),
                  std::string::npos);
        // An entry without a star fails the messages build with 103.
        EXPECT_EQ(AIU_ChatCompletion_WithHistory({"no star"}), u"");
        EXPECT_EQ(AIU_GetLastErrorCode(), 103);

        Configure(server);
        // Each vision check refuses with 100: blank base64, an empty MIME type, an unsupported
        // extension with no type given, a missing file and a blank path.
        EXPECT_EQ(AIU_VisionCompletion(u"what", " ", "image/png"), u"");
        EXPECT_NE(Line().find("[AIU:AIU_VisionCompletion] Error (100): Image Base64 data is empty."),
                  std::string::npos);
        EXPECT_EQ(AIU_VisionCompletion(u"what", "QUJD", ""), u"");
        EXPECT_NE(Line().find("Error (100): Image MIME type is empty."), std::string::npos);
        EXPECT_EQ(AIU_VisionFromFile(u"what", dir / "shot.tiff"), u"");
        EXPECT_NE(Line().find("[AIU:AIU_VisionFromFile] Error (100): Unsupported image extension. Use "
                              "png/jpg/jpeg/webp/gif/bmp or pass imageMimeType."),
                  std::string::npos);
        EXPECT_EQ(AIU_VisionFromFile(u"what", dir / "none.png"), u"");
        EXPECT_NE(Line().find("Error (100): Image file not found: " + (dir / "none.png")), std::string::npos);
        EXPECT_EQ(AIU_VisionFromFile(u"what", "  "), u"");
        EXPECT_NE(Line().find("Error (100): Image file path is empty."), std::string::npos);

        const std::size_t before = server.Requests().size();
        AIU_VisionFromFile(u"describe", dir / "shot.PNG");
        EXPECT_EQ(AIU_GetLastErrorCode(), 0);
        // A MIME type given explicitly is trimmed and lower-cased, and it lets an extension
        // outside the list through.
        AIU_VisionFromFile(u"describe", dir / "shot.tiff", " IMAGE/TIFF ");
        EXPECT_EQ(AIU_GetLastErrorCode(), 0);
        requests = server.Requests();
        ASSERT_EQ(requests.size(), before + 2);
        // The upper-case .PNG maps to image/png, and the file's bytes travel base64-encoded in the
        // image part's data URL.
        EXPECT_NE(requests[before].body.find("\"url\":\"data:image/png;base64,iVBORw0K\""), std::string::npos);
        EXPECT_NE(requests[before + 1].body.find("\"url\":\"data:image/tiff;base64,SUkq\""), std::string::npos);
        EXPECT_NE(requests[before].body.find("\"text\":\"describe\""), std::string::npos);
        EXPECT_NE(requests[before].body.find("\"model\":\"local-model\""), std::string::npos);
        AIU_SetAPI_Key("");
    });
}

}  // namespace
}  // namespace mardotel::model_clients
