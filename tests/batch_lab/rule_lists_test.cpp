/*
 * Checks the pure text helpers behind a batch's rules: board action words and their display names,
 * the default batch name, rule lists and wildcard masks. Each test feeds literal inputs and
 * compares results, with no files and no shared state. Rule lists are normalized to semicolons,
 * read piece by piece with a 1-based index, counted without blank pieces and searched by whole
 * piece without case; masks match the whole text without case.
 */
#include "batch_lab/rule_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch_lab/batch_words.h"

namespace mardotel::batch_lab {
namespace {

// A word is trimmed and matched without case, its underscores become spaces in title case, and any
// unknown word shows as None, which parses back to NONE.
TEST(BatchWords, DisplayNamesAndDefaultName) {
    struct Case {
        const char* word;
        const char* display;
        const char* parsed;  // what the display text parses back to
    };
    const std::vector<Case> cases = {
        {" improve_result ", "Improve Result", "IMPROVE_RESULT"},
        {"RETRY_WITH_REASON", "Retry With Reason", "RETRY_WITH_REASON"},
        {"NONE", "None", "NONE"},
        {"anything", "None", "NONE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(GetBoardActionDisplayName(c.word), c.display);
        EXPECT_EQ(ParseBoardActionDisplayName(c.display), c.parsed);
    }
    // The words and loose spellings are taken too.
    EXPECT_EQ(ParseBoardActionDisplayName("IMPROVE_RESULT"), "IMPROVE_RESULT");
    // Hyphens and spaces count as underscores and case is ignored, so this loose spelling reaches
    // the same word.
    EXPECT_EQ(ParseBoardActionDisplayName("retry-with reason"), "RETRY_WITH_REASON");
    // The default name swaps the ID's underscore for a space and puts "Batch " before it, so an ID
    // that already starts with Batch gives the doubled word.
    EXPECT_EQ(BuildDefaultBatchName("Batch_0001"), "Batch Batch 0001");
    EXPECT_EQ(BuildDefaultBatchName("Batch_0012"), "Batch Batch 0012");
}

TEST(RuleLists, NormalizeSplitsOnEverySeparatorAndFoldsRuns) {
    struct Case {
        const char* text;
        const char* normalized;
    };
    // Commas, pipes, semicolons, LF and CR LF all become ";", and blanks around a piece are
    // dropped. A run of separators folds into one, but a blank piece between two commas keeps its
    // two semicolons. A trailing line break leaves a trailing ";".
    const std::vector<Case> cases = {
        {".txt, .md", ".txt;.md"},
        {".txt|.md", ".txt;.md"},
        {".txt;.md", ".txt;.md"},
        {".txt\r\n.md\n", ".txt;.md;"},
        {".log, , .tmp", ".log;;.tmp"},  // the blank between the commas stays a piece
        {";;;a;;b;;", ";a;b;"},
        {"a ; b", "a;b"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NormalizeRuleList(c.text), c.normalized);
    }
}

TEST(RuleLists, ItemsCountAndContainment) {
    // Indexes start at 1, and the leading ";" makes the first piece empty. Pieces come back
    // trimmed, and 0 or a number past the end gives "".
    EXPECT_EQ(GetRuleListItem(";.txt; .md ", 1), "");
    EXPECT_EQ(GetRuleListItem(";.txt; .md ", 2), ".txt");
    EXPECT_EQ(GetRuleListItem(";.txt; .md ", 3), ".md");
    EXPECT_EQ(GetRuleListItem(";.txt; .md ", 4), "");
    EXPECT_EQ(GetRuleListItem(".txt", 0), "");
    // Only pieces with text count: the empty pieces around and between the semicolons add nothing,
    // and a comma is a separator too.
    EXPECT_EQ(CountRuleListItems(";.txt;;.md;"), 2);
    EXPECT_EQ(CountRuleListItems(" ; , "), 0);

    struct Case {
        const char* list;
        const char* value;
        bool contained;
    };
    // A value matches a whole piece, trimmed and without case, so ".tx" never matches ".txt". An
    // empty value never matches, not even an empty piece.
    const std::vector<Case> cases = {
        {".txt, .md", ".md", true},
        {".txt|.md", ".MD", true},
        {".txt;.md", " .txt ", true},
        {".txt\n.md", ".md", true},
        {"txt", ".txt", false},  // an item without the dot never matches
        {".log, , .tmp", ".tmp", true},
        {".log, , .tmp", "", false},
        {"", ".txt", false},
        {".tx", ".txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " / " + c.value);
        EXPECT_EQ(RuleListContains(c.list, c.value), c.contained);
    }
}

TEST(RuleLists, MasksMatchTheWholeTextWithoutCase) {
    struct Case {
        const char* text;
        const char* mask;
        bool match;
    };
    // "?" takes exactly one character and "*" any run, none included. A blank mask matches
    // anything, and runs of stars act as one.
    const std::vector<Case> cases = {
        {"abc.txt", "a?c.txt", true},  {"ABC.TXT", "a?c.txt", true}, {"ac.txt", "a?c.txt", false},
        {"src/a.cs", "src/*", true},   {"a.cs", "*.cs", true},       {"a.csx", "*.cs", false},
        {"anything", "  ", true},      {"", "*", true},              {"", "?", false},
        {"a", "**a**", true},          {"abcabd", "*ab?", true},     {"abc", "abc*d", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.mask);
        EXPECT_EQ(MatchWildcardMask(c.text, c.mask), c.match);
    }
    // Many stars against a long text that never matches stays quick.
    EXPECT_FALSE(MatchWildcardMask(std::string(20000, 'a'), "*a*a*a*a*a*a*a*a*a*a*a*b"));

    // An empty mask list matches every name, while a list of separators alone matches none.
    EXPECT_TRUE(MatchAnyMask("", "x"));
    EXPECT_TRUE(MatchAnyMask("*.md; *.txt", "notes.TXT"));
    EXPECT_FALSE(MatchAnyMask("*.md; *.txt", "notes.cs"));
    EXPECT_FALSE(MatchAnyMask(";;", "x"));  // separators only: nothing matches
}

}  // namespace
}  // namespace mardotel::batch_lab
