// Reply analysis over small reply fixtures: what lands in the thread's
// results and which failure is recorded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/text_ops.h"
#include "model_clients/chat_reply.h"
#include "model_clients/results.h"
#include "model_clients/settings.h"
#include "platform/clipboard.h"
#include "support/fresh_thread.h"

namespace mardotel::model_clients {
namespace {

using testing::OnFreshThread;

// A reply fixture with its error code and everything it should leave in the results. A token count
// of -1 comes from a null usage, a null field or a failed analysis, while an absent usage object
// leaves 0.
struct ReplyCase {
    const char* reply;
    std::int32_t code;
    std::string message;  // the end of the error line; "" for success
    std::u16string content;
    std::u16string finish;
    std::int32_t words, prompt, completion, total, toolFlag;
};

// The error line as UTF-8, so it can be searched with std::string.
std::string Line() { return http::HTP_WideToUtf8(AIU_GetLastError()); }

// The size check comes first so text.size() - tail.size() cannot wrap around when tail is longer
// than text.
bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(ChatReplyAnalysis, FixturesLandInTheResults) {
    // Successful rows show that fractional token counts round (4.6 gives 5) and that digit strings
    // count as numbers. The word count is the number of blanks plus one (three blanks in "two
    // words here" give 4) and is 0 for empty content. A null, absent or non-string finish_reason
    // reads as unknown.
    const std::vector<ReplyCase> cases = {
        {R"({"choices":[{"message":{"content":"two  words here"},"finish_reason":"stop"}],)"
         R"("usage":{"prompt_tokens":3,"completion_tokens":4.6,"total_tokens":"8"}})",
         0, "", u"two  words here", u"stop", 4, 3, 5, 8, 0},
        {R"({"choices":[{"message":{"content":"a\\nb \u00e9"},"finish_reason":"length"}]})", 0, "",
         u"a\\nb \u00e9", u"length", 2, 0, 0, 0, 0},
        {R"({"choices":[{"message":{"content":null},"finish_reason":null}],"usage":{"prompt_tokens":null}})", 0, "",
         u"", u"unknown", 0, -1, 0, 0, 0},
        {R"({"choices":[{"message":{"content":"x"},"finish_reason":7}],"usage":null})", 0, "", u"x", u"unknown", 1,
         -1, -1, -1, 0},
        {R"({"choices":[{"message":{"content":null,"tool_calls":[{"id":"c1","type":"function"}]},)"
         R"("finish_reason":"tool_calls"}]})",
         0, "", u"[Tool Call Requested]", u"tool_calls", 0, 0, 0, 0, 1},
        {R"({"choices":[{"message":{"content":"kept","tool_calls":[]}}]})", 0, "", u"kept", u"unknown", 1, 0, 0, 0,
         0},
        {R"({"error":{"message":"Rate limited","code":429}})", 108, "Error (108): API error response: Rate limited",
         u"\"Error: Rate limited\"", u"", 0, -1, -1, -1, 0},
        {R"({"error":"model not loaded"})", 108, "Error (108): API error response: model not loaded",
         u"\"Error: model not loaded\"", u"", 0, -1, -1, -1, 0},
        {R"({"choices":[]})", 107, "Error (107): No 'choices' array found or empty.", u"", u"", 0, -1, -1, -1, 0},
        {R"({"choices":{"message":{}}})", 107, "Error (107): No 'choices' array found or empty.", u"", u"", 0, -1, -1,
         -1, 0},
        {R"({"choices":[{"message":{"role":"assistant"}}]})", 107, "Error (107): No 'content' field found in message.",
         u"", u"", 0, -1, -1, -1, 0},
        {R"({"choices":[{"message":{"content":{"a":1}}}]})", 107,
         "Error (107): 'content' field has unexpected type ( 1).", u"", u"", 0, -1, -1, -1, 0},
        {R"({"choices":[{"message":{"content":42}}]})", 107, "Error (107): 'content' field has unexpected type ( 4).",
         u"", u"", 0, -1, -1, -1, 0},
        {"   ", 100, "Error (100): Input JSON string for analysis is empty.", u"", u"", 0, -1, -1, -1, 0},
        {R"([{"choices":[]}])", 106, "Error (106): Input for analysis does not start with '{'.", u"", u"", 0, -1, -1,
         -1, 0},
        {"data: {\"choices\":[]}\n\n", 106, "Error (106): Input for analysis does not start with '{'.", u"", u"", 0,
         -1, -1, -1, 0},
    };
    // Error rows leave the quoted error text as content and an empty finish reason. A blank reply
    // fails with 100, and text that does not start with a brace fails with 106, including an array
    // and a streamed data line. Content of an unexpected type reports the type as a number.
    OnFreshThread([&] {
        for (const auto& c : cases) {
            // Re-initialising before each row keeps one row's results and code out of the next.
            AIU_Initialize();
            // Copy mode 0 keeps the clipboard out of these cases, as the copy-mode test below
            // shows.
            AnalyzeOpenAIChatResponse(http::HTP_Utf8ToWide(c.reply), 0);
            SCOPED_TRACE(c.reply);
            EXPECT_EQ(AIU_GetLastErrorCode(), c.code);
            if (c.message.empty())
                EXPECT_TRUE(AIU_GetLastError().empty());
            else
                EXPECT_TRUE(EndsWith(Line(), "[AIU:AnalyzeOpenAIChatResponse] " + c.message)) << Line();
            EXPECT_EQ(AIU_GetLastContent(), c.content);
            // The ANSI getter gives the same content as UTF-8 bytes.
            EXPECT_EQ(AIU_GetLastContentAnsi(), http::HTP_WideToUtf8(c.content));
            EXPECT_EQ(AIU_GetLastFinishReason(), c.finish);
            EXPECT_EQ(AIU_GetLastContentWordCount(), c.words);
            EXPECT_EQ(AIU_GetPromptTokens(), c.prompt);
            EXPECT_EQ(AIU_GetCompletionTokens(), c.completion);
            EXPECT_EQ(AIU_GetTotalTokens(), c.total);
            EXPECT_EQ(AIU_GetToolCallRequested(), c.toolFlag);
        }
    });
}

// After a tool-call reply, a failed parse must clear the tool-call JSON, the content and the flag,
// and reset the token counts to -1, instead of keeping the previous reply's values.
TEST(ChatReplyAnalysis, ToolCallsJsonAndNoLeftoversAfterAFailure) {
    OnFreshThread([] {
        AIU_Initialize();
        AnalyzeOpenAIChatResponse(
            uR"({"choices":[{"message":{"tool_calls":[{"id":"c1","function":{"name":"f","arguments":"{}"}}]}}]})", 0);
        // The stored tool calls are written out again with keys in order, not copied from the
        // reply text.
        EXPECT_EQ(AIU_GetLastToolCallsJSON(), uR"([{"function":{"arguments":"{}","name":"f"},"id":"c1"}])");
        AnalyzeOpenAIChatResponse(u"{not json", 0);
        EXPECT_EQ(AIU_GetLastErrorCode(), 106);
        EXPECT_NE(Line().find("Error (106): Failed to parse JSON. "), std::string::npos);
        EXPECT_TRUE(AIU_GetLastToolCallsJSON().empty());
        EXPECT_TRUE(AIU_GetLastContent().empty());
        EXPECT_EQ(AIU_GetToolCallRequested(), 0);
        EXPECT_EQ(AIU_GetTotalTokens(), -1);
    });
}

TEST(ChatReplyAnalysis, WordCountOverLongerContent) {
    OnFreshThread([] {
        AIU_Initialize();
        // Blanks at every position modulo 8, next to letters beyond ASCII;
        // then runs of blanks across the counter's blocks of 32767 times 8
        // units.
        const auto mixed = [](int length, std::int32_t& blanks) {
            std::string content;
            for (int i = 0; i < length; ++i) {
                if (i % 9 == 0 || i % 13 == 5) {
                    content += ' ';
                    ++blanks;
                } else {
                    content += i % 5 == 0 ? "\u00e9" : "a";
                }
            }
            return content;
        };
        // A negative length -n builds x, then n blanks, then y. Here 270000 blanks in a row span
        // several of the counter's blocks and must still give n+1, just as the mixed texts must,
        // even though they start with a blank.
        for (int length : {203, 5000, -4200, -270000}) {
            std::int32_t blanks = 0;
            const std::string content =
                length > 0 ? mixed(length, blanks) : "x" + std::string(static_cast<std::size_t>(-length), ' ') + "y";
            if (length < 0) blanks = -length;
            AnalyzeOpenAIChatResponse(
                http::HTP_Utf8ToWide("{\"choices\":[{\"message\":{\"content\":\"" + content + "\"}}]}"), 0);
            EXPECT_EQ(AIU_GetLastErrorCode(), 0) << length;
            EXPECT_EQ(AIU_GetLastContentWordCount(), blanks + 1) << length;
        }
    });
}

TEST(ChatReplyAnalysis, CopyModesAndTheClipboardLimit) {
    OnFreshThread([] {
        AIU_Initialize();
        platform::SetClipboardText(u"before");
        const std::u16string reply = uR"({"choices":[{"message":{"content":"copied"}}]})";
        // Mode -1 follows the copy setting, which is off here, so nothing is copied.
        AnalyzeOpenAIChatResponse(reply, -1);  // the setting is off
        EXPECT_EQ(platform::GetClipboardText(), u"before");
        AIU_SetCopyToClipboard(1);
        AnalyzeOpenAIChatResponse(reply, 0);
        // With the setting on, mode 0 still does not copy, while mode 2 does.
        EXPECT_EQ(platform::GetClipboardText(), u"before");
        AnalyzeOpenAIChatResponse(reply, 2);
        EXPECT_EQ(platform::GetClipboardText(), u"copied");
        // The clipboard still holds "copied" afterwards.
        AnalyzeOpenAIChatResponse(uR"({"error":"nope"})", 1);  // an error text is never copied
        EXPECT_EQ(platform::GetClipboardText(), u"copied");

        // Too large: logged, then cleared; the analysis itself succeeds.
        const std::u16string big = u"{\"choices\":[{\"message\":{\"content\":\"" + std::u16string(524289, u'z') +
                                   u"\"}}]}";
        AIU_ClearError(0);  // the analysis leaves an earlier code in place until it succeeds
        AnalyzeOpenAIChatResponse(big, 1);
        EXPECT_EQ(AIU_GetLastErrorCode(), 0);
        EXPECT_EQ(AIU_GetLastContent().size(), 524289u);
        // The 199 refusal appears only in the log. The error code stays 0, and the clipboard keeps
        // its earlier text.
        EXPECT_NE(AIU_GetLog().find("Error (199): Content too large for clipboard."), std::string::npos);
        EXPECT_EQ(platform::GetClipboardText(), u"copied");
    });
}

}  // namespace
}  // namespace mardotel::model_clients
