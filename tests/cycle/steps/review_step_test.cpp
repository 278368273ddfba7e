/*
 * Tests the review step, the last of four: SetUp runs discussion, execution and validation through
 * the scripted replies, so each test starts with a VALIDATION_DONE cycle and three recorded
 * prompts. The review prompt gathers the board members and the earlier Markdown results. The reply
 * is parsed into a decision, the verdict is written as cfg and Markdown, and the decision is then
 * applied to the sub-goal list, the project record and the cycle state. Tests cover the prompt
 * layout, each decision's effects, failures that must leave every file untouched, write order,
 * protection of the sub-goal list, and reply parsing.
 */
#include "cycle/steps/review_step.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "boards/active_board.h"
#include "boards/board_prompt_inputs.h"
#include "boards/board_records.h"
#include "boards/board_state.h"
#include "cycle/steps/execution_step.h"
#include "cycle/steps/step_fixture.h"
#include "cycle/steps/validation_step.h"
#include "project/project_status.h"
#include "platform/fs.h"
#include "workspace/cfg_format.h"
#include "workspace/project_layout.h"
#include "workspace/prompt_guides.h"

namespace mardotel::cycle {
namespace {

namespace fs = std::filesystem;
namespace ws = mardotel::workspace;

using testing::CycleStepTest;
using testing::kExecutionLine;
using testing::kReviewLine;
using testing::kValidationLine;

// A well-formed verdict with two feedback lines. Its summary, "Parser reads every key", appears in
// messages and becomes the hint when NextAction is blank.
std::string Verdict(const std::string& decision, const std::string& nextAction = "Write the loader next") {
    return "Decision=" + decision + "\r\nSummary=Parser reads every key\r\nNextAction=" + nextAction +
           "\r\n<<Feedback\r\nKeep the tests.\r\nAdd a fuzz case.\r\n>>";
}

class ReviewStep : public CycleStepTest {
protected:
    // The order matters: execution needs the discussion's work order, and review needs the
    // execution and validation results. board_ and first_ are captured after those runs succeed.
    void SetUp() override {
        CycleStepTest::SetUp();
        Discuss();
        replies_.Set(kExecutionLine,
                     "Status=SUCCESS\r\nSummary=Parser written\r\n<<CommandsAttempted\r\nctest\r\n>>\r\n"
                     "<<FileChanges\r\n>>\r\n<<ProducedArtifacts\r\n>>\r\n<<Errors\r\nNone\r\n>>");
        replies_.Set(kValidationLine,
                     "Status=PASS\r\nSummary=All checks hold\r\nConfidence=0.9\r\n<<Assertions\r\nkeys read\r\n>>\r\n"
                     "<<EvidencePaths\r\nbuild/test.log\r\n>>\r\n<<FailedChecks\r\nNone\r\n>>");
        std::string message;
        ASSERT_TRUE(RunCycleExecutionStep(message)) << message;
        ASSERT_TRUE(RunCycleValidationStep(message)) << message;
        board_ = boards::ResolveStageBoardRef(boards::GetStageKeyActionCycle());
        // first_ is a copy of sub-goal 1, used by ResetGoals to rebuild a two-entry list.
        first_ = ws::SubGoalAt(1);
    }

    // Every file below the project folder, by path.
    std::map<std::string, std::string> Snapshot() const {
        // Comparing two snapshots shows whether a failed run wrote, changed or removed any file
        // under the project folder.
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder_))
            if (entry.is_regular_file()) files[entry.path().string()] = Read(entry.path().string());
        return files;
    }

    // Two sub-goals, the first active and in progress, and a clean record.
    void ResetGoals(const char* secondStatus) {
        // Both entries start as copies of first_, and the second gets its own ID, title and
        // status. RetryCount starts at 2, so increments, resets and no-change cases are each
        // visible.
        ws::SubGoalList().assign(2, first_);
        ws::SubGoalAt(1).Status = "IN_PROGRESS";
        ws::SubGoalAt(2).SubGoalID = "SG0002";
        ws::SubGoalAt(2).Title = "Load the settings";
        ws::SubGoalAt(2).Status = secondStatus;
        ASSERT_TRUE(ws::SaveSubGoals());
        ws::ProjectRecord& project = ws::ActiveProject();
        ws::SelectActiveSubGoal(1);
        project.RetryCount = 2;
        project.LastRejectedStage = "";
        project.NextActionHint = "";
    }

