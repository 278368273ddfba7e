// The tool bridge's execution of a cycle with every part real: the cycle's
// provider on a loopback model double that scripts a tool plan per pass and
// records each request, and the MCP route of the program folder's Tools
// against a server started for the project on a free loopback port.
#include "tool_bridge/run/tool_bridge_execution.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cycle/steps/execution_step.h"
#include "cycle/steps/step_fixture.h"
#include "mcp_route_fixture.h"
#include "tool_bridge_execution_fixture.h"
#include "platform/canonical_path.h"
#include "platform/environment.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "support/mock_llm_server.h"
#include "support/openai_double.h"
#include "support/temp_dir.h"
#include "tool_bridge/run/mcp_tool_runner.h"
#include "tool_bridge/tool_plan_text.h"
#include "workspace/project_layout.h"
#include "workspace/cfg_format.h"
#include "workspace/cycle_record.h"
#include "workspace/project_record.h"
#include "workspace/project_state_file.h"

namespace mardotel::tool_bridge {
namespace {

namespace ws = mardotel::workspace;
using cycle::testing::kDiscussionLine;
using cycle::testing::kExecutionLine;
using mardotel::testing::ReadRaw;
using mardotel::testing::WriteRaw;

// Pass 1's plan fails a lane rule, pass 2's runs: the second prompt carries
// pass 1's account, the logs only pass 2.
TEST_F(ToolBridgeExecution, ALaneRejectionThenAGoodPlan) {
    Serve(root);
    Order();
    plans = {Plan(Action(1, "ActionType=RUN_COMMAND", "", "sh tools/verify_artifacts.sh"), 1), kWritePlan};
    std::string message;
    ASSERT_TRUE(cycle::RunCycleExecutionStep(message)) << message;
    EXPECT_EQ(message, kSuccess);
    const auto asked = ExecutionPrompts();
    ASSERT_EQ(asked.size(), 2u);
    const std::string entry =
        "Prior tool evidence:\r\n\r\nPass 1 plan rejected:\r\nTool plan rejected: generic artifact/hash verification "
        "is not valid progress for this work order.";
    EXPECT_TRUE(asked[1].ends_with(entry)) << asked[1].substr(asked[1].size() - 300);
    EXPECT_EQ(asked[0].find("Prior tool evidence:"), std::string::npos);
    EXPECT_EQ(ReadRaw(Evidence("request.md")), asked[1]);
    EXPECT_EQ(ReadRaw(Evidence("response.md")), kWritePlan.substr(0, kWritePlan.size() - 2));  // the reply trimmed
    EXPECT_EQ(ReadRaw(root + "/notes/plan.txt"), "planned");
    const std::string commands = ReadRaw(Evidence("commands.md"));
    EXPECT_NE(commands.find("Pass_002"), std::string::npos) << commands;
    EXPECT_EQ(commands.find("Pass_001"), std::string::npos) << commands;
    EXPECT_EQ(ReadRaw(Evidence("errors.md")), "None");
    EXPECT_EQ(ReadRaw(Evidence("file_changes.md")).find("Mutation wrapper executed: notes/plan.txt"),
              ReadRaw(Evidence("file_changes.md")).rfind("Mutation wrapper executed: notes/plan.txt"));
    EXPECT_NE(ReadRaw(Evidence("file_changes.md")).find("Mutation wrapper executed: notes/plan.txt"),
              std::string::npos);
    EXPECT_EQ(ws::GetCfgValue(Cfg(), "Status", ""), "SUCCESS");
    EXPECT_EQ(ws::GetCfgValue(Cfg(), "ProviderKey", ""), "TAVENRIX");
    EXPECT_EQ(ws::CurrentCycle().Status.str(), "EXECUTION_DONE");
    EXPECT_EQ(ws::ActiveProject().ExecutionReady, 1);
}

// A plan that claims no access ends the execution after one request.
TEST_F(ToolBridgeExecution, ANoAccessPlanEndsAtOnce) {
    Serve(root);
    Order();
    plans = {"I have no access to your files."};
    ws::ActiveProject().ExecutionReady = 1;  // a failure takes it back
    std::string message;
    EXPECT_FALSE(cycle::RunCycleExecutionStep(message));
    const std::string rejection =
        "Tool plan rejected: the model claimed no access instead of returning a Mardotel tool plan.";
    EXPECT_EQ(message, "FAILED: " + rejection);
    EXPECT_EQ(ExecutionPrompts().size(), 1u);
    EXPECT_EQ(ReadRaw(Evidence("errors.md")), rejection);
    EXPECT_EQ(ws::CurrentCycle().Status.str(), "EXECUTION_FAILED");
    EXPECT_EQ(ws::ActiveProject().ExecutionReady, 0);
}

// One pass: the first action fails, the second still runs, the pass fails.
TEST_F(ToolBridgeExecution, AFailedActionDoesNotStopTheNext) {
    ws::GetAppSettings().ToolBridgeMaxToolPasses = 1;
    Serve(root);
    Order();
    plans = {Plan(Action(1, "ActionType=RUN_COMMAND", "", "exit 3") +
                      Action(2, "ActionType=RUN_COMMAND", "", "echo ran > ran.txt"),
                  2)};
    std::string message;
    EXPECT_FALSE(cycle::RunCycleExecutionStep(message));
    EXPECT_EQ(message.rfind("FAILED: ", 0), 0u) << message;
    EXPECT_NE(message.find("exited with code 3"), std::string::npos) << message;
    EXPECT_EQ(ExecutionPrompts().size(), 1u);
    EXPECT_EQ(ReadRaw(root + "/ran.txt"), "ran\n");
}

// Every action is checked before any runs; each failure on its own line.
TEST_F(ToolBridgeExecution, ChecksFailBeforeAnythingRuns) {
    ws::GetAppSettings().ToolBridgeMaxToolPasses = 2;
    Serve(root);
    Order();
    plans = {Plan(Action(1, "ActionType=RUN_COMMAND", "", "echo ran > ran.txt") +
                      Action(2, "ActionType=RUN_COMMAND", "", "None") +
                      Action(3, "ActionType=WRITE_FILE\r\nPath=../outside.txt", "x"),
                  3)};
    std::string message;
    EXPECT_FALSE(cycle::RunCycleExecutionStep(message));
    EXPECT_FALSE(platform::PathExists(root + "/ran.txt"));
    const std::string errors = ReadRaw(Evidence("errors.md"));
    EXPECT_EQ(ws::CountLines(errors), 2) << errors;
    EXPECT_EQ(errors.rfind("Tool plan rejected: RUN_COMMAND contains None instead of a real command.", 0), 0u)
        << errors;
    const auto asked = ExecutionPrompts();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_NE(asked[1].find("Pass 1 plan rejected before execution:\r\n" + errors), std::string::npos);
}

// All actions succeed, but an expected file is missing.
TEST_F(ToolBridgeExecution, AMissingExpectedOutputFails) {
    Serve(root);
    Order("Board agrees on a parser", "report.txt");
    plans = {kWritePlan};
    std::string message;
    EXPECT_FALSE(cycle::RunCycleExecutionStep(message));
    EXPECT_EQ(message, "FAILED: Missing expected output: report.txt");
    EXPECT_EQ(ExecutionPrompts().size(), 1u);
}

// A plan that declares actions but holds no action block has no executable
// blocks; one that declares none has no actions. Each uses up a pass.
TEST_F(ToolBridgeExecution, DeclaredActionsWithoutBlocksAreNoExecutableBlocks) {
    ws::GetAppSettings().ToolBridgeMaxToolPasses = 2;
    Serve(root);
    Order();
    plans = {Plan("", 3), "ToolPlanVersion=1\r\nPlanStatus=READY\r\nSummary=nothing\r\n"};
    std::string message;
    EXPECT_FALSE(cycle::RunCycleExecutionStep(message));
    EXPECT_EQ(message, "FAILED: Tool plan has no actions.");
    const auto asked = ExecutionPrompts();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(asked[1].ends_with("\r\nPass 1 had no executable action blocks.")) << asked[1];
}

// Wrappers of every kind: parameters in a batch path are refused before
// anything runs; .cmd, .bat and .sh wrappers then run with sh, arguments
// and all.
TEST_F(ToolBridgeExecution, WrappersOfEveryKindRunWithSh) {
    ws::GetAppSettings().ToolBridgeMaxToolPasses = 2;
    for (const char* name : {"run.cmd", "run.bat", "run.sh"})
        WriteRaw(root + "/tools/" + name, std::string("echo \"") + name + " $*\" >> calls.txt\n");
    Serve(root);
    Order();
    plans = {Plan(Action(1, "ActionType=RUN_BATCH\r\nPath=tools/run.cmd --all"), 1),
             Plan(Action(1, "ActionType=RUN_LOCAL_WRAPPER\r\nPath=tools/run.cmd\r\nArguments=--all") +
                      Action(2, "ActionType=RUN_LOCAL_WRAPPER\r\nPath=tools/run.bat") +
                      Action(3, "ActionType=RUN_BATCH\r\nPath=tools/run.sh\r\nArguments=one two"),
                  3)};
    std::string message;
    ASSERT_TRUE(cycle::RunCycleExecutionStep(message)) << message;
    EXPECT_EQ(ReadRaw(root + "/calls.txt"), "run.cmd --all\nrun.bat \nrun.sh one two\n");
    const auto asked = ExecutionPrompts();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_NE(asked[1].find("Pass 1 plan rejected before execution:\r\nRUN_BATCH rejected: Path must contain only "
                            "the batch file path. Put parameters in Arguments=..."),
              std::string::npos)
        << asked[1];
}

// An action's console output is its own run's: what an earlier run of the
// same cycle and pass left there is gone.
TEST_F(ToolBridgeExecution, TheConsoleStartsFreshWithTheAction) {
    Serve(root);
    Order();
    plans = {kWritePlan};
    const std::string console = GetToolBridgeActionFolder(1, 1) + "/console.txt";
    WriteRaw(console, "an earlier run\n");
    std::string message;
    ASSERT_TRUE(cycle::RunCycleExecutionStep(message)) << message;
    EXPECT_EQ(ReadRaw(console).find("an earlier run"), std::string::npos) << ReadRaw(console);
}

// No server: the preflight fails, no model is asked, an earlier run's prompt
// and reply are gone, and every log file and the result are written.
TEST_F(ToolBridgeExecution, AFailedPreflightAsksNoModel) {
    ws::GetAppSettings().ToolBridgeMcpUrl =
        "http://127.0.0.1:" + std::to_string(mardotel::testing::UnusedLoopbackPort()) + "/mcp";
    Order();
    plans = {kWritePlan};
    WriteRaw(Evidence("request.md"), "old prompt");
    WriteRaw(Evidence("response.md"), "old reply");
    std::string message;
    EXPECT_FALSE(cycle::RunCycleExecutionStep(message));
    EXPECT_EQ(message.rfind("FAILED: ", 0), 0u) << message;
    EXPECT_TRUE(ExecutionPrompts().empty());
    EXPECT_FALSE(platform::PathExists(Evidence("request.md")));
    EXPECT_FALSE(platform::PathExists(Evidence("response.md")));
    EXPECT_EQ(ReadRaw(Evidence("file_changes.md")), "None");
    EXPECT_NE(ReadRaw(Evidence("errors.md")), "None");
    EXPECT_FALSE(ReadRaw(Evidence("commands.md")).empty());
    EXPECT_FALSE(ReadRaw(Evidence("produced_artifacts.md")).empty());
    const std::string cfg = Cfg();
    EXPECT_EQ(ws::GetCfgValue(cfg, "Status", ""), "FAILED");
    EXPECT_EQ(ws::GetCfgValue(cfg, "ProviderKey", "?"), "");
    EXPECT_EQ(ws::GetCfgValue(cfg, "RouteDecision", ""), "OFFLINE_SMOKE");
    EXPECT_EQ(ws::GetCfgValue(cfg, "RequestPath", ""), Evidence("request.md"));
    EXPECT_NE(ReadRaw(ws::GetExecutionResultMdPath()).find("## Final Summary"), std::string::npos);
    EXPECT_EQ(ws::CurrentCycle().Status.str(), "EXECUTION_FAILED");
}

// A result that cannot be written leaves the cycle record and the project's
// flag as they were.
TEST_F(ToolBridgeExecution, AFailedResultWriteChangesNoRecord) {
    ws::GetAppSettings().ToolBridgeMcpUrl =
        "http://127.0.0.1:" + std::to_string(mardotel::testing::UnusedLoopbackPort()) + "/mcp";
    Order();
    ws::ActiveProject().ExecutionReady = 1;
    const std::string status = ws::CurrentCycle().Status.str();
    // The folder of the result files is a file: nothing can be written there.
    ASSERT_TRUE(platform::RemoveTree(ws::GetCurrentCycleFolder() + "/30_Execution_Result.md") ||
                !platform::PathExists(ws::GetCurrentCycleFolder() + "/30_Execution_Result.md"));
    ASSERT_EQ(::mkdir(ws::GetExecutionResultMdPath().c_str(), 0755), 0);
    std::string message;
    EXPECT_FALSE(cycle::RunCycleExecutionStep(message));
    EXPECT_EQ(message, "Could not write " + ws::GetExecutionResultMdPath() + ".");
    EXPECT_FALSE(platform::PathExists(ws::GetExecutionResultCfgPath()));
    EXPECT_EQ(ws::CurrentCycle().Status.str(), status);
    EXPECT_EQ(ws::ActiveProject().ExecutionReady, 1);
}

// A blocked plan's long summary in two-byte characters: the final summary
// is cut to its field but never inside a character.
TEST_F(ToolBridgeExecution, ALongSummaryIsCutOnACharacter) {
    Serve(root);
    Order();
    std::string summary = "x";
    for (int i = 0; i < 1500; ++i) summary += "\xC3\xA9";
    plans = {"ToolPlanVersion=1\r\nPlanStatus=BLOCKED\r\nSummary=" + summary + "\r\n"};
    std::string message;
    EXPECT_FALSE(cycle::RunCycleExecutionStep(message));
    const std::string kept = ws::GetCfgValue(Cfg(), "FinalSummary", "");
    EXPECT_LT(kept.size(), summary.size());
    EXPECT_GT(kept.size(), 2000u);
    EXPECT_EQ(kept, summary.substr(0, kept.size()));
    EXPECT_EQ(kept.size() % 2, 1u);  // "x" and whole two-byte characters
}

// The V4 project's fixed run with the target met: only the acceptance
// wrapper runs, as pass 9's action 2, and no model is asked. The wrappers
// are the run's evidence: an expected output of the work order that no
// wrapper makes does not fail it.
TEST_F(ToolBridgeExecution, TheFixedV4RunWithTheTargetMet) {
    const std::string v4 = tmp / "Work/Orvistan/V4/Main";
    std::string canonical;
    WriteRaw(v4 + "/tools/v4_promote_one_ready_overlay.cmd", "echo promote >> calls.txt\n");
    WriteRaw(v4 + "/tools/v4_acceptance_next_mcp.cmd", "echo \"accept $#\" >> calls.txt\n");
    ASSERT_TRUE(platform::CanonicalPath(v4, canonical));
    Order("Board agrees on a parser", "hello.txt");
    ws::ActiveProject().ProjectFolder = canonical;
    WriteRaw(ws::GetEvidenceFolder() + "/v4_next_target.cfg", "ExpectedOverlayCount=2\r\n");
    WriteRaw(canonical + "/reports/virud_v4_recovery_status.md", "V4 overlay count: 2\nLatest full-binary diff bytes: 0");
    Serve(canonical);
    std::string message;
    EXPECT_TRUE(cycle::RunCycleExecutionStep(message)) << message;
    EXPECT_EQ(message, kSuccess);
    EXPECT_TRUE(ExecutionPrompts().empty());
    EXPECT_EQ(ReadRaw(canonical + "/calls.txt"), "accept 0\n");
    EXPECT_TRUE(platform::PathExists(GetToolBridgeActionFolder(9, 2) + "/result.cfg"));
    EXPECT_FALSE(platform::PathExists(GetToolBridgeActionFolder(9, 1)));
    EXPECT_NE(ReadRaw(Evidence("produced_artifacts.md")).find("Deterministic V4 acceptance passed for the current target."),
              std::string::npos);
    EXPECT_FALSE(platform::PathExists(Evidence("request.md")));
    EXPECT_EQ(ws::GetCfgValue(Cfg(), "RouteDecision", ""), "OFFLINE_SMOKE");

    // Target unmet: the promotion with its one argument first, then acceptance.
    WriteRaw(canonical + "/reports/virud_v4_recovery_status.md", "V4 overlay count: 1");
    ASSERT_TRUE(platform::RemoveFile(canonical + "/calls.txt"));
    EXPECT_TRUE(cycle::RunCycleExecutionStep(message)) << message;
    EXPECT_EQ(ReadRaw(canonical + "/calls.txt"), "promote\naccept 0\n");
    EXPECT_NE(ReadRaw(Evidence("file_changes.md")).find("Deterministic V4 promotion wrapper executed for one overlay."),
              std::string::npos);
}

// The program killed while an action of a plan runs: nothing it started is
// left, not even what the command left in a session of its own, and the
// execution run again starts at pass 1.
TEST_F(ToolBridgeExecution, AKilledExecutionLeavesNothingAndStartsOver) {
    Serve(root);
    Order();
    plans = {Plan(Action(1, "ActionType=RUN_COMMAND\r\nTimeoutSeconds=120", "", "setsid sleep 61 & sleep 60"), 1)};
    mardotel::testing::EnvironmentScope scope({"STEP_CRASH_DRIVER_MCP_KEY", "STEP_CRASH_DRIVER_MCP_URL"});
    platform::SetEnvVar("STEP_CRASH_DRIVER_MCP_KEY", key);
    platform::SetEnvVar("STEP_CRASH_DRIVER_MCP_URL", server->Url());
    mardotel::testing::ChildProcess driver({STEP_CRASH_DRIVER, Program(), root, model.Url("/v1"), "execution", "0"},
                                           "");
    ASSERT_GT(driver.pid(), 0);
    std::vector<int> sleeping;
    for (int i = 0; i < 400 && sleeping.empty(); ++i) {
        platform::SleepMilliseconds(50);
        sleeping = ProcessesRunning({"sleep", "60"}, root);
    }
    ASSERT_FALSE(sleeping.empty()) << "the action never started";
    ASSERT_EQ(::kill(driver.pid(), SIGKILL), 0);
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        platform::SleepMilliseconds(50);
        gone = ProcessesRunning({"sleep", "60"}, root).empty() && ProcessesRunning({"sleep", "61"}, root).empty();
    }
    EXPECT_TRUE(gone) << "the action outlived the program";

