// The raw-reply readers over one table of replies, and the clipboard helpers
// on the platform slot with an injected refusal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_clients/chat_reply_readers.h"
#include "model_clients/results.h"
#include "model_clients/settings.h"
#include "platform/clipboard.h"

namespace mardotel::model_clients {
namespace {

// One reply and what each reader should give for it. A choice count of -1 marks a reply that is
// not JSON or whose choices member is missing or not an array. A usage result of -1 marks a reply
// lacking any of the three token fields.
struct ReaderCase {
    const char* name;
    std::u16string reply;
    std::u16string content;
    std::u16string finish;
    std::int32_t choiceCount;
    std::vector<std::u16string> contents;
    std::int32_t usageResult;
    std::int32_t prompt, completion, total;
};

TEST(ChatReplyReaders, TableOfReplies) {
    // Rows show that token counts given as digit strings are read as numbers and that fractions
    // round to the nearest whole (2.6 gives 3). Null content reads as empty, and only the first
    // choice's content and finish reason are read.
    const std::vector<ReaderCase> cases = {
        {"plain", uR"({"choices":[{"message":{"content":"hi \u00e9"},"finish_reason":"stop"}],)"
                  uR"("usage":{"prompt_tokens":3,"completion_tokens":4,"total_tokens":7}})",
         u"hi \u00e9", u"stop", 1, {u"hi \u00e9"}, 0, 3, 4, 7},
        {"null content", uR"({"choices":[{"message":{"content":null},"finish_reason":"tool_calls"}]})", u"",
         u"tool_calls", 1, {u""}, -1, 0, 0, 0},
        {"not json", u"<html>busy</html>", u"", u"", -1, {}, -1, 0, 0, 0},
        {"two choices", uR"({"choices":[{"message":{"content":"one"}},{"message":{"content":"two"}}]})", u"one",
         u"", 2, {u"one", u"two"}, -1, 0, 0, 0},
        {"empty choices", uR"({"choices":[],"usage":{"prompt_tokens":1,"completion_tokens":0,"total_tokens":1}})",
         u"", u"", 0, {}, 0, 1, 0, 1},
        {"choices not an array", uR"({"choices":{"message":{"content":"x"}}})", u"", u"", -1, {}, -1, 0, 0, 0},
        {"digit strings and fractions",
         uR"({"choices":[],"usage":{"prompt_tokens":"12","completion_tokens":2.6,"total_tokens":"15"}})", u"", u"", 0,
         {}, 0, 12, 3, 15},
        {"partial usage", uR"({"usage":{"prompt_tokens":5,"completion_tokens":6}})", u"", u"", -1, {}, -1, 0, 0, 0},
        {"usage missing", uR"({"choices":[{"message":{"content":"a"}}]})", u"a", u"", 1, {u"a"}, -1, 0, 0, 0},
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetChatResponseContent(c.reply), c.content);
        EXPECT_EQ(GetChatFinishReason(c.reply), c.finish);
        // Seeded with a stale entry so the check shows the vector is replaced, and left empty when
        // the reply has no usable choices.
        std::vector<std::u16string> contents{u"stale"};
        EXPECT_EQ(GetAllChoiceContents(c.reply, contents), c.choiceCount);
        EXPECT_EQ(contents, c.contents);
        // Seeded with 99 so the check shows that every failing case overwrites all three counts
        // with 0 rather than leaving them.
        std::int32_t prompt = 99, completion = 99, total = 99;
        EXPECT_EQ(GetChatUsageTokens(c.reply, prompt, completion, total), c.usageResult);
        EXPECT_EQ(prompt, c.prompt);
        EXPECT_EQ(completion, c.completion);
        EXPECT_EQ(total, c.total);
    }
}

// The readers work only on the text passed in, so the stored raw reply and content keep their
// values.
TEST(ChatReplyReaders, LeaveTheClientResultsAlone) {
    AIU_Initialize();
    AIU_SetLastRawResponse(u"kept");
    std::int32_t p = 0, c = 0, t = 0;
    GetChatUsageTokens(uR"({"usage":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3}})", p, c, t);
    GetChatResponseContent(uR"({"choices":[{"message":{"content":"x"}}]})");
    EXPECT_EQ(AIU_GetLastRawResponse(), u"kept");
    EXPECT_EQ(AIU_GetLastContent(), u"");
}

TEST(ClipboardHelpers, TextGoesToAndFromTheSlot) {
    // Text goes in as UTF-8 and comes back as UTF-16, and an empty string also reports 1 and
    // leaves the slot empty.
    EXPECT_EQ(SetClipboardUtf8("caf\xc3\xa9"), 1);
    EXPECT_EQ(GetClipboardText(), u"caf\u00e9");
    EXPECT_EQ(SetClipboardUtf8(""), 1);
    EXPECT_EQ(GetClipboardText(), u"");
}

// With failures injected, SetClipboardUtf8 still answers 1 while the slot keeps the earlier text.
// Injecting 0 turns failures off again before the slot is read.
TEST(ClipboardHelpers, RefusedClipboardStillCountsAsHandedOver) {
    ASSERT_EQ(SetClipboardUtf8("before"), 1);
    platform::InjectClipboardFailures(100);
    EXPECT_EQ(SetClipboardUtf8("refused"), 1);
    platform::InjectClipboardFailures(0);
    EXPECT_EQ(GetClipboardText(), u"before");
}

}  // namespace
}  // namespace mardotel::model_clients
