// The local model server's plain chat: message builders, the readers of a
// chat reply and of a Responses reply, the salvage of an answer from
// reasoning, and chat completions against the scripted server.
#include "model_clients/lms/lms_chat.h"

#include <gtest/gtest.h>

#include "lms_chat_fixture.h"
#include "model_clients/detail/json_paths.h"
#include "model_clients/lms/detail/lms_client_state.h"
#include "model_clients/lms/lms_answer_extraction.h"
#include "model_clients/lms/lms_reasoning_salvage.h"

namespace mardotel::model_clients {
namespace {

using detail::Narrow;
using detail::Wide;

// Both parts are trimmed. When both are present they are joined under System and User headers with
// CRLF breaks; a single part comes back alone, and two blank parts give empty.
TEST(LmsMessages, JoinAndBuild) {
    EXPECT_EQ(LMS_JoinSystemUserPrompt(u"  ", u" "), u"");
    EXPECT_EQ(LMS_JoinSystemUserPrompt(u"  be brief  ", u" hi "), u"System:\r\nbe brief\r\n\r\nUser:\r\nhi");
    EXPECT_EQ(LMS_JoinSystemUserPrompt(u"", u" hi "), u"hi");
    EXPECT_EQ(LMS_JoinSystemUserPrompt(u" sys ", u""), u"sys");

    struct Case {
        const char16_t* system;
        const char16_t* user;
        std::string want;
    };
    // The system entry appears only when non-blank. The user entry is dropped when it is empty
    // beside a system entry, but two blank inputs still give one empty user entry.
    const Case cases[] = {
        // Members come in the library's order; it escapes what is not ASCII.
        {u" ", u"  ", R"([{"content":"","role":"user"}])"},
        {u" S ", u"", R"([{"content":"S","role":"system"}])"},
        {u"S", u" U \"q\" ", R"([{"content":"S","role":"system"},{"content":"U \"q\"","role":"user"}])"},
        {u"", u"gr\u00fc\u00df", R"([{"content":"gr\u00FC\u00DF","role":"user"}])"},
    };
    for (const Case& c : cases) {
        // Starting from "stale" shows that the builder replaces the output rather than appending
        // to it.
        std::string messages = "stale";
        EXPECT_TRUE(LMS_BuildSystemUserMessages(c.system, c.user, messages));
        EXPECT_EQ(messages, c.want);
    }
}

TEST(LmsReplies, AssistantTextAndReasoning) {
    struct Case {
        const char* name;
        std::string reply;
        std::string content;
        std::string reasoning;
    };
    // Content is read first from message content, as a string or as parts joined from strings and
    // from text or content members. Then come choice text, message text and the top-level
    // output_text, response and text. Reasoning prefers the message fields, then the choice, then
    // the top level.
    const Case cases[] = {
        {"content", R"({"choices":[{"message":{"content":"hello","reasoning":"r1"}}]})", "hello", "r1"},
        {"blank content is an answer", R"({"choices":[{"message":{"content":"  "}}]})", "  ", ""},
        {"parts", R"({"choices":[{"message":{"content":[{"text":"a"},"-",{"content":"b"},{"x":1}]}}]})", "a-b", ""},
        {"choice text", R"({"choices":[{"text":"t","message":{"content":""}}]})", "t", ""},
        {"message text", R"({"choices":[{"message":{"text":"mt"}}]})", "mt", ""},
        {"output_text", R"({"output_text":"o","response":"r","text":"x"})", "o", ""},
        {"response", R"({"response":"r","text":"x"})", "r", ""},
        {"text", R"({"text":"x"})", "x", ""},
        {"reasoning_content", R"({"choices":[{"message":{"content":"","reasoning_content":"rc"}}]})", "", "rc"},
        {"choice reasoning", R"({"choices":[{"reasoning":"cr"}],"reasoning":"top"})", "", "cr"},
        {"top reasoning_content", R"({"reasoning":"","reasoning_content":"trc"})", "", "trc"},
        {"not JSON", "<html>", "", ""},
        {"empty", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Narrow(LMS_ExtractAssistantContent(Wide(c.reply))), c.content);
        EXPECT_EQ(Narrow(LMS_ExtractReasoning(Wide(c.reply))), c.reasoning);
    }
    // Index 0 and negative indices read nothing.
    EXPECT_EQ(LMS_ReadAssistantContent(0), u"");
    EXPECT_EQ(LMS_ReadAssistantContent(-3), u"");
}