    plans = {kWritePlan};
    {
        std::lock_guard<std::mutex> lock(mutex);
        prompts.clear();
    }
    std::string message;
    ASSERT_TRUE(cycle::RunCycleExecutionStep(message)) << message;
    const auto asked = ExecutionPrompts();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].find("Prior tool evidence:"), std::string::npos);
    EXPECT_NE(ReadRaw(Evidence("commands.md")).find("Pass_001"), std::string::npos);
}

// The plans from mock-llm, a server nobody here wrote, by request order:
// pass 1's is refused by the lane rules, pass 2's runs.
TEST_F(ToolBridgeExecution, TwoPassesOnMockLlm) {
    Serve(root);
    Order();
    mardotel::testing::MockLlmServer mock(MOCK_LLM_MAIN, std::string(MCP_TEST_RULES) + "/tool_plans.yaml");
    ASSERT_EQ(mock.Problem(), "");
    cycle::testing::RouteStagesToEndpoint(mock.Base());
    std::string message;
    ASSERT_TRUE(cycle::RunCycleExecutionStep(message)) << message;
    EXPECT_EQ(message, kSuccess);
    EXPECT_EQ(ReadRaw(root + "/notes/plan.txt"), "planned");
    EXPECT_NE(ReadRaw(Evidence("request.md")).find("\r\nPass 1 plan rejected:\r\nTool plan rejected: generic"),
              std::string::npos);
}