    std::string board_;
    ws::SubGoalRecord first_;
};

TEST_F(ReviewStep, FourStepsTakeACycleToItsDecision) {
    replies_.Set(kReviewLine, Verdict("SUBGOAL_DONE"));
    std::string message;
    ASSERT_TRUE(RunCycleReviewStep(message)) << message;
    EXPECT_EQ(message, "SUBGOAL_DONE: Parser reads every key");

    std::string members;
    // Board members are formatted by the kind of board reference. The assertion below fails if
    // neither branch applied.
    if (ws::UpperAscii(board_) == "CURRENT") members = boards::FormatActiveBoardMembersForPrompt();
    else if (boards::IsPresetBoardRef(board_))
        members = boards::FormatPresetMembersForPrompt(boards::GetPresetIdFromBoardRef(board_));
    ASSERT_FALSE(members.empty());
    // Prompt order: the review line, the optional guide, the reply format, the optional context
    // and acceptance block, then the board members and the four earlier Markdown records.
    std::string prompt = std::string(kReviewLine) + "\r\n";
    const std::string guide = ws::GetActivePromptGuide("REVIEW_GUIDE");
    if (!guide.empty()) prompt += guide + "\r\n";
    prompt += "Return ONLY this format:\r\nDecision=RETRY or IMPROVE_RESULT or SUBGOAL_DONE or GOAL_DONE or BLOCKED\r\n"
              "Summary=one concise verdict summary\r\nNextAction=one concrete next action\r\n"
              "<<Feedback\r\nspecific improvement guidance or blocker explanation\r\n>>\r\n\r\n";
    const std::string context = project::BuildProjectContextSummary();
    if (!context.empty()) prompt += "Existing Project Context:\r\n" + context + "\r\n\r\n";
    const std::string acceptance = ws::BuildTargetAcceptanceBlock();
    if (!acceptance.empty()) prompt += acceptance + "\r\n\r\n";
    prompt += "Board Members:\r\n" + members + "\r\n\r\nDiscussion:\r\n" +
              Read(InCycle("10_Board_Discussion/00_Discussion.md")) + "\r\n\r\nWork Order:\r\n" +
              Read(InCycle("20_Work_Order.md")) + "\r\n\r\nExecution:\r\n" + Read(InCycle("30_Execution_Result.md")) +
              "\r\n\r\nValidation:\r\n" + Read(InCycle("40_Test_Evidence.md"));
    // Prompts 0 to 2 came from SetUp, and prompt 3 is the review.
    ASSERT_EQ(replies_.Prompts().size(), 4u);
    EXPECT_EQ(replies_.Prompts()[3], prompt);

    const std::string cfg = Read(InCycle("50_Review_Verdict.cfg"));
    // The decision stamp changes per run, so it is read back. It also becomes the cycle's
    // UpdatedAt.
    const std::string stamp = ws::GetCfgValue(cfg, "DecisionStamp", "?");
    EXPECT_FALSE(stamp.empty());
    EXPECT_EQ(cfg, "[CycleReview]\r\nCycleID=Cycle_0001\r\nSubGoalID=SG0001\r\nBoardRef=" + board_ +
                       "\r\nDecision=SUBGOAL_DONE\r\nSummary=Parser reads every key\r\nNextAction=Write the loader "
                       "next\r\nDecisionStamp=" + stamp +
                       "\r\n<<Feedback\r\nKeep the tests.\r\nAdd a fuzz case.\r\n>>\r\n\r\n" +
                       testing::RouteText("REVIEW", board_, false));
    // The Markdown names the reviewed sub-goal, though the decision cleared it.
    EXPECT_EQ(Read(InCycle("50_Review_Verdict.md")),
              "# Cycle Review Verdict\r\n\r\nCycle: Cycle_0001\r\nSubGoal: SG0001 - Parse the settings file\r\n"
              "Board: " + boards::GetBoardRefDisplayName(board_) +
                  "\r\nDecision: SUBGOAL_DONE\r\nDecision Stamp: " + stamp +
                  "\r\n\r\n## Summary\r\nParser reads every key\r\n\r\n## Next Action\r\nWrite the loader next\r\n\r\n"
                  "## Feedback\r\nKeep the tests.\nAdd a fuzz case.\r\n\r\n## Route Resolution\r\n" +
                  testing::RouteText("REVIEW", board_, true));

    const ws::CycleRecord& cycle = ws::CurrentCycle();
    EXPECT_EQ(cycle.Status, "REVIEW_DONE");
    EXPECT_EQ(cycle.ReviewDecision, "SUBGOAL_DONE");
    EXPECT_EQ(cycle.ReviewVerdictPath, InCycle("50_Review_Verdict.md"));
    EXPECT_EQ(cycle.UpdatedAt, stamp);
    EXPECT_NE(Read(InCycle("60_State.cfg")).find("\r\nStatus=REVIEW_DONE"), std::string::npos);

    // With SG0001 done and no other sub-goal, the active ID is cleared and the hint asks for a
    // GOAL_DONE review. CycleCount counts this first review.
    const ws::ProjectRecord& project = ws::ActiveProject();
    EXPECT_EQ(project.CycleCount, 1);
    EXPECT_EQ(project.LastCycleDecision, "SUBGOAL_DONE");
    EXPECT_EQ(project.LastCycleSummary, "Parser reads every key");
    EXPECT_EQ(project.ActiveSubGoalID, "");
    EXPECT_EQ(project.NextActionHint, "All subgoals are complete. Review for GOAL_DONE.");
    EXPECT_EQ(ws::SubGoalAt(1).Status, "DONE");

    // What was saved reads back the same.
    ws::ResetSubGoalList();
    ASSERT_TRUE(ws::LoadSubGoals());
    EXPECT_EQ(ws::SubGoalAt(1).Status, "DONE");
    const std::string state = Read(ws::GetActiveStateCfgPath());
    EXPECT_NE(state.find("LastCycleDecision=SUBGOAL_DONE"), std::string::npos);
    EXPECT_NE(state.find("CycleCount=1"), std::string::npos);
}

