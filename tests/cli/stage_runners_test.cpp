// The command line's stage runners in process, on a loaded project whose
// cycle stages answer from a loopback model double (cycle/steps/step_fixture.h).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <vector>

#include "boards/board_presets.h"
#include "boards/board_state.h"
#include "cli/cycle_stage_runners.h"
#include "cli/goal_stage_runners.h"
#include "cli/stage_dispatch.h"
#include "cli/cli_status.h"
#include "cli/stage_replies.h"
#include "cycle/steps/execution_step.h"
#include "cycle/steps/step_fixture.h"
#include "cycle/steps/validation_step.h"
#include "platform/fs.h"
#include "workspace/project_layout.h"
#include "workspace/project_state_file.h"

namespace mardotel::cli {
namespace {

namespace ws = mardotel::workspace;
using namespace mardotel::cli::testing;
using mardotel::testing::ReadRaw;
using mardotel::testing::WriteRaw;

// Fixture for the stage runners. replies_ answers each prompt by the constant that names its first
// line and records every prompt it gets. A test scripts answers with Set and then counts what was
// asked. The helpers below only change global project and board state that the runners read.
class StageRunners : public cycle::testing::CycleStepTest {
protected:
    // Every cycle stage answers.
    void ScriptWholeCycle(const std::string& decision = "SUBGOAL_DONE") {
        // Sets the answers for discussion, execution, validation and review. Only the review
        // verdict varies, so a caller picks the cycle outcome; for example, "RETRY" makes
        // GetVerdictExitCode return 2 after the review.
        replies_.Set(cycle::testing::kDiscussionLine, cycle::testing::kBoardReply);
        replies_.Set(cycle::testing::kExecutionLine, kExecutionReply);
        replies_.Set(cycle::testing::kValidationLine, kPassReply);
        replies_.Set(kReviewLine, Verdict(decision));
    }
    // Counts every prompt sent since the fixture started, answered or not. A result of 0 shows
    // that a stage reached no model at all.
    size_t Calls() { return replies_.Prompts().size(); }
    int CountPrompts(const std::string& firstLine) {
        int n = 0;
        // The first line must be followed by CR, so a prompt whose first line merely begins with
        // firstLine is not counted.
        for (const std::string& p : replies_.Prompts()) n += p.starts_with(firstLine + "\r") ? 1 : 0;
        return n;
    }
    // With both goal boards set to the none reference, goal and elaboration approval make no gate
    // request. That is why the tests calling this expect Calls() to stay 0.
    static void NoGateBoards() {
        boards::GetStageBoards().GoalDefinitionBoardRef = boards::GetBoardRefNone();
        boards::GetStageBoards().GoalElaborationBoardRef = boards::GetBoardRefNone();
    }
    // What the discussion needs: a goal and an approved elaboration.
    void Elaborated() {
        // Setting the flag without running the elaboration stage meets the discussion's
        // precondition. Without it the discussion refuses with "Approve the elaboration dossier
        // first."
        WriteRaw(ws::GetRawOrderPath(), "Ship the parser");
        ws::ActiveProject().ElaborationReady = 1;
    }
};

TEST_F(StageRunners, TestGoalPackage) {
    const std::string tail =
        "\r\n\r\n## In Scope\r\n- Validate the Mardotel CLI stage flow.\r\n\r\n## Out Of Scope\r\n"
        "- Final production polish.\r\n\r\n## Success Criteria\r\n- Stage artifacts are written without clicking.\r\n"
        "\r\n## Constraints\r\n- Use the current CLI test harness.\r\n\r\n## Suggested Sub Goals\r\n"
        "- Prepare experts\r\n- Refine goals\r\n- Run one action cycle\r\n\r\n## Evidence / Tests\r\n"
        "- Review generated files and board-gate artifacts.\r\n\r\n## Open Questions\r\n"
        "- Which provider should own each stage in production?";
    // The package is the goal under "# Goal" plus a fixed tail of sections. Text that is only
    // whitespace is replaced by the default test goal before it goes into the package.
    EXPECT_EQ(BuildCliTestGoalPackage("Ship the parser"), "# Goal\r\nShip the parser" + tail);
    EXPECT_EQ(BuildCliTestGoalPackage("   "), "# Goal\r\nCLI test goal for Demo App." + tail);
}

TEST_F(StageRunners, RawOrderIsWrittenOrTheFailureSaysWhere) {
    std::string message = "old";
    // A blank goal is not refused. The default test goal is written instead, and the message,
    // "old" before the call, is cleared on success.
    ASSERT_TRUE(SaveCliRawGoalText("  ", message));
    EXPECT_EQ(message, "");
    EXPECT_EQ(Read(ws::GetRawOrderPath()), "CLI test goal for Demo App.");

    // With the last flag false the stage only saves the raw text, so no refined order or package
    // is written.
    ASSERT_TRUE(RunCliGoalStage("Ship the parser", false, false, message));
    EXPECT_EQ(message, "Raw goal text saved.");
    EXPECT_EQ(Read(ws::GetRawOrderPath()), "Ship the parser");
    EXPECT_EQ(Read(ws::GetRefinedOrderPath()), "") << "nothing to approve, no package";

    // The injected write fault makes the raw-order write fail. The stage returns false at once,
    // the message names the path, and the previous raw order is left as it was.
    platform::InjectFileFault(platform::FileOp::Write, 1);
    EXPECT_FALSE(RunCliGoalStage("Another goal", false, true, message));
    EXPECT_EQ(message, "Could not write " + ws::GetRawOrderPath() + ".");
    EXPECT_EQ(Read(ws::GetRawOrderPath()), "Ship the parser");
    EXPECT_EQ(Read(ws::GetRefinedOrderPath()), "") << "the stage stops at the failed write";

    // A refined order that cannot be written is never approved in its place.
    const std::string refined = ws::GetRefinedOrderPath();
    // Replacing the refined-order file with a folder that holds a file makes any write of the
    // refined order fail, while the raw order can still be written.
    std::filesystem::remove(refined);
    WriteRaw(refined + "/blocker", "x");
    EXPECT_FALSE(RunCliGoalStage("Ship the parser", false, true, message));
    EXPECT_EQ(message, "Could not write " + refined + ".");
    // EnsureCliGoalApproved hits the same failed write, so an approved package is never made from
    // a refined order that was not saved.
    EXPECT_FALSE(EnsureCliGoalApproved("Ship the parser", message));
    EXPECT_EQ(message, "Could not write " + refined + ".");
    EXPECT_EQ(Read(ws::GetApprovedGoalPackagePath()), "");
    EXPECT_EQ(Calls(), 0u);
}

TEST_F(StageRunners, ApprovalWithoutRefinementUsesTheTestPackage) {
    NoGateBoards();
    std::string message;
    // With no gate board and approval asked for, an empty goal gets the default raw text. The test
    // package is written as both the refined order and the approved package.
    ASSERT_TRUE(RunCliGoalStage("", false, true, message)) << message;
    EXPECT_EQ(Read(ws::GetRawOrderPath()), "CLI test goal for Demo App.");
    EXPECT_EQ(Read(ws::GetRefinedOrderPath()), BuildCliTestGoalPackage(""));
    EXPECT_EQ(Read(ws::GetApprovedGoalPackagePath()), BuildCliTestGoalPackage(""));
    EXPECT_EQ(ws::ActiveProject().GoalReady, 1);
    EXPECT_EQ(Calls(), 0u) << "no gate board, no request";

    // A refined order already there is what gets approved.
    WriteRaw(ws::GetRefinedOrderPath(), "# Goal\r\nMine");
    // Even with new raw text "x", the existing refined order is approved as it stands instead of a
    // new test package.
    ASSERT_TRUE(RunCliGoalStage("x", false, true, message)) << message;
    EXPECT_EQ(Read(ws::GetApprovedGoalPackagePath()), "# Goal\r\nMine");
}

TEST_F(StageRunners, RefinementAndTheGateDecide) {
    ws::SetStageRoute(ws::GetStageKeyDefinition(), "TAVENRIX");
    // These replies answer the refinement and gate prompts that the stage sends in the runs below.
    replies_.Set(kRefineLine, "# Goal\r\nShip the parser\r\n\r\n## Suggested Sub Goals\r\n- Parse input");
    replies_.Set(kGoalGateLine, "Decision=REJECT\r\nSummary=Too vague\r\n<<Feedback\r\nName the format.\r\n>>");
    std::string message;
    // A REJECT decision fails the stage and puts the gate's Summary into the message, yet the
    // refined order from refinement is already saved.
    EXPECT_FALSE(RunCliGoalStage("make a parser", true, true, message));
    EXPECT_NE(message.find("Too vague"), std::string::npos) << message;
    EXPECT_EQ(Read(ws::GetRefinedOrderPath()), "# Goal\r\nShip the parser\r\n\r\n## Suggested Sub Goals\r\n- Parse input");

    replies_.Set(kGoalGateLine, "Decision=APPROVE\r\nSummary=Clear\r\n<<Feedback\r\nGood.\r\n>>");
    // On APPROVE the goal becomes ready and the items under "Suggested Sub Goals" become the
    // sub-goal list, indexed from 1, so "- Parse input" is SubGoalAt(1).
    ASSERT_TRUE(RunCliGoalStage("make a parser", true, true, message)) << message;
    EXPECT_EQ(ws::ActiveProject().GoalReady, 1);
    EXPECT_EQ(ws::SubGoalAt(1).Title.str(), "Parse input");

    // Refinement alone approves nothing; its failure ends the stage.
    replies_.Clear();
    EXPECT_FALSE(RunCliGoalStage("make a parser", true, true, message));
    // The two gate prompts came from the REJECT and APPROVE runs. The third run had no refinement
    // reply and stopped before asking the gate.
    EXPECT_EQ(CountPrompts(kGoalGateLine), 2);
}

TEST_F(StageRunners, ElaborationApprovesWithoutAProvider) {
    NoGateBoards();
    std::string message;
    // With no gate boards, an empty dossier still gets the default raw goal, goal approval and an
    // approved dossier built from them. The dossier's Goal Snapshot section quotes the approved
    // goal package.
    ASSERT_TRUE(RunCliElaborationStage("", message)) << message;
    EXPECT_EQ(Read(ws::GetRawOrderPath()), "CLI test goal for Demo App.");
    EXPECT_EQ(ws::ActiveProject().GoalReady, 1);
    EXPECT_EQ(ws::ActiveProject().ElaborationReady, 1);
    EXPECT_TRUE(Read(ws::GetApprovedDossierPath()).starts_with("# CLI Elaboration\r\n\r\n## Goal Snapshot\r\n# Goal\r\n"
                                                                 "CLI test goal for Demo App.\r\n"));
    EXPECT_EQ(Calls(), 0u);
}

TEST_F(StageRunners, ElaborationCompletesTheGivenDossier) {
    // The approved package is written directly, so these runs only complete the given dossier.
    WriteRaw(ws::GetApprovedGoalPackagePath(), "# Goal\r\nApproved goal");
    const std::string active = "## Active Sub Goals\r\n- Verify generated artifacts\r\n"
                               "- Confirm cycle review and retry handling";
    const std::string evidence = "## Evidence Required\r\n- Saved cycle artifacts and logs";
    const std::string tests = "## Tests Required\r\n- CLI smoke stages complete";
    // Each case pairs a given dossier with the working file the stage writes from it. A section
    // counts as present when its phrase appears anywhere, in any case, heading or not: "active sub
    // goals", "evidence required", "tests required". Missing sections are appended in that order
    // after a blank line. So "Active Sub-Goals", with its hyphen, does not count, and the active
    // section is appended.
    const struct {
        std::string given, written;
    } cases[] = {
        {"# Plan", "# Plan\r\n\r\n" + active + "\r\n\r\n" + evidence + "\r\n\r\n" + tests},
        {"## active sub goals\r\n- a", "## active sub goals\r\n- a\r\n\r\n" + evidence + "\r\n\r\n" + tests},
        {"## Active Sub-Goals\r\n- a\r\nevidence required; Tests Required",
         "## Active Sub-Goals\r\n- a\r\nevidence required; Tests Required\r\n\r\n" + active},
        {"ACTIVE SUB GOALS EVIDENCE REQUIRED TESTS REQUIRED", "ACTIVE SUB GOALS EVIDENCE REQUIRED TESTS REQUIRED"},
    };
    // The return value is not checked here. Each run overwrites the working file, and only its
    // contents are compared.
    for (const auto& c : cases) {
        std::string message;
        RunCliElaborationStage(c.given, message);
        EXPECT_EQ(Read(ws::GetElaborationWorkingPath()), c.written) << c.given;
    }

    std::string message;
    // Whitespace-only text gets the whole default dossier, whose Goal Snapshot quotes the approved
    // package written above.
    RunCliElaborationStage(" ", message);
    EXPECT_EQ(Read(ws::GetElaborationWorkingPath()),
              "# CLI Elaboration\r\n\r\n## Goal Snapshot\r\n# Goal\r\nApproved goal\r\n\r\n## Active Sub Goals\r\n"
              "- Validate generated artifacts\r\n- Confirm review contract\r\n\r\n## Dependencies\r\n"
              "- Provider routing configured\r\n\r\n## Risks\r\n- Board rejection may require another cycle\r\n\r\n"
              "## Evidence Required\r\n- Artifact files exist\r\n\r\n## Tests Required\r\n"
              "- CLI smoke stages complete\r\n\r\n## Execution Notes\r\n- Keep the flow deterministic\r\n\r\n"
              "## Next Recommended Work Order\r\n- Draft one cycle work order");

    // With the write fault the stage returns false and names the working path in the message.
    platform::InjectFileFault(platform::FileOp::Write, 1);
    EXPECT_FALSE(RunCliElaborationStage("# Other", message));
    EXPECT_EQ(message, "Could not write " + ws::GetElaborationWorkingPath() + ".");
}

TEST_F(StageRunners, ElaborationWithoutApprovedGoalWritesTheTestGoalFirst) {
    WriteRaw(ws::GetRawOrderPath(), "The user's own order");
    std::string message;
    // Without an approved package, the stage first writes the default test goal over the user's
    // raw order, and writes the test package as the refined order.
    RunCliElaborationStage("# Plan", message);
    EXPECT_EQ(Read(ws::GetRawOrderPath()), "CLI test goal for Demo App.");
    EXPECT_EQ(Read(ws::GetRefinedOrderPath()), BuildCliTestGoalPackage(""));
}

TEST_F(StageRunners, ExpertsReplaceTheBoard) {
    std::string message;
    // The fixture's project starts with one board member.
    ASSERT_EQ(boards::GetBoardMemberCount(), 1);
    // A list made only of separators counts as empty and gets three default experts, the third
    // being E000003. Both ';' and ',' separate identifiers.
    ASSERT_TRUE(PutCliExpertsOnBoard(" ; , ", message));
    EXPECT_EQ(message, "Current board prepared with 3 experts.");
    ASSERT_EQ(boards::GetBoardMemberCount(), 3);
    EXPECT_EQ(boards::GetBoardMember(3)->SourceExpertID.str(), "E000003");

    // A repetition is refused; the members before it stay.
    EXPECT_FALSE(PutCliExpertsOnBoard("E000002, E000004;e000002;E000005", message));
    EXPECT_EQ(message, "This expert is already on the current project board.");
    ASSERT_EQ(boards::GetBoardMemberCount(), 2);
    EXPECT_EQ(boards::GetBoardMember(1)->SourceExpertID.str(), "E000002");
    EXPECT_EQ(boards::GetBoardMember(2)->SourceExpertID.str(), "E000004");
}

// Replacing the board, the process ended at each of its durable writes in
// turn: the saved board is then the old one in full, empty, or the start of
// the new one, never the old one in part.
TEST_F(StageRunners, ReplacingTheBoardNeverLeavesPartOfTheOldBoard) {
    std::string message;
    // Puts the old board in place first, so every run below replaces a known board.
    ASSERT_TRUE(PutCliExpertsOnBoard("E000004;E000005;E000006", message)) << message;
    const std::vector<std::string> old = {"E000004", "E000005", "E000006"};
    const std::vector<std::string> fresh = {"E000001", "E000002", "E000003"};
    // Reloads the board from disk, so the identifiers show what the child process left behind, not
    // this process's memory.
    const auto saved = [] {
        boards::LoadActiveBoard();
        std::vector<std::string> ids;
        for (int i = 1; i <= boards::GetBoardMemberCount(); ++i)
            ids.push_back(boards::GetBoardMember(i)->SourceExpertID.str());
        return ids;
    };
    // Starting with the durable-write exit code enters the loop. Each pass ends a child at the
    // next durable write, k = 1, 2 and so on, until a child finishes without reaching write k and
    // exits 0 or 1. The cap of 100 ends the loop if that never happens.
    int code = platform::kDurableWriteExitCode;
    int k = 0;
    while (code == platform::kDurableWriteExitCode && k < 100) {
        ++k;
        // Restores the old board on disk before each child, since the previous child may have left
        // part of the new one.
        ASSERT_TRUE(PutCliExpertsOnBoard("E000004;E000005;E000006", message)) << message;
        const pid_t child = ::fork();
        if (child == 0) {
            // The child ends the process at its k-th durable write with kDurableWriteExitCode, so
            // its exit code tells whether it got that far.
            platform::ExitAtDurableWrite(k);
            std::string ignored;
            ::_exit(PutCliExpertsOnBoard("", ignored) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        code = WEXITSTATUS(status);
        const std::vector<std::string> now = saved();
        // An empty board counts as a prefix of fresh, which covers the state between clearing the
        // old board and writing the first new member. For example, {"E000001"} passes and
        // {"E000004"} alone fails.
        const bool prefix = now.size() <= fresh.size() && std::equal(now.begin(), now.end(), fresh.begin());
        EXPECT_TRUE(now == old || prefix) << "ended at write " << k << ": " << now.size() << " members";
    }
    // The last child ran to completion, so the saved board must be the full new one.
    EXPECT_EQ(code, 0);
    EXPECT_EQ(saved(), fresh);
}

TEST_F(StageRunners, ExpertsStagePresets) {
    std::string message;
    // The third argument names a preset to load, and an unknown name fails before the board
    // changes.
    EXPECT_FALSE(RunCliExpertsStage("", "", "no such board", message));
    EXPECT_EQ(message, "Could not resolve the requested preset board.");

    // A board that has members keeps them without a list; saved as a preset.
    ASSERT_TRUE(RunCliExpertsStage("", "Parser board", "", message)) << message;
    EXPECT_EQ(message, "Experts stage prepared. Current board members: 1");
    ASSERT_EQ(boards::BoardPresetCount(), 1);

    ASSERT_TRUE(RunCliExpertsStage("E000002;E000003", "", "", message)) << message;
    EXPECT_EQ(message, "Experts stage prepared. Current board members: 2");

    // Loaded back by its name, then topped up only when asked.
    ASSERT_TRUE(RunCliExpertsStage("", "", "parser board", message)) << message;
    EXPECT_EQ(message, "Experts stage prepared. Current board members: 1");
    EXPECT_EQ(boards::GetBoardMember(1)->SourceExpertID.str(), "E000001");
}

TEST_F(StageRunners, SubGoalAndCycleSelection) {
    ws::SubGoalRecord second;
    second.SubGoalID = "SG0002";
    second.Title = "Load the settings";
    second.Status = "OPEN";
    // SG0001, the fixture's sub-goal, is marked DONE and an OPEN SG0002 is appended, so "first
    // open" and "active" point at different sub-goals.
    ws::SubGoalAt(1).Status = "DONE";
    ws::SubGoalList().push_back(second);

    std::string message;
    // A failed lookup leaves the active sub-goal unchanged.
    EXPECT_FALSE(SelectCliSubgoal("SG9", message));
    EXPECT_EQ(message, "Could not resolve subgoal SG9.");
    EXPECT_EQ(ws::ActiveProject().ActiveSubGoalID.str(), "SG0001");

    // The active one is kept whatever its status.
    ASSERT_TRUE(SelectCliSubgoal(" ", message));
    EXPECT_EQ(message, "Active subgoal set to SG0001.");
    // Surrounding spaces, lower case and the hyphen in " sg-0002 " still resolve to SG0002.
    // Selecting it copies its title into CurrentSubGoal.
    ASSERT_TRUE(SelectCliSubgoal(" sg-0002 ", message));
    EXPECT_EQ(message, "Active subgoal set to SG0002.");
    EXPECT_EQ(ws::ActiveProject().CurrentSubGoal.str(), "Load the settings");

    // Without an active one, the first open one.
    ws::ActiveProject().ActiveSubGoalID.clear();
    // SG0001 is DONE, so the first open sub-goal is SG0002. With no cycle given, the first cycle,
    // Cycle_0001, is set.
    ASSERT_TRUE(SelectCliSubgoalAndCycle("", "", message));
    EXPECT_EQ(message, "Active subgoal set to SG0002.");
    EXPECT_EQ(ws::ActiveProject().CurrentCycleID.str(), "Cycle_0001");

    // A cycle identifier only sets the identifiers.
    ASSERT_TRUE(SelectCliSubgoalAndCycle("SG0001", " Cycle_0042 ", message));
    EXPECT_EQ(message, "Active subgoal set to SG0001. Cycle set to Cycle_0042.");
    EXPECT_EQ(ws::ActiveProject().CurrentCycleID.str(), "Cycle_0042");
    EXPECT_EQ(ws::CurrentCycle().CycleID.str(), "Cycle_0042");
    EXPECT_EQ(ws::CurrentCycle().SubGoalID.str(), "SG0001");
    EXPECT_FALSE(std::filesystem::exists(ws::GetCurrentCycleFolder()));
    EXPECT_NE(Read(ws::GetActiveStateCfgPath()).find("CurrentCycleID=Cycle_0042"), std::string::npos);

    // Nothing active and nothing open: the continuation decides. With every
    // sub-goal done it refuses, and its reason is the message; an empty list
    // gets a generic continuation sub-goal, which becomes the active one.
    for (ws::SubGoalRecord& goal : ws::SubGoalList()) goal.Status = "DONE";
    ws::ActiveProject().ActiveSubGoalID.clear();
    ASSERT_TRUE(ws::SaveSubGoals());
    // The requested Cycle_0043 is not applied because the sub-goal choice failed first.
    EXPECT_FALSE(SelectCliSubgoalAndCycle("", "Cycle_0043", message));
    EXPECT_EQ(message, "All subgoals are complete.");
    EXPECT_EQ(ws::ActiveProject().CurrentCycleID.str(), "Cycle_0042") << "a failed choice sets no cycle";

    ws::SubGoalList().clear();
    ASSERT_TRUE(ws::SaveSubGoals());
    // The generated sub-goal's identifier is not fixed here, so the message and the active
    // identifier are compared with whatever SubGoalAt(1) got.
    ASSERT_TRUE(SelectCliSubgoal("", message)) << message;
    ASSERT_EQ(ws::SubGoalCount(), 1);
    EXPECT_EQ(ws::SubGoalAt(1).Title.str(), "Continue toward the final goal with fresh evidence");
    EXPECT_EQ(message, "Active subgoal set to " + ws::SubGoalAt(1).SubGoalID.str() + ".");
    EXPECT_EQ(ws::ActiveProject().ActiveSubGoalID.str(), ws::SubGoalAt(1).SubGoalID.str());
}

TEST_F(StageRunners, DiscussionNeedsTheElaborationAndKeepsOrStartsACycle) {
    std::string message;
    // The elaboration check comes before any prompt, so nothing is sent.
    EXPECT_FALSE(RunCliDiscussionStage(message));
    EXPECT_EQ(message, "Approve the elaboration dossier first.");
    EXPECT_EQ(Calls(), 0u);

    Elaborated();
    replies_.Set(cycle::testing::kDiscussionLine, cycle::testing::kBoardReply);
    // Cases run in order on the same project, so each expected cycle follows from the one before:
    // a new cycle takes the next number, as the third case moves from Cycle_0002 to Cycle_0003.
    // The lambdas capture nothing, so they convert to the plain function pointer prepare.
    const struct {
        const char* name;
        void (*prepare)();
        const char* cycleAfter;
    } cases[] = {
        {"the current cycle serves the sub-goal", [] {}, "Cycle_0001"},
        {"the current cycle holds a verdict",
         [] { WriteRaw(ws::GetReviewVerdictCfgPath(), "[CycleReview]\r\nDecision=RETRY\r\n"); }, "Cycle_0002"},
        {"the current cycle serves another sub-goal", [] { ws::CurrentCycle().SubGoalID = "SG0077"; }, "Cycle_0003"},
        {"no cycle is current", [] { ws::ActiveProject().CurrentCycleID.clear(); }, "Cycle_0004"},
        {"a blank verdict file keeps the cycle", [] { WriteRaw(ws::GetReviewVerdictCfgPath(), " \r\n"); },
         "Cycle_0004"},
    };
    for (const auto& c : cases) {
        // The status is reset each time, so the IN_PROGRESS check is not met by the previous case.
        ws::SubGoalAt(1).Status = "OPEN";
        c.prepare();
        ASSERT_TRUE(RunCliDiscussionStage(message)) << c.name << ": " << message;
        EXPECT_EQ(ws::ActiveProject().CurrentCycleID.str(), c.cycleAfter) << c.name;
        EXPECT_FALSE(Read(ws::GetWorkOrderCfgPath()).empty()) << c.name;
        EXPECT_EQ(ws::SubGoalAt(1).Status.str(), "IN_PROGRESS") << c.name;
    }
}

TEST_F(StageRunners, ReviewRunsTheMissingStepsFirst) {
    Elaborated();
    ScriptWholeCycle();
    std::string message;
    ASSERT_TRUE(RunCliReviewStage(message)) << message;
    // On a fresh cycle the review first runs the three earlier steps, one prompt each, and then
    // sends its own.
    EXPECT_EQ(Calls(), 4u) << "discussion, execution, validation, review";
    // The message opens with the execution header, which shows the route chosen, and ends with the
    // review's decision and summary.
    EXPECT_TRUE(message.starts_with("ExecutionHeader:\r\nRouteSelected=TAVENRIX\r\nRouteFallbackReason=\r\n"))
        << message;
    EXPECT_TRUE(message.ends_with("\r\nSUBGOAL_DONE: Parser reads every key")) << message;
    // SUBGOAL_DONE maps to exit code 0.
    EXPECT_EQ(GetVerdictExitCode(), 0);
}

TEST_F(StageRunners, ReviewOnACycleWithItsResultsRunsOnlyTheReview) {
    Elaborated();
    ScriptWholeCycle("RETRY");
    std::string message;
    // Running the three steps directly leaves their results in the cycle, so the review must not
    // repeat them.
    Discuss();
    ASSERT_TRUE(cycle::RunCycleExecutionStep(message)) << message;
    ASSERT_TRUE(cycle::RunCycleValidationStep(message)) << message;
    const size_t before = Calls();
    ASSERT_TRUE(RunCliReviewStage(message)) << message;
    // Exactly one more prompt is sent, and it is the review's. RETRY maps to exit code 2.
    ASSERT_EQ(Calls(), before + 1);
    EXPECT_TRUE(replies_.Prompts().back().starts_with(kReviewLine));
    EXPECT_EQ(GetVerdictExitCode(), 2);
}

TEST_F(StageRunners, AFailedStepKeepsItsMessageWithoutTheHeader) {
    Elaborated();
    replies_.Set(cycle::testing::kDiscussionLine, cycle::testing::kBoardReply);
    std::string message;
    // The testing stage runs the discussion and then execution. With no execution reply, that step
    // fails after sending its prompt, which gives two calls. The failure message is returned
    // without the execution header that success adds.
    EXPECT_FALSE(RunCliTestingStage(message)) << "the execution reply is missing";
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(message.find("ExecutionHeader:"), std::string::npos) << message;
    EXPECT_FALSE(Read(ws::GetWorkOrderCfgPath()).empty()) << "the discussion ran first";
    EXPECT_EQ(Calls(), 2u);
}

TEST_F(StageRunners, VerdictExitCode) {
    const struct {
        const char* decision;
        int code;
    } cases[] = {{"RETRY", 2}, {"  retry  ", 2}, {"Blocked", 3}, {"", 0}, {"SUBGOAL_DONE", 0}, {"GOAL_DONE", 0},
                 {"RE TRY", 0}};
    for (const auto& c : cases) {
        ws::ActiveProject().LastCycleDecision = c.decision;
        EXPECT_EQ(GetVerdictExitCode(), c.code) << "'" << c.decision << "'";
    }
}

}  // namespace
}  // namespace mardotel::cli

namespace mardotel::cli {
namespace {

// The rows' sentences: which step failed decides the first line of the
// status; FULLFLOW and ALL differ only for the sub-goal choice and the cycle.
class StageRowSentences : public StageRunners {
protected:
    // Runs one row as the command line would and returns its exit code. The message is dropped
    // because the status file is checked instead.
    int Row(const std::string& stage, const CliOptions& options) {
        std::string message;
        return RunCliStageRow(options, stage, false, message);
    }
    // The status file's first line names the step that failed, and that step's message follows it.
    static std::string Status() { return ReadRaw(GetCliLastPath()); }
};

TEST_F(StageRowSentences, FirstFailingStepNamesItself) {
    const std::string reject = "Decision=REJECT\r\nSummary=Too vague\r\n<<Feedback\r\nName the format.\r\n>>";
    const std::string approve = "Decision=APPROVE\r\nSummary=Clear\r\n<<Feedback\r\nGood.\r\n>>";
    // An Objective heading with nothing under it. The ALL row below shows it cannot be parsed into
    // a work order.
    const std::string emptyObjective = "## Objective\r\n\r\n## Tasks\r\n- a";
    struct Case {
        const char* stage;
        std::function<void(CliOptions&)> options;
        std::string goalGate, dossierGate;
        std::string status;  // first line and the message
    };
    // In order: the project's goal and elaboration get approved on the way.
    const std::vector<Case> cases = {
        // The supplied order comes before the cycle stages' rows.
        {"DISCUSSION", [&](CliOptions& o) { o.CycleText = emptyObjective; }, approve, approve,
         "Cycle work-order setup failed.\r\nApprove the elaboration dossier first."},
        {"AUTOPILOT", [&](CliOptions& o) { o.CycleText = emptyObjective; o.SubGoal = "SG9"; }, approve, approve,
         "Cycle work-order setup failed.\r\nApprove the elaboration dossier first."},
        {"FULLFLOW", [](CliOptions& o) { o.LoadPreset = "no such board"; }, approve, approve,
         "Experts stage failed.\r\nCould not resolve the requested preset board."},
        {"ALL", [](CliOptions&) {}, reject, approve, "Goal stage failed.\r\n"},
        {"FULLFLOW", [](CliOptions&) {}, approve, reject, "Elaboration stage failed.\r\n"},
        // FULLFLOW and ALL write it after their elaboration.
        {"ALL", [&](CliOptions& o) { o.CycleText = emptyObjective; }, approve, approve,
         "Cycle work-order setup failed.\r\nThe supplied markdown cycle-file could not be parsed into a work order."},
        {"FULLFLOW", [](CliOptions& o) { o.SubGoal = "SG9"; }, approve, approve,
         "Fullflow stage failed.\r\nCould not resolve subgoal SG9."},
        {"ALL", [](CliOptions& o) { o.SubGoal = "SG9"; }, approve, approve,
         "Cycle stage failed.\r\nCould not resolve subgoal SG9."},
    };
    for (const Case& c : cases) {
        // Labels each failure with its case, since the same stage appears more than once.
        SCOPED_TRACE(std::string(c.stage) + ": " + c.status);
        replies_.Set(kGoalGateLine, c.goalGate);
        replies_.Set(kDossierGateLine, c.dossierGate);
        CliOptions options;
        c.options(options);
        // Every failing row exits with 1, whichever step failed.
        EXPECT_EQ(Row(c.stage, options), 1);
        EXPECT_TRUE(Status().starts_with(c.status)) << Status();
    }

    CliOptions goal;
    goal.CycleText = emptyObjective;
    goal.RawText = "Ship the parser";
    // The GOAL row ignores CycleText, saves the raw text and exits 0. DASHBOARD with the same
    // options also exits 0.
    EXPECT_EQ(Row("GOAL", goal), 0);
    EXPECT_EQ(Read(ws::GetRawOrderPath()), "Ship the parser");
    EXPECT_EQ(Row("DASHBOARD", goal), 0);
}

}  // namespace
}  // namespace mardotel::cli
