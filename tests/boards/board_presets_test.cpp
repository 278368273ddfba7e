/*
 * Exercises board presets. Saving the working board writes a preset folder with Board.cfg,
 * Members.csv, one snapshot per expert and a row in the index file. Deleting a preset archives it
 * rather than removing its files. Loading rebuilds the index from the preset folders. A preset can
 * be loaded back into the working board or into an open project board. The fixture starts each
 * test with an empty preset folder.
 */
#include <gtest/gtest.h>

#include "board_fixture.h"
#include "boards/active_board.h"
#include "boards/board_members.h"
#include "boards/board_presets.h"
#include "boards/board_state.h"
#include "support/temp_dir.h"

namespace mardotel::boards {
namespace {

using mardotel::testing::RawExists;
using mardotel::testing::ReadRaw;
using mardotel::testing::WriteRaw;

class BoardPresetsTest : public testing::BoardTest {
protected:
    // A working board of three library experts, the second disabled and the
    // third carrying a local name.
    void BuildWorkingBoard() {
        std::string message;
        for (const char* id : {"E000001", "E000003", "E000005"}) ASSERT_TRUE(AddBoardMember(id, message));
        ASSERT_TRUE(SetBoardMemberEnabled(2, 0, message));
        GetBoardMember(3)->LocalName = "Perf | Hawk";
        // The settings are normalised on save: "free-debate" becomes FREE_DEBATE, "unanimous"
        // becomes UNANIMOUS, an empty discussion provider becomes AUTO_LOCAL and "codex" becomes
        // CODEX.
        ASSERT_TRUE(UpdateActiveBoardSettings("Core", "free-debate", "unanimous", 5, "KIMI", "", "codex", message));
    }