// The decision is trimmed and uppercased. From RetryCount 2: RETRY and IMPROVE_RESULT give 3, the
// done decisions give 0, and BLOCKED keeps 2 while recording ACTION_CYCLE as the rejected stage. A
// blank NextAction makes the summary the hint.
TEST_F(ReviewStep, EachDecisionMovesTheSubGoalsAndTheRecord) {
    struct Case {
        std::string decision;           // as the reply writes it
        const char* secondStatus;       // SG0002 before
        bool listed;                    // SG0001 still in the list
        std::string nextAction;
        const char* status;             // SG0001 afterwards ("" when not listed)
        int retry;                      // from 2
        const char* active;
        const char* hint;
        const char* rejected;
    };
    const char* hint = "Write the loader next";
    const char* allDone = "All subgoals are complete. Review for GOAL_DONE.";
    const std::vector<Case> cases = {
        {"RETRY", "OPEN", true, hint, "IN_PROGRESS", 3, "SG0001", hint, ""},
        {" improve_result ", "OPEN", true, hint, "IN_PROGRESS", 3, "SG0001", hint, ""},
        {"SUBGOAL_DONE", "OPEN", true, hint, "DONE", 0, "SG0002", hint, ""},
        {"subgoal_done", "DONE", true, hint, "DONE", 0, "", allDone, ""},
        {"GOAL_DONE", "OPEN", true, hint, "DONE", 0, "", "Goal complete.", ""},
        {"BLOCKED", "OPEN", true, "", "BLOCKED", 2, "SG0001", "Parser reads every key", "ACTION_CYCLE"},
        // A verdict for a sub-goal that has left the list changes no status.
        {"SUBGOAL_DONE", "OPEN", false, hint, "", 0, "SG0002", hint, ""},
        {"RETRY", "OPEN", false, "  ", "", 3, "SG0001", "Parser reads every key", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decision + (c.listed ? "" : " (not listed)"));
        ResetGoals(c.secondStatus);
        if (!c.listed) {
            // The reviewed sub-goal is removed and the list saved, so the step must cope with a
            // verdict for an ID that is gone.
            ws::SubGoalList().erase(ws::SubGoalList().begin());
            ASSERT_TRUE(ws::SaveSubGoals());
        }
        replies_.Set(kReviewLine, Verdict(c.decision, c.nextAction));
        std::string message;
        ASSERT_TRUE(RunCycleReviewStep(message)) << message;
        const std::string word = ws::UpperAscii(ws::Trim(c.decision));
        EXPECT_EQ(message, word + ": Parser reads every key");
        EXPECT_EQ(ws::GetCfgValue(Read(InCycle("50_Review_Verdict.cfg")), "Decision", "?"), word);
        // The verdict always names the reviewed SG0001, even when it has left the list.
        EXPECT_EQ(ws::GetCfgValue(Read(InCycle("50_Review_Verdict.cfg")), "SubGoalID", "?"), "SG0001");

        const ws::ProjectRecord& project = ws::ActiveProject();
        ws::ResetSubGoalList();
        ASSERT_TRUE(ws::LoadSubGoals());
        // Indexes start at 1, and 0 means the ID is absent.
        const int index = ws::FindSubGoalIndex("SG0001");
        if (c.listed) {
            ASSERT_GT(index, 0);
            EXPECT_EQ(ws::SubGoalAt(index).Status, c.status);
        } else {
            EXPECT_EQ(index, 0);
            // SG0002 keeps its OPEN status even when SUBGOAL_DONE makes it active.
            EXPECT_EQ(ws::SubGoalAt(1).Status, "OPEN");
        }
        EXPECT_EQ(project.LastCycleDecision, word);
        EXPECT_EQ(project.RetryCount, c.retry);
        EXPECT_EQ(project.ActiveSubGoalID, c.active);
        EXPECT_EQ(project.NextActionHint, c.hint);
        EXPECT_EQ(project.LastRejectedStage, c.rejected);
        if (std::string(c.active) == "SG0002") {
            EXPECT_EQ(project.CurrentSubGoal, "Load the settings");
        }
    }
}