class TrevikFallback : public ToolBridgeExecution {
protected:
    void SetUp() override {
        ToolBridgeExecution::SetUp();
        const std::string trevik = tmp / "Testproject/Trevik/Trevik";
        WriteRaw(trevik + "/build/trevikc.exe", "#!/bin/sh\necho \"usage: trevikc [options]\"\n");
        ASSERT_EQ(::chmod((trevik + "/build/trevikc.exe").c_str(), 0755), 0);
        ASSERT_TRUE(platform::CanonicalPath(trevik, root));
        Order("Audit CLI capability gaps");
        ws::ActiveProject().ProjectFolder = root;
        Serve(root);
        // A plan the audit rules reject in every pass.
        plans = {kWritePlan};
    }
};

TEST_F(TrevikFallback, RunsAfterTheModelFailed) {
    std::string message;
    EXPECT_TRUE(cycle::RunCycleExecutionStep(message)) << message;
    EXPECT_EQ(message, kSuccess);
    EXPECT_EQ(ExecutionPrompts().size(), 3u);
    EXPECT_EQ(ReadRaw(root + "/tests/out/cli_smoke_logs.txt"), "usage: trevikc [options]\n");
    EXPECT_EQ(ReadRaw(root + "/docs/cli_audit_matrix.md").rfind("# Trevik CLI Audit Matrix\r\n\r\n", 0), 0u);
    const std::string artifacts = ReadRaw(Evidence("produced_artifacts.md"));
    EXPECT_TRUE(artifacts.ends_with("docs/cli_audit_matrix.md\r\ntests/out/cli_smoke_logs.txt\r\n"
                                    "Trevik deterministic fallback executed after LM Studio ToolPlan rejection."))
        << artifacts;
}

TEST_F(TrevikFallback, AFailedSecondActionStopsTheThird) {
    WriteRaw(root + "/tests/out", "a file where the folder should be");
    std::string message;
    EXPECT_FALSE(cycle::RunCycleExecutionStep(message));
    EXPECT_EQ(message.rfind("FAILED: ", 0), 0u) << message;
    EXPECT_TRUE(platform::PathExists(GetToolBridgeActionFolder(9, 2)));
    EXPECT_FALSE(platform::PathExists(GetToolBridgeActionFolder(9, 3)));
    EXPECT_EQ(ws::CurrentCycle().Status.str(), "EXECUTION_FAILED");
}

}  // namespace
}  // namespace mardotel::tool_bridge
