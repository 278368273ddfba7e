/*
 * Tests goal-state refresh. A fixture creates and loads a project. Each test writes definition
 * files and gate decision files, calls RefreshGoalState, and then checks the active ProjectRecord,
 * the copied definition files and the sub-goal list. Refresh compares text signatures of the
 * definition files to notice edits, so tests refresh more than once and expect a refresh with
 * nothing changed to leave revisions alone. A stage's decision is read from its latest.cfg, and
 * that file is removed when an edit takes the approval back. A separate test pins the signature
 * format: the length, a colon, then a position-weighted sum of unsigned byte values.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "boards/board_state.h"
#include "project/goal_state.h"
#include "support/lifecycle_fixture.h"
#include "support/temp_dir.h"
#include "workspace/project_record.h"
#include "workspace/sub_goals.h"

namespace mardotel::project {
namespace {

using namespace workspace;

using mardotel::testing::RawExists;
using mardotel::testing::ReadRaw;
using mardotel::testing::WriteRaw;

// Each byte value is multiplied by its 1-based position. For "abc", 97*1 + 98*2 + 99*3 = 590,
// giving "3:590". For "\xff\x01", 255*1 + 1*2 = 257, which shows 0xff counts as 255 and not as a
// negative char.
TEST(TextSignature, IsLengthAndPositionWeightedByteSum) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"abc", "3:590"},
        {"a", "1:97"},
        {"\xff\x01", "2:257"},  // bytes count unsigned
        {"ab\r\nc", "5:" + std::to_string(97 + 2 * 98 + 3 * 13 + 4 * 10 + 5 * 99)},
    };
    // Streaming the text into the failure message shows which case broke.
    for (const auto& [text, signature] : cases) EXPECT_EQ(ComputeTextSignature(text), signature) << text;
}

// A created project with helpers for its definition files and gate decisions.
class GoalState : public mardotel::testing::LifecycleTest {
protected:
    // Every test starts with a project already created and loaded, and the path helpers below
    // build on its folder.
    void SetUp() override {
        LifecycleTest::SetUp();
        // CreateLoaded's folder is the root that every helper joins its relative paths to.
        folder_ = CreateLoaded();
    }
    // Writes a definition file under the loaded project's 20_Definition folder, so the next
    // refresh sees it as a change.
    void Def(const std::string& name, const std::string& text) { WriteRaw(folder_ + "/20_Definition/" + name, text); }
    std::string ReadDef(const std::string& name) const { return ReadRaw(folder_ + "/20_Definition/" + name); }
    std::string Goals(const std::string& name) const { return folder_ + "/10_Goals/" + name; }
    std::string Latest(const std::string& stage) const {
        return folder_ + "/40_Cycles/Board_Gates/" + stage + "/latest.cfg";
    }
    // Writes the gate file that a stage's decision is read from. The tests pass padded and
    // mixed-case words here to show the decision word is trimmed and compared without regard to
    // case.
    void Decide(const std::string& stage, const std::string& decision) {
        WriteRaw(Latest(stage), "[BoardGate]\r\nStageKey=" + stage + "\r\nDecision=" + decision);
    }
    std::string folder_;
};

// A package with a first line that becomes the goal summary, a success criteria section and
// suggested sub-goals. It ends with a CRLF that copies drop.
constexpr char kPackage[] =
    "Build a parser\r\n\r\n## Success Criteria\r\n- parses\r\n\r\n## Suggested Sub Goals\r\n- Lexer\r\n- Parser\r\n";

// Walks the whole approval path: seeding the working dossier, approving both gates, then a
// raw-order edit that takes back both approvals in a cascade.
TEST_F(GoalState, GatesApproveBothStagesAndEditsInvalidateThem) {
    Def("20_Raw_Order.txt", "Please build a parser");
    Def("22_Approved_Goal_Package.md", kPackage);
    Def("22_Goal_Approval_Snapshot.md", kPackage);
    RefreshGoalState();
    ProjectRecord& r = ActiveProject();
    // No decisions yet: nothing is approved, the working dossier is seeded from the package.
    EXPECT_EQ(r.GoalApprovedValid, 0);
    EXPECT_EQ(r.GoalStageStatus, "Not started");  // set at creation, never replaced by a default
    // Copies carry the text as read: the final line break is gone.
    std::string packageText = kPackage;
    // Removes the two-character CRLF so the text matches what the copy holds.
    packageText.resize(packageText.size() - 2);
    EXPECT_EQ(ReadDef("23_Elaboration_Working.md"), packageText);

    // " approve " and "APPROVE" both count as approval, so the decision is trimmed and
    // case-folded.
    Decide("GOAL_DEFINITION", "  approve ");
    Decide("GOAL_ELABORATION", "APPROVE");
    RefreshGoalState();
    EXPECT_EQ(r.GoalApprovedValid, 1);
    EXPECT_EQ(r.GoalReady, 1);
    EXPECT_EQ(r.GoalStageStatus, "Approved");
    EXPECT_EQ(r.ElaborationApprovedValid, 1);
    EXPECT_EQ(r.ElaborationStageStatus, "Approved");
    // Approval copies the working dossier to the approved dossier.
    EXPECT_EQ(ReadDef("24_Approved_Elaboration_Dossier.md"), ReadDef("23_Elaboration_Working.md"));
    EXPECT_EQ(r.GoalSummary, "Build a parser");
    // Readiness further down the line is set by hand, to show that the invalidation below clears
    // it.
    r.ExecutionReady = 1;
    r.ValidationReady = 1;

    // A new raw order changes its signature. The goal approval is withdrawn, and through it the
    // elaboration approval. Each revision goes from 0 to 1, and both latest.cfg files are removed
    // so the old decisions cannot approve again.
    Def("20_Raw_Order.txt", "Please build a faster parser");
    RefreshGoalState();
    EXPECT_EQ(r.GoalStageStatus, "Needs approval");
    EXPECT_EQ(r.GoalApprovalInvalidReason, "Raw goal order changed.");
    EXPECT_EQ(r.ElaborationStageStatus, "Needs approval");
    EXPECT_EQ(r.ElaborationApprovalInvalidReason, "Goal definition changed.");
    EXPECT_EQ(r.LastRejectedStage, "GOAL_ELABORATION");
    EXPECT_EQ(r.GoalRevision, 1);
    EXPECT_EQ(r.ElaborationRevision, 1);
    EXPECT_EQ(r.GoalReady, 0);
    EXPECT_EQ(r.ElaborationReady, 0);
    EXPECT_EQ(r.ExecutionReady, 0);
    EXPECT_EQ(r.ValidationReady, 0);
    EXPECT_FALSE(RawExists(Latest("GOAL_DEFINITION")));
    EXPECT_FALSE(RawExists(Latest("GOAL_ELABORATION")));

    // A later refresh with nothing changed changes nothing.
    RefreshGoalState();
    EXPECT_EQ(r.GoalRevision, 1);
    EXPECT_EQ(r.GoalStageStatus, "Needs approval");
}

// With GoalElaborationBoardRef set to "NONE", the elaboration needs no board decision, so the
// first refresh approves it on its own.
TEST_F(GoalState, ANewPackageReplacesTheWorkingDossierAndReopensTheElaboration) {
    boards::GetStageBoards().GoalElaborationBoardRef = "NONE";
    Def("22_Approved_Goal_Package.md", "Version one");
    RefreshGoalState();
    ProjectRecord& r = ActiveProject();
    ASSERT_EQ(r.ElaborationApprovedValid, 1);
    // The stamp of that automatic approval, kept so the next steps can show it is not renewed.
    const std::string stamp = r.ElaborationApprovalStamp;

    // With no board on the elaboration the approval is given once...
    EXPECT_EQ(ReadDef("24_Approved_Elaboration_Dossier.md"), "Version one");
    EXPECT_FALSE(stamp.empty());
    // Overwriting the stamp would expose a second approval, which would write a new stamp.
    r.ElaborationApprovalStamp = "kept";
    RefreshGoalState();
    EXPECT_EQ(r.ElaborationApprovalStamp, "kept");
    // ...and every refresh copies the working dossier over the approved one.
    Def("24_Approved_Elaboration_Dossier.md", "hand edited");
    RefreshGoalState();
    EXPECT_EQ(ReadDef("24_Approved_Elaboration_Dossier.md"), "Version one");
    EXPECT_EQ(r.ElaborationStageStatus, "Approved");
    EXPECT_EQ(r.ElaborationRevision, 1);

    // Putting a board back on the elaboration makes it gated again. The new package then reseeds
    // the working dossier and withdraws the approval, and the elaboration revision goes from 1 to
    // 2 while the goal revision stays 0.
    boards::GetStageBoards().GoalElaborationBoardRef = "CURRENT";
    Def("22_Approved_Goal_Package.md", "Version two");
    RefreshGoalState();
    EXPECT_EQ(ReadDef("23_Elaboration_Working.md"), "Version two");
    EXPECT_EQ(r.ElaborationStageStatus, "Needs approval");
    EXPECT_EQ(r.ElaborationApprovalInvalidReason, "Elaboration working package changed.");
    EXPECT_EQ(r.ElaborationRevision, 2);
    EXPECT_EQ(r.GoalRevision, 0);

    // Editing the approved dossier itself also takes the approval back.
    r.ElaborationApprovedValid = 1;
    Def("24_Approved_Elaboration_Dossier.md", "hand edited");
    RefreshGoalState();
    EXPECT_EQ(r.ElaborationApprovalInvalidReason, "Approved elaboration dossier changed.");
    EXPECT_EQ(r.ElaborationApprovedValid, 0);
}

// The loop never removes files, so each case adds one definition file on top of the earlier ones.
// The default status words and the summary follow the last file of the list that has text.
TEST_F(GoalState, DefaultStatusWordsFollowTheNewestDefinitionText) {
    struct Case {
        std::string file;
        std::string goalStatus;
        std::string elaborationStatus;
    };
    const std::vector<Case> cases = {
        {"20_Raw_Order.txt", "Raw draft", "Not started"},
        {"21_AI_Refined_Order.txt", "Refined draft", "Not started"},
        {"22_Goal_Approval_Snapshot.md", "Pending review", "Not started"},
        {"23_Elaboration_Working.md", "Pending review", "Working draft"},
        {"24_Approved_Elaboration_Dossier.md", "Pending review", "Pending review"},
    };
    ProjectRecord& r = ActiveProject();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Def(c.file, "Text of " + c.file);
        // Clearing the statuses lets refresh fill in the default word. A status that is already
        // set is kept, as the first test shows with "Not started".
        r.GoalStageStatus.clear();
        r.ElaborationStageStatus.clear();
        RefreshGoalState();
        EXPECT_EQ(r.GoalStageStatus, c.goalStatus);
        EXPECT_EQ(r.ElaborationStageStatus, c.elaborationStatus);
        EXPECT_EQ(r.GoalSummary, "Text of " + c.file);
    }
}

// Sub-goals come from the bullet lines under "## Sub Goals" in the working dossier, numbered
// SG0001 upward. With all of them open, the first one becomes active.
TEST_F(GoalState, SubGoalsAreImportedAndCounted) {
    Def("23_Elaboration_Working.md", "Goal\r\n## Sub Goals\r\n- Lexer\r\n- Parser\r\n- Printer\r\n");
    RefreshGoalState();
    ProjectRecord& r = ActiveProject();
    ASSERT_EQ(SubGoalCount(), 3);
    EXPECT_EQ(r.SubGoalCount, 3);
    EXPECT_EQ(r.ActiveSubGoalID, "SG0001");
    EXPECT_EQ(r.CurrentSubGoal, "Lexer");

    // DONE, BLOCKED, OPEN with no active sub-goal: the blocked one becomes current.
    r.ActiveSubGoalID.clear();
    // SubGoalAt is 1-based: this is Lexer. The lower-case "done" still counts as completed.
    SubGoalAt(1).Status = "done";
    SubGoalAt(2).Status = "BLOCKED";
    // ASSERT stops the test if the statuses could not be written, since the checks after the
    // refresh depend on them.
    ASSERT_TRUE(SaveSubGoals());
    RefreshGoalState();
    EXPECT_EQ(r.CompletedSubGoalCount, 1);
    EXPECT_EQ(r.ActiveSubGoalID, "SG0002");
    EXPECT_EQ(r.CurrentSubGoal, "Parser");

    // The active sub-goal's title wins even when it is done.
    SetSubGoalStatus(2, "done");
    // "sg-0001" still finds SG0001, so the ID lookup is not an exact match. The record keeps the
    // spelling as typed, as the working goal file below shows.
    r.ActiveSubGoalID = "sg-0001";
    RefreshGoalState();
    EXPECT_EQ(r.CompletedSubGoalCount, 2);
    EXPECT_EQ(r.CurrentSubGoal, "Lexer");
    // The working goal file mirrors the record's fields and has no trailing line break.
    EXPECT_EQ(ReadRaw(Goals("12_Working_Goal.cfg")),
              "[WorkingGoal]\r\nActiveSubGoalID=sg-0001\r\nCurrentSubGoal=Lexer\r\nGoalStageStatus=Not started\r\n"
              "ElaborationStageStatus=Not started\r\nSubGoalCount=3\r\nCompletedSubGoalCount=2");
}

// SetSubGoalStatus takes a 1-based index, normalises the status word, and saves both the sub-goal
// list and the project state file.
TEST_F(GoalState, SetSubGoalStatusSavesTheListAndTheProject) {
    Def("23_Elaboration_Working.md", "## Sub Goals\r\n- Lexer\r\n- Parser\r\n");
    RefreshGoalState();
    SetSubGoalStatus(1, "finished");  // an unknown word becomes OPEN
    EXPECT_EQ(SubGoalAt(1).Status, "OPEN");
    // Trimmed and upper-cased, " done " is stored as DONE.
    SetSubGoalStatus(1, " done ");
    SetSubGoalStatus(3, "DONE");  // outside the list: nothing
    // The row holds the ID, an empty parent ID, the title and the status, separated by pipes.
    EXPECT_NE(ReadRaw(Goals("11_Sub_Goals.csv")).find("SG0001||Lexer|DONE|"), std::string::npos);
    EXPECT_NE(ReadRaw(folder_ + "/00_State/00_Mardotel_State.cfg").find("\r\nCompletedSubGoalCount=1\r\n"),
              std::string::npos);
}

// The main goal file is filled from the goal text, but once its content is replaced by the user,
// later refreshes leave it alone.
TEST_F(GoalState, MainGoalAndSuccessCriteriaFollowTheGoalUnlessTheUserWroteThem) {
    Def("21_AI_Refined_Order.txt", kPackage);
    RefreshGoalState();
    // The main goal takes the first line of the goal text. The success criteria file takes the
    // bullet lines of the "## Success Criteria" section, without a trailing line break.
    EXPECT_EQ(ReadRaw(Goals("10_Main_Goal.md")), "# Main Goal\r\n\r\nBuild a parser\r\n");
    EXPECT_EQ(ReadRaw(Goals("13_Success_Criteria.md")), "# Success Criteria\r\n\r\n- parses");

    WriteRaw(Goals("10_Main_Goal.md"), "# Our own goal\r\nKeep this.\r\n");
    Def("21_AI_Refined_Order.txt", "Build a compiler");
    RefreshGoalState();
    EXPECT_EQ(ReadRaw(Goals("10_Main_Goal.md")), "# Our own goal\r\nKeep this.\r\n");
    // Without a success criteria section the file stays as it was.
    EXPECT_EQ(ReadRaw(Goals("13_Success_Criteria.md")), "# Success Criteria\r\n\r\n- parses");
}

// Each step turns one file into a directory so that reading it fails. The refresh must then
// neither copy from it nor write over it.
TEST_F(GoalState, UnreadableFilesAreNeverCopiedOverOrWrittenOver) {
    Def("22_Approved_Goal_Package.md", "First package");
    RefreshGoalState();
    ProjectRecord& r = ActiveProject();
    // The signature taken while the package was still readable.
    const std::string packageSignature = r.GoalWorkingSignature;
    ASSERT_EQ(ReadDef("23_Elaboration_Working.md"), "First package");

    // The package cannot be read: the working dossier keeps its text and the
    // package's signature stays, so nothing counts as changed.
    const std::string package = folder_ + "/20_Definition/22_Approved_Goal_Package.md";
    std::filesystem::remove(package);
    // A directory at the file's path keeps the path present while any read of it fails.
    std::filesystem::create_directories(package);
    RefreshGoalState();
    EXPECT_EQ(ReadDef("23_Elaboration_Working.md"), "First package");
    EXPECT_EQ(r.GoalWorkingSignature, packageSignature);
    // No revision bump: an unreadable package is not counted as a change.
    EXPECT_EQ(r.ElaborationRevision, 0);

    // An unreadable working dossier is not seeded over either.
    std::filesystem::remove(package);
    // The package is made readable again, so the working dossier is the only unreadable file.
    Def("22_Approved_Goal_Package.md", "First package");
    const std::string working = folder_ + "/20_Definition/23_Elaboration_Working.md";
    std::filesystem::remove(working);
    std::filesystem::create_directories(working);
    RefreshGoalState();
    // The directory standing in for the working dossier is still there, so no seeding wrote over
    // it.
    EXPECT_TRUE(std::filesystem::is_directory(working));

    // An unreadable sub-goal list is not replaced by an import.
    std::filesystem::remove(working);
    Def("23_Elaboration_Working.md", "## Sub Goals\r\n- Lexer\r\n");
    std::filesystem::remove(Goals("11_Sub_Goals.csv"));
    // The list file is blocked while the dossier holds a sub-goal that would be imported.
    std::filesystem::create_directories(Goals("11_Sub_Goals.csv"));
    RefreshGoalState();
    EXPECT_TRUE(std::filesystem::is_directory(Goals("11_Sub_Goals.csv")));
    // Nothing was imported into memory either.
    EXPECT_EQ(SubGoalCount(), 0);
}

// With no project loaded after ResetProjectState, refresh zeroes the readiness and sub-goal fields
// set by hand and sets the no-project summary.
TEST_F(GoalState, RefreshWithoutAProjectOnlyClearsTheSummary) {
    ResetProjectState();
    ProjectRecord& r = ActiveProject();
    r.GoalReady = 1;
    r.SubGoalCount = 4;
    r.CurrentSubGoal = "x";
    RefreshGoalState();
    EXPECT_EQ(r.GoalSummary, "No active project loaded.");
    EXPECT_EQ(r.GoalReady, 0);
    EXPECT_EQ(r.SubGoalCount, 0);
    EXPECT_TRUE(r.CurrentSubGoal.empty());
}

}  // namespace
}  // namespace mardotel::project
