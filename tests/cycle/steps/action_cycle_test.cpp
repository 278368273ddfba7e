// The action cycle on an approved project: whole cycles against the loopback
// model double and the fake coding agent, the stored state of a cycle deciding
// which steps (so which providers) the next call asks, the prerequisites, the
// choice of sub-goal, and a cycle that ended between storing its verdict and
// applying it.
#include "cycle/steps/action_cycle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "boards/active_board.h"
#include "boards/board_records.h"
#include "cycle/steps/action_cycle_fixture.h"
#include "cycle/steps/review_step.h"
#include "platform/fs.h"

namespace mardotel::cycle {
namespace {

namespace fs = std::filesystem;
namespace ws = mardotel::workspace;
using namespace testing;

class ActionCycle : public ActionCycleTest {};

TEST_F(ActionCycle, PrerequisitesAreCheckedInOrder) {
    const ws::ProjectRecord project = ws::ActiveProject();
    const boards::StageBoards routing = boards::GetStageBoards();
    const std::string gone = tmp / "gone";
    const struct Case {
        const char* name;
        std::function<void()> change;
        std::string expected;
    } cases[] = {
        {"no project", [] { ws::ActiveProject().ProjectFolder = " "; },
         "Load or create a project before running an Action Cycle."},
        {"missing folder", [&] { ws::ActiveProject().ProjectFolder = gone; }, "Project folder does not exist: " + gone},
        // The refusal names the folder as the project holds it.
        {"missing folder ending in a blank", [&] { ws::ActiveProject().ProjectFolder = gone + " "; },
         "Project folder does not exist: " + gone + " "},
        {"goal not approved", [] { ws::ActiveProject().GoalReady = 0; },
         "Approve the goal definition before running an Action Cycle."},
        {"elaboration not approved", [] { ws::ActiveProject().ElaborationReady = 0; },
         "Approve the goal elaboration before running an Action Cycle."},
        {"board none in any case", [] { boards::GetStageBoards().ActionCycleBoardRef = "none"; },
         "Select a board for the Action Cycle first."},
        {"no board at all",
         [] {
             boards::GetStageBoards().ActionCycleBoardRef = "";
             boards::GetStageBoards().DefaultBoardRef = "";
         },
         "Select a board for the Action Cycle first."},
        {"no enabled member",
         [] {
             std::string message;
             ASSERT_TRUE(boards::SetBoardMemberEnabled(1, 0, message)) << message;
         },
         "Enable at least one expert for the Action Cycle board."},
        {"ready", [] {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_EQ(CheckActionCyclePrerequisites(), c.expected);
        EXPECT_EQ(IsActionCycleReady(), c.expected.empty());
        if (!c.expected.empty()) {
            std::string message;
            EXPECT_EQ(Run(false, &message), Stages{});
            EXPECT_EQ(message, c.expected);
        }
        ws::ActiveProject() = project;
        boards::GetStageBoards() = routing;
        std::string message;
        boards::SetBoardMemberEnabled(1, 1, message);
    }
    // No refused call started a cycle or wrote one.
    EXPECT_FALSE(fs::exists(folder_ + "/40_Cycles/Cycle_0001"));

    // The order: with every prerequisite after a row's also unmet, the row's
    // own text comes first.
    for (size_t i = std::size(cases); i-- > 0;) {
        SCOPED_TRACE(std::string("with the later ones unmet: ") + cases[i].name);
        cases[i].change();
        EXPECT_EQ(CheckActionCyclePrerequisites(), cases[i].expected);
    }
    ws::ActiveProject() = project;
    boards::GetStageBoards() = routing;
    std::string message;
    boards::SetBoardMemberEnabled(1, 1, message);
}

TEST_F(ActionCycle, WholeCycleOnTheEndpointThenTheNextCycle) {
    std::string message;
    EXPECT_EQ(Run(true, &message), kAllStages);
    EXPECT_EQ(message, "RETRY: Parser reads every key");
    for (const char* name : {"20_Work_Order.cfg", "30_Execution_Result.cfg", "40_Test_Evidence.cfg",
                             "50_Review_Verdict.cfg", "50_Review_Verdict.md"})
        EXPECT_TRUE(fs::exists(Cycle("Cycle_0001", name))) << name;
    EXPECT_EQ(ws::GetCfgValue(Read(Cycle("Cycle_0001", "60_State.cfg")), "Status", "?"), "REVIEW_DONE");
    EXPECT_EQ(StoredState("CurrentCycleID"), "Cycle_0001");
    EXPECT_EQ(StoredState("LastCycleDecision"), "RETRY");
    EXPECT_EQ(StoredState("RetryCount"), "1");
    EXPECT_EQ(ws::SubGoalAt(1).Status, "IN_PROGRESS");

    // A verdict closes the cycle: the next call discusses again in the next one.
    EXPECT_EQ(Run(true, &message), kAllStages);
    EXPECT_EQ(ws::ActiveProject().CurrentCycleID, "Cycle_0002");
    EXPECT_TRUE(fs::exists(Cycle("Cycle_0002", "50_Review_Verdict.cfg")));
    EXPECT_EQ(StoredState("RetryCount"), "2");
}

// The cycle's writes share their flushes; one the disk fails after the write
// was reported still fails the call, with every step's files in place.
TEST_F(ActionCycle, AFlushTheDiskFailsFailsTheCycle) {
    std::string message;
    platform::InjectFileFault(platform::FileOp::Flush, 1);
    EXPECT_EQ(Run(false, &message), kAllStages);
    platform::ClearFileFaults();
    EXPECT_EQ(message, "RETRY: Parser reads every key The cycle's files could not be flushed to disk.");
    EXPECT_TRUE(fs::exists(Cycle("Cycle_0001", "50_Review_Verdict.cfg")));
}

TEST_F(ActionCycle, WholeCycleWithTheCodingAgent) {
    RouteToAgent();
    const std::string script = tmp / "agent_replies.txt";
    const std::string pids = tmp / "agent_pids.txt";
    mardotel::testing::WriteRaw(script, AgentScript("SUBGOAL_DONE"));
    platform::SetEnvVar("FAKE_AGENT_REPLIES", script);
    platform::SetEnvVar("FAKE_AGENT_PIDS", pids);
    std::string message;
    EXPECT_EQ(Run(true, &message), Stages{});  // the endpoint is not asked
    EXPECT_EQ(message, "SUBGOAL_DONE: Parser reads every key");
    const std::string ran = Read(pids);
    std::vector<std::string> lines;
    for (size_t at = 0; at < ran.size();) {
        const size_t end = ran.find('\n', at);
        const std::string line = ran.substr(at, end - at);
        lines.push_back(StageOf(line.substr(line.find(' ') + 1)));
        at = end + 1;
    }
    EXPECT_EQ(lines, kAllStages);
    EXPECT_EQ(ws::GetCfgValue(Read(Cycle("Cycle_0001", "30_Execution_Result.cfg")), "ProviderUsed", "?"), "CODEX");
    EXPECT_EQ(ws::SubGoalAt(1).Status, "DONE");
}

// Each row stores a cycle that reached validation PASS, changes it into the
// state the row names (a failed execution is never followed by a validation
// of its own), and checks the stages the next call asks and the cycle it works in.
TEST_F(ActionCycle, StoredStateDecidesWhichStepsRunAgain) {
    const struct Row {
        const char* name;
        std::function<void(ActionCycle&)> change;
        Stages asked;
        const char* cycle;
    } rows[] = {
        {"verdict present", [](ActionCycle& t) { t.Run(true); }, kAllStages, "Cycle_0002"},
        // The discussion runs again; the later results stand as stored.
        {"no work order cfg text",
         [](ActionCycle& t) { mardotel::testing::WriteRaw(t.Cycle("Cycle_0001", "20_Work_Order.cfg"), "  "); },
         {"discussion", "review"}, "Cycle_0001"},
        {"execution result missing",
         [](ActionCycle& t) {
             fs::remove(t.Cycle("Cycle_0001", "30_Execution_Result.cfg"));
             fs::remove(t.Cycle("Cycle_0001", "40_Test_Evidence.cfg"));
         },
         {"execution", "validation", "review"}, "Cycle_0001"},
        {"execution FAIL-ED",
         [](ActionCycle& t) {
             EditCfg(t.Cycle("Cycle_0001", "30_Execution_Result.cfg"), "Status", "FAIL-ED");
             fs::remove(t.Cycle("Cycle_0001", "40_Test_Evidence.cfg"));
         },
         {"execution", "validation", "review"}, "Cycle_0001"},
        {"execution failed",
         [](ActionCycle& t) {
             EditCfg(t.Cycle("Cycle_0001", "30_Execution_Result.cfg"), "Status", " failed");
             fs::remove(t.Cycle("Cycle_0001", "40_Test_Evidence.cfg"));
         },
         {"execution", "validation", "review"}, "Cycle_0001"},
        {"validation needs evidence",
         [](ActionCycle& t) { EditCfg(t.Cycle("Cycle_0001", "40_Test_Evidence.cfg"), "Status", "needs evidence"); },
         {"execution", "validation", "review"}, "Cycle_0001"},
        {"validation Needs-Evidence",
         [](ActionCycle& t) { EditCfg(t.Cycle("Cycle_0001", "40_Test_Evidence.cfg"), "Status", "Needs-Evidence"); },
         {"execution", "validation", "review"}, "Cycle_0001"},
        {"validation FAIL",
         [](ActionCycle& t) { EditCfg(t.Cycle("Cycle_0001", "40_Test_Evidence.cfg"), "Status", "FAIL"); },
         {"validation", "review"}, "Cycle_0001"},
        {"validation PASS, no verdict", [](ActionCycle&) {}, {"review"}, "Cycle_0001"},
        {"verdict of blanks only",
         [](ActionCycle& t) { mardotel::testing::WriteRaw(t.Cycle("Cycle_0001", "50_Review_Verdict.cfg"), "   "); },
         {"review"}, "Cycle_0001"},
        {"execution SUCCESS without the trust keys",
         [](ActionCycle& t) { EditCfg(t.Cycle("Cycle_0001", "30_Execution_Result.cfg"), "EvidencePath", nullptr); },
         {"execution", "validation", "review"}, "Cycle_0002"},
        {"validation PASS without the trust keys",
         [](ActionCycle& t) { EditCfg(t.Cycle("Cycle_0001", "40_Test_Evidence.cfg"), "DurationMs", nullptr); },
         {"execution", "validation", "review"}, "Cycle_0002"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh project per row: Cycle_0001 stored up to validation PASS.
        FreshProject();
        replies_.Set(kReviewLine, "");  // unusable: the call stops before the verdict
        Run(false);
        ScriptAll("RETRY");
        ASSERT_TRUE(fs::exists(Cycle("Cycle_0001", "40_Test_Evidence.cfg")));
        const std::string workOrder = Read(Cycle("Cycle_0001", "20_Work_Order.cfg"));
        row.change(*this);

        EXPECT_EQ(Run(true), row.asked);
        EXPECT_EQ(ws::ActiveProject().CurrentCycleID, row.cycle);
        EXPECT_EQ(ws::GetCfgValue(Read(Cycle(row.cycle, "60_State.cfg")), "Status", "?"), "REVIEW_DONE");
        if (row.asked.front() != "discussion") {
            // No discussion: the cycle works on the stored (or carried-over) work order.
            EXPECT_EQ(Read(Cycle(row.cycle, "20_Work_Order.cfg")), workOrder);
        }
    }
}

TEST_F(ActionCycle, TrustFailureRepeatsUntilTheResultChanges) {
    replies_.Set(kReviewLine, "");
    Run(false);
    EditCfg(Cycle("Cycle_0001", "30_Execution_Result.cfg"), "ProviderHealthy", "0");
    ScriptAll("RETRY");
    for (int call = 0; call < 2; ++call) {
        std::string message;
        EXPECT_EQ(Run(false, &message), Stages{});
        EXPECT_EQ(message, "Execution evidence is not provider-healthy.");
        EXPECT_EQ(ws::ActiveProject().CurrentCycleID, "Cycle_0001");
    }
}

TEST_F(ActionCycle, ANewCycleIsStoredBeforeItsFirstStep) {
    replies_.Clear();  // the discussion fails
    std::string message;
    EXPECT_EQ(Run(false, &message), Stages{"discussion"});
    EXPECT_EQ(StoredState("CurrentCycleID"), "Cycle_0001");
    EXPECT_EQ(StoredState("NextActionHint"), "Cycle started for active subgoal.");
    const std::string state = Read(Cycle("Cycle_0001", "60_State.cfg"));
    EXPECT_EQ(ws::GetCfgValue(state, "Status", "?"), "OPEN");
    EXPECT_EQ(ws::GetCfgValue(state, "SubGoalID", "?"), "SG0001");
    EXPECT_TRUE(fs::is_directory(Cycle("Cycle_0001", "10_Board_Discussion")));

    // A later call, after a fresh load, goes on in the same cycle.
    ScriptAll("RETRY");
    project::ResetProjectState();
    ASSERT_TRUE(project::LoadProject(folder_, message)) << message;
    EXPECT_EQ(Run(true, &message), kAllStages);
    EXPECT_EQ(ws::ActiveProject().CurrentCycleID, "Cycle_0001");
    EXPECT_FALSE(fs::exists(folder_ + "/40_Cycles/Cycle_0002"));
}

TEST_F(ActionCycle, SubGoalChoice) {
    AddSecondSubGoal("OPEN");

    // An active sub-goal stays the active one whatever its status.
    ws::SubGoalAt(1).Status = "BLOCKED";
    ASSERT_TRUE(ws::SaveSubGoals());
    replies_.Set(kReviewLine, "");  // the cycle stays open, short of its verdict
    Run(false);
    EXPECT_EQ(ws::ActiveProject().ActiveSubGoalID, "SG0001");
    EXPECT_EQ(ws::SubGoalAt(1).Status, "IN_PROGRESS");
    EXPECT_EQ(ws::GetCfgValue(Read(Cycle("Cycle_0001", "60_State.cfg")), "SubGoalID", "?"), "SG0001");

    // Without one, the first open sub-goal; a cycle of another sub-goal is
    // not continued.
    ws::SubGoalAt(1).Status = "DONE";
    ASSERT_TRUE(ws::SaveSubGoals());
    ws::ActiveProject().ActiveSubGoalID = "SG0009";
    Run(false);
    EXPECT_EQ(ws::ActiveProject().ActiveSubGoalID, "SG0002");
    EXPECT_EQ(ws::SubGoalAt(2).Status, "IN_PROGRESS");
    EXPECT_EQ(ws::ActiveProject().CurrentCycleID, "Cycle_0002");
    EXPECT_EQ(ws::GetCfgValue(Read(Cycle("Cycle_0002", "60_State.cfg")), "SubGoalID", "?"), "SG0002");
}

// No open sub-goal: the sub-goal continuation decides, and only a sub-goal
// it makes active gets a cycle.
TEST_F(ActionCycle, NoOpenSubGoalAsksTheContinuation) {
    const struct Case {
        const char* name;
        const char* status;
        bool marker;
        bool ran;
        std::string message;
        const char* activeAfter;
    } cases[] = {
        {"all done", "DONE", false, false, "All subgoals are complete.", ""},
        {"goal-done marker", "BLOCKED", true, false, "Final goal completion marker is present.", ""},
        {"generic continuation", "BLOCKED", false, true, "RETRY: Parser reads every key", "SG0002"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshProject();
        ws::SubGoalAt(1).Status = c.status;
        ASSERT_TRUE(ws::SaveSubGoals());
        ws::ActiveProject().ActiveSubGoalID = "";
        if (c.marker)
            mardotel::testing::WriteRaw(ws::GetEvidenceFolder() + "/goal_done.cfg", "[GoalDone]\r\nStatus=GOAL_DONE\r\n");
        std::string message;
        EXPECT_EQ(Run(c.ran, &message), c.ran ? kAllStages : Stages{});
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(ws::ActiveProject().ActiveSubGoalID, c.activeAfter);
        EXPECT_EQ(fs::exists(folder_ + "/40_Cycles/Cycle_0001"), c.ran);
        if (!c.ran) {
            EXPECT_EQ(ws::ActiveProject().CurrentCycleID, "");
            EXPECT_EQ(StoredState("LastCycleDecision"), "GOAL_DONE");
        }
    }
}

TEST_F(ActionCycle, NoCycleNumberLeftEndsTheCall) {
    fs::create_directories(folder_ + "/40_Cycles/Cycle_9999");
    std::string message;
    EXPECT_EQ(Run(false, &message), Stages{});
    EXPECT_EQ(message, "The project has used all 9999 cycle numbers; no new cycle can be started.");
    EXPECT_EQ(ws::ActiveProject().CurrentCycleID, "");
}

TEST_F(ActionCycle, AStoredVerdictNeverAppliedIsFinishedWithoutAProvider) {
    replies_.Set(kReviewLine, "");
    Run(false);
    // The verdict as the review stored it, before its decision was applied.
    CycleReview review;
    review.CycleID = "Cycle_0001";
    review.SubGoalID = "SG0001";
    review.BoardRef = "CURRENT";
    review.Decision = "SUBGOAL_DONE";
    review.Summary = "Parser reads every key";
    review.NextAction = "Write the loader next";
    review.DecisionStamp = "12-14-2026 10:00:00";
    mardotel::testing::WriteRaw(Cycle("Cycle_0001", "50_Review_Verdict.md"), FormatCycleReviewMarkdown(review));
    mardotel::testing::WriteRaw(Cycle("Cycle_0001", "50_Review_Verdict.cfg"), SerializeCycleReviewCfg(review));

    std::string message;
    EXPECT_EQ(Run(true, &message), Stages{});
    EXPECT_EQ(message, "SUBGOAL_DONE: Parser reads every key");
    EXPECT_EQ(ws::SubGoalAt(1).Status, "DONE");
    EXPECT_EQ(StoredState("LastCycleDecision"), "SUBGOAL_DONE");
    EXPECT_EQ(StoredState("CycleCount"), "1");
    const std::string state = Read(Cycle("Cycle_0001", "60_State.cfg"));
    EXPECT_EQ(ws::GetCfgValue(state, "Status", "?"), "REVIEW_DONE");
    EXPECT_EQ(ws::GetCfgValue(state, "ReviewDecision", "?"), "SUBGOAL_DONE");
    EXPECT_EQ(ws::GetCfgValue(state, "UpdatedAt", "?"), "12-14-2026 10:00:00");

    // Once applied, the verdict closes the cycle as any other.
    ws::SubGoalAt(1).Status = "OPEN";
    ASSERT_TRUE(ws::SaveSubGoals());
    ScriptAll("RETRY");
    EXPECT_EQ(Run(true), kAllStages);
    EXPECT_EQ(ws::ActiveProject().CurrentCycleID, "Cycle_0002");
}

TEST_F(ActionCycle, AStoredVerdictWithAnUnknownDecisionStartsTheNextCycle) {
    replies_.Set(kReviewLine, "");
    Run(false);
    mardotel::testing::WriteRaw(Cycle("Cycle_0001", "50_Review_Verdict.cfg"),
                                "[CycleReview]\r\nDecision=MAYBE\r\nSummary=unsure");
    ScriptAll("RETRY");
    EXPECT_EQ(Run(true), kAllStages);
    EXPECT_EQ(ws::ActiveProject().CurrentCycleID, "Cycle_0002");
    EXPECT_EQ(ws::ActiveProject().RetryCount, 1);
}

}  // namespace
}  // namespace mardotel::cycle
