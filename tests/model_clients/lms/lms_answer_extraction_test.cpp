// Answer extraction: delimiters, fenced and tagged blocks, the output modes,
// and the slot and reasoning read-outs of the local model server client.
#include "model_clients/lms/lms_answer_extraction.h"

#include <gtest/gtest.h>

#include "model_clients/detail/json_paths.h"
#include "model_clients/lms/detail/lms_client_state.h"

namespace mardotel::model_clients {
namespace {

using detail::Narrow;
using detail::Wide;

TEST(LmsExtraction, Between) {
    struct Case {
        const char* text;
        const char* start;
        const char* end;
        int n;
        const char* want;
    };
    const Case cases[] = {
        {"a [x] b [ y ] c", "[", "]", 1, "x"},
        {"a [x] b [ y ] c", "[", "]", 2, "y"},
        {"a [x] b [ y ] c", "[", "]", 0, "x"},   // 0 counts as 1
        {"a [x] b [ y ] c", "[", "]", -4, "x"},  // as does a negative n
        {"a [x] b [ y ] c", "[", "]", 3, ""},    // fewer occurrences
        {"a [x]", "[", "]", 1, "x"},
        {"head [ rest of text  ", "[", "]", 1, "rest of text"},  // no end: the rest
        {"[]", "[", "]", 1, ""},                                  // end right after start
        {"", "[", "]", 1, ""},
        {"a [x]", "", "]", 1, ""},
        {"a [x]", "[", "", 1, ""},
        {"no delimiter", "[", "]", 1, ""},
        {"|a|b|c|", "|", "|", 2, "b"},  // the end of block 1 is start 2
        {"<a>1</a><a>2</a>", "<a>", "</a>", 2, "2"},
        {"Ab ab!", "ab", "x", 1, "!"},  // case-sensitive: "Ab" is no start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.start + " / " + c.end + " / " + std::to_string(c.n));
        EXPECT_EQ(Narrow(LMS_ExtractBetween(Wide(c.text), Wide(c.start), Wide(c.end), c.n)), c.want);
    }
}

TEST(LmsExtraction, FencedAndTaggedBlocks) {
    const std::string twoJson = "intro\n```json\n{\"a\":1}\n```\nmiddle\n```json\n{\"b\":2}\n```\n";
    struct Case {
        std::string text;
        const char* language;
        int n;
        std::string want;
    };
    const Case cases[] = {
        // Without a language the opening is the marker alone: the word stays.
        {twoJson, "", 1, "json\n{\"a\":1}\n"},
        {twoJson, "json", 1, "{\"a\":1}\n"},
        {twoJson, " json ", 1, "{\"a\":1}\n"},
        // Occurrence 2 without a language is the text between the blocks.
        {twoJson, "", 2, "middle\n"},
        {twoJson, "json", 2, "{\"b\":2}\n"},
        {twoJson, "json", 3, ""},
        // "json" matches "jsonc"; the rest of the word is the first line.
        {"```jsonc\n{}\n```", "json", 1, "c\n{}\n"},
        {"```\r\ncode\r\n```", "", 1, "code\r\n"},  // one CRLF dropped
        {"```python\nprint(1)\n```", "Python", 1, ""},  // case-sensitive
        {"```json\n{unterminated", "json", 1, "{unterminated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.language + " / " + std::to_string(c.n));
        EXPECT_EQ(Narrow(LMS_ExtractFencedBlock(Wide(c.text), c.language, c.n)), c.want);
    }

    EXPECT_EQ(Narrow(LMS_ExtractTaggedBlock(u"<answer> 42 </answer><answer>43</answer>", " answer ", 2)), "43");
    EXPECT_EQ(Narrow(LMS_ExtractTaggedBlock(u"<answer></answer>", "answer", 1)), "");
    EXPECT_EQ(Narrow(LMS_ExtractTaggedBlock(u"<Answer>x</Answer>", "answer", 1)), "");
}

TEST(LmsExtraction, AnswerByOutputMode) {
    const std::string mixed = "```js\ncode()\n```\n<answer>A</answer><response>R</response><result>X</result>";
    struct Case {
        std::string text;
        const char* mode;
        std::string want;
    };
    const Case cases[] = {
        {"x ```json\n{\"k\":1}\n``` ```py\np\n```", "auto", "{\"k\":1}\n"},
        {mixed, "", "js\ncode()\n"},
        {mixed, " auto ", "js\ncode()\n"},
        {mixed, "code", "js\ncode()\n"},
        {mixed, "xml", "A"},
        // An empty answer tag goes on to the next entry of the list.
        {"<answer></answer><response>R</response>", "auto", "R"},
        {"<answer></answer><result>X</result>", "auto", "X"},
        {"<answer></answer><result>X</result>", "xml", "<answer></answer><result>X</result>"},
        {"  plain reply  ", "auto", "plain reply"},
        {"  plain reply  ", "code", "plain reply"},
        // Modes are case-sensitive; unknown ones take the whole text.
        {" " + mixed + " ", "Code", mixed},
        {mixed, "json", mixed},
        {mixed, "Auto", mixed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.mode);
        EXPECT_EQ(Narrow(LMS_ExtractAnswer(Wide(c.text), c.mode)), c.want);
    }
    for (const char* mode : {"", "auto", "code", "xml", "other"}) EXPECT_EQ(LMS_ExtractAnswer(u"   ", mode), u"");
}

TEST(LmsExtraction, SlotAndReasoningReadOuts) {
    detail::LmsClientState& s = detail::LmsState();
    s.slotModel[0].clear();
    s.slotModel[1].clear();
    EXPECT_EQ(LMS_CountLoadedSlots(), 0);
    s.slotModel[1] = "b";
    EXPECT_EQ(LMS_CountLoadedSlots(), 1);
    s.slotModel[0] = "a";
    EXPECT_EQ(LMS_CountLoadedSlots(), 2);
    EXPECT_EQ(LMS_GetLoadedModel(1), "a");
    EXPECT_EQ(LMS_GetLoadedModel(2), "b");
    EXPECT_EQ(LMS_GetLoadedModel(3), "");
    s.slotModel[0].clear();
    s.slotModel[1].clear();

    s.lastReasoning = "thought";
    EXPECT_EQ(LMS_GetLastReasoning(), "thought");
    s.lastReasoning.clear();
}

}  // namespace
}  // namespace mardotel::model_clients
