/*
 * Tests the board gates run by ApproveGoalPackage and ApproveElaborationDossier. Each gate sends
 * one prompt, headed by the stage's gate line, to the loopback double, then reads the reply as an
 * approval, a rejection with feedback, or an unusable answer. The checks cover the stage words,
 * the saved copies, the rejected-gate feedback and whether a latest decision is on record. Most
 * tests call Refined first so that a refined package exists, then set the double's gate reply
 * before approving. The last test removes both gate boards and expects approval with no gate
 * prompt.
 */
#include "intake/goal_approvals.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "boards/board_paths.h"
#include "cycle/records/board_gate_files.h"
#include "intake/goal_fixture.h"
#include "project/project_lifecycle.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/sub_goals.h"

namespace mardotel::intake {
namespace {

namespace ws = mardotel::workspace;
using mardotel::testing::RawExists;
using mardotel::testing::ReadRaw;
using mardotel::testing::WriteRaw;
using namespace mardotel::intake::testing;

// Adds nothing to GoalApprovalsTest; it only gives these tests a suite name of their own.
class GoalGates : public GoalApprovalsTest {};

// The gate's decision on one approval, by the board's reply.
struct GateRow {
    const char* name;
    // Points at one of the fixture's reply constants, so the rows can share those strings.
    const std::string* reply;
    // Expected return of the approve call; the dossier test turns its bool into 1 or 0 before
    // comparing.
    int result;
    std::string message;  // after the operation's own first line, when rejected
    // Expected StageWords line after the call.
    const char* words;
    const char* feedback;  // GetRejectedGateFeedback afterwards
    bool latest;           // a latest decision is on record afterwards
};

TEST_F(GoalGates, TheBoardApprovesOrRejectsTheGoalPackage) {
    // A rejection also invalidates elaboration, because approving the goal removes the old
    // approved dossier whatever the board decides.
    const char* rejected = "goal=Needs approval ready=0 reason=Goal package rejected by board. | "
                           "elab=Needs approval ready=0 reason=Goal definition changed.";
    // On approval the elaboration workspace is seeded from the package, so elaboration shows a
    // working draft that is not ready; an unusable reply leaves no feedback and no latest
    // decision.
    const std::vector<GateRow> rows = {
        {"approve", &kApprove, 1, "", "goal=Approved snapshot ready=1 reason= | elab=Working draft ready=0 "
         "reason=Goal approval refreshed.", "", true},
        {"reject with feedback", &kReject, 0, "REJECT: Too vague\r\nName the input format.", rejected,
         "Name the input format.", true},
        {"unusable reply", &kUnusable, 0, "The board gate response could not be parsed.", rejected, "", false},
    };
    const std::string stage = boards::GetStageKeyGoalDefinition();
    for (const GateRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows run one after another on the same project, so each refines the order again
        // before its approval attempt.
        Refined();
        // A stale approved dossier, which the check below expects to be deleted on every row.
        WriteRaw(ws::GetApprovedDossierPath(), "a dossier approved for an older goal");
        replies_.Set(kGoalGateLine, *row.reply);
        // The double keeps every prompt across rows, so the count is taken first; the later check
        // then proves exactly one gate prompt per call.
        const int gates = CountPrompts(kGoalGateLine);
        std::string message;
        EXPECT_EQ(ApproveGoalPackage(message), row.result);
        EXPECT_EQ(message, row.result == 1 ? "Approved goal snapshot saved, elaboration workspace seeded, and "
                                             "subgoal registry refreshed."
                                           : "Approved goal package saved, but the board rejected it.\r\n" +
                                                 row.message);
        EXPECT_EQ(StageWords(), row.words);
        EXPECT_EQ(CountPrompts(kGoalGateLine), gates + 1);
        // The gate prompt carries the package under a "Stage Result:" heading.
        EXPECT_NE(Prompts().back().find("Stage Result:\r\n" + kPackage), std::string::npos);
        // The copies stay whatever the board said; the old dossier is gone either way.
        for (const std::string& path : {ws::GetApprovedGoalPackagePath(), ws::GetGoalApprovalSnapshotPath(),
                                        ws::GetElaborationWorkingPath()})
            EXPECT_EQ(ReadRaw(path), kPackage) << path;
        EXPECT_FALSE(RawExists(ws::GetApprovedDossierPath()));
        EXPECT_EQ(cycle::GetRejectedGateFeedback(stage), row.feedback);
        boards::BoardGate gate;
        EXPECT_EQ(cycle::LoadLatestBoardGate(stage, gate), row.latest);
        // The sub-goals come from the package's Suggested Sub Goals section and are imported even
        // when the board rejects.
        EXPECT_EQ(SubGoalTitles(), (std::vector<std::string>{"Parse input", "Write output"}));
    }
}

// The goal is never approved here ("Not started"), yet the dossier gate still runs; the rows share
// one project and are not reset between them.
TEST_F(GoalGates, TheBoardApprovesOrRejectsTheDossierWhateverTheGoalApproval) {
    const char* rejected = "goal=Not started ready=0 reason= | elab=Needs approval ready=0 "
                           "reason=Elaboration dossier rejected by board.";
    // After a REJECT kept from the row before, an unusable reply records
    // nothing, and the invalidation forgets the older decision.
    const std::vector<GateRow> rows = {
        {"approve", &kApprove, 1, "", "goal=Not started ready=0 reason= | elab=Approved dossier ready=1 reason=", "",
         true},
        {"reject with feedback", &kReject, 0, "REJECT: Too vague\r\nName the input format.", rejected,
         "Name the input format.", true},
        {"unusable reply", &kUnusable, 0, "The board gate response could not be parsed.", rejected, "", false},
    };
    const std::string stage = boards::GetStageKeyGoalElaboration();
    // Written once, so all three rows gate the same working dossier.
    WriteRaw(ws::GetElaborationWorkingPath(), kDossier);
    for (const GateRow& row : rows) {
        SCOPED_TRACE(row.name);
        replies_.Set(kDossierGateLine, *row.reply);
        std::string message;
        EXPECT_EQ(ApproveElaborationDossier(message) ? 1 : 0, row.result);
        EXPECT_EQ(message, row.result == 1 ? "Approved elaboration dossier saved."
                                           : "Approved elaboration dossier saved, but the board rejected it.\r\n" +
                                                 row.message);
        EXPECT_EQ(StageWords(), row.words);
        // The approved copy is saved whatever the board decides.
        EXPECT_EQ(ReadRaw(ws::GetApprovedDossierPath()), kDossier);
        EXPECT_EQ(cycle::GetRejectedGateFeedback(stage), row.feedback);
        boards::BoardGate gate;
        EXPECT_EQ(cycle::LoadLatestBoardGate(stage, gate), row.latest);
    }
    // One gate prompt per row.
    EXPECT_EQ(CountPrompts(kDossierGateLine), 3);
    // Three titles this time: the dossier's Active Sub Goals replace the package's two.
    EXPECT_EQ(SubGoalTitles(), (std::vector<std::string>{"Parse input", "Write output", "Document it"}));
}

TEST_F(GoalGates, ARejectionsFeedbackStaysUntilTheStageChanges) {
    Refined();
    replies_.Set(kGoalGateLine, kReject);
    std::string message;
    ASSERT_EQ(ApproveGoalPackage(message), 0);
    // The feedback survives loading the project again from folder_.
    ASSERT_TRUE(project::LoadProject(folder_, message)) << message;
    EXPECT_EQ(cycle::GetRejectedGateFeedback(boards::GetStageKeyGoalDefinition()), "Name the input format.");
    // Marking the refined order changed clears the goal-definition feedback.
    MarkRefinedOrderChanged();
    EXPECT_EQ(cycle::GetRejectedGateFeedback(boards::GetStageKeyGoalDefinition()), "");

    WriteRaw(ws::GetElaborationWorkingPath(), kDossier);
    replies_.Set(kDossierGateLine, kReject);
    ASSERT_FALSE(ApproveElaborationDossier(message));
    EXPECT_EQ(cycle::GetRejectedGateFeedback(boards::GetStageKeyGoalElaboration()), "Name the input format.");
    // Likewise, a change to the working dossier clears the elaboration feedback.
    MarkElaborationWorkingChanged();
    EXPECT_EQ(cycle::GetRejectedGateFeedback(boards::GetStageKeyGoalElaboration()), "");
}

// Two rejections within one second write the same decision text twice; the
// second is as fresh as the first and stays on show.
TEST_F(GoalGates, ARejectionRepeatedWithinTheSecondStaysOnShow) {
    Refined();
    replies_.Set(kGoalGateLine, kReject);
    const std::string stage = boards::GetStageKeyGoalDefinition();
    // The gate folder holds one subfolder per recorded decision, so two decisions made in the same
    // second share one subfolder.
    const std::string gateFolder = boards::GetCurrentBoardGateFolderPath(stage);
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Cleared on each attempt so that only this attempt's decisions are counted.
        std::filesystem::remove_all(gateFolder);
        std::string message;
        ASSERT_EQ(ApproveGoalPackage(message), 0);
        ASSERT_EQ(ApproveGoalPackage(message), 0);
        int decisions = 0;
        for (const auto& entry : std::filesystem::directory_iterator(gateFolder)) decisions += entry.is_directory();
        // Two subfolders mean the second call landed in a new second, which does not test the
        // case, so the attempt is repeated.
        if (decisions != 1) continue;  // the second fell into the next second
        EXPECT_EQ(message, "Approved goal package saved, but the board rejected it.\r\nREJECT: Too vague\r\n"
                           "Name the input format.");
        EXPECT_EQ(cycle::GetRejectedGateFeedback(stage), "Name the input format.");
        return;
    }
    // The test is skipped rather than failed when five attempts never land two calls in one
    // second.
    GTEST_SKIP() << "no two rejections fell within one second";
}

// With no gate boards, both approvals succeed and the double is never asked to gate anything.
TEST_F(GoalGates, StagesWithoutAGateBoardApproveWithoutARequest) {
    NoGateBoards();
    Refined();
    std::string message;
    ASSERT_EQ(ApproveGoalPackage(message), 1) << message;
    // The refresh approves a gate-less elaboration as soon as it has a working dossier.
    EXPECT_EQ(StageWords(), "goal=Approved snapshot ready=1 reason= | elab=Approved ready=1 reason=");
    replies_.Set(kElaborateLine, kDossier);
    ASSERT_TRUE(DraftElaborationDossier(message)) << message;
    ASSERT_TRUE(ApproveElaborationDossier(message)) << message;
    // Without a gate the plain success message is given, with no board clause.
    EXPECT_EQ(message, "Approved elaboration dossier saved.");
    EXPECT_EQ(StageWords(), "goal=Approved snapshot ready=1 reason= | elab=Approved dossier ready=1 reason=");
    EXPECT_EQ(ReadRaw(ws::GetApprovedDossierPath()), kDossier);
    // Two prompts in all: one refinement and one elaboration.
    EXPECT_EQ(Prompts().size(), 2u);  // the refinement and the elaboration, no gate
    EXPECT_EQ(CountPrompts(kGoalGateLine) + CountPrompts(kDossierGateLine), 0);
}

}  // namespace
}  // namespace mardotel::intake
