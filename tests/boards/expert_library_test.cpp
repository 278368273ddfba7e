/*
 * Tests the expert library on disk: one profile file per expert, named by identifier, plus a
 * pipe-separated index file, both in the folder the BoardTest fixture prepares. Loading reads the
 * index and keeps only rows whose files can be read and whose experts are not archived. It seeds
 * six default experts when the index lists none or only archived ones, but not when a listed file
 * exists yet cannot be read. Saving, deleting and rewriting the index then work on that loaded
 * list. The tests also cover crash-safe seeding, identifier numbering, loose identifier matching,
 * path checks, read and write faults, and refusal to delete an expert that sits on the active
 * board.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "board_fixture.h"
#include "boards/active_board.h"
#include "boards/expert_library.h"
#include "platform/fs.h"
#include "support/kill_harness.h"
#include "support/temp_dir.h"

namespace mardotel::boards {
namespace {

using mardotel::testing::RawExists;
using mardotel::testing::ReadRaw;
using mardotel::testing::WriteRaw;

class ExpertLibraryTest : public testing::BoardTest {};

// Counts CRLF-separated lines: "a\r\nb" gives 2, a trailing CRLF would add one more, and an empty
// string gives 0.
int CountIndexLines(const std::string& index) {
    if (index.empty()) return 0;
    int n = 1;
    for (size_t at = index.find("\r\n"); at != std::string::npos; at = index.find("\r\n", at + 2)) ++n;
    return n;
}

TEST_F(ExpertLibraryTest, FirstLoadSeedsSixExpertsOnce) {
    // The fixture's first load has already seeded the library.
    ASSERT_EQ(GetExpertCount(), 6);
    for (const char* id : {"E000001", "E000002", "E000003", "E000004", "E000005", "E000006"})
        EXPECT_TRUE(RawExists(Library(std::string(id) + ".md"))) << id;
    // The index has one row per expert, ID|Name|Domain|BoardRole|ShortSummary|Archived, with no
    // CRLF after the last row.
    EXPECT_EQ(ReadRaw(Library("00_Expert_Library_Index.csv")),
              "E000001|Architect|System Architecture|ARCHITECT|System Architecture Reviewer|0\r\n"
              "E000002|Implementation Engineer|Execution and Delivery|IMPLEMENTATION_ENGINEER|"
              "Execution and Delivery Reviewer|0\r\n"
              "E000003|QA Reviewer|Quality and Verification|QA_REVIEWER|Quality and Verification Reviewer|0\r\n"
              "E000004|Security Reviewer|Risk and Abuse|SECURITY_REVIEWER|Risk and Abuse Reviewer|0\r\n"
              "E000005|Performance Reviewer|Efficiency and Cost|PERFORMANCE_REVIEWER|Efficiency and Cost Reviewer|0\r\n"
              "E000006|Maintainability Reviewer|Clarity and Evolution|MAINTAINABILITY_REVIEWER|"
              "Clarity and Evolution Reviewer|0");

    // Library positions are 1-based.
    const Expert* qa = GetLibraryExpert(3);
    ASSERT_NE(qa, nullptr);
    EXPECT_EQ(qa->OriginType, "seed");
    // Seeded definitions and blind spots are built from each seed's name, domain, role and
    // summary.
    EXPECT_EQ(qa->DefinitionText,
              "You are the QA Reviewer for this Mardotel board.\nFocus area: Quality and Verification\n"
              "Board role: QA_REVIEWER\nPrimary goal: Quality and Verification Reviewer");
    EXPECT_EQ(qa->BlindSpotsText,
              "May emphasize Quality and Verification more strongly than delivery speed or UX if not balanced by "
              "the board.");

    // A second load reads the same six back without seeding again.
    const std::string before = ReadRaw(Library("E000001.md"));
    ASSERT_TRUE(LoadExpertLibrary());
    EXPECT_EQ(GetExpertCount(), 6);
    EXPECT_EQ(ReadRaw(Library("E000001.md")), before);
    EXPECT_EQ(FormatExpertListLine(1), "Architect | System Architecture Reviewer | E000001");
    EXPECT_EQ(FormatExpertSummary(1),
              "Name: Architect\r\nDomain: System Architecture\r\nRole: ARCHITECT\r\nSummary: System Architecture "
              "Reviewer");
    // Position 0 gives the fixed no-selection text, and a position past the end gives an empty
    // line.
    EXPECT_EQ(FormatExpertSummary(0), "No expert selected.");
    EXPECT_EQ(FormatExpertListLine(7), "");
}

// A seeding killed at any moment leaves no index, or the index of all six
// experts whose files are all there: never an index naming some of them,
// which no later load would seed again. The next load has the six.
TEST_F(ExpertLibraryTest, KilledSeedingLeavesNoIndexOrTheWholeOne) {
    // Starting without the folder makes every round do the full seeding.
    const std::string folder = Library("");
    std::filesystem::remove_all(folder);
    int complete = 0;
    // Thirty rounds, each running LoadExpertLibrary under a 120 ms budget and then the checking
    // lambda; complete counts the rounds whose index already existed.
    const int rounds = mardotel::testing::RunKillRounds(
        30, std::chrono::microseconds(120000), [] { LoadExpertLibrary(); },
        [&](const mardotel::testing::KillRound&) {
            // If an index exists, it must be complete, with all six files present.
            if (RawExists(Library("00_Expert_Library_Index.csv"))) {
                ASSERT_EQ(CountIndexLines(ReadRaw(Library("00_Expert_Library_Index.csv"))), 6);
                for (const char* id : {"E000001", "E000002", "E000003", "E000004", "E000005", "E000006"})
                    ASSERT_TRUE(RawExists(Library(std::string(id) + ".md"))) << id;
                ++complete;
            }
            // Whatever the kill left behind, a fresh load must end with six experts. That holds
            // only if a partial seeding never leaves a partial index.
            ASSERT_TRUE(LoadExpertLibrary());
            ASSERT_EQ(GetExpertCount(), 6);
            // Removing the folder again gives the next round the same starting point.
            std::filesystem::remove_all(folder);
        });
    EXPECT_EQ(rounds, 30);
    // How many kills came after the index was written is recorded, not asserted, because it
    // depends on timing.
    RecordProperty("complete_before_the_kill", complete);
}

TEST_F(ExpertLibraryTest, ExpertFileRoundTripsThroughTheLibraryByteForByte) {
    Expert e;
    e.Name = "Data Steward";
    e.ShortSummary = "Line one\nline | two";
    e.DefinitionText = "Persona\r\nwith lines";
    std::string message;
    // SaveExpert assigns the identifier and timestamps to e.
    ASSERT_TRUE(SaveExpert(e, message));
    const std::string path = Library(std::string(e.ExpertID.str()) + ".md");
    const std::string written = ReadRaw(path);
    EXPECT_NE(written.find("ShortSummary=Line one line / two\r\n"), std::string::npos);

    Expert loaded;
    ASSERT_TRUE(LoadLibraryExpert(e.ExpertID.str(), loaded));
    // Serializing what was loaded gives exactly the written bytes.
    EXPECT_EQ(SerializeExpert(loaded), written);
    // Saving what was read writes the same bytes apart from the new UpdatedAt.
    loaded.UpdatedAt = "";
    ASSERT_TRUE(SaveExpert(loaded, message));
    Expert again;
    ASSERT_TRUE(LoadLibraryExpert(e.ExpertID.str(), again));
    // The CRLF written for the definition comes back as LF.
    EXPECT_EQ(again.DefinitionText, "Persona\nwith lines");
    EXPECT_EQ(again.CreatedAt, e.CreatedAt);
}

TEST_F(ExpertLibraryTest, ArchivedOnlyIndexReseeds) {
    WriteRaw(Library("E000050.md"), "[Expert]\r\nExpertID=E000050\r\nName=Old\r\nArchived=1\r\n");
    WriteRaw(Library("00_Expert_Library_Index.csv"), "E000050|Old||||1");
    // An index that lists only an archived expert counts as empty, so the defaults are seeded.
    ASSERT_TRUE(LoadExpertLibrary());
    EXPECT_EQ(GetExpertCount(), 6);
    // FindExpertIndexById gives 0 when the expert is not loaded.
    EXPECT_EQ(FindExpertIndexById("E000050"), 0);
    const std::string index = ReadRaw(Library("00_Expert_Library_Index.csv"));
    EXPECT_EQ(CountIndexLines(index), 6);
    // The index is rewritten from the loaded list, which drops the archived row while its file
    // stays.
    EXPECT_EQ(index.find("E000050"), std::string::npos);
    EXPECT_TRUE(RawExists(Library("E000050.md")));
}

TEST_F(ExpertLibraryTest, MissingFilesDropOutOfTheIndex) {
    // A blank line and a row whose file does not exist sit between two seeded rows.
    WriteRaw(Library("00_Expert_Library_Index.csv"), "E000001|x\r\n\r\nE000777|gone\r\nE000002|y");
    ASSERT_TRUE(LoadExpertLibrary());
    ASSERT_EQ(GetExpertCount(), 2);
    // Rewriting the index from the loaded list drops the missing row.
    ASSERT_TRUE(WriteExpertLibraryIndex());
    const std::string index = ReadRaw(Library("00_Expert_Library_Index.csv"));
    EXPECT_EQ(CountIndexLines(index), 2);
    EXPECT_EQ(index.find("E000777"), std::string::npos);
}

TEST_F(ExpertLibraryTest, NewIdentifiersFollowTheLoadedExperts) {
    std::string message;
    Expert a;
    a.Name = "Seventh";
    ASSERT_TRUE(SaveExpert(a, message));
    // New identifiers continue after the highest loaded number, here E000006.
    EXPECT_EQ(a.ExpertID, "E000007");
    EXPECT_EQ(message, "Expert saved: Seventh");
    EXPECT_EQ(GetExpertCount(), 7);

    ASSERT_TRUE(DeleteExpert("E000007", message));
    EXPECT_EQ(message, "Expert deleted.");
    EXPECT_FALSE(RawExists(Library("E000007.md")));
    EXPECT_EQ(GetExpertCount(), 6);

    Expert b;
    b.Name = "Seventh again";
    ASSERT_TRUE(SaveExpert(b, message));
    // Once E000007's file is deleted, the number is free again.
    EXPECT_EQ(b.ExpertID, "E000007");
}

TEST_F(ExpertLibraryTest, ArchivedExpertFileKeepsItsNumber) {
    // E000020 has a file but no index row; the next number still goes past it to E000021, and its
    // file is left alone.
    WriteRaw(Library("E000020.md"), "[Expert]\r\nExpertID=E000020\r\nName=Hidden\r\nArchived=1\r\n");
    std::string message;
    Expert e;
    e.Name = "New";
    ASSERT_TRUE(SaveExpert(e, message));
    EXPECT_EQ(e.ExpertID, "E000021");
    EXPECT_NE(ReadRaw(Library("E000020.md")).find("Name=Hidden"), std::string::npos);
}

TEST_F(ExpertLibraryTest, SaveReplacesLooselyMatchingExpert) {
    Expert e = *GetLibraryExpert(3);
    // A lower-case identifier with a trailing space still matches E000003.
    e.ExpertID = "e000003 ";
    e.Name = "QA Lead";
    std::string message;
    ASSERT_TRUE(SaveExpert(e, message));
    // The match replaces that entry in place instead of adding a seventh, and the file is written
    // under the trimmed identifier in the case it was given.
    EXPECT_EQ(GetExpertCount(), 6);
    EXPECT_EQ(GetLibraryExpert(3)->Name, "QA Lead");
    EXPECT_TRUE(RawExists(Library("e000003.md")));
}

TEST_F(ExpertLibraryTest, IdentifierCannotLeadOutOfTheLibraryFolder) {
    // Identifiers containing "..", a slash or a backslash map to no path, and saving them fails
    // with the ordinary write-failure message.
    for (const char* id : {"../escape", "..", "a/b", "..\\x"}) {
        EXPECT_EQ(GetExpertLibraryFilePath(id), "") << id;
        Expert e;
        e.ExpertID = id;
        e.Name = "Sneaky";
        std::string message;
        EXPECT_FALSE(SaveExpert(e, message)) << id;
        EXPECT_EQ(message, "Could not save expert file.");
    }
    // Nothing was written outside the library folder.
    EXPECT_FALSE(RawExists(tmp_ / "program/Presets/Experts/escape.md"));
    EXPECT_EQ(GetExpertCount(), 6);
}

TEST_F(ExpertLibraryTest, WriteFailureLeavesTheListUnchanged) {
    Expert e;
    e.Name = "Unlucky";
    std::string message;
    // A write fault is injected for the save, and faults are cleared before the checks so they
    // cannot reach later file calls.
    platform::InjectFileFault(platform::FileOp::Write, 1);
    EXPECT_FALSE(SaveExpert(e, message));
    platform::ClearFileFaults();
    EXPECT_EQ(message, "Could not save expert file.");
    // A failed save adds nothing to the loaded list.
    EXPECT_EQ(GetExpertCount(), 6);
}

TEST_F(ExpertLibraryTest, DeleteIsRefusedWhileTheExpertSitsOnTheActiveBoard) {
    // Adding a board member needs an open project.
    OpenProject();
    std::string message;
    ASSERT_TRUE(AddBoardMember("E000004", message));
    // The active-board check also matches identifiers loosely, trimming them and ignoring case.
    EXPECT_FALSE(DeleteExpert(" e000004", message));
    EXPECT_EQ(message, "Remove the expert from the active board before deleting it from the library.");
    EXPECT_TRUE(RawExists(Library("E000004.md")));

    // Another project's board does not hold it back.
    CloseProject();
    EXPECT_TRUE(DeleteExpert("E000004", message));
    EXPECT_FALSE(RawExists(Library("E000004.md")));
    EXPECT_EQ(GetExpertCount(), 5);

    // Loose identifiers work for the delete itself too.
    EXPECT_TRUE(DeleteExpert(" e000005 ", message));
    EXPECT_FALSE(RawExists(Library("E000005.md")));
    EXPECT_EQ(GetExpertCount(), 4);
}

TEST_F(ExpertLibraryTest, DeletingTheLastExpertReseeds) {
    std::string message;
    for (const char* id : {"E000001", "E000002", "E000003", "E000004", "E000005"}) ASSERT_TRUE(DeleteExpert(id, message));
    EXPECT_EQ(GetExpertCount(), 1);
    ASSERT_TRUE(DeleteExpert("E000006", message));
    // Deleting the last loaded expert empties the library, and the six defaults are seeded again.
    EXPECT_EQ(GetExpertCount(), 6);
}

TEST_F(ExpertLibraryTest, UnreadableIndexIsNotOverwritten) {
    const std::string index = ReadRaw(Library("00_Expert_Library_Index.csv"));
    // A read fault on the index lets the load succeed, but with no experts.
    platform::InjectFileFault(platform::FileOp::Read, 1);
    ASSERT_TRUE(LoadExpertLibrary());
    platform::ClearFileFaults();
    EXPECT_EQ(GetExpertCount(), 0);
    // The index that could not be read is not overwritten with the empty list.
    EXPECT_FALSE(WriteExpertLibraryIndex());
    EXPECT_EQ(ReadRaw(Library("00_Expert_Library_Index.csv")), index);

    // With the fault cleared, the next load reads all six.
    ASSERT_TRUE(LoadExpertLibrary());
    EXPECT_EQ(GetExpertCount(), 6);
}

// An expert file that exists but cannot be read (here a link to itself) is
// not loaded, but it keeps its index line, its number and its file.
TEST_F(ExpertLibraryTest, UnreadableExpertFilesAreKeptNotReplaced) {
    const std::string sixth = ReadRaw(Library("E000006.md"));
    std::filesystem::remove(Library("E000006.md"));
    // A link to itself exists on disk but cannot be opened.
    std::filesystem::create_symlink("E000006.md", Library("E000006.md"));
    ASSERT_TRUE(LoadExpertLibrary());
    EXPECT_EQ(GetExpertCount(), 5);
    EXPECT_EQ(FindExpertIndexById("E000006"), 0);

    std::string message;
    Expert e;
    e.Name = "New";
    ASSERT_TRUE(SaveExpert(e, message));
    // The unreadable file still holds number 6, so the new expert gets 7.
    EXPECT_EQ(e.ExpertID, "E000007");
    const std::string index = ReadRaw(Library("00_Expert_Library_Index.csv"));
    EXPECT_EQ(CountIndexLines(index), 7);
    // The unreadable expert's index row is kept as it was.
    EXPECT_NE(index.find("E000006|Maintainability Reviewer|"), std::string::npos) << index;

    // Nothing else indexed: the library stays empty instead of reseeding
    // over the unreadable file.
    WriteRaw(Library("00_Expert_Library_Index.csv"), "E000006|Maintainability Reviewer");
    ASSERT_TRUE(LoadExpertLibrary());
    EXPECT_EQ(GetExpertCount(), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(Library("E000006.md")));
    EXPECT_EQ(ReadRaw(Library("00_Expert_Library_Index.csv")), "E000006|Maintainability Reviewer");

    std::filesystem::remove(Library("E000006.md"));
    WriteRaw(Library("E000006.md"), sixth);
    ASSERT_TRUE(LoadExpertLibrary());
    // Once its file is readable, the expert loads at position 1 as the only index row.
    EXPECT_EQ(GetExpertCount(), 1);
    EXPECT_EQ(FindExpertIndexById("E000006"), 1);
}

}  // namespace
}  // namespace mardotel::boards