// A provider failure, an unknown decision word, and a reply refused by the endpoint runner for
// lacking Decision=. None of them writes a file or changes the project, the cycle or the sub-goal.
TEST_F(ReviewStep, FailuresWriteAndChangeNothing) {
    struct Case {
        const char* what;
        std::string reply;  // empty: none scripted, the double answers 500
        std::string message;  // empty: any
    };
    const std::vector<Case> cases = {
        {"provider failure", "", ""},
        {"DONE is not a decision", Verdict("DONE"), "Cycle review response did not return a supported Decision value."},
        // The endpoint runner refuses a review reply without its keys first.
        {"structured reply refused", "Summary=fine\r\n<<Feedback\r\nnone\r\n>>",
         "Tool-capable endpoint agent returned a non-structured response. Review response did not include "
         "Decision=."},
    };
    // The baseline is taken once, so a row that wrote anything would also fail every later row.
    const auto before = Snapshot();
    const ws::ProjectRecord project = ws::ActiveProject();
    const ws::CycleRecord cycle = ws::CurrentCycle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        replies_.Clear();
        if (!c.reply.empty()) replies_.Set(kReviewLine, c.reply);
        std::string message;
        EXPECT_FALSE(RunCycleReviewStep(message));
        if (!c.message.empty()) {
            EXPECT_EQ(message, c.message);
        }
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(Snapshot(), before);
        EXPECT_EQ(ws::ActiveProject().LastCycleDecision, project.LastCycleDecision);
        EXPECT_EQ(ws::ActiveProject().RetryCount, project.RetryCount);
        EXPECT_EQ(ws::ActiveProject().ActiveSubGoalID, project.ActiveSubGoalID);
        EXPECT_EQ(ws::CurrentCycle().Status, cycle.Status);
        EXPECT_EQ(ws::CurrentCycle().ReviewDecision, cycle.ReviewDecision);
        EXPECT_EQ(ws::SubGoalAt(1).Status, "IN_PROGRESS");
    }
}

