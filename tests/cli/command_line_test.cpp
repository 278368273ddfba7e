/*
 * Checks the command-line readers: NextCommandLineToken walks a text line from a 1-based position
 * it moves forward, ReadMultiWordValue joins words up to the next option, NormalizeOptionName
 * reduces an option to a bare upper-case key, CommandLineCursor hands out each process argument
 * whole, and GetCommandLineText rebuilds a quoted line from those arguments. Tests that swap the
 * process arguments save them first and put them back at the end, so later tests see the real
 * ones.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include "platform/environment.h"

namespace mardotel::cli {
namespace {

// Calls NextCommandLineToken until it returns an empty token with pos past the end, so an empty
// token read before the end (a quoted "" pair) is still kept. The cap of 51 tokens ends the loop
// if the reader ever stopped advancing.
std::vector<std::string> AllTokens(const std::string& line) {
    std::vector<std::string> out;
    // Positions are 1-based: pos 1 is line[0], and reading is over once pos exceeds line.size().
    int pos = 1;
    for (;;) {
        std::string t = NextCommandLineToken(line, pos);
        if (t.empty() && pos > static_cast<int>(line.size())) break;
        out.push_back(t);
        if (out.size() > 50) break;
    }
    return out;
}

TEST(CommandLine, TokenReader) {
    struct Case { std::string line; std::vector<std::string> tokens; };
    const std::vector<Case> cases = {
        {"a b\tc", {"a", "b", "c"}},
        {"  \"two words\"  x", {"two words", "x"}},
        {"\"unterminated rest", {"unterminated rest"}},
        {"a\"b c", {"a\"b", "c"}},            // no escape: a quote inside a token is part of it
        {"\"q\"rest", {"q", "rest"}},          // text after a closing quote starts the next token
        {"", {}},
        {"   ", {}},
    };
    // Streaming the line names the failing case in the output.
    for (const auto& c : cases) EXPECT_EQ(AllTokens(c.line), c.tokens) << c.line;

    int pos = 1;
    EXPECT_EQ(NextCommandLineToken("\"\" x", pos), "");  // an empty pair gives an empty token
    // The "" pair fills positions 1 and 2, so pos stops at 3 on the blank, which the next call
    // skips before reading x.
    EXPECT_EQ(pos, 3);
    EXPECT_EQ(NextCommandLineToken("\"\" x", pos), "x");
}

// A token starting with a dash or slash ends the value, except the first word, which is taken
// whatever it starts with ("-first word" stops only at "/x"). The option that ends the value is
// left for the next NextCommandLineToken.
TEST(CommandLine, MultiWordValueStopsAtTheNextOption) {
    const std::string line = "--batch-name My Big Batch --stage x";
    int pos = 1;
    EXPECT_EQ(NextCommandLineToken(line, pos), "--batch-name");
    EXPECT_EQ(ReadMultiWordValue(line, pos), "My Big Batch");
    EXPECT_EQ(NextCommandLineToken(line, pos), "--stage");
    pos = 1;
    EXPECT_EQ(ReadMultiWordValue("-first word /x", pos), "-first word");
    pos = 1;
    EXPECT_EQ(ReadMultiWordValue("", pos), "");
}

// Surrounding blanks and any run of leading dashes or slashes (even mixed, as in -/-x) go, dashes
// and underscores inside the name go, and the rest is upper-cased; a token of signs only becomes
// empty.
TEST(CommandLine, NormalizeOptionName) {
    struct Case { const char* token; const char* want; };
    const Case cases[] = {
        {"--Project-Folder", "PROJECTFOLDER"}, {"--project_folder", "PROJECTFOLDER"},
        {"/stage", "STAGE"},                   {"-stage", "STAGE"},
        {"stage", "STAGE"},                    {" --no-save-config ", "NOSAVECONFIG"},
        {"---", ""},                           {"-/-x", "X"},
    };
    for (const auto& c : cases) EXPECT_EQ(NormalizeOptionName(c.token), c.want) << c.token;
}

// Each argument is one token as given: blanks, quotes and emptiness included.
TEST(CommandLine, CursorWalksTheArgumentsWhole) {
    // The first argument is the program and is skipped, so {"prog"} and an empty list both give no
    // tokens.
    struct Case { std::vector<std::string> args; std::vector<std::string> tokens; };
    const std::vector<Case> cases = {
        {{"prog"}, {}},
        {{}, {}},
        {{"prog", "a b", "q\"x y.cfg", ""}, {"a b", "q\"x y.cfg", ""}},
        {{"prog", "", "", "--x"}, {"", "", "--x"}},
        {{"prog", "\"", "\t"}, {"\"", "\t"}},
    };
    for (const auto& c : cases) {
        CommandLineCursor cursor(c.args);
        std::vector<std::string> got;
        while (!cursor.AtEnd()) got.push_back(cursor.NextToken());
        EXPECT_EQ(got, c.tokens) << ::testing::PrintToString(c.args);
        // Past the end NextToken returns an empty string; only AtEnd tells the end apart from an
        // empty argument.
        EXPECT_EQ(cursor.NextToken(), "");
    }
}

// The cursor joins whole arguments with one blank and stops before an option-like argument, which
// the following NextToken returns.
TEST(CommandLine, CursorMultiWordValue) {
    struct Case { std::vector<std::string> args; std::string value; std::string after; };
    const std::vector<Case> cases = {
        {{"p", "My", "Big Batch", "--stage", "x"}, "My Big Batch", "--stage"},
        {{"p", "-first", "word", "/x"}, "-first word", "/x"},
        {{"p", "one", "", "two"}, "one", ""},  // an empty argument ends the value, it is not joined
        {{"p", "", "two"}, "two", ""},         // an empty first token adds no blank
        {{"p"}, "", ""},
    };
    for (const auto& c : cases) {
        CommandLineCursor cursor(c.args);
        EXPECT_EQ(cursor.ReadMultiWordValue(), c.value) << ::testing::PrintToString(c.args);
        EXPECT_EQ(cursor.NextToken(), c.after) << ::testing::PrintToString(c.args);
    }
    // The process's own arguments by default.
    const auto saved = platform::CommandLineArgs();
    // A cursor built with no arguments reads platform::CommandLineArgs; the quotes inside the
    // argument come through untouched.
    platform::SetCommandLineArgsForTesting({"/opt/m/mardotel", "a \"b\" c"});
    CommandLineCursor process;
    EXPECT_EQ(process.NextToken(), "a \"b\" c");
    EXPECT_TRUE(process.AtEnd());
    platform::SetCommandLineArgsForTesting(saved);
}

TEST(CommandLine, LineIsRebuiltFromTheArguments) {
    const auto saved = platform::CommandLineArgs();
    // The empty argument checks that an empty string is written as a quoted pair and not dropped.
    platform::SetCommandLineArgsForTesting({"/opt/m/mardotel", "--config-file", "/a b/c.cfg", "", "x"});
    // Only arguments that need it are quoted: the path with a blank and the empty one; the rest
    // stay bare.
    EXPECT_EQ(GetCommandLineText(), "/opt/m/mardotel --config-file \"/a b/c.cfg\" \"\" x");
    const std::string line = GetCommandLineText();
    int pos = 1;
    // These two calls skip the program path and --config-file, so the third call proves the quoted
    // path reads back as one token.
    NextCommandLineToken(line, pos);
    NextCommandLineToken(line, pos);
    EXPECT_EQ(NextCommandLineToken(line, pos), "/a b/c.cfg");
    platform::SetCommandLineArgsForTesting(saved);
}

}  // namespace
}  // namespace mardotel::cli