    std::string IndexText() const { return ReadRaw(Presets("00_Board_Presets_Index.csv")); }
};

TEST_F(BoardPresetsTest, EmptyFolderGivesEmptyIndexAndFirstIdentifier) {
    // The index file is created by the fixture's preset load even when there are no presets.
    EXPECT_TRUE(RawExists(Presets("00_Board_Presets_Index.csv")));
    EXPECT_EQ(IndexText(), "");
    EXPECT_EQ(BoardPresetCount(), 0);
    EXPECT_EQ(NextBoardPresetId(), "P000001");
}

TEST_F(BoardPresetsTest, SaveRefusesAnEmptyBoardOrName) {
    std::string message;
    // An empty board is refused before the name is looked at.
    EXPECT_FALSE(SaveBoardAsPreset("Core", message));
    EXPECT_EQ(message, "Add experts to the current project board before saving a preset.");
    ASSERT_TRUE(AddBoardMember("E000001", message));
    EXPECT_FALSE(SaveBoardAsPreset("   ", message));
    EXPECT_EQ(message, "Enter a board name first.");
    EXPECT_EQ(BoardPresetCount(), 0);
}

TEST_F(BoardPresetsTest, SaveWritesSettingsRowsSnapshotsAndIndex) {
    BuildWorkingBoard();
    std::string message;
    ASSERT_TRUE(SaveBoardAsPreset("Core Review", message));
    EXPECT_EQ(message, "Board preset saved: Core Review");
    ASSERT_EQ(BoardPresetCount(), 1);
    const BoardPreset& p = *GetBoardPreset(1);
    EXPECT_EQ(p.BoardID, "P000001");
    // List lines read name | mode / policy / rounds | member count | identifier.
    EXPECT_EQ(FormatBoardPresetListLine(1), "Core Review | FREE_DEBATE / UNANIMOUS / 5 rounds | 3 experts | P000001");

    const std::string cfg = ReadRaw(Presets("P000001/Board.cfg"));
    const std::string expected = "[BoardPreset]\r\nBoardID=P000001\r\nBoardName=Core Review\r\n"
                                 "DiscussionMode=FREE_DEBATE\r\nDecisionPolicy=UNANIMOUS\r\nMaxRounds=5\r\n"
                                 "PreferredBoardDesignProvider=KIMI\r\nPreferredDiscussionProvider=AUTO_LOCAL\r\n"
                                 "PreferredReviewProvider=CODEX\r\nMemberCount=3\r\nCreatedAt=" +
                                 p.CreatedAt + "\r\nUpdatedAt=" + p.UpdatedAt + "\r\nArchived=0\r\n";
    EXPECT_EQ(cfg, expected);

    const std::string rows = ReadRaw(Presets("P000001/Members.csv"));
    // The first row has no leading line break, and the last row has no trailing one.
    EXPECT_EQ(rows.substr(0, rows.find("\r\n")).rfind("B000001|1|1|E000001||", 0), 0u) << rows;
    EXPECT_NE(rows.find("\r\nB000002|2|0|E000003||"), std::string::npos) << rows;
    // A pipe in the local name is flattened to "/" in the row, exactly as in the project member
    // file.
    EXPECT_NE(rows.find("\r\nB000003|3|1|E000005|Perf / Hawk|"), std::string::npos) << rows;
    EXPECT_NE(rows.substr(rows.size() - 2), "\r\n");

    Expert snapshot;
    // Snapshots are keyed by the source expert identifier. They hold the exact local name, the
    // snapshot origin and the library expert's role.
    ASSERT_TRUE(LoadPresetExpertSnapshot("P000001", "E000005", snapshot));
    EXPECT_EQ(snapshot.Name, "Perf | Hawk");
    EXPECT_EQ(snapshot.OriginType, "board_snapshot");
    EXPECT_EQ(snapshot.BoardRole, "PERFORMANCE_REVIEWER");

    // Index rows begin with identifier, name, mode, policy, rounds and member count.
    EXPECT_EQ(IndexText().rfind("P000001|Core Review|FREE_DEBATE|UNANIMOUS|5|3|", 0), 0u);
}

TEST_F(BoardPresetsTest, DeleteArchivesAndTheFolderStillCounts) {
    BuildWorkingBoard();
    std::string message;
    ASSERT_TRUE(SaveBoardAsPreset("One", message));
    ASSERT_TRUE(SaveBoardAsPreset("Two", message));
    ASSERT_EQ(BoardPresetCount(), 2);

    // An unknown identifier is refused; a lowercase identifier for an existing preset is accepted.
    EXPECT_FALSE(DeleteBoardPreset("P000099", message));
    EXPECT_EQ(message, "Select a predefined board first.");
    ASSERT_TRUE(DeleteBoardPreset("p000002", message));
    EXPECT_EQ(message, "Predefined board deleted.");
    EXPECT_EQ(BoardPresetCount(), 1);
    EXPECT_NE(ReadRaw(Presets("P000002/Board.cfg")).find("Archived=1\r\n"), std::string::npos);
    // Deleting only marks Board.cfg as archived. The member file stays, but the preset leaves the
    // index and the loaded list.
    EXPECT_TRUE(RawExists(Presets("P000002/Members.csv")));
    EXPECT_EQ(IndexText().find("P000002"), std::string::npos);
    EXPECT_FALSE(BoardPresetExists("p000002x"));
    EXPECT_TRUE(BoardPresetExists("p000002"));
    EXPECT_FALSE(RawExists(Presets("p000002")));

    ASSERT_TRUE(SaveBoardAsPreset("Three", message));
    // P000002 is archived but its folder still exists, so the next save skips to P000003.
    EXPECT_EQ(GetBoardPreset(2)->BoardID, "P000003");
}

// The load follows the index order first and skips entries with no folder (P000404). It then
// appends folders the index lacks (P000007). A Board.cfg with nothing in it (P000008) is dropped,
// and the index is rewritten to match.
TEST_F(BoardPresetsTest, LoadFollowsTheIndexThenTheFoldersFound) {
    WriteRaw(Presets("P000005/Board.cfg"), "[BoardPreset]\r\nBoardID=P000005\r\nBoardName=Five\r\n");
    WriteRaw(Presets("P000002/Board.cfg"), "[BoardPreset]\r\nBoardID=P000002\r\nMaxRounds=40\r\n");
    WriteRaw(Presets("P000007/Board.cfg"), "[BoardPreset]\r\nBoardID=P000007\r\nBoardName=Hand copied\r\n");
    WriteRaw(Presets("P000008/Board.cfg"), "\r\n");
    WriteRaw(Presets("00_Board_Presets_Index.csv"), "P000005|Five\r\nP000404|gone\r\nP000002|x");
    ASSERT_TRUE(LoadBoardPresets());
    ASSERT_EQ(BoardPresetCount(), 3);
    EXPECT_EQ(GetBoardPreset(1)->BoardID, "P000005");
    EXPECT_EQ(GetBoardPreset(2)->BoardID, "P000002");
    EXPECT_EQ(GetBoardPreset(2)->BoardName, "P000002");  // name missing: the identifier
    // The loaded copy is normalised: a missing name becomes the identifier, and 40 rounds clamp to
    // 12.
    EXPECT_EQ(GetBoardPreset(2)->MaxRounds, 12);
    EXPECT_EQ(GetBoardPreset(3)->BoardName, "Hand copied");
    const std::string index = IndexText();
    EXPECT_EQ(index.find("P000404"), std::string::npos);
    EXPECT_EQ(index.find("P000008"), std::string::npos);
    EXPECT_NE(index.find("\r\nP000007|Hand copied|ROUND_ROBIN|MAJORITY|3|0|"), std::string::npos);
    // The skipped P000008 folder still counts toward the next identifier.
    EXPECT_EQ(NextBoardPresetId(), "P000009");
}

TEST_F(BoardPresetsTest, LoadIntoWorkingBoardTakesRowsSnapshotsAndSettings) {
    BuildWorkingBoard();
    std::string message;
    ASSERT_TRUE(SaveBoardAsPreset("Core Review", message));

    // Change the working board, then load the preset back over it.
    ASSERT_TRUE(UpdateActiveBoardSettings("Other", "", "", 0, "", "", "", message));
    ASSERT_TRUE(RemoveBoardMember(1, message));
    // Loading replaces the working board's members and settings with the preset's, undoing both
    // edits above.
    ASSERT_TRUE(LoadPresetIntoActiveBoard("P000001", message));
    EXPECT_EQ(message, "Predefined board loaded into the working board.");

    ASSERT_EQ(GetBoardMemberCount(), 3);
    EXPECT_EQ(GetBoardMember(1)->BoardMemberID, "B000001");
    EXPECT_EQ(GetBoardMember(2)->Enabled, 0);
    EXPECT_EQ(GetBoardMember(3)->SortOrder, 3);
    // Members loaded into the working board take the working board's WorkspaceName.
    EXPECT_EQ(GetBoardMember(3)->WorkspaceName, "Working Board");
    EXPECT_EQ(ResolveMemberName(3), "Perf | Hawk");  // the snapshot's name wins over the flattened row
    EXPECT_FALSE(MemberHasLocalName(1));
    const ActiveBoard& b = GetActiveBoardSettings();
    EXPECT_EQ(b.BoardName, "Core Review");
    EXPECT_EQ(b.DecisionPolicy, "UNANIMOUS");
    EXPECT_EQ(b.MaxRounds, 5);
    EXPECT_EQ(b.ActiveMemberCount, 3);
    EXPECT_EQ(b.BoardReady, 1);

    EXPECT_FALSE(LoadPresetIntoActiveBoard("P000404", message));
    EXPECT_EQ(message, "Select a predefined board first.");
    // An identifier containing a path separator is refused rather than resolved outside the preset
    // folder.
    EXPECT_FALSE(LoadPresetIntoActiveBoard("../P000001", message));
}

TEST_F(BoardPresetsTest, LoadIntoProjectBoardSavesItAndRepeatsDuplicates) {
    WriteRaw(Presets("P000003/Board.cfg"), "[BoardPreset]\r\nBoardID=P000003\r\nBoardName=Twins\r\n");
    // Rows: two with the same source expert, a blank line, and one whose source identifier is
    // blank.
    WriteRaw(Presets("P000003/Members.csv"),
             "B000010|1|1|E000002||\r\n\r\nB000011|2|1|E000002||\r\nB000012|3|1| |x|");
    ASSERT_TRUE(LoadBoardPresets());
    OpenProject();
    std::string message;
    ASSERT_TRUE(LoadPresetIntoActiveBoard("P000003", message));
    EXPECT_EQ(message, "Predefined board loaded into the current project board.");
    // The blank line and the blank-source row are dropped, but the duplicate source expert is kept
    // twice. Member identifiers are renumbered from B000001 instead of copying B000010.
    ASSERT_EQ(GetBoardMemberCount(), 2);
    EXPECT_EQ(GetBoardMember(2)->BoardMemberID, "B000002");
    // A project load stamps LastUsed and writes the project board files straight away.
    EXPECT_FALSE(GetBoardMember(1)->LastUsed.empty());
    const std::string members = ReadRaw(Experts("30_01_Active_Board_Members.csv"));
    EXPECT_EQ(members.rfind("B000001|1|1|E000002||", 0), 0u) << members;
    EXPECT_NE(ReadRaw(Experts("30_00_Active_Board.cfg")).find("BoardName=Twins\r\n"), std::string::npos);
}

}  // namespace
}  // namespace mardotel::boards