// A directory blocks one verdict file at a time. Nothing is applied, and the cycle stays at
// VALIDATION_DONE.
TEST_F(ReviewStep, FailedVerdictWriteAppliesNothing) {
    replies_.Set(kReviewLine, Verdict("RETRY"));
    for (const char* blocked : {"50_Review_Verdict.md", "50_Review_Verdict.cfg"}) {
        SCOPED_TRACE(blocked);
        fs::remove_all(InCycle("50_Review_Verdict.md"));
        fs::remove_all(InCycle("50_Review_Verdict.cfg"));
        fs::create_directories(InCycle(blocked));
        std::string message;
        EXPECT_FALSE(RunCycleReviewStep(message));
        EXPECT_EQ(message, "Could not write " + InCycle(blocked) + ".");
        EXPECT_FALSE(ws::FileExists(InCycle("50_Review_Verdict.cfg")));
        EXPECT_EQ(ws::ActiveProject().RetryCount, 0);
        EXPECT_EQ(ws::ActiveProject().LastCycleDecision, "");
        EXPECT_EQ(ws::CurrentCycle().Status, "VALIDATION_DONE");
        EXPECT_EQ(ws::CurrentCycle().ReviewDecision, "");
    }
    // Once the way is clear, one successful run brings RetryCount from 0 to 1, so the blocked runs
    // were not counted.
    fs::remove_all(InCycle("50_Review_Verdict.cfg"));
    std::string message;
    ASSERT_TRUE(RunCycleReviewStep(message)) << message;
    EXPECT_EQ(ws::ActiveProject().RetryCount, 1);
}

TEST_F(ReviewStep, AnUnsavedDecisionLeavesTheCycleOpenAndIsCountedOnce) {
    replies_.Set(kReviewLine, Verdict("RETRY"));
    const std::string state = ws::GetActiveStateCfgPath();
    fs::remove(state);
    // A directory where the project state file belongs makes the state save fail after the
    // decision is applied in memory.
    fs::create_directories(state);
    std::string message;
    EXPECT_FALSE(RunCycleReviewStep(message));
    EXPECT_EQ(message, "Could not save the project state.");
    EXPECT_NE(ws::GetCfgValue(Read(InCycle("60_State.cfg")), "Status", ""), "REVIEW_DONE");
    // The retry is counted in memory even though it was not saved.
    EXPECT_EQ(ws::ActiveProject().RetryCount, 1);

    // The decision stands in memory; finishing stores it without counting
    // the retry again, then closes the cycle.
    fs::remove_all(state);
    // FinishStoredCycleReview saves the pending decision and marks the cycle in
    // AppliedReviewCycleID. RetryCount stays 1 rather than 2, and only then does the cycle state
    // become REVIEW_DONE.
    ASSERT_TRUE(FinishStoredCycleReview(message)) << message;
    EXPECT_EQ(message, "RETRY: Parser reads every key");
    const std::string stored = Read(state);
    EXPECT_EQ(ws::GetCfgValue(stored, "RetryCount", "?"), "1");
    EXPECT_EQ(ws::GetCfgValue(stored, "AppliedReviewCycleID", "?"), "Cycle_0001");
    EXPECT_EQ(ws::GetCfgValue(Read(InCycle("60_State.cfg")), "Status", "?"), "REVIEW_DONE");
}