TEST(LmsReplies, ResponsesOutputText) {
    struct Case {
        std::string reply;
        std::string want;
    };
    // Message items match by trimmed, case-insensitive type. Inside them the first non-blank
    // output_text or text part wins and is returned untrimmed; reasoning items and refusals are
    // skipped. An output that is not an array gives empty, and the top-level output_text is not
    // read.
    const Case cases[] = {
        {R"({"output":[{"type":"reasoning","content":[{"type":"text","text":"no"}]},)"
         R"({"type":" Message ","content":[{"type":"refusal","text":"no"},{"type":"output_text","text":"  "},)"
         R"({"type":"OUTPUT_TEXT","text":" yes "}]}]})",
         " yes "},
        {R"({"output":[{"type":"message","content":[]},{"type":"message","content":[{"type":"text","text":"t"}]}]})",
         "t"},
        {R"({"output":[]})", ""},
        {R"({"output":{"type":"message"}})", ""},
        {R"({"output_text":"top"})", ""},
        {"   ", ""},
        {"not json", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Narrow(LMS_ReadResponsesOutputText(Wide(c.reply))), c.want) << c.reply;
}

TEST(LmsReplies, SalvageFromReasoning) {
    std::string fourHundred;
    for (int i = 0; i < 400; ++i) fourHundred += "x\n";
    struct Case {
        const char* name;
        std::string reasoning;
        std::string want;
    };
    // Quotes are taken from the line after a heading, later lines replace earlier ones, and lines
    // matching the skip words, such as drafts, are ignored. A line of 40 bytes or more wins whole
    // over the quote inside it.
    const Case cases[] = {
        {"quoted word after a heading", "The user wants a greeting:\n\"Hi\"\n\nmore text that is long enough to win here",
         "Hi"},
        {"only drafts", "Draft 1: \"one\"\nDRAFT \"two\" of the answer that is long enough", ""},
        {"skip lists ignore case",
         "wait, \"a\"\nLooks good \"b\"\nthis looks \"c\"\nfinal answer \"d\"\nGoal: \"e\"\nThinking \"f\"", ""},
        {"whole line of 40 bytes wins over its quote",
         "Say \"hi\" to the user in a friendly and short way", "Say \"hi\" to the user in a friendly and short way"},
        {"short line keeps the longer quote", "x \"longer one\"\ny \"short\"", "longer one"},
        {"later line replaces", "\"first\"\n\"second\"", "second"},
        {"quote closing at character 2 is no quotation", "\"\" x", ""},
        {"blank quotation", "\"   \" and", ""},
        {"CR line breaks", "\"one\"\r\"two\"\r\n\r\n\"three\"", "two"},
        {"leading empty line does not stop", "\n\"a\"", "a"},
        {"line 401 is never read", fourHundred + "\"late\"", ""},
        {"line 400 is read", fourHundred.substr(2) + "\"late\"", "late"},
        {"blank", "   ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Narrow(LMS_SalvageAnswerFromReasoning(Wide(c.reasoning))), c.want);
    }
}

class LmsChat : public lms_fake::LmsServerTest {
protected:

    // The empty selector picks the loaded "qwen". Temperature 0.2 and 50 tokens reappear in the
    // body checked at the end.
    std::string Chat() {
        return Narrow(LMS_ChatCompletion("", u"[{\"role\":\"user\",\"content\":\"hi\"}]", 0.2f, 50));
    }
};

TEST_F(LmsChat, ContentReasoningAndFailures) {
    // These stale values must be cleared by every chat call, whether it succeeds or fails.
    detail::LmsState().lastResponseId = "old";
    detail::LmsState().lastIntegrationNames = "old";
    struct Case {
        const char* name;
        int status;
        std::string reply;
        std::string answer;
        int code;
        std::string text;
        std::string reasoning;
        int route;
    };
    // A success sets route 1 and a failure leaves route 0. An empty content with a usable quote in
    // the reasoning is salvaged, while drafts alone end in 706 and clear the reasoning.
    const Case cases[] = {
        {"content", 200, R"({"choices":[{"message":{"content":" ok ","reasoning":"why"}}]})", " ok ", 0, "", "why", 1},
        {"salvaged", 200,
         R"({"choices":[{"message":{"content":"","reasoning":"Answer:\n\"Paris\"\n\nlater"}}]})", "Paris", 0, "",
         "Answer:\n\"Paris\"\n\nlater", 1},
        {"drafts only", 200, R"({"choices":[{"message":{"content":"","reasoning":"Draft \"x\""}}]})", "", 706,
         "Empty assistant content in LM response.", "", 0},
        {"not JSON", 200, "nope", "", 704, "Failed to parse response JSON", "", 0},
        {"server error", 500, R"({"error":"boom"})", "", 703, "HTTP Error  0: ", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Setting a stale error first shows that each call resets or replaces it.
        detail::SetLmsError(1, "stale");
        server_.SetChatReply(c.status, c.reply);
        EXPECT_EQ(Chat(), c.answer);
        EXPECT_EQ(Code(), c.code);
        // Only a prefix of the error text is compared, because failure messages continue past the
        // asserted part.
        EXPECT_EQ(Text().substr(0, c.text.empty() ? std::string::npos : c.text.size()), c.text);
        EXPECT_EQ(LMS_GetLastReasoning(), c.reasoning);
        EXPECT_EQ(detail::LmsState().lastRouteKind, c.route);
        EXPECT_EQ(detail::LmsState().lastResponseId, "");
        EXPECT_EQ(detail::LmsState().lastIntegrationNames, "");
    }
    const auto last = server_.Requests().back();
    EXPECT_EQ(last.target, "/v1/chat/completions");
    EXPECT_EQ(last.body,
              R"({"max_tokens":50,"messages":[{"content":"hi","role":"user"}],"model":"qwen","stream":false,)"
              R"("temperature":0.2})");
}

TEST_F(LmsChat, BadMessagesAndNoLoadedModel) {
    EXPECT_EQ(LMS_ChatCompletion("qwen", u"[not json", 0, 0), u"");
    EXPECT_EQ(Code(), 704);
    EXPECT_EQ(Text(), "Failed to create request JSON.");

    // Emptying the server lists and both slots leaves no loaded model. The call then fails with
    // 705 without posting anything.
    server_.SetModels({});
    server_.SetManaged(200, R"({"data":[]})");
    server_.SetRuntime(200, R"({"data":[]})");
    LMS_InitSlotTable();
    detail::LmsState().slotModel[0].clear();
    detail::LmsState().slotModel[1].clear();
    detail::LmsState().slotInstance[0].clear();
    detail::LmsState().slotInstance[1].clear();
    EXPECT_EQ(Chat(), "");
    EXPECT_EQ(Code(), 705);
    EXPECT_EQ(Text(), "No currently loaded model available.");
    EXPECT_EQ(server_.Count("POST", "/v1/chat/completions"), 0);
}

}  // namespace
}  // namespace mardotel::model_clients
