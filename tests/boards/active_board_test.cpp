/*
 * Exercises the active board through its files on disk. Each test writes board files into the
 * fixture's temporary project, or leaves them out, then opens or closes the project so the board
 * is reloaded. It then checks the in-memory members and settings against what was written. With no
 * project open, the same calls act on a working board that is never tied to a project, and whose
 * messages and default names differ from the project board's. The tests also cover stage routing,
 * readiness counting, board reference choice lists, and files that fail to read.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "board_fixture.h"
#include "boards/active_board.h"
#include "boards/board_members.h"
#include "boards/board_state.h"
#include "platform/fs.h"
#include "support/temp_dir.h"
#include "workspace/text_util.h"

namespace mardotel::boards {
namespace {

using mardotel::testing::RawExists;
using mardotel::testing::ReadRaw;
using mardotel::testing::WriteRaw;

class ActiveBoardTest : public testing::BoardTest {
protected:
    // The body replaces the whole routing file, so any key it leaves out takes its default on the
    // next load.
    void WriteRouting(const std::string& body) { WriteRaw(Experts("30_02_Stage_Board_Routing.cfg"), body); }
    // ExpertsReady lives on the active project record; the board code keeps it up to date and
    // writes it to the project state file, as the first test checks.
    int ExpertsReady() const { return workspace::ActiveProject().ExpertsReady; }
};

// The board name turns the project name's space into an underscore ("Demo App" gives "Demo_App
// Expert Board"), while WorkspaceName keeps the raw name. All files use CRLF; the settings file
// has no final line break, but the routing file ends with one.
TEST_F(ActiveBoardTest, NewProjectGetsDefaultFiles) {
    OpenProject("Demo App");
    EXPECT_EQ(ReadRaw(Experts("30_00_Active_Board.cfg")),
              "WorkspaceName=Demo App\r\nBoardName=Demo_App Expert Board\r\nDiscussionMode=ROUND_ROBIN\r\n"
              "DecisionPolicy=MAJORITY\r\nMaxRounds=3\r\nPreferredBoardDesignProvider=LMSTUDIO\r\n"
              "PreferredDiscussionProvider=LMSTUDIO\r\nPreferredReviewProvider=LMSTUDIO\r\nBoardReady=0\r\n"
              "ActiveMemberCount=0\r\nLastSuggestionStamp=\r\nLastBoardUpdateStamp=");
    EXPECT_EQ(ReadRaw(Experts("30_01_Active_Board_Members.csv")), "");
    EXPECT_EQ(ReadRaw(Experts("30_02_Stage_Board_Routing.cfg")),
              "[StageBoards]\r\nDefaultBoardRef=CURRENT\r\nGoalDefinitionBoardRef=DEFAULT\r\n"
              "GoalElaborationBoardRef=DEFAULT\r\nActionCycleBoardRef=DEFAULT\r\n");
    EXPECT_TRUE(RawExists(Experts("31_Local_Expert_Copies")));
    EXPECT_EQ(DefaultBoardRef(), "CURRENT");
    EXPECT_EQ(GetActiveBoardSettings().BoardName, "Demo_App Expert Board");
    EXPECT_EQ(ExpertsReady(), 0);

    std::string message;
    // Adding a member updates readiness from 0 to 1 and writes it to the state file at once;
    // nothing waits for the project to close.
    ASSERT_TRUE(AddBoardMember("E000002", message));
    EXPECT_EQ(message, "Expert added to the current project board.");
    EXPECT_EQ(ExpertsReady(), 1);
    EXPECT_NE(ReadRaw(ProjectFolder() + "/00_State/00_Mardotel_State.cfg").find("ExpertsReady=1\r\n"),
              std::string::npos);
}

// The file is kept byte for byte even though its values are out of range. Only the loaded copy is
// normalised: 40 rounds clamp to 12, "one-shot" becomes ONE_SHOT, and missing keys come from the
// defaults, with WorkspaceName taken from the project.
TEST_F(ActiveBoardTest, EnsureLeavesExistingFilesAlone) {
    WriteRaw(Experts("30_00_Active_Board.cfg"), "BoardName=Mine\r\nMaxRounds=40\r\nDiscussionMode=one-shot");
    OpenProject();
    EXPECT_EQ(ReadRaw(Experts("30_00_Active_Board.cfg")), "BoardName=Mine\r\nMaxRounds=40\r\nDiscussionMode=one-shot");
    const ActiveBoard& b = GetActiveBoardSettings();
    EXPECT_EQ(b.BoardName, "Mine");
    EXPECT_EQ(b.WorkspaceName, "Demo App");
    EXPECT_EQ(b.MaxRounds, 12);
    EXPECT_EQ(b.DiscussionMode, "ONE_SHOT");
    EXPECT_EQ(b.PreferredReviewProvider, "LMSTUDIO");
}

TEST_F(ActiveBoardTest, BoardRoundTripsThroughItsFiles) {
    OpenProject();
    std::string message;
    for (const char* id : {"E000001", "E000003", "E000006"}) ASSERT_TRUE(AddBoardMember(id, message));
    // Members are addressed by 1-based position; here the second member is disabled.
    ASSERT_TRUE(SetBoardMemberEnabled(2, 0, message));
    EXPECT_EQ(message, "Current project board member state updated.");
    GetBoardMember(3)->LocalName = "Clarity | Keeper";
    GetBoardMember(3)->LocalDefinition = "Own persona\nline two";
    // Inputs are normalised on save: the name is trimmed to "Core", and "lead reviewer" is not a
    // discussion mode, so ROUND_ROBIN applies. "lead-reviewer" becomes LEAD_REVIEWER, "tavenrix"
    // is uppercased, and "openai" is not an accepted provider, so it becomes AUTO_LOCAL.
    ASSERT_TRUE(UpdateActiveBoardSettings("  Core  ", "lead reviewer", "lead-reviewer", 7, "tavenrix", "openai",
                                          "BOARD_DEFAULT", message));
    EXPECT_EQ(message, "Current project board metadata saved.");

    const std::string members = ReadRaw(Experts("30_01_Active_Board_Members.csv"));
    // Rows read id|order|enabled|source|local name|. A pipe in the local name is written as "/" so
    // the row keeps its field count; the exact name survives only in the local copy.
    EXPECT_NE(members.find("\r\nB000003|3|1|E000006|Clarity / Keeper|"), std::string::npos) << members;
    EXPECT_NE(members.find("\r\nB000002|2|0|E000003||"), std::string::npos) << members;
    const std::string copy = ReadRaw(Experts("31_Local_Expert_Copies/B000003.md"));
    // Newlines in the local definition are stored as CRLF inside the DefinitionText block.
    EXPECT_NE(copy.find("<<DefinitionText\r\nOwn persona\r\nline two\r\n>>"), std::string::npos);
    EXPECT_NE(copy.find("OriginType=board_snapshot\r\n"), std::string::npos);

    // Closing empties the member list, so every value checked after reopening comes from disk.
    CloseProject();
    EXPECT_EQ(GetBoardMemberCount(), 0);
    OpenProject();
    ASSERT_EQ(GetBoardMemberCount(), 3);
    EXPECT_EQ(GetBoardMember(2)->Enabled, 0);
    EXPECT_EQ(ResolveMemberName(3), "Clarity | Keeper");  // from the local copy
    EXPECT_EQ(ResolveMemberDefinition(3), "Own persona\nline two");
    EXPECT_FALSE(MemberHasLocalName(1));
    // A local name is marked with "[local]"; a disabled member gets "(disabled)".
    EXPECT_EQ(FormatBoardMemberListLine(3), "Clarity | Keeper [local]");
    EXPECT_EQ(FormatBoardMemberListLine(2), "QA Reviewer (disabled)");
    const ActiveBoard& b = GetActiveBoardSettings();
    EXPECT_EQ(b.BoardName, "Core");
    EXPECT_EQ(b.DiscussionMode, "ROUND_ROBIN");
    EXPECT_EQ(b.DecisionPolicy, "LEAD_REVIEWER");
    EXPECT_EQ(b.MaxRounds, 7);
    EXPECT_EQ(b.PreferredBoardDesignProvider, "TAVENRIX");
    EXPECT_EQ(b.PreferredDiscussionProvider, "AUTO_LOCAL");
    EXPECT_EQ(b.PreferredReviewProvider, "BOARD_DEFAULT");
    EXPECT_EQ(b.ActiveMemberCount, 3);
    // Saving the settings stamps the board update time.
    EXPECT_FALSE(b.LastBoardUpdateStamp.empty());
}

// A member keeps the definition it had when the board was saved. Once the library entry changes,
// the reload sees the saved copy differ from the library and treats the old text as a local
// override.
TEST_F(ActiveBoardTest, LibraryChangeAfterSaveBecomesALocalDefinition) {
    OpenProject();
    std::string message;
    ASSERT_TRUE(AddBoardMember("E000001", message));
    EXPECT_EQ(FormatBoardMemberListLine(1), "Architect");

    Expert architect = *GetLibraryExpert(1);
    const std::string oldDefinition = architect.DefinitionText;
    architect.DefinitionText = "A new architect persona.";
    // SaveExpert writes the library record, not the board.
    ASSERT_TRUE(SaveExpert(architect, message));

    CloseProject();
    OpenProject();
    EXPECT_TRUE(MemberHasLocalDefinition(1));
    EXPECT_EQ(ResolveMemberDefinition(1), oldDefinition);
    EXPECT_EQ(DescribeMemberSource(1), "Library source available, local definition");
}

// A row with only four fields loads with an empty local name, and the blank line between rows is
// skipped. LastUsed falls back to the settings file's LastBoardUpdateStamp, and WorkspaceName
// falls back to the project name.
TEST_F(ActiveBoardTest, MemberListLinesWithMissingFields) {
    WriteRaw(Experts("30_00_Active_Board.cfg"), "LastBoardUpdateStamp=01-01-2026 10:00:00\r\n");
    WriteRaw(Experts("30_01_Active_Board_Members.csv"), "B000001|1|1|E000002\r\n\r\nB000004|2|0|E000404|Ghost|x");
    OpenProject();
    ASSERT_EQ(GetBoardMemberCount(), 2);
    EXPECT_EQ(GetBoardMember(1)->LocalName, "");
    EXPECT_EQ(GetBoardMember(1)->LastUsed, "01-01-2026 10:00:00");
    EXPECT_EQ(GetBoardMember(1)->WorkspaceName, "Demo App");
    EXPECT_EQ(GetActiveBoardSettings().ActiveMemberCount, 2);
    // E000404 has no library entry, so it is shown as a snapshot-only member under its local name.
    EXPECT_EQ(FormatBoardMemberListLine(2), "Ghost [snapshot] (disabled)");
    EXPECT_EQ(DescribeMemberSource(2), "Snapshot-only member, local name");
    // The next identifier follows the highest existing number (4 gives B000005), not the member
    // count.
    EXPECT_EQ(NextBoardMemberId(), "B000005");
}

// With no project open, the member goes to the working board, hence the different message.
TEST_F(ActiveBoardTest, SnapshotOnlyMemberResolvesFromItsIdentifier) {
    std::string message;
    ASSERT_TRUE(AddBoardMember("E000404", message));
    EXPECT_EQ(message, "Expert added to the working board.");
    EXPECT_EQ(ResolveMemberName(1), "E000404");
    EXPECT_EQ(FormatBoardMemberListLine(1), "E000404 [snapshot]");
    EXPECT_EQ(DescribeMemberSource(1), "Snapshot-only member");
    Expert e;
    // Without a library entry, the identifier stands in for the name and summary, and the role
    // defaults to BOARD_MEMBER. Position 2 does not exist, so the call fails.
    ASSERT_TRUE(ResolveMemberExpert(1, e));
    EXPECT_EQ(e.Name, "E000404");
    EXPECT_EQ(e.ShortSummary, "E000404");
    EXPECT_EQ(e.BoardRole, "BOARD_MEMBER");
    EXPECT_EQ(e.DefinitionText, "");
    EXPECT_EQ(e.OriginType, "board_snapshot");
    EXPECT_FALSE(ResolveMemberExpert(2, e));
}

// A snapshot only becomes an override where it differs from the library: names are compared
// ignoring case, definitions exactly.
TEST_F(ActiveBoardTest, SnapshotsBecomeOverridesOnlyWhereTheyDiffer) {
    std::string message;
    ASSERT_TRUE(AddBoardMember("E000001", message));
    Expert copy = *GetLibraryExpert(1);
    copy.Name = "ARCHITECT";  // differs only in case
    ApplyExpertSnapshot(1, copy);
    EXPECT_FALSE(MemberHasLocalName(1));
    EXPECT_FALSE(MemberHasLocalDefinition(1));

    copy.DefinitionText = workspace::UpperAscii(copy.DefinitionText.str());  // case counts here
    ApplyExpertSnapshot(1, copy);
    EXPECT_TRUE(MemberHasLocalDefinition(1));
}

TEST_F(ActiveBoardTest, MemberEdits) {
    std::string message;
    // An identifier that is blank after trimming is refused before any duplicate check.
    EXPECT_FALSE(AddBoardMember("  ", message));
    EXPECT_EQ(message, "Select an expert first.");
    for (const char* id : {"E000001", "E000002", "E000003", "E000004"}) ASSERT_TRUE(AddBoardMember(id, message));
    EXPECT_EQ(GetBoardMember(4)->WorkspaceName, "Working Board");
    // Duplicates are found after trimming and ignoring case, so " e000002 " matches E000002.
    EXPECT_FALSE(AddBoardMember(" e000002 ", message));
    EXPECT_EQ(message, "This expert is already on the current project board.");

    // Removal renumbers SortOrder so the remaining members stay 1..n with no gap.
    ASSERT_TRUE(RemoveBoardMember(2, message));
    EXPECT_EQ(message, "Board member removed from the working board.");
    ASSERT_EQ(GetBoardMemberCount(), 3);
    EXPECT_EQ(GetBoardMember(2)->SourceExpertID, "E000003");
    EXPECT_EQ(GetBoardMember(2)->SortOrder, 2);
    EXPECT_EQ(GetBoardMember(3)->SortOrder, 3);
    EXPECT_EQ(GetActiveBoardSettings().ActiveMemberCount, 3);

    // The first member cannot move up, and position 0 is treated as no selection, so each case
    // gives its own message.
    EXPECT_FALSE(MoveBoardMember(1, -1, message));
    EXPECT_EQ(message, "The selected member cannot be moved further.");
    EXPECT_FALSE(MoveBoardMember(0, 1, message));
    EXPECT_EQ(message, "Select a current board member first.");
    // Moving the third member up swaps it with the second, which then holds E000004 and keeps
    // SortOrder 2.
    ASSERT_TRUE(MoveBoardMember(3, -1, message));
    EXPECT_EQ(message, "Working board order updated.");
    EXPECT_EQ(GetBoardMember(2)->SourceExpertID, "E000004");
    EXPECT_EQ(GetBoardMember(2)->SortOrder, 2);

    // Positions past the end make both calls return false.
    EXPECT_FALSE(SetBoardMemberEnabled(9, 1, message));
    EXPECT_FALSE(RemoveBoardMember(4, message));
    EXPECT_EQ(FormatBoardMemberDetails(0), "No active board member selected.");
    const std::string details = FormatBoardMemberDetails(1);
    // The details text starts with the board-side fields and then lists the resolved library
    // expert's own fields.
    EXPECT_EQ(details.rfind("Enabled: yes\r\nBoard Member ID: B000001\r\nSource Expert ID: E000001\r\n"
                            "Resolved Name: Architect\r\nSnapshot State: Library source available\r\n",
                            0),
              0u)
        << details;
    EXPECT_NE(details.find("\r\nName: Architect\r\nDomain: System Architecture"), std::string::npos);

    // Empty inputs all fall back to defaults; with no project, the board name becomes "Working
    // Expert Board".
    ASSERT_TRUE(UpdateActiveBoardSettings("", "", "", 0, "", "", "", message));
    EXPECT_EQ(message, "Working board metadata updated.");
    EXPECT_EQ(GetActiveBoardSettings().BoardName, "Working Expert Board");
}

// A typed identifier is flattened before it is stored: pipes become "/" and the CRLF becomes one
// space. The reload therefore finds two rows, and the first is still enabled.
TEST_F(ActiveBoardTest, TypedIdentifierCannotSplitAMemberRow) {
    OpenProject();
    std::string message;
    ASSERT_TRUE(AddBoardMember("E9|1|0|x\r\nB7", message));
    ASSERT_TRUE(AddBoardMember("E000002", message));
    CloseProject();
    OpenProject();
    ASSERT_EQ(GetBoardMemberCount(), 2);
    EXPECT_EQ(GetBoardMember(1)->SourceExpertID, "E9/1/0/x B7");
    EXPECT_EQ(GetBoardMember(1)->Enabled, 1);
}

// Routing rules shown by the cases. With no routing keys, every stage, known or not, resolves to
// CURRENT. An empty DefaultBoardRef makes DEFAULT resolve to NONE. Stage names and refs are
// trimmed and compared ignoring case. A stage's own ref wins over the default ref. A stage without
// its own key, such as REVIEW, takes DefaultBoardRef as written, even when that is DEFAULT.
TEST_F(ActiveBoardTest, StageBoardResolution) {
    struct Case {
        const char* routing;
        const char* stage;
        const char* ref;
    } cases[] = {
        {"", "execution", "CURRENT"},
        {"", "GOAL_DEFINITION", "CURRENT"},
        {"DefaultBoardRef=\r\nActionCycleBoardRef=DEFAULT", "ACTION_CYCLE", "NONE"},
        {"DefaultBoardRef=PRESET:P000003\r\nGoalElaborationBoardRef=default", " goal_elaboration ", "PRESET:P000003"},
        {"DefaultBoardRef=NONE\r\nActionCycleBoardRef= CURRENT ", "ACTION_CYCLE", "CURRENT"},
        {"DefaultBoardRef=DEFAULT", "REVIEW", "DEFAULT"},
        {"GoalDefinitionBoardRef=NONE", "GOAL_DEFINITION", "NONE"},
    };
    // The project is closed before each write so that reopening reloads the routing just written.
    for (const Case& c : cases) {
        CloseProject();
        WriteRouting(c.routing);
        OpenProject();
        EXPECT_EQ(ResolveStageBoardRef(c.stage), c.ref) << c.routing << " / " << c.stage;
    }
}

TEST_F(ActiveBoardTest, Readiness) {
    std::string message;
    WriteRaw(Experts("30_01_Active_Board_Members.csv"), "B000001|1|0|E000001||");
    OpenProject();
    // One disabled member: CURRENT counts members, not enabled ones.
    EXPECT_TRUE(IsBoardRefUsable("CURRENT"));
    EXPECT_EQ(ExpertsReady(), 1);
    // BoardReady mirrors ExpertsReady in the settings.
    EXPECT_EQ(GetActiveBoardSettings().BoardReady, 1);

    CloseProject();
    // With every routed stage at NONE (the others fall through to the default), readiness drops to
    // 0 even though the member row is still there.
    WriteRouting("DefaultBoardRef=NONE\r\nGoalDefinitionBoardRef=NONE");
    OpenProject();
    // NONE and DEFAULT count as usable refs but do not make the board ready.
    EXPECT_TRUE(IsBoardRefUsable("NONE"));
    EXPECT_TRUE(IsBoardRefUsable("default"));
    EXPECT_EQ(ExpertsReady(), 0);

    // A preset counts while its Board.cfg exists, archived or not.
    CloseProject();
    WriteRaw(Presets("P000003/Board.cfg"), "[BoardPreset]\r\nBoardID=P000003\r\nArchived=1\r\n");
    WriteRouting("DefaultBoardRef=NONE\r\nActionCycleBoardRef=PRESET:P000003");
    WriteRaw(Experts("30_01_Active_Board_Members.csv"), "");
    OpenProject();
    EXPECT_TRUE(IsBoardRefUsable("PRESET:P000003"));
    // A preset ref is usable only while that preset's folder holds a Board.cfg; once the member
    // list is emptied, CURRENT is no longer usable.
    EXPECT_FALSE(IsBoardRefUsable("PRESET:P000004"));
    EXPECT_FALSE(IsBoardRefUsable("CURRENT"));
    EXPECT_FALSE(IsBoardRefUsable("SOMETHING"));
    // The action cycle routes to an existing preset, so readiness is 1 with no members at all.
    EXPECT_EQ(ExpertsReady(), 1);
}

TEST_F(ActiveBoardTest, RoutingSaveAndWorkingBoard) {
    // With no project, routing load and save and the board save all fail, and resolution falls
    // back to CURRENT.
    EXPECT_FALSE(LoadStageBoardRouting());
    EXPECT_FALSE(SaveStageBoardRouting());
    EXPECT_FALSE(SaveActiveBoard());
    EXPECT_EQ(ResolveStageBoardRef("GOAL_DEFINITION"), "CURRENT");

    OpenProject();
    GetStageBoards().ActionCycleBoardRef = "PRESET:P000001";
    ASSERT_TRUE(SaveStageBoardRouting());
    EXPECT_NE(ReadRaw(Experts("30_02_Stage_Board_Routing.cfg")).find("ActionCycleBoardRef=PRESET:P000001\r\n"),
              std::string::npos);
    CloseProject();
    // Closing resets the routing in memory to its defaults; the saved value only comes back when
    // the project is reopened.
    EXPECT_EQ(GetStageBoards().ActionCycleBoardRef, "DEFAULT");
    OpenProject();
    EXPECT_EQ(ResolveStageBoardRef("ACTION_CYCLE"), "PRESET:P000001");
}

TEST_F(ActiveBoardTest, UnreadableBoardFilesAreNotOverwritten) {
    WriteRaw(Experts("30_01_Active_Board_Members.csv"), "B000001|1|1|E000001||");
    WriteRaw(Experts("30_00_Active_Board.cfg"), "BoardName=Kept");
    OpenProject();
    ASSERT_EQ(GetBoardMemberCount(), 1);
    // The load reads the settings file, then the member list: both fail.
    platform::InjectFileFault(platform::FileOp::Read, 2);
    LoadActiveBoard();
    platform::ClearFileFaults();
    // After the failed load the member list is empty in memory.
    EXPECT_EQ(GetBoardMemberCount(), 0);

    std::string message;
    // Saving that empty state would wipe the real files, so the update refuses and both files keep
    // their bytes.
    EXPECT_FALSE(UpdateActiveBoardSettings("Lost?", "", "", 3, "", "", "", message));
    EXPECT_EQ(message, "Could not save the current project board metadata.");
    EXPECT_EQ(ReadRaw(Experts("30_01_Active_Board_Members.csv")), "B000001|1|1|E000001||");
    EXPECT_EQ(ReadRaw(Experts("30_00_Active_Board.cfg")), "BoardName=Kept");

    // A clean reload restores the member and lets saving work again.
    LoadActiveBoard();
    EXPECT_EQ(GetBoardMemberCount(), 1);
    EXPECT_TRUE(UpdateActiveBoardSettings("Now saved", "", "", 3, "", "", "", message));
}

// A local expert copy that exists but cannot be read (here a link to itself)
// holds the only record of the member's local definition: the board is not
// saved over it until it can be read again.
TEST_F(ActiveBoardTest, UnreadableLocalCopyIsNotOverwritten) {
    OpenProject();
    std::string message;
    ASSERT_TRUE(AddBoardMember("E000001", message));
    GetBoardMember(1)->LocalDefinition = "Only in the copy.";
    ASSERT_TRUE(SaveActiveBoard());
    const std::string copy = Experts("31_Local_Expert_Copies/B000001.md");
    const std::string copyText = ReadRaw(copy);
    const std::string members = ReadRaw(Experts("30_01_Active_Board_Members.csv"));

    CloseProject();
    std::filesystem::remove(copy);
    // A link that points to itself exists on disk but cannot be read.
    std::filesystem::create_symlink("B000001.md", copy);
    OpenProject();
    ASSERT_EQ(GetBoardMemberCount(), 1);
    // The unreadable copy contributes no local definition.
    EXPECT_FALSE(MemberHasLocalDefinition(1));
    ASSERT_TRUE(SetBoardMemberEnabled(1, 0, message));
    // Even after a real change, the save is refused, leaving the link and the member list
    // unchanged.
    EXPECT_FALSE(SaveActiveBoard());
    EXPECT_TRUE(std::filesystem::is_symlink(copy));
    EXPECT_EQ(ReadRaw(Experts("30_01_Active_Board_Members.csv")), members);

    CloseProject();
    std::filesystem::remove(copy);
    // Putting the saved text back lets the definition resolve and the save succeed.
    WriteRaw(copy, copyText);
    OpenProject();
    EXPECT_EQ(ResolveMemberDefinition(1), "Only in the copy.");
    EXPECT_TRUE(SaveActiveBoard());
}

TEST_F(ActiveBoardTest, ChoiceLists) {
    std::string message;
    ASSERT_TRUE(AddBoardMember("E000001", message));
    ASSERT_TRUE(SaveBoardAsPreset("Core Review", message));

    // Ref input is matched ignoring case. With the default entry included, the list is the default
    // entry, the two fixed boards, then each preset under its name, so the preset is entry 3.
    BoardRefChoices with = ListBoardRefChoices("preset:P000001", true);
    ASSERT_EQ(with.texts.size(), 4u);
    EXPECT_EQ(with.texts[0], "Use Project Default");
    EXPECT_EQ(with.texts[3], "Core Review");
    EXPECT_EQ(with.refs[3], "PRESET:P000001");
    EXPECT_EQ(with.selected, 3);

    // Without the default entry, "No Board" comes first. DEFAULT matches nothing and selects entry
    // 0, while CURRENT selects entry 1.
    BoardRefChoices without = ListBoardRefChoices("DEFAULT", false);
    ASSERT_EQ(without.texts.size(), 3u);
    EXPECT_EQ(without.texts[0], "No Board");
    EXPECT_EQ(without.selected, 0);
    EXPECT_EQ(ListBoardRefChoices("current", false).selected, 1);

    struct Case {
        const char* shown;
        bool includeDefault;
        const char* ref;
    } cases[] = {
        {"current project board", false, "CURRENT"}, {" No Board ", true, "NONE"},
        {"Use Project Default", true, "DEFAULT"},    {"Use Project Default", false, "CURRENT"},
        {"core review", false, "PRESET:P000001"},    {"whatever", false, "CURRENT"},
        {"whatever", true, "DEFAULT"},
    };
    // Shown text is matched trimmed and ignoring case, against the fixed names and preset names.
    // Text that matches nothing maps to DEFAULT when that entry is offered and to CURRENT
    // otherwise, and "Use Project Default" likewise maps to CURRENT when the entry is not offered.
    for (const Case& c : cases) EXPECT_EQ(GetBoardRefFromComboText(c.shown, c.includeDefault), c.ref) << c.shown;
}

}  // namespace
}  // namespace mardotel::boards
