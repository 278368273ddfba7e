/*
 * Tests the sub-goal list of the active project: saving it to and loading it from a pipe-separated
 * file under the project folder, normalising status words, making the next identifier, looking
 * records up and selecting one, importing list items from Markdown, and two small text helpers.
 * The fixture tests load a fresh project under the temporary folder in SetUp. They then work on
 * the one shared in-memory list through SubGoalList, SubGoalAt and SubGoalCount, and check the
 * file with raw reads. SubGoalAt and the Find functions count from 1 and answer 0 for no match,
 * while SubGoalList() is indexed from 0. An import rewrites the list and saves it, so the import
 * tests can read the file back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "project_fixture.h"
#include "support/temp_dir.h"
#include "workspace/project_record.h"
#include "workspace/sub_goals.h"
#include "workspace/text_parts.h"

namespace mardotel::workspace::test {
namespace {

using mardotel::testing::RawExists;
using mardotel::testing::ReadRaw;
using mardotel::testing::WriteRaw;

// The exact first line Save writes; its twelve fields give the column order in which Save writes
// rows and Load reads them back by position.
const std::string kHeader =
    "SubGoalID|ParentSubGoalID|Title|Status|Priority|Depth|ApprovalRequired|SourceHeading|OwnerKey|"
    "EvidenceHint|SuccessHint|LastUpdated";

// Only identifier, title and status are set; the save test shows the untouched texts written empty
// and the untouched ApprovalRequired written as 0.
SubGoalRecord Goal(const std::string& id, const std::string& title, const std::string& status = "OPEN") {
    SubGoalRecord r;
    r.SubGoalID = id;
    r.Title = title;
    r.Status = status;
    return r;
}

class SubGoals : public ProjectFixture {
protected:
    // The base SetUp runs first so that tmp exists before the project at tmp/App is loaded;
    // CsvPath is built under that folder.
    void SetUp() override {
        ProjectFixture::SetUp();
        Load(tmp / "App", "NATIVE");
    }
    std::string CsvPath() const { return tmp / "App/10_Goals/11_Sub_Goals.csv"; }
    void WriteCsv(const std::string& text) const { WriteRaw(CsvPath(), text); }
    // Collects identifiers in list order, so one comparison checks both which records an import
    // kept and where they now stand.
    std::vector<std::string> Ids() const {
        std::vector<std::string> ids;
        for (const auto& r : SubGoalList()) ids.push_back(r.SubGoalID);
        return ids;
    }
};

// Worked escape: the title "Parse | lex" CR LF "files" is stored as Parse \p lex\nfiles and the
// hint a\b as a\\b, so no field can add a separator or a line. Rows are joined by CR LF, with none
// after the last.
TEST_F(SubGoals, SaveWritesHeaderAndEscapedRowsWithoutFinalLineBreak) {
    SubGoalRecord a = Goal("SG0001", "Parse | lex\r\nfiles", "IN_PROGRESS");
    a.ParentSubGoalID = "";
    a.SourceHeading = "Sub Goals";
    a.OwnerKey = "E000001";
    a.Priority = 2;
    a.Depth = 0;
    a.ApprovalRequired = 1;
    a.EvidenceHint = "a\\b";
    a.SuccessHint = "tests pass";
    a.LastUpdated = "12-14-2026 05:00:00";
    // Save writes the lowercase "done" and the negative priority exactly as given; it does not
    // normalise the status.
    SubGoalRecord b = Goal("SG0002", "Child", "done");
    b.ParentSubGoalID = "SG0001";
    b.Priority = -3;
    b.Depth = 1;
    SubGoalList() = {a, b};
    ASSERT_TRUE(SaveSubGoals());
    EXPECT_EQ(ReadRaw(CsvPath()),
              kHeader +
                  "\r\nSG0001||Parse \\p lex\\nfiles|IN_PROGRESS|2|0|1|Sub Goals|E000001|a\\\\b|tests pass|"
                  "12-14-2026 05:00:00"
                  "\r\nSG0002|SG0001|Child|done|-3|1|0|||||");

    // Loading gives the same records back (line breaks come back as CR LF).
    ASSERT_TRUE(LoadSubGoals());
    ASSERT_EQ(SubGoalCount(), 2);
    EXPECT_EQ(SubGoalAt(1).Title, "Parse | lex\r\nfiles");
    EXPECT_EQ(SubGoalAt(1).EvidenceHint, "a\\b");
    EXPECT_EQ(SubGoalAt(1).OwnerKey, "E000001");
    EXPECT_EQ(SubGoalAt(1).LastUpdated, "12-14-2026 05:00:00");
    EXPECT_EQ(SubGoalAt(2).ParentSubGoalID, "SG0001");
    // Load keeps the status as written as well.
    EXPECT_EQ(SubGoalAt(2).Status, "done");
    EXPECT_EQ(SubGoalAt(2).Priority, -3);
    EXPECT_EQ(SubGoalAt(2).Depth, 1);

    // An empty list still writes the header, with no line break after it.
    SubGoalList().clear();
    ASSERT_TRUE(SaveSubGoals());
    EXPECT_EQ(ReadRaw(CsvPath()), kHeader);
}

// The first line is skipped whatever it holds, and blank and space-only lines are skipped. Each
// row is trimmed, and a bare LF ends a row just as CR LF does. Missing trailing fields come out
// empty, and fields past the twelfth are dropped.
TEST_F(SubGoals, LoadReadsRowsByPosition) {
    WriteCsv("whatever stands in line 1\r\n"
             "\r\n"
             "   \r\n"
             "  SG0004|SG0001|Short|done|2.5|3.5|yes  \r\n"
             "SG0005\n" +
             std::string("SG0006||") + std::string(300, 't') + "|BLOCKED|7|2|1|H|O|E|S|L|extra\r\n");
    ASSERT_TRUE(LoadSubGoals());
    ASSERT_EQ(SubGoalCount(), 3);
    const SubGoalRecord& a = SubGoalAt(1);
    EXPECT_EQ(a.SubGoalID, "SG0004");
    EXPECT_EQ(a.Status, "done");  // kept as written
    EXPECT_EQ(a.Priority, 2);     // rounded half to even
    // 3.5 also rounds half to even, giving 4.
    EXPECT_EQ(a.Depth, 4);
    // "yes" is not a number, so the flag reads as 0.
    EXPECT_EQ(a.ApprovalRequired, 0);
    EXPECT_EQ(a.SourceHeading, "");
    const SubGoalRecord& b = SubGoalAt(2);
    EXPECT_EQ(b.SubGoalID, "SG0005");
    EXPECT_EQ(b.Title, "");
    EXPECT_EQ(b.Status, "");
    const SubGoalRecord& c = SubGoalAt(3);
    // The 300-character title is cut to 255.
    EXPECT_EQ(c.Title.size(), 255u);
    EXPECT_EQ(c.SourceHeading, "H");
    EXPECT_EQ(c.OwnerKey, "O");
    EXPECT_EQ(c.EvidenceHint, "E");
    EXPECT_EQ(c.SuccessHint, "S");
    // The thirteenth field, "extra", after LastUpdated is ignored.
    EXPECT_EQ(c.LastUpdated, "L");
}

// Load answers true once the file has a first line, whatever its header says, and false for an
// empty, blank-only or missing file. In every case the stale record is gone afterwards, so Load
// clears the list even when it fails.
TEST_F(SubGoals, LoadResults) {
    struct Case {
        const char* name;
        const char* file;  // nullptr: no file
        bool result;
        int count;
    } cases[] = {
        {"header only", "SubGoalID|Title", true, 0},
        {"header and line break", "SubGoalID|Title\r\n", true, 0},
        {"empty file", "", false, 0},
        {"blanks only", "   ", false, 0},
        {"missing file", nullptr, false, 0},
        {"one row", "h\r\nSG0001|x", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new temporary folder per case keeps the file from one case out of the next.
        mardotel::testing::TempDir dir;
        Load(dir / "P", "NATIVE");
        if (c.file) WriteRaw(dir / "P/10_Goals/11_Sub_Goals.csv", c.file);
        SubGoalList() = {Goal("SG0009", "stale")};
        EXPECT_EQ(LoadSubGoals(), c.result);
        EXPECT_EQ(SubGoalCount(), c.count);
    }
}

// With a blank project folder both calls fail, yet Load still empties the list, although the file
// written above is still on disk.
TEST_F(SubGoals, NoProjectLoaded) {
    WriteCsv(kHeader + "\r\nSG0001|x");
    ActiveProject().ProjectFolder = "";
    SubGoalList() = {Goal("SG0001", "x")};
    EXPECT_FALSE(SaveSubGoals());
    EXPECT_FALSE(LoadSubGoals());
    EXPECT_EQ(SubGoalCount(), 0);
}

TEST_F(SubGoals, AFailedSaveKeepsTheListInMemory) {
    // A plain file where the goals folder should be makes the save fail; the list in memory is
    // left as it was.
    WriteRaw(tmp / "App/10_Goals", "not a folder");
    SubGoalList() = {Goal("SG0001", "x")};
    EXPECT_FALSE(SaveSubGoals());
    EXPECT_EQ(SubGoalCount(), 1);
}

// The input is trimmed of spaces and compared, ignoring case, against the five words. A tab is not
// trimmed, and any other text, empty included, becomes OPEN.
TEST(SubGoalStatus, NormalisesToTheFiveWords) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"done", "DONE"},       {" in_progress ", "IN_PROGRESS"}, {"Blocked", "BLOCKED"}, {"DROPPED", "DROPPED"},
        {"OPEN", "OPEN"},       {"", "OPEN"},                     {"finished", "OPEN"},   {"IN PROGRESS", "OPEN"},
        {"\tDONE", "OPEN"},
    };
    for (const auto& c : cases) EXPECT_EQ(NormalizeSubGoalStatus(c.in), c.out) << c.in;
}

// The next number is one above the highest number after an SG prefix, matched in any case after
// trimming, and padded to four digits. For example, SG001 and SG0007 give a highest of 7, so
// SG0008. Identifiers without a plain number after SG are ignored.
TEST_F(SubGoals, NextIdentifierIsAboveTheHighestSgNumber) {
    struct Case {
        std::vector<std::string> ids;
        const char* next;
    } cases[] = {
        {{}, "SG0001"},
        {{"SG001", "SG0007", "X12"}, "SG0008"},
        {{" sg12 ", "SG3"}, "SG0013"},
        {{"S", "", "SGx"}, "SG0001"},
        {{"SG-5"}, "SG0001"},
        {{"SG0999"}, "SG1000"},
        // Past four digits the identifier grows instead of wrapping to SG0000.
        {{"SG9999"}, "SG10000"},
    };
    for (const auto& c : cases) {
        // The list is cleared for each case because all cases share one fixture.
        SubGoalList().clear();
        for (const auto& id : c.ids) SubGoalList().push_back(Goal(id, "t"));
        EXPECT_EQ(MakeNextSubGoalId(), c.next) << ::testing::PrintToString(c.ids);
    }
}

TEST_F(SubGoals, LookupAndSelection) {
    SubGoalList() = {Goal("SG0001", "Build the parser", "DONE"), Goal("SG0002", "Write tests", "dropped"),
                     Goal("SG-0003", "Ship it", "in_progress"), Goal("SG0004", "Later", "")};
    // Identifier lookup ignores case, blanks, hyphens and underscores, as these cases show: "
    // SG_0003 " finds "SG-0003", while a blank query finds nothing.
    EXPECT_EQ(FindSubGoalIndex("sg0002"), 2);
    EXPECT_EQ(FindSubGoalIndex(" SG_0003 "), 3);
    EXPECT_EQ(FindSubGoalIndex("SG0009"), 0);
    EXPECT_EQ(FindSubGoalIndex("  "), 0);
    // Title lookup compares just as loosely but searches only the span it is given; first(1) holds
    // only the first record, so "Write tests" gives 0 there.
    EXPECT_EQ(FindSubGoalByTitle(SubGoalList(), "write-TESTS"), 2);
    EXPECT_EQ(FindSubGoalByTitle(std::span<const SubGoalRecord>(SubGoalList()).first(1), "Write tests"), 0);
    // Open means OPEN or IN_PROGRESS after normalising; DONE and dropped are passed over, so the
    // third record is the first open one.
    EXPECT_EQ(FindFirstOpenSubGoal(), 3);

    // Selection copies the identifier exactly as stored, hyphen included, and copies the title
    // into CurrentSubGoal.
    SelectActiveSubGoal(3);
    EXPECT_EQ(ActiveProject().ActiveSubGoalID, "SG-0003");
    EXPECT_EQ(ActiveProject().CurrentSubGoal, "Ship it");
    ActiveProject().ActiveSubGoalID = "sg 0001";
    // The title getter finds its record through the same loose identifier match, so "sg 0001"
    // reads the first title.
    EXPECT_EQ(GetActiveSubGoalTitle(), "Build the parser");
    for (int outside : {0, 5, -1}) {
        // Selecting a valid record first shows that an out-of-range position clears both fields
        // rather than leaving them as they were.
        SelectActiveSubGoal(2);
        SelectActiveSubGoal(outside);
        EXPECT_EQ(ActiveProject().ActiveSubGoalID, "");
        EXPECT_EQ(ActiveProject().CurrentSubGoal, "");
        EXPECT_EQ(GetActiveSubGoalTitle(), "");
    }
    EXPECT_FALSE(RawExists(CsvPath()));  // selection saves nothing

    // SubGoalList() counts from 0, so [2] is the third record; BLOCKED does not count as open.
    SubGoalList()[2].Status = "BLOCKED";
    SubGoalList()[3].Status = "whatever";  // reads as OPEN
    EXPECT_EQ(FindFirstOpenSubGoal(), 4);
    SubGoalList().pop_back();
    // With the fourth record removed, nothing open is left, so the answer is 0.
    EXPECT_EQ(FindFirstOpenSubGoal(), 0);
}

// ---- Import from Markdown ----

TEST_F(SubGoals, ImportTakesItemsUnderTheAcceptedHeadingsWithNesting) {
    // "- a" falls under "# Plan", which is not an accepted heading, so it is skipped; "## Sub
    // Goals" is accepted even though the given heading differs.
    const std::string md =
        "# Plan\r\n"
        "- a\r\n"
        "## Sub Goals\r\n"
        "- b\r\n"
        "  - c\r\n"
        "- d\r\n";
    // Import returns true after its save. Each item gets OPEN, priority 2, approval 1 and a
    // 19-character stamp. Two leading blanks make c depth 1, with the latest depth-0 item, b, as
    // its parent.
    ASSERT_TRUE(ImportSubGoalsFromMarkdown(md, "Suggested Sub Goals"));
    ASSERT_EQ(SubGoalCount(), 3);
    struct Expect {
        const char* id;
        const char* title;
        int depth;
        const char* parent;
    } expected[] = {{"SG0001", "b", 0, ""}, {"SG0002", "c", 1, "SG0001"}, {"SG0003", "d", 0, ""}};
    for (int i = 1; i <= 3; ++i) {
        const auto& e = expected[i - 1];
        const SubGoalRecord& r = SubGoalAt(i);
        SCOPED_TRACE(e.title);
        EXPECT_EQ(r.SubGoalID, e.id);
        EXPECT_EQ(r.Title, e.title);
        EXPECT_EQ(r.Depth, e.depth);
        EXPECT_EQ(r.ParentSubGoalID, e.parent);
        EXPECT_EQ(r.SourceHeading, "Sub Goals");
        EXPECT_EQ(r.Status, "OPEN");
        EXPECT_EQ(r.Priority, 2);
        EXPECT_EQ(r.ApprovalRequired, 1);
        EXPECT_EQ(r.LastUpdated.size(), 19u);
    }
    // The blank active identifier takes the first imported one, while CurrentSubGoal is left
    // empty.
    EXPECT_EQ(ActiveProject().ActiveSubGoalID, "SG0001");
    EXPECT_EQ(ActiveProject().CurrentSubGoal, "");

    // The file holds what the list holds.
    std::vector<SubGoalRecord> imported = SubGoalList();
    ASSERT_TRUE(LoadSubGoals());
    ASSERT_EQ(SubGoalCount(), 3);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(SubGoalAt(i).SubGoalID, imported[static_cast<size_t>(i - 1)].SubGoalID);
        EXPECT_EQ(SubGoalAt(i).ParentSubGoalID, imported[static_cast<size_t>(i - 1)].ParentSubGoalID);
    }
}

TEST_F(SubGoals, ImportHeadingsDepthsAndItemKinds) {
    // Depth is the leading blanks halved and rounded down, so three blanks give 1, while forty
    // give 15 rather than 20. Each item's parent is the latest item one level up, remembered
    // across headings, so an item with no item at the level above gets no parent.
    const std::string md =
        "1. first\n"                        // before any heading: the given heading
        "not an item\n"
        "## active-sub_goals\n"             // the given heading, loosely
        "   * three blanks\n"               // depth 1, parent "first"
        + std::string(40, ' ') + "+ deep\n"  // depth 15, parent slot 14 is empty
        "\t- tab indented\n"                 // a tab is no indentation: not an item
        "2) numbered\n"
        "###\n"                             // an empty heading accepts nothing
        "- lost\n"
        "# SUGGESTED SUB-GOALS\n"
        "- last\n";
    // Items may start with -, *, + or a number followed by a dot or a parenthesis.
    ASSERT_TRUE(ImportSubGoalsFromMarkdown(md, "Active Sub Goals"));
    ASSERT_EQ(SubGoalCount(), 5);
    struct Expect {
        const char* title;
        int depth;
        const char* parent;
        const char* heading;
    } expected[] = {
        {"first", 0, "", "Active Sub Goals"},
        {"three blanks", 1, "SG0001", "active-sub_goals"},
        {"deep", 15, "", "active-sub_goals"},
        {"numbered", 0, "", "active-sub_goals"},
        {"last", 0, "", "SUGGESTED SUB-GOALS"},
    };
    for (int i = 1; i <= 5; ++i) {
        const auto& e = expected[i - 1];
        SCOPED_TRACE(e.title);
        EXPECT_EQ(SubGoalAt(i).Title, e.title);
        EXPECT_EQ(SubGoalAt(i).Depth, e.depth);
        EXPECT_EQ(SubGoalAt(i).ParentSubGoalID, e.parent);
        // SourceHeading holds the heading text as written, not the accepted name it matched.
        EXPECT_EQ(SubGoalAt(i).SourceHeading, e.heading);
    }
}

// Old records are matched to items by loose title, and each old record is taken at most once.
TEST_F(SubGoals, ReimportKeepsRecordsByTitleAndNeverRepeatsAnIdentifier) {
    SubGoalRecord parse = Goal("SG0001", "Parse input", "DONE");
    parse.EvidenceHint = "parser tests";
    parse.SuccessHint = "all green";
    parse.OwnerKey = "E000002";
    parse.Priority = 5;
    parse.ApprovalRequired = 0;
    SubGoalRecord report = Goal("SG0007", "Write report", "BLOCKED");
    SubGoalRecord dropped = Goal("SG0009", "Old idea", "OPEN");
    SubGoalList() = {parse, report, dropped};
    ActiveProject().ActiveSubGoalID = "SG0007";

    // New items come first, reused ones after them: the new ones must not take
    // SG0001..SG0009, which the old records (kept or dropped) carry.
    const std::string md =
        "## Sub Goals\n"
        "- Brand new\n"
        "- write_REPORT\n"
        "- Another new\n"
        "- parse-input\n"
        "- Write report\n";  // a second item with a reused title is a new sub-goal
    ASSERT_TRUE(ImportSubGoalsFromMarkdown(md, "Suggested Sub Goals"));
    // Trace: the highest old number is 9, from the dropped SG0009, so the new items get 10, 11 and
    // 12. write_REPORT and parse-input take back SG0007 and SG0001, and "Old idea" leaves the
    // list.
    EXPECT_EQ(Ids(), (std::vector<std::string>{"SG0010", "SG0007", "SG0011", "SG0001", "SG0012"}));

    const SubGoalRecord& kept = SubGoalAt(4);
    EXPECT_EQ(kept.Title, "parse-input");  // the new spelling
    EXPECT_EQ(kept.Status, "DONE");
    EXPECT_EQ(kept.EvidenceHint, "parser tests");
    EXPECT_EQ(kept.SuccessHint, "all green");
    EXPECT_EQ(kept.OwnerKey, "E000002");
    EXPECT_EQ(kept.Priority, 5);
    EXPECT_EQ(kept.ApprovalRequired, 0);
    // The heading is the one the item now stands under, while status, hints, owner, priority and
    // approval come from the old record.
    EXPECT_EQ(kept.SourceHeading, "Sub Goals");
    EXPECT_EQ(SubGoalAt(2).Status, "BLOCKED");
    // The second "Write report" is new, so it gets the import defaults of OPEN and priority 2.
    EXPECT_EQ(SubGoalAt(5).Status, "OPEN");
    EXPECT_EQ(SubGoalAt(5).Priority, 2);
    EXPECT_EQ(ActiveProject().ActiveSubGoalID, "SG0007");  // not blank: left alone
}

// Import still returns true with no items; the list empties, and the saved file shrinks to the
// header alone.
TEST_F(SubGoals, ImportWithoutItemsLeavesOnlyTheHeader) {
    SubGoalList() = {Goal("SG0001", "old")};
    ASSERT_TRUE(SaveSubGoals());
    EXPECT_TRUE(ImportSubGoalsFromMarkdown("# Suggested Sub Goals\nJust prose.\n", "Suggested Sub Goals"));
    EXPECT_EQ(SubGoalCount(), 0);
    EXPECT_EQ(ReadRaw(CsvPath()), kHeader);
    // With no items there is no first identifier to select, so the active identifier stays blank.
    EXPECT_EQ(ActiveProject().ActiveSubGoalID, "");
}

TEST_F(SubGoals, ImportReportsAFailedSave) {
    // The goals folder is a plain file, so the import's save fails and it returns false; even so,
    // the list already holds the imported item.
    WriteRaw(tmp / "App/10_Goals", "not a folder");
    // "- one" stands before any heading, so it takes the given heading and is imported.
    EXPECT_FALSE(ImportSubGoalsFromMarkdown("- one", "Sub Goals"));
    EXPECT_EQ(SubGoalCount(), 1);
}

// ---- Small text pickers ----

TEST(TextParts, FirstNonEmptyLine) {
    // Lines split at LF, each is trimmed, and the first non-empty one is returned, or empty when
    // there is none.
    EXPECT_EQ(GetFirstNonEmptyLine(""), "");
    EXPECT_EQ(GetFirstNonEmptyLine("\r\n   \r\n  Title here  \r\nnext"), "Title here");
    EXPECT_EQ(GetFirstNonEmptyLine("one"), "one");
    // A lone CR is dropped rather than ending a line, so "a\rb" gives "ab".
    EXPECT_EQ(GetFirstNonEmptyLine("a\rb\nc"), "ab");
    EXPECT_EQ(GetFirstNonEmptyLine(" \n \n"), "");
}

// The extension runs from the last dot in the last path part and is lowercased; a leading dot
// counts, so .gitignore is its own extension.
TEST(TextParts, FileExtension) {
    struct Case {
        const char* path;
        const char* ext;
    } cases[] = {
        {"/w/src/Main.CPP", ".cpp"}, {"archive.tar.GZ", ".gz"}, {"/w/.gitignore", ".gitignore"},
        {"/w.d/Makefile", ""},       {"README", ""},            {"/w/dir/", ""},
        {"name.", "."},              {"a\\b.c\\d", ""},         {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(GetFileExtension(c.path), c.ext) << c.path;
}

}  // namespace
}  // namespace mardotel::workspace::test
