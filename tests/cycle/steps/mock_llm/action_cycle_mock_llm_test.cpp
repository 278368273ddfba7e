// One whole action cycle against mock-llm, a third-party OpenAI-compatible
// server that nobody here wrote, standing in for the Tavenrix endpoint. Each
// stage's answer is a rules file of its own (beside this file), matched by
// the first line of the stage's prompt; the server gets them together, on a
// free loopback port, and is ended by its pid.
#include <gtest/gtest.h>

#include <string>

#include "cycle/steps/action_cycle_fixture.h"
#include "cycle/steps/autopilot_run_files.h"
#include "cycle/steps/continuation_planner.h"
#include "support/mock_llm_server.h"

namespace mardotel::cycle {
namespace {

namespace ws = mardotel::workspace;
using namespace testing;

// The stages' rules files as one: their rule lists under one "rules:".
std::string CombinedRules() {
    std::string rules = "rules:\n";
    for (const char* stage : {"discussion", "execution", "validation", "review", "planner"}) {
        const std::string text = mardotel::testing::ReadRaw(std::string(MOCK_LLM_STAGE_RULES) + "/" + stage + ".yaml");
        const size_t list = text.find("\nrules:\n");
        EXPECT_NE(list, std::string::npos) << stage;
        if (list != std::string::npos) rules += text.substr(list + 8);
    }
    return rules;
}

class ActionCycleOnMockLlm : public ActionCycleTest {};

TEST_F(ActionCycleOnMockLlm, WholeCycleWithARulesFilePerStage) {
    const std::string rules = memory_ / "rules.yaml";
    mardotel::testing::WriteRaw(rules, CombinedRules());
    mardotel::testing::MockLlmServer server(MOCK_LLM_MAIN, rules);
    ASSERT_EQ(server.Problem(), "");
    RouteStagesToEndpoint(server.Base());

    std::string message;
    EXPECT_EQ(Run(true, &message), Stages{});  // the loopback double is not asked
    EXPECT_EQ(message, "SUBGOAL_DONE: Parser reads every key");
    for (const char* result : {"20_Work_Order.cfg", "30_Execution_Result.cfg", "40_Test_Evidence.cfg"})
        EXPECT_TRUE(ws::FileExists(Cycle("Cycle_0001", result))) << result;
    EXPECT_EQ(ws::GetCfgValue(Read(Cycle("Cycle_0001", "20_Work_Order.cfg")), "Objective", "?"),
              "Write the settings parser");
    EXPECT_EQ(ws::GetCfgValue(Read(Cycle("Cycle_0001", "30_Execution_Result.cfg")), "ProviderUsed", "?"), "TAVENRIX");
    EXPECT_EQ(ws::GetCfgValue(Read(Cycle("Cycle_0001", "40_Test_Evidence.cfg")), "Status", "?"), "PASS");
    EXPECT_EQ(ws::GetCfgValue(Read(Cycle("Cycle_0001", "50_Review_Verdict.cfg")), "Decision", "?"), "SUBGOAL_DONE");
    EXPECT_EQ(ws::GetCfgValue(Read(Cycle("Cycle_0001", "60_State.cfg")), "Status", "?"), "REVIEW_DONE");
    EXPECT_EQ(ws::SubGoalAt(1).Status, "DONE");
}

// The planner runs on the REVIEW route; its reply carries no Feedback block
// and still gets through the endpoint's reply check.
TEST_F(ActionCycleOnMockLlm, ContinuationPlannerOnTheReviewRoute) {
    const std::string rules = memory_ / "rules.yaml";
    mardotel::testing::WriteRaw(rules, CombinedRules());
    mardotel::testing::MockLlmServer server(MOCK_LLM_MAIN, rules);
    ASSERT_EQ(server.Problem(), "");
    RouteStagesToEndpoint(server.Base());
    const std::string run = GetAutopilotRunFolder(BuildAutopilotRunID());
    ASSERT_TRUE(ws::EnsureFolder(run));

    std::string message;
    EXPECT_TRUE(RunContinuationPlanner(run, "No open subgoal remains.", message)) << message;
    EXPECT_EQ(message, "GOAL_DONE: Every sub-goal is done");
    EXPECT_EQ(ws::ActiveProject().LastCycleDecision, "GOAL_DONE");
}

}  // namespace
}  // namespace mardotel::cycle