TEST_F(ReviewStep, UnreadableSubGoalListIsNeverSavedOver) {
    const std::string path = ws::GetSubGoalsCsvPath();
    const std::string before = Read(path);
    ASSERT_NE(before.find("SG0001"), std::string::npos) << path;
    // A read fault makes the load fail. After that failure SaveSubGoals refuses, so a partial
    // in-memory list cannot overwrite the CSV.
    platform::InjectFileFault(platform::FileOp::Read, 1);
    EXPECT_FALSE(ws::LoadSubGoals());
    platform::ClearFileFaults();
    ws::SubGoalList().assign(1, first_);
    EXPECT_FALSE(ws::SaveSubGoals());
    EXPECT_EQ(Read(path), before);
    // The decision still lands in the record; the list on disk stays whole.
    replies_.Set(kReviewLine, Verdict("BLOCKED"));
    std::string message;
    // The review still succeeds and records BLOCKED while the list file stays byte for byte the
    // same.
    ASSERT_TRUE(RunCycleReviewStep(message)) << message;
    EXPECT_EQ(ws::ActiveProject().LastCycleDecision, "BLOCKED");
    EXPECT_EQ(Read(path), before);

    // A good load lifts the refusal.
    ASSERT_TRUE(ws::LoadSubGoals());
    ws::SubGoalAt(1).Title = "Renamed";
    EXPECT_TRUE(ws::SaveSubGoals());
    EXPECT_NE(Read(path).find("Renamed"), std::string::npos);
}

TEST_F(ReviewStep, EarlierResultsAreNeeded) {
    // A missing discussion is allowed: its section is empty.
    fs::remove(InCycle("10_Board_Discussion/00_Discussion.md"));
    replies_.Set(kReviewLine, Verdict("RETRY"));
    std::string message;
    ASSERT_TRUE(RunCycleReviewStep(message)) << message;
    // With the discussion file gone, its section is empty, shown by the blank line between the two
    // headings.
    EXPECT_NE(replies_.Prompts().back().find("\r\n\r\nDiscussion:\r\n\r\n\r\nWork Order:\r\n"), std::string::npos);

    for (const char* name : {"20_Work_Order.md", "30_Execution_Result.md", "40_Test_Evidence.md"}) {
        SCOPED_TRACE(name);
        const std::string text = Read(InCycle(name));
        // A whitespace-only file counts as missing. Each of these three earlier results blocks the
        // review with the same message.
        ASSERT_TRUE(ws::WriteTextFile(InCycle(name), " \r\n"));
        EXPECT_FALSE(RunCycleReviewStep(message));
        EXPECT_EQ(message, "Discussion, execution, and validation artifacts must exist before cycle review.");
        ASSERT_TRUE(ws::WriteTextFile(InCycle(name), text));
    }
    // Only the one successful review above sent a prompt, so the blocked runs stopped before
    // contacting the provider.
    EXPECT_EQ(replies_.Prompts().size(), 4u);
}

// The decision is trimmed and uppercased, and it must be one of the five words. "SUBGOAL DONE"
// with a space is rejected, as is a reply with no Decision. A stale message is overwritten:
// emptied on success, or set to the refusal text.
TEST(CycleReviewReplyParse, DecisionWordsAndSummary) {
    struct Case {
        const char* reply;
        bool ok;
        const char* decision;
        const char* summary;
        const char* feedback;
    };
    const char* refused = "Cycle review response did not return a supported Decision value.";
    const Case cases[] = {
        {"Decision=  goal_done \r\nSummary=done\r\n<<Feedback\r\nfine\r\n>>", true, "GOAL_DONE", "done", "fine"},
        {"Decision=DONE\r\nSummary=done", false, "", "", ""},
        {"Decision=SUBGOAL DONE\r\nSummary=done", false, "", "", ""},
        {"Summary=done", false, "", "", ""},
        // No summary: the reply's first non-blank line stands in.
        {"\r\n  \r\nDecision=BLOCKED\r\nNextAction=ask", true, "BLOCKED", "Decision=BLOCKED", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        CycleReview review;
        std::string message = "stale";
        // The board reference passed in is copied into the review. Each accepted review gets a
        // non-empty decision stamp.
        EXPECT_EQ(ParseCycleReviewResponse(c.reply, "CURRENT", review, message), c.ok);
        if (!c.ok) {
            EXPECT_EQ(message, refused);
            continue;
        }
        EXPECT_EQ(message, "");
        EXPECT_EQ(review.Decision, c.decision);
        EXPECT_EQ(review.Summary, c.summary);
        EXPECT_EQ(review.Feedback, c.feedback);
        EXPECT_EQ(review.BoardRef, "CURRENT");
        EXPECT_FALSE(review.DecisionStamp.str().empty());
    }
}

}  // namespace
}  // namespace mardotel::cycle
