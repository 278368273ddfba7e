/*
 * Checks the small text helpers of text_util.h against fixed inputs: timestamp form, trimming,
 * replacement, line-break handling, match-key normalising, line counting and indexing, quoting and
 * yes/no choices, and reading a leading number. Most cases are edge inputs such as empty text, a
 * lone CR or LF, line numbers out of range and numbers beyond the range of a double or a long
 * long.
 */
#include "workspace/text_util.h"

#include <gtest/gtest.h>

#include <regex>

namespace mardotel::workspace {
namespace {

TEST(TextUtil, TimestampHasTheFixedForm) {
    const std::string ts = GetTimestamp();
    // Only the shape is checked, since the value depends on the clock.
    EXPECT_TRUE(std::regex_match(ts, std::regex(R"(\d\d-\d\d-\d{4} \d\d:\d\d:\d\d)"))) << ts;
}

TEST(TextUtil, TrimRemovesBlanksOnly) {
    EXPECT_EQ(Trim("  a b  "), "a b");
    // Only spaces count as blanks; tabs are kept.
    EXPECT_EQ(Trim("\ta\t"), "\ta\t");
    EXPECT_EQ(Trim("   "), "");
}

TEST(TextUtil, ReplaceText) {
    struct Case { const char* text; const char* search; const char* repl; const char* want; };
    // Matching runs left to right without overlap and never rescans inserted text: 'aaa' with 'aa'
    // gives 'ba', and 'a' to 'aa' ends after one pass. An empty search changes nothing, and
    // matching is case-sensitive.
    const Case cases[] = {
        {"aaa", "aa", "b", "ba"},
        {"a", "a", "aa", "aa"},
        {"abc", "", "x", "abc"},
        {"Abc abc", "abc", "X", "Abc X"},
        {"", "a", "b", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ReplaceText(c.text, c.search, c.repl), c.want) << c.text;
}

TEST(TextUtil, LineBreakTrimmingAndRemoval) {
    // Any run of CR and LF at the end goes, but a space before it stays.
    EXPECT_EQ(TrimTrailingNewlines("x\r\n\n\r"), "x");
    EXPECT_EQ(TrimTrailingNewlines("\r\n\r\n"), "");
    EXPECT_EQ(TrimTrailingNewlines("x \r\n"), "x ");
    // Both kinds of break go, and here the leading blank of ' a' and the trailing blank of 'b '
    // vanish too.
    EXPECT_EQ(RemoveLineBreaks(" a\r\nb \n"), "ab");
}

TEST(TextUtil, NormalizeMatchKey) {
    // Blanks, hyphens and underscores are dropped and ASCII letters upper-cased.
    EXPECT_EQ(NormalizeMatchKey("  Review-Guide "), "REVIEWGUIDE");
    EXPECT_EQ(NormalizeMatchKey("success criteria"), "SUCCESSCRITERIA");
    EXPECT_EQ(NormalizeMatchKey("a_b-c.d"), "ABC.D");  // dots stay
    EXPECT_EQ(NormalizeMatchKey("\xc3\xa4x"), "\xc3\xa4X");  // ASCII-only upper-casing
}

TEST(TextUtil, CountLinesAndGetLineAtWalkTheSameLines) {
    struct Case { std::string text; int count; std::vector<std::string> lines; };
    // A trailing break starts no new line, so 'a\r\n' is one line while '\r\n' alone is one empty
    // line; a lone CR gives no line, and each LF ends one.
    const Case cases[] = {
        {"", 0, {}},
        {"\r", 0, {}},
        {"a", 1, {"a"}},
        {"a\r\n", 1, {"a"}},
        {"a\r\nb", 2, {"a", "b"}},
        {"\r\n", 1, {""}},
        {"\n\n", 2, {"", ""}},
        {"a\n\nb", 3, {"a", "", "b"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CountLines(c.text), c.count) << testing::PrintToString(c.text);
        for (int i = 1; i <= c.count; ++i) EXPECT_EQ(GetLineAt(c.text, i), c.lines[i - 1]);
        // Line numbers are 1-based, and any number outside 1 to the count gives an empty string.
        EXPECT_EQ(GetLineAt(c.text, c.count + 1), "");
        EXPECT_EQ(GetLineAt(c.text, 0), "");
        EXPECT_EQ(GetLineAt(c.text, -1), "");
    }
}

TEST(TextUtil, SmallHelpers) {
    // The text is wrapped in double quotes, with inner quotes left as they are.
    EXPECT_EQ(QuoteText("a \"b\""), "\"a \"b\"\"");
    // A flag of 2 reads as yes, not only 1.
    EXPECT_EQ(YesNoText(2), "yes");
    EXPECT_EQ(YesNoText(0), "no");
    EXPECT_EQ(ChooseText(1, "x", "y"), "x");
    EXPECT_EQ(ChooseText(0, "x", "y"), "y");
}

TEST(TextUtil, LeadingNumber) {
    struct Case { const char* text; long long want; };
    // Leading blanks and a sign are taken, reading stops at the first character that cannot
    // continue the number, and halves round to even: 1.5 and 2.5 both give 2, -2.5 gives -2. An
    // exponent without digits, as in '12e', is ignored.
    const Case cases[] = {
        {"42", 42},   {" 42abc", 42}, {"-7", -7},  {"+3", 3},    {"yes", 0},     {"", 0},
        {"2", 2},     {"1.5", 2},     {"2.5", 2},  {"-2.5", -2}, {"3.49", 3},    {".5", 0},
        {"1e3", 1000}, {"12e", 12},   {"-", 0},    {"7200x", 7200},
        {"99999999999999999999999", 9223372036854775807LL},
        // Beyond a double's range: too large saturates, too small is 0.
        {"1e400", 9223372036854775807LL}, {"-2.5e999", -9223372036854775807LL - 1},
        {"1e-400", 0}, {"-3e-999", 0}, {"0.00000000000000000000000000000000000000000000000000000000000000000"
                                        "00000000000000000000000000000000000000000000000000000000000000000"
                                        "00000000000000000000000000000000000000000000000000000000000000000"
                                        "00000000000000000000000000000000000000000000000000000000000000000"
                                        "00000000000000000000000000000000000000000000000000000000000000000"
                                        "000000000000000000000000000000000000000000000000000000000000000001", 0},
        {"0.0001e-400", 0}, {"10000e-4000", 0}, {"0.001e400", 9223372036854775807LL},
    };
    // Past the long long range the result saturates at its limits, as the 23-digit case shows,
    // while tiny values, even spelled with hundreds of zeros, give 0.
    for (const auto& c : cases) EXPECT_EQ(LeadingNumber(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace mardotel::workspace
