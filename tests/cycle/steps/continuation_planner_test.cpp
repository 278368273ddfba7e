/*
 * Exercises the continuation planner, which asks a provider what to do after an autopilot cycle
 * stalls and applies the answer to the project's sub-goals. Each fixture starts with two
 * sub-goals, one BLOCKED and one DONE, so none is open, with three retries spent and RETRY as the
 * last decision. Tests script the provider's reply, run the planner into a fresh run folder, and
 * check the returned message, the active sub-goal, the saved list and the run's board plans file.
 */
#include "cycle/steps/continuation_planner.h"

#include <gtest/gtest.h>

#include <string>

#include "cycle/steps/autopilot_run_files.h"
#include "cycle/steps/step_fixture.h"
#include "providers/endpoint_runner.h"
#include "workspace/path_util.h"

namespace mardotel::cycle {
namespace {

namespace ws = mardotel::workspace;

using testing::CycleStepTest;
using testing::kPlannerLine;

// Builds a reply in the planner's shape: CRLF key lines, then a NewSubGoals block whose first line
// is a header row, then Reason and Feedback blocks. rows is inserted raw, so each row must end in
// CRLF; the default empty rows leaves only the header.
std::string Answer(const std::string& decision, const std::string& active, const std::string& rows = "") {
    return "Decision=" + decision + "\r\nActiveSubGoal=" + active + "\r\nSummary=Go on with the loader\r\n" +
           "<<NewSubGoals\r\nTitle|Priority|EvidenceHint|SuccessHint\r\n" + rows + ">>\r\n" +
           "<<Reason\r\nThe parser is stuck.\r\n>>\r\n<<Feedback\r\nStuck parser.\r\n>>";
}

class ContinuationPlanner : public CycleStepTest {
protected:
    // Marking sub-goal 1 BLOCKED and adding sub-goal 2 as DONE leaves nothing open, so any open
    // sub-goal after a run must come from the reply.
    void SetUp() override {
        CycleStepTest::SetUp();
        AddSecondSubGoal("DONE");
        ws::SubGoalAt(1).Status = "BLOCKED";
        ASSERT_TRUE(ws::SaveSubGoals());
        ws::ActiveProject().RetryCount = 3;
        ws::ActiveProject().LastCycleDecision = "RETRY";
        run_ = GetAutopilotRunFolder(BuildAutopilotRunID());
        ASSERT_TRUE(ws::EnsureFolder(run_));
    }

    // Registers the reply under kPlannerLine, which the first test shows is the prompt's first
    // line, then runs the planner with a fixed reason into run_.
    bool Plan(const std::string& reply, std::string& message) {
        replies_.Set(kPlannerLine, reply);
        return RunContinuationPlanner(run_, "Retry limit reached.", message);
    }

