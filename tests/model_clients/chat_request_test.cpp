// Request bodies byte for byte: the one-prompt body and its preview, each
// message entry form, tools, and the optional members.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/text_ops.h"
#include "model_clients/chat_request.h"
#include "model_clients/detail/prompt_payload.h"
#include "model_clients/results.h"
#include "model_clients/settings.h"
#include "support/fresh_thread.h"

namespace mardotel::model_clients {
namespace {

using testing::OnFreshThread;

// The prompt writer and the general entries writer must give the same bytes. Keys are sorted,
// max_tokens appears only when above 0, and stream follows the setting.
TEST(ChatRequestBody, OnePromptBodyAndItsPreview) {
    OnFreshThread([] {
        AIU_Initialize();
        AIU_SetModel("local-model");
        AIU_SetMaxToken(2048);
        // Holds quotes, controls, a letter beyond ASCII and a character outside the BMP, which is
        // written as an escaped surrogate pair. The slash stays as it is.
        const std::u16string prompt = u"Say \"hi\"\n\tto caf\u00e9 / 5*3 \U0001F600";
        const std::string expected =
            "{\"max_tokens\":2048,\"messages\":[{\"content\":\"Say \\\"hi\\\"\\n\\tto caf\\u00E9 / 5*3 "
            "\\uD83D\\uDE00\",\"role\":\"user\"}],\"model\":\"local-model\",\"stream\":false}";
        EXPECT_EQ(AIU_CreatePromptChatJSON(prompt, "", ""), expected);
        // OnePromptEntries turns the prompt into entries that the payload writer must render
        // identically to the prompt writer.
        EXPECT_EQ(AIU_CreateChatJSONPayload(OnePromptEntries(prompt, "", ""), {}), expected);

        // With max tokens at 0, the member is left out of the body.
        AIU_SetMaxToken(0);
        EXPECT_EQ(AIU_CreatePromptChatJSON(u"x", "", ""),
                  "{\"messages\":[{\"content\":\"x\",\"role\":\"user\"}],\"model\":\"local-model\",\"stream\":false}");
        AIU_SetStream(1);
        // An image string of blanks counts as no image, so the content stays plain text.
        EXPECT_EQ(AIU_CreatePromptChatJSON(u"x", " ", ""),
                  "{\"messages\":[{\"content\":\"x\",\"role\":\"user\"}],\"model\":\"local-model\",\"stream\":true}");
        // With an image, content becomes a text part plus an image_url part. Its url joins the
        // MIME type and the base64 data as a data URL.
        EXPECT_EQ(AIU_CreatePromptChatJSON(u"look", "QUJD", "image/png"),
                  "{\"messages\":[{\"content\":[{\"text\":\"look\",\"type\":\"text\"},{\"image_url\":{\"url\":"
                  "\"data:image/png;base64,QUJD\"},\"type\":\"image_url\"}],\"role\":\"user\"}],\"model\":"
                  "\"local-model\",\"stream\":true}");
        EXPECT_EQ(AIU_GetLastErrorCode(), 0);
    });
}

// A prompt's body, written from its UTF-16 text, is the body of the entry
// "user*" and the prompt's UTF-8 form (lone surrogates become U+FFFD there),
// whether it is short, long enough for the serialiser to copy letters beyond
// ASCII as they are, or long with a character that keeps it escaped.
TEST(ChatRequestBody, PromptBodiesMatchTheEntryOfTheirText) {
    const auto repeat = [](const std::u16string& piece, int times) {
        std::u16string text;
        for (int i = 0; i < times; ++i) text += piece;
        return text;
    };
    struct PromptCase {
        const char* what;
        std::u16string prompt;
        std::string inBody;  // a piece the body must hold
    };
    const std::vector<PromptCase> cases = {
        {"ASCII with escapes", u"a\"b\\c\x01\x7f/", "\"a\\\"b\\\\c\\u0001\x7f/\""},
        {"pair, lone and reversed surrogates", u"\U0001F600 \xd800x\xdc00\xd800", "\\uD83D\\uDE00 \\uFFFDx\\uFFFD\\uFFFD"},
        {"long letters beyond ASCII", repeat(u"\u00e9", 1100), "\"\xc3\xa9\xc3\xa9"},
        {"long letters and a lone surrogate", repeat(u"\u00e9", 1100) + u"\xdc00", "\xc3\xa9\xef\xbf\xbd\""},
        {"long letters and a line break", repeat(u"\u00e9", 1100) + u"\n", "\\u00E9\\n\""},
        {"long ASCII", repeat(u"ab ", 700), "ab ab"},
        {"nothing but escapes", repeat(u"\x01\"\u00e9", 400), "\\u0001\\\"\\u00E9\\u0001"},
    };
    OnFreshThread([&] {
        AIU_Initialize();
        AIU_SetModel("m");
        AIU_SetMaxToken(7);
        for (const auto& c : cases) {
            const std::string body = AIU_CreatePromptChatJSON(c.prompt, "", "");
            // Building from the entry "user*" plus the prompt's UTF-8 form must give the same
            // body.
            EXPECT_EQ(body, AIU_CreateChatJSONFromMessages({"user*" + http::HTP_WideToUtf8(c.prompt)})) << c.what;
            // The detail writer agrees with the public one as long as no optional member is set.
            EXPECT_EQ(detail::PromptChatPayload(c.prompt, "", ""), body) << c.what;
            EXPECT_NE(body.find(c.inBody), std::string::npos) << c.what << ": " << body;
        }
        AIU_SetUser("u");  // an optional member: the prompt takes the entries' route
        EXPECT_EQ(detail::PromptChatPayload(u"q", "", ""), AIU_CreateChatJSONFromMessages({"user*q"}));
    });
}

struct EntryCase {
    const char* what;
    std::vector<std::string> entries;
    std::string messages;  // the expected "messages" array, or "" for a failed build
};

// 1100 letters, then `tail`.
std::string LongText(const std::string& letter, const std::string& tail) {
    std::string text;
    for (int i = 0; i < 1100; ++i) text += letter;
    return text + tail;
}

TEST(ChatRequestBody, MessagesForEachEntryForm) {
    const std::vector<EntryCase> cases = {
        {"empty list", {}, "[]"},
        {"role and content, further stars kept", {" System *be brief*really", "USER*hi"},
         "[{\"content\":\"be brief*really\",\"role\":\"system\"},{\"content\":\"hi\",\"role\":\"user\"}]"},
        {"tool message ends at a further star", {"tool*call_7*sunny*ignored"},
         "[{\"content\":\"sunny\",\"role\":\"tool\",\"tool_call_id\":\"call_7\"}]"},
        {"vision group", {"user*first", " User_Vision ", "what is it", "data:image/png;base64,AA"},
         "[{\"content\":\"first\",\"role\":\"user\"},{\"content\":[{\"text\":\"what is it\",\"type\":\"text\"},"
         "{\"image_url\":{\"url\":\"data:image/png;base64,AA\"},\"type\":\"image_url\"}],\"role\":\"user\"}]"},
        {"tool image group", {"tool*call_9*[image]", "data:image/jpeg;base64,BB", "x*the screenshot*rest"},
         "[{\"content\":[{\"text\":\"the screenshot\",\"type\":\"text\"},{\"image_url\":{\"url\":"
         "\"data:image/jpeg;base64,BB\"},\"type\":\"image_url\"}],\"role\":\"tool\",\"tool_call_id\":\"call_9\"}]"},
        {"a user text mentioning the tool image marker", {"user*see *[image] below"},
         "[{\"content\":\"see *[image] below\",\"role\":\"user\"}]"},
        {"letters beyond ASCII and a malformed byte escaped", {"user*caf\xc3\xa9 \xff\x7f"},
         "[{\"content\":\"caf\\u00E9 \\uFFFD\x7f\",\"role\":\"user\"}]"},
        // The serialiser copies a long text without quotes, backslashes or
        // controls as it stands; one with a quote it escapes.
        {"long text beyond ASCII", {"user*" + LongText("\xc3\xa9", "")},
         "[{\"content\":\"" + LongText("\xc3\xa9", "") + "\",\"role\":\"user\"}]"},
        {"long text beyond ASCII with a quote", {"user*" + LongText("\xc3\xa9", "\"")},
         "[{\"content\":\"" + LongText("\\u00E9", "\\\"") + "\",\"role\":\"user\"}]"},
        {"entry without a star", {"user*ok", "no star here"}, ""},
        {"vision group cut short", {"user_vision", "text only"}, ""},
    };
    OnFreshThread([&] {
        for (const auto& c : cases) {
            // Each row starts from a fresh setup, so a failed row's code cannot carry into the
            // next.
            AIU_Initialize();
            AIU_SetModel("m");
            AIU_SetMaxToken(10);
            const std::string body = AIU_CreateChatJSONFromMessages(c.entries);
            if (c.messages.empty()) {
                EXPECT_EQ(body, "") << c.what;
                EXPECT_EQ(AIU_GetLastErrorCode(), 103) << c.what;
                // A failed build returns an empty body and logs the 103 line under the
                // messages-array builder.
                EXPECT_NE(AIU_GetLog().find("[AIU:INT_AIU_BuildMessagesArray] Error (103): Failed to build messages "
                                            "array."),
                          std::string::npos)
                    << c.what;
            } else {
                EXPECT_EQ(body, "{\"max_tokens\":10,\"messages\":" + c.messages + ",\"model\":\"m\",\"stream\":false}")
                    << c.what;
                EXPECT_EQ(AIU_GetLastErrorCode(), 0) << c.what;
            }
        }
    });
}

TEST(ChatRequestBody, ToolsCloseRanksAndOptionalMembersAppearWhenSet) {
    OnFreshThread([] {
        AIU_Initialize();
        AIU_SetModel("m");
        AIU_SetMaxToken(5);
        // A tool entry needs a star and a name: "broken" and "*no name" are dropped, and
        // "put*Stores*extra" keeps only the text up to the second star. Parameters are always an
        // empty object.
        EXPECT_EQ(AIU_CreateChatJSONPayload({"user*q"}, {"get_time*Tells the time", "broken", "*no name",
                                                         "put*Stores*extra"}),
                  "{\"max_tokens\":5,\"messages\":[{\"content\":\"q\",\"role\":\"user\"}],\"model\":\"m\",\"stream\":"
                  "false,\"tools\":[{\"function\":{\"description\":\"Tells the time\",\"name\":\"get_time\","
                  "\"parameters\":{}},\"type\":\"function\"},{\"function\":{\"description\":\"Stores\",\"name\":"
                  "\"put\",\"parameters\":{}},\"type\":\"function\"}]}");
        // An empty first tool entry means no tools at all.
        EXPECT_EQ(AIU_CreateChatJSONPayload({"user*q"}, {"", "get*x"}).find("tools"), std::string::npos);

        // Numbers given as text are written as JSON numbers with trailing zeros dropped ("0.70"
        // becomes 0.7). Stop words are trimmed, with empty ones left out, and the response format
        // becomes an object holding its type.
        AIU_SetTemperature("0.70");
        AIU_SetTopP("1");
        AIU_SetPresencePenalty("-2");
        AIU_SetFrequencyPenalty("0.25");
        AIU_SetSeed(42);
        AIU_SetUser("tester");
        AIU_SetStop(" END , ,STOP");
        AIU_SetResponseFormat("json_object");
        EXPECT_EQ(AIU_CreateChatJSONFromMessages({"user*q"}),
                  "{\"frequency_penalty\":0.25,\"max_tokens\":5,\"messages\":[{\"content\":\"q\",\"role\":\"user\"}],"
                  "\"model\":\"m\",\"presence_penalty\":-2,\"response_format\":{\"type\":\"json_object\"},\"seed\":42,"
                  "\"stop\":[\"END\",\"STOP\"],\"stream\":false,\"temperature\":0.7,\"top_p\":1,\"user\":\"tester\"}");
    });
}

}  // namespace
}  // namespace mardotel::model_clients
