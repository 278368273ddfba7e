#include "workspace/cfg_format.h"
#include "workspace/text_util.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace mardotel::workspace {
namespace {

TEST(CfgFormat, GetCfgValueRules) {
    const std::string text =
        "[App]\r\n"
        "ProjectName=\r\n"
        "  name=Demo  \r\n"
        "Spaced = x\r\n"
        "Dup=first\r\n"
        "Dup=second\r\n"
        "Lead= kept\r\n"
        "Route.Execution=AUTO_LOCAL\r\n"
        "LongKey=long";
    struct Case { const char* key; const char* want; };
    const Case cases[] = {
        {"ProjectName", ""},      // present and empty: not the default
        {"NAME", "Demo"},         // case-insensitive, line trimmed
        {"Spaced", "DEF"},        // blanks around "=" never match
        {"Dup", "first"},         // first match wins
        {"Lead", " kept"},        // blanks after "=" stay
        {"route.execution", "AUTO_LOCAL"},
        {"Long", "DEF"},          // a prefix never matches the longer key
        {"LongKey ", "DEF"},      // the key is not trimmed
        {"[App]", "DEF"},
        {"Missing", "DEF"},
    };
    for (const auto& c : cases) EXPECT_EQ(GetCfgValue(text, c.key, "DEF"), c.want) << c.key;
    EXPECT_EQ(GetCfgValue("[App]\r\n", "App", "d"), "d");
    EXPECT_EQ(GetCfgValue("a=1\nb=2\n", "b", "d"), "2");

    // The text read once gives the same answers.
    const CfgLines lines(text);
    for (const auto& c : cases) EXPECT_EQ(lines.Get(c.key, "DEF"), c.want) << c.key;
}

// The line list against the whole-text scan, on the rules that differ from a
// plain "split at line ends and compare keys".
TEST(CfgFormat, LineListReadsAsTheTextScan) {
    struct Case { const char* text; const char* key; const char* want; };
    const Case cases[] = {
        {"a=1\nb=2\n", "b", "2"},                  // LF only
        {"a=1\r\nb=2", "B", "2"},                   // CR LF, key without regard to case
        {"a=1\rb=2\r\n", "a", "1b=2"},             // a lone CR is dropped, not a line break
        {"a=1\rb=2\r\n", "b", "DEF"},
        {"x=1\r\nX=2\r\nx=3", "x", "1"},            // duplicates: the first line wins
        {"a=b=c\r\n", "a", "b=c"},
        {"a=b=c\r\na=b=d", "a=b", "c"},             // a key holding '=' still matches "key="
        {"Spaced = x", "Spaced ", " x"},           // the key is taken as given
        {"=v\r\n", "", "v"},                       // the empty key
        {"  \r\n\r\n", "a", "DEF"},
        {"", "a", "DEF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetCfgValue(c.text, c.key, "DEF"), c.want) << c.text;
        EXPECT_EQ(CfgLines(c.text).Get(c.key, "DEF"), c.want) << c.text;
    }

    // Random texts of the few bytes that matter.
    std::mt19937 rng(20261214);
    const std::string alphabet = "aAbB= \r\n";
    const auto randomText = [&](size_t maxLength) {
        std::string t(rng() % (maxLength + 1), ' ');
        for (char& c : t) c = alphabet[rng() % alphabet.size()];
        return t;
    };
    for (int round = 0; round < 2000; ++round) {
        const std::string text = randomText(40);
        const CfgLines lines(text);
        for (int k = 0; k < 4; ++k) {
            std::string key = randomText(3);
            if (key.find_first_of("\r\n") != std::string::npos) key.clear();
            ASSERT_EQ(lines.Get(key, "DEF"), GetCfgValue(text, key, "DEF")) << '[' << text << "] [" << key << ']';
        }
    }
}

TEST(CfgFormat, GetLooseCfgValue) {
    const std::string text = "Intro line\r\n  Goal Type = Build a = thing  \r\nStatus=ok\r\n";
    EXPECT_EQ(GetLooseCfgValue(text, " goal type ", "d"), "Build a = thing");
    EXPECT_EQ(GetLooseCfgValue(text, "STATUS", "d"), "ok");
    EXPECT_EQ(GetLooseCfgValue(text, "missing", " d "), "d");
}

TEST(CfgFormat, EscapedFieldsRoundTrip) {
    EXPECT_EQ(EscapeFieldText("a|b\\c\r\nd"), "a\\pb\\\\c\\nd");
    const std::string texts[] = {"a|b\\c\r\nd", "", "C:\\new", "\\p literal", "x\r\n\r\ny"};
    for (const auto& t : texts) {
        const std::string e = EscapeFieldText(t);
        EXPECT_EQ(e.find_first_of("\r\n|"), std::string::npos);
        EXPECT_EQ(UnescapeFieldText(e), t);
    }
    EXPECT_EQ(UnescapeFieldText(EscapeFieldText("a\nb")), "a\r\nb");   // LF-only comes back CR LF
    EXPECT_EQ(UnescapeFieldText(EscapeFieldText("a\rb")), "ab");      // a lone CR is lost
    EXPECT_EQ(UnescapeFieldText("\\\\n"), "\\n");                     // escaped backslash, then n
    EXPECT_EQ(UnescapeFieldText("a\\xb\\"), "a\\xb\\");               // unknown pairs stay
}

TEST(CfgFormat, PipeFields) {
    EXPECT_EQ(GetPipeField("a|b|c", 1), "a");
    EXPECT_EQ(GetPipeField("a|b|c", 3), "c");
    EXPECT_EQ(GetPipeField("a|b|c", 4), "");
    EXPECT_EQ(GetPipeField("a||c", 2), "");
    EXPECT_EQ(GetPipeField("whole", 1), "whole");
    EXPECT_EQ(GetPipeField("a|b", 0), "");
    EXPECT_EQ(GetPipeField(" a |b", 1), " a ");
}

TEST(CfgFormat, ReadCfgBlock) {
    EXPECT_EQ(ReadCfgBlock("<<Tasks\r\na\r\nb\r\n>>\r\n", "Tasks"), "a\nb");
    EXPECT_EQ(ReadCfgBlock("<<Tasks\r\n>>\r\n", "Tasks"), "");
    EXPECT_EQ(ReadCfgBlock("x\n<<Tasks\na\nb", "Tasks"), "a\nb");
    EXPECT_EQ(ReadCfgBlock("<<Tasks", "Tasks"), "");
    EXPECT_EQ(ReadCfgBlock("<<tasks\na\n>>", "Tasks"), "");  // case-sensitive
    EXPECT_EQ(ReadCfgBlock("<<TasksMore\nm\n>>\n<<Tasks\nt\n>>", "Tasks"), "m");
    EXPECT_EQ(ReadCfgBlock("<<Plan\n\n>>", "Plan"), "");
    EXPECT_EQ(ReadCfgBlock("<<Plan\na\n\nb\n>> end\nc", "Plan"), "a\n\nb");
    // Only a header that opens a line counts: a value mentioning it does not.
    EXPECT_EQ(ReadCfgBlock("Summary=see <<Feedback below\r\n<<Feedback\r\nreal\r\n>>", "Feedback"), "real");
    EXPECT_EQ(ReadCfgBlock("Summary=see <<Feedback below\r\nDecision=APPROVE", "Feedback"), "");
    EXPECT_EQ(ReadCfgBlock("x\n  <<Tasks\na\n>>", "Tasks"), "a");
}

TEST(CfgFormat, FlattenCountAndListItems) {
    EXPECT_EQ(FlattenToSingleLine(" a\r\nb  | c \r\n"), "a b / c");
    EXPECT_EQ(CountLeadingSpaces("   x"), 3);
    EXPECT_EQ(CountLeadingSpaces("    "), 4);
    EXPECT_EQ(CountLeadingSpaces("\t x"), 0);
    struct Case { const char* line; const char* want; };
    const Case cases[] = {
        {"- item ", "item"}, {"  * item", "item"}, {"+ x", "x"}, {"12. Item", "Item"}, {"3)Item", "Item"},
        {"-item", ""},       {"123", ""},          {"", ""},     {"text", ""},         {"\t- x", ""},
        {". x", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(GetListItemText(c.line), c.want) << c.line;
}

TEST(CfgFormat, ExtractMarkdownSection) {
    const std::string md =
        "# Goal\r\n"
        "Intro\r\n"
        "## Success Criteria\r\n"
        "\r\n"
        "- one\r\n"
        "\r\n"
        "  - two  \r\n"
        "### Deeper\r\n"
        "- three\r\n";
    EXPECT_EQ(ExtractMarkdownSection(md, "success-criteria"), "- one\r\n\r\n  - two  ");
    EXPECT_EQ(ExtractMarkdownSection(md, "GOAL"), "Intro");
    EXPECT_EQ(ExtractMarkdownSection(md, "deeper"), "- three");
    EXPECT_EQ(ExtractMarkdownSection(md, "Missing"), "");
}

// A long multi-line text (an agent's reply, a raw goal) is read in one pass:
// the readers must not walk the whole text again for each of its lines.
TEST(CfgFormat, SectionAndLooseKeyReadersWalkALongTextOnce) {
    std::string text = "# Intro\r\nfirst\r\n## Body\r\n";
    while (text.size() < (1u << 20)) text += "a line of the body with words in it\r\n";
    text += "## Tail\r\nStatus = done\r\n";
    struct Case {
        const char* name;
        std::string (*read)(const std::string&);
        std::string wantPrefix;
    };
    const Case cases[] = {
        {"section", [](const std::string& t) { return ExtractMarkdownSection(t, "body"); }, "a line of the body"},
        {"last section", [](const std::string& t) { return ExtractMarkdownSection(t, "tail"); }, "Status = done"},
        {"loose key", [](const std::string& t) { return GetLooseCfgValue(t, "status", "none"); }, "done"},
        {"missing key", [](const std::string& t) { return GetLooseCfgValue(t, "absent", "none"); }, "none"},
    };
    for (const Case& c : cases) {
        const unsigned long long before = TextScanCount();
        const std::string got = c.read(text);
        EXPECT_LE(TextScanCount() - before, 1u) << c.name;
        EXPECT_EQ(got.substr(0, c.wantPrefix.size()), c.wantPrefix) << c.name;
    }
}

TEST(CfgFormat, KeyLineWriterKeepsOneLinePerKey) {
    EXPECT_EQ(CfgLine("Model", "gpt\r\nInjected=1"), "Model=gpt  Injected=1");
    EXPECT_EQ(CfgLine("Count", -5), "Count=-5");
    CfgTextBuilder b;
    b.Section("Project").Raw("Name", "a\nb").Int("N", 3).Flag("F", true).Escaped("Free", "x|y\r\nz");
    EXPECT_EQ(b.Text(), "[Project]\r\nName=a b\r\nN=3\r\nF=1\r\nFree=x\\py\\nz\r\n");
    EXPECT_EQ(b.Text(false), "[Project]\r\nName=a b\r\nN=3\r\nF=1\r\nFree=x\\py\\nz");
    const std::string text = b.Text();
    EXPECT_EQ(GetCfgValue(text, "Injected", "none"), "none");
    EXPECT_EQ(UnescapeFieldText(GetCfgValue(text, "Free", "")), "x|y\r\nz");
    CfgTextBuilder blk;
    blk.Block("Tasks", "a\r\nb");
    EXPECT_EQ(blk.Text(), "<<Tasks\r\na\r\nb\r\n>>\r\n");
    EXPECT_EQ(ReadCfgBlock(blk.Text(), "Tasks"), "a\nb");
    CfgTextBuilder empty;
    empty.Block("Tasks", "");
    EXPECT_EQ(empty.Text(), "<<Tasks\r\n\r\n>>\r\n");
    EXPECT_EQ(ReadCfgBlock(empty.Text(), "Tasks"), "");
}

}  // namespace
}  // namespace mardotel::workspace