    std::string run_;
};

TEST_F(ContinuationPlanner, PromptListsTheGoalAndEverySubGoalAndEndsWithALineBreak) {
    ws::ActiveProject().GoalSummary = "A settings tool";
    const std::string prompt = BuildContinuationPrompt("Retry limit reached.");
    // The prompt carries a Reason block holding the placeholder text ahead of the reason for
    // planning, but no Feedback block anywhere.
    EXPECT_EQ(prompt.substr(0, prompt.find("\r\n")), kPlannerLine);
    EXPECT_NE(prompt.find("<<Reason\r\nboard reasoning\r\n>>\r\n\r\nReason for planning:"), std::string::npos);
    EXPECT_EQ(prompt.find("Feedback"), std::string::npos);
    EXPECT_NE(prompt.find("\r\n\r\nReason for planning:\r\nRetry limit reached.\r\n\r\nCurrent goal:\r\n"
                          "A settings tool\r\n\r\nKnown subgoals:\r\nSG0001 | BLOCKED | Parse the settings file\r\n"
                          "SG0002 | DONE | Load the settings\r\n"),
              std::string::npos);
    EXPECT_EQ(prompt.substr(prompt.size() - 2), "\r\n");
}

TEST_F(ContinuationPlanner, EachDecisionThroughTheReviewEndpoint) {
    struct Case {
        std::string reply;
        bool result;
        std::string message;
        std::string active;
        std::string lastDecision;
    };
    // Only GOAL_DONE and USER_HELP_REQUIRED overwrite LastCycleDecision. CONTINUE keeps RETRY
    // while switching the active sub-goal, and decision and ID match regardless of case. Every
    // failing case leaves SG0001 active and RETRY in place.
    const Case cases[] = {
        // The named sub-goal is taken whatever its status.
        {Answer("continue", "sg0002"), true, "CONTINUE: Go on with the loader", "SG0002", "RETRY"},
        {Answer("GOAL_DONE", ""), true, "GOAL_DONE: Go on with the loader", "SG0001", "GOAL_DONE"},
        {Answer("USER_HELP_REQUIRED", ""), true, "USER_HELP_REQUIRED: Go on with the loader", "SG0001",
         "USER_HELP_REQUIRED"},
        // No open sub-goal: BLOCKED is final, CONTINUE finds none to select.
        {Answer("BLOCKED", ""), false, "BLOCKED: Go on with the loader", "SG0001", "RETRY"},
        {Answer("CONTINUE", "SG0009"), false, "Planner did not leave a viable open subgoal.", "SG0001", "RETRY"},
        {Answer("ADD_SUBGOALS", ""), false, "Planner requested ADD_SUBGOALS but returned no usable rows.", "SG0001",
         "RETRY"},
        {"Decision=DONE\r\nSummary=x\r\n<<Feedback\r\n>>", false,
         "Planner response did not return a supported Decision value.", "SG0001", "RETRY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ws::SelectActiveSubGoal(1);
        ws::ActiveProject().LastCycleDecision = "RETRY";
        std::string message;
        EXPECT_EQ(Plan(c.reply, message), c.result);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(ws::ActiveProject().ActiveSubGoalID.str(), c.active);
        EXPECT_EQ(ws::ActiveProject().LastCycleDecision.str(), c.lastDecision);
        // No decision changes the retry count or the number of sub-goals; the ADD_SUBGOALS case
        // has only a header row, so it adds nothing and fails.
        EXPECT_EQ(ws::ActiveProject().RetryCount, 3);
        EXPECT_EQ(ws::SubGoalCount(), 2);
    }
    const std::string plans = Read(GetBoardPlansPath(run_));
    EXPECT_NE(plans.find("Planner prompt"), std::string::npos);
    EXPECT_NE(plans.find("Planner response"), std::string::npos);
    EXPECT_NE(plans.find("The parser is stuck."), std::string::npos);
}

TEST_F(ContinuationPlanner, AddedRowsGetPrioritiesAndTheirOrigin) {
    std::string message;
    // Ten rows follow the header. Three are dropped: a title starting with the header's word, a
    // blank line, and a row with an empty title. The other seven become SG0003 to SG0009 after the
    // two existing sub-goals.
    ASSERT_TRUE(Plan(Answer("ADD_SUBGOALS", "",
                            "Zero|0|e0|s0\r\nNegative|-3|e|s\r\nHalf down|2.5\r\nHalf up|3.5\r\nWordy|high\r\n"
                            "Only a title\r\nTitled badly|9\r\n  \r\n|7|no title\r\nHuge|1e30\r\n"),
                     message))
        << message;
    struct Row {
        const char* id;
        const char* title;
        int priority;
    };
    // Priorities of zero or below, non-numeric or absent become 50; 2.5 becomes 2 and 3.5 becomes
    // 4; 1e30 clamps to INT32_MAX.
    const Row rows[] = {{"SG0003", "Zero", 50},      {"SG0004", "Negative", 50}, {"SG0005", "Half down", 2},
                        {"SG0006", "Half up", 4},    {"SG0007", "Wordy", 50},    {"SG0008", "Only a title", 50},
                        {"SG0009", "Huge", INT32_MAX}};
    ASSERT_EQ(ws::SubGoalCount(), 9);
    for (int i = 0; i < 7; ++i) {
        const ws::SubGoalRecord& goal = ws::SubGoalAt(i + 3);
        SCOPED_TRACE(rows[i].title);
        EXPECT_EQ(goal.SubGoalID.str(), rows[i].id);
        EXPECT_EQ(goal.Title.str(), rows[i].title);
        EXPECT_EQ(goal.Priority, rows[i].priority);
        EXPECT_EQ(goal.Status.str(), "OPEN");
        EXPECT_EQ(goal.SourceHeading.str(), "Autopilot Board");
        EXPECT_EQ(goal.OwnerKey.str(), "AUTOPILOT");
        EXPECT_EQ(goal.Depth, 1);
    }
    // A row whose title begins with the header's word is taken for the header.
    EXPECT_EQ(ws::SubGoalAt(3).EvidenceHint.str(), "e0");
    EXPECT_EQ(ws::SubGoalAt(8).SuccessHint.str(), "");
    // The first added row is the first open one, and the list is saved.
    EXPECT_EQ(ws::ActiveProject().ActiveSubGoalID.str(), "SG0003");
    ASSERT_TRUE(ws::LoadSubGoals());
    EXPECT_EQ(ws::SubGoalCount(), 9);
}

// Long fields are cut to 250 (title) and 500 (hints) bytes, before a
// character that would not fit whole.
TEST_F(ContinuationPlanner, LongFieldsAreCutBetweenCharacters) {
    // 249 bytes plus a two-byte character would make 251, over the 250-byte title limit, so that
    // character and all after it are dropped, leaving 249.
    const std::string title = std::string(249, 't') + "\xC3\xA9tail";
    // 498 plus a three-byte character is 501, so the hint is cut back to 498; the 600 single-byte
    // success hint is cut at exactly 500.
    const std::string hint = std::string(498, 'h') + "\xE2\x82\xAC";
    ASSERT_TRUE(AddAutopilotSubGoal(title, 5, hint, std::string(600, 's')));
    const ws::SubGoalRecord& goal = ws::SubGoalAt(ws::SubGoalCount());
    EXPECT_EQ(goal.Title.str(), std::string(249, 't'));
    EXPECT_EQ(goal.EvidenceHint.str(), std::string(498, 'h'));
    EXPECT_EQ(goal.SuccessHint.str(), std::string(500, 's'));
}

TEST_F(ContinuationPlanner, SummaryFallsBackToTheFirstLine) {
    ContinuationAnswer answer;
    std::string message;
    // With no Summary key, the summary falls back to the first non-blank line, trimmed; the
    // decision value is trimmed and upper-cased.
    ASSERT_TRUE(ParseContinuationResponse("\r\nDecision= goal_done \r\n", answer, message));
    EXPECT_EQ(answer.Decision, "GOAL_DONE");
    EXPECT_EQ(answer.Summary, "Decision= goal_done");
    // A Summary of only spaces must not give a successful parse with an empty summary.
    EXPECT_FALSE(ParseContinuationResponse("Decision=CONTINUE\r\nSummary=  ", answer, message) &&
                 answer.Summary.empty());
}

// The planner runs on the REVIEW route but answers in its own format: LM
// Studio's runner checks its reply by the planner's rules (a Decision line,
// no Feedback block), while the review step keeps the review's.
TEST_F(ContinuationPlanner, AnswerPassesTheLmStudioRouteByThePlannersOwnRules) {
    ws::ProviderRecord& lmStudio = *ws::FindProviderRecord(ws::kProviderLmStudio);
    lmStudio.PathOrUrl = server_.Url("/v1");
    lmStudio.ModelName = "double-model";
    mardotel::testing::MakeProviderEligible(ws::kProviderLmStudio, "");
    ws::SetStageRoute(ws::GetStageKeyReview(), "LMSTUDIO");
    std::string message;
    EXPECT_TRUE(Plan("Decision=GOAL_DONE\r\nActiveSubGoal=\r\nSummary=Done\r\n<<Reason\r\nAll green.\r\n>>", message))
        << message;
    EXPECT_EQ(message, "GOAL_DONE: Done");
    EXPECT_TRUE(Plan(Answer("GOAL_DONE", ""), message)) << message;
    // A reply without a decision is refused before the planner reads it.
    EXPECT_FALSE(Plan("Summary=Done\r\n<<Feedback\r\nx\r\n>>", message));
    EXPECT_NE(message.find("Planner response did not include Decision=."), std::string::npos) << message;
    // The review's own check is untouched.
    std::string reply, error;
    // Calling REVIEW directly with the same prompt and a reply lacking Feedback returns 2 with the
    // review's own error. The relaxed check covers only the planner's call.
    replies_.Set(kPlannerLine, "Decision=GOAL_DONE\r\nSummary=Done");
    EXPECT_EQ(providers::CallEndpointProvider(ws::kProviderLmStudio, "REVIEW",
                                              BuildContinuationPrompt("Retry limit reached."), reply, error),
              2);
    EXPECT_NE(error.find("Review response did not include <<Feedback>>."), std::string::npos) << error;
}

TEST_F(ContinuationPlanner, ProviderFailureStillRecordsThePrompt) {
    // With no scripted reply the provider call fails. The prompt and reason are still logged to
    // the plans file, with no response entry, and the sub-goal list is unchanged.
    replies_.Clear();
    const auto before = ws::SubGoalList().size();
    std::string message;
    EXPECT_FALSE(RunContinuationPlanner(run_, "Retry limit reached.", message));
    EXPECT_FALSE(message.empty());
    const std::string plans = Read(GetBoardPlansPath(run_));
    EXPECT_NE(plans.find("Planner prompt"), std::string::npos);
    EXPECT_NE(plans.find("Retry limit reached."), std::string::npos);
    EXPECT_EQ(plans.find("Planner response"), std::string::npos);
    EXPECT_EQ(ws::SubGoalList().size(), before);
}

}  // namespace
}  // namespace mardotel::cycle
