// The offline smoke cycle in-process on a loaded project whose stages are
// routed to a loopback model double: the files it writes, the records it
// leaves, its refusals and a write that fails part way.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "boards/board_state.h"
#include "cli/execution_header.h"
#include "cli/offline_smoke_cycle.h"
#include "cycle/records/cycle_state.h"
#include "cycle/steps/step_fixture.h"
#include "cycle/steps/validation_step.h"
#include "platform/fs.h"
#include "project/project_lifecycle.h"
#include "workspace/project_layout.h"
#include "workspace/project_state_file.h"
#include "workspace/run_context.h"
#include "workspace/cfg_format.h"

namespace mardotel::cli {
namespace {

namespace ws = mardotel::workspace;
using mardotel::testing::ReadRaw;

// The route block the execution result must end with: two CRLFs, then the section with empty
// fallback and failure reasons.
constexpr const char kExecutionBlock[] =
    "\r\n\r\n[RouteResolution]\r\nStageKey=EXECUTION\r\nRequestedRouteKey=OFFLINE_SMOKE\r\n"
    "ResolvedProviderKey=OFFLINE_SMOKE\r\nRouteDecision=OFFLINE_SMOKE\r\nRouteFallbackReason=\r\n"
    "RouteFailedReason=\r\nResolutionReason=Offline smoke harness";
// The shorter block that ends the discussion and the work order: it has no RouteDecision and no
// reason keys.
constexpr const char kDiscussionBlock[] =
    "\r\n\r\n[RouteResolution]\r\nStageKey=DISCUSSION\r\nRequestedRouteKey=OFFLINE_SMOKE\r\n"
    "ResolvedProviderKey=OFFLINE_SMOKE\r\nResolutionReason=Offline smoke harness";
// Every Markdown twin ends with this section, with no trailing line end.
constexpr const char kRouteSection[] = "## Route Resolution\r\nOffline smoke harness";

std::string StepBlock(const std::string& stage) {
    std::string block = kExecutionBlock;
    // Replaces the one "EXECUTION" (9 characters) in StageKey, so StepBlock("TESTING") is the same
    // block with StageKey=TESTING.
    return block.replace(block.find("EXECUTION"), 9, stage);
}

// Every file below a folder, relative to it.
std::set<std::string> FilesBelow(const std::string& folder) {
    std::set<std::string> files;
    // A folder that was never made yields an empty set, so a missing folder shows up as a failed
    // comparison rather than an iterator exception.
    if (!std::filesystem::is_directory(folder)) return files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file()) files.insert(std::filesystem::relative(e.path(), folder).string());
    return files;
}

// The step fixture's project (SG0001 active, Cycle_0001 open, every cycle
// stage routed to the double) with a second, open sub-goal and the
// ACTION_CYCLE board routed to no board.
class OfflineSmokeCycle : public cycle::testing::CycleStepTest {
protected:
    void SetUp() override {
        CycleStepTest::SetUp();
        ws::SubGoalRecord next;
        next.SubGoalID = "SG0002";
        next.Title = "Write the settings tests";
        next.Status = "OPEN";
        ws::SubGoalList().push_back(next);
        ASSERT_TRUE(ws::SaveSubGoals());
        // The ACTION_CYCLE board is set to NONE and saved, so the cycle must record it as CURRENT.
        boards::GetStageBoards().ActionCycleBoardRef = "NONE";
        ASSERT_TRUE(ws::SaveProjectState());
    }
    void TearDown() override {
        // Some tests turn RequireLive on; it is turned off here so the setting cannot carry into
        // the next test.
        ws::Overrides().RequireLive = false;
        // The loopback double must have received no request at all, which proves the offline cycle
        // reached no provider.
        EXPECT_TRUE(server_.Requests().empty()) << "the offline cycle asked a provider";
        CycleStepTest::TearDown();
    }
    std::string Data(const std::string& below) const { return ws::GetActiveDataRoot() + "/" + below; }
    // Reads the saved project state as raw text, so a comparison catches any change written to
    // disk.
    std::string State() const { return ReadRaw(ws::GetActiveStateCfgPath()); }
};

TEST_F(OfflineSmokeCycle, WritesTheWholeCycleAndClosesTheSubGoal) {
    std::string message;
    ASSERT_TRUE(WriteOfflineSmokeCycle(message)) << message;
    // The fixture already has Cycle_0001 open, so the new cycle is Cycle_0002 in the cycles,
    // execution and evidence folders.
    const std::string cycle = Data("40_Cycles/Cycle_0002");
    const std::string exec = Data("60_Execution/Cycle_0002"), evidence = Data("50_Evidence/Cycle_0002");
    // The message is the execution header built from the new result, then a CRLF and the closing
    // line.
    EXPECT_EQ(message, BuildExecutionHeaderText(cycle + "/30_Execution_Result.cfg") +
                           "\r\nOffline smoke cycle written for Cycle_0002.");
    EXPECT_TRUE(message.starts_with("ExecutionHeader:\r\nRouteSelected=OFFLINE_SMOKE\r\n")) << message;

    // The sets are compared whole, so any file written beyond these lists fails the test as much
    // as a missing one.
    EXPECT_EQ(FilesBelow(cycle),
              (std::set<std::string>{"10_Board_Discussion/00_Discussion.cfg", "10_Board_Discussion/00_Discussion.md",
                                     "20_Work_Order.cfg", "20_Work_Order.md", "30_Execution_Result.cfg",
                                     "30_Execution_Result.md", "40_Test_Evidence.cfg", "40_Test_Evidence.md",
                                     "50_Review_Verdict.cfg", "50_Review_Verdict.md", "60_State.cfg"}));
    EXPECT_EQ(FilesBelow(exec), (std::set<std::string>{"commands.md", "errors.md", "file_changes.md",
                                                       "produced_artifacts.md", "request.md", "response.md"}));
    EXPECT_EQ(FilesBelow(evidence), (std::set<std::string>{"assertions.md", "evidence_paths.md", "failed_checks.md",
                                                           "test_request.md", "test_response.md"}));

    // Route blocks end the cfgs, route sections the Markdown twins; a NONE
    // cycle board is recorded as CURRENT.
    const std::string discussion = ReadRaw(cycle + "/10_Board_Discussion/00_Discussion.cfg");
    EXPECT_TRUE(discussion.ends_with(kDiscussionBlock)) << discussion;
    EXPECT_NE(discussion.find("Summary=Offline smoke cycle for Parse the settings file.\r\n"), std::string::npos);
    EXPECT_NE(discussion.find("Moderator: Produce one deterministic work order for the smoke harness."),
              std::string::npos);
    const std::string workOrder = ReadRaw(cycle + "/20_Work_Order.cfg");
    EXPECT_TRUE(workOrder.ends_with(kDiscussionBlock));
    // The ACTION_CYCLE board, set to NONE in the fixture, appears in the work order as
    // BoardRef=CURRENT.
    EXPECT_NE(workOrder.find("BoardRef=CURRENT\r\n"), std::string::npos) << workOrder;
    EXPECT_NE(workOrder.find("Objective=Complete the active offline smoke subgoal.\r\n"), std::string::npos);
    EXPECT_TRUE(ReadRaw(cycle + "/30_Execution_Result.cfg").ends_with(kExecutionBlock));
    EXPECT_TRUE(ReadRaw(cycle + "/40_Test_Evidence.cfg").ends_with(StepBlock("TESTING")));
    const std::string verdict = ReadRaw(cycle + "/50_Review_Verdict.cfg");
    EXPECT_TRUE(verdict.ends_with(StepBlock("REVIEW")));
    // The verdict closes the fixture's active sub-goal, SG0001.
    EXPECT_EQ(ws::GetCfgValue(verdict, "Decision", ""), "SUBGOAL_DONE");
    EXPECT_EQ(ws::GetCfgValue(verdict, "BoardRef", ""), "CURRENT");
    EXPECT_EQ(ws::GetCfgValue(verdict, "SubGoalID", ""), "SG0001");
    for (const char* md : {"10_Board_Discussion/00_Discussion.md", "20_Work_Order.md", "30_Execution_Result.md",
                           "40_Test_Evidence.md", "50_Review_Verdict.md"})
        EXPECT_TRUE(ReadRaw(cycle + "/" + md).ends_with(kRouteSection)) << md;

    // Evidence files: fixed texts, the artifact list and the two prompts.
    const std::string artifacts = cycle + "/10_Board_Discussion/00_Discussion.md\r\n" + cycle +
                                  "/20_Work_Order.md\r\n" + cycle + "/30_Execution_Result.md\r\n" + cycle +
                                  "/40_Test_Evidence.md\r\n" + cycle + "/50_Review_Verdict.md";
    // Both lists hold the five Markdown paths in step order, joined by CRLF with no trailing line
    // end.
    EXPECT_EQ(ReadRaw(exec + "/produced_artifacts.md"), artifacts);
    EXPECT_EQ(ReadRaw(evidence + "/evidence_paths.md"), artifacts);
    EXPECT_EQ(ReadRaw(exec + "/response.md"), "Status=SUCCESS\r\nSummary=Offline smoke execution completed.");
    EXPECT_EQ(ReadRaw(exec + "/commands.md"), "Offline smoke: no external commands executed.");
    EXPECT_EQ(ReadRaw(exec + "/errors.md"), "None");
    EXPECT_EQ(ReadRaw(evidence + "/test_response.md"),
              "Status=PASS\r\nSummary=Offline smoke validation approved the generated artifacts.");
    EXPECT_EQ(ReadRaw(evidence + "/assertions.md"),
              "- Discussion artifact exists\r\n- Work order artifact exists\r\n- Execution artifact exists");
    EXPECT_TRUE(ReadRaw(exec + "/request.md").starts_with(cycle::testing::kExecutionLine));
    // The test request must be exactly the validation prompt built from the written work order and
    // execution Markdown.
    EXPECT_EQ(ReadRaw(evidence + "/test_request.md"),
              cycle::BuildValidationPrompt(ReadRaw(cycle + "/20_Work_Order.md"),
                                           ReadRaw(cycle + "/30_Execution_Result.md")));

    // The results carry the trust fields, and say they were made up.
    const std::string execution = ReadRaw(cycle + "/30_Execution_Result.cfg");
    EXPECT_TRUE(cycle::HasTrustContractFields(execution, "SUCCESS"));
    EXPECT_TRUE(cycle::HasTrustContractFields(ReadRaw(cycle + "/40_Test_Evidence.cfg"), "PASS"));
    // The results pass the field check, but the trust check refuses them; its refusal text
    // replaces the cycle message in the same string.
    EXPECT_FALSE(cycle::CheckExecutionTrust(message));
    EXPECT_EQ(message, "Synthetic execution output is not allowed.");
    // The execution result is marked synthetic and takes no time; the validation evidence states
    // full confidence as "1.00".
    EXPECT_EQ(ws::GetCfgValue(execution, "IsSynthetic", ""), "1");
    EXPECT_EQ(ws::GetCfgValue(execution, "DurationMs", ""), "0");
    EXPECT_EQ(ws::GetCfgValue(ReadRaw(cycle + "/40_Test_Evidence.cfg"), "Confidence", ""), "1.00");

    // Each record field with the value it must hold, so that no two fields
    // swap their texts or paths unnoticed.
    const std::string folder = ws::ActiveProject().ProjectFolder.str();
    const struct {
        const char* file;
        const char* key;
        std::string value;
    } fields[] = {
        {"10_Board_Discussion/00_Discussion.cfg", "BoardRef", "CURRENT"},
        {"10_Board_Discussion/00_Discussion.cfg", "SubGoalID", "SG0001"},
        {"20_Work_Order.cfg", "SubGoalID", "SG0001"},
        {"20_Work_Order.cfg", "ExecutorHint", "Use the offline smoke harness writer."},
        {"20_Work_Order.cfg", "ReturnWith", "Execution, validation, and review artifacts."},
        {"30_Execution_Result.cfg", "CycleID", "Cycle_0002"},
        {"30_Execution_Result.cfg", "Status", "SUCCESS"},
        {"30_Execution_Result.cfg", "ProviderKey", "OFFLINE_SMOKE"},
        {"30_Execution_Result.cfg", "ProviderUsed", "OFFLINE_SMOKE"},
        {"30_Execution_Result.cfg", "ModelHint", "OFFLINE_SMOKE"},
        {"30_Execution_Result.cfg", "ProviderHealthy", "1"},
        {"30_Execution_Result.cfg", "RouteDecision", "OFFLINE_SMOKE"},
        {"30_Execution_Result.cfg", "RouteFallbackReason", ""},
        {"30_Execution_Result.cfg", "EvidencePath", cycle + "/30_Execution_Result.cfg"},
        {"30_Execution_Result.cfg", "WorkDir", folder},
        {"30_Execution_Result.cfg", "Objective", "Complete the active offline smoke subgoal."},
        {"30_Execution_Result.cfg", "FinalSummary", "Offline smoke execution completed."},
        {"30_Execution_Result.cfg", "RequestPath", exec + "/request.md"},
        {"30_Execution_Result.cfg", "ResultPath", exec + "/response.md"},
        {"30_Execution_Result.cfg", "CommandLogPath", exec + "/commands.md"},
        {"30_Execution_Result.cfg", "FileChangePath", exec + "/file_changes.md"},
        {"30_Execution_Result.cfg", "ProducedArtifactPath", exec + "/produced_artifacts.md"},
        {"30_Execution_Result.cfg", "ErrorPath", exec + "/errors.md"},
        {"40_Test_Evidence.cfg", "Status", "PASS"},
        {"40_Test_Evidence.cfg", "ProviderUsed", "OFFLINE_SMOKE"},
        {"40_Test_Evidence.cfg", "IsSynthetic", "1"},
        {"40_Test_Evidence.cfg", "EvidencePath", cycle + "/40_Test_Evidence.cfg"},
        {"40_Test_Evidence.cfg", "DurationMs", "0"},
        {"40_Test_Evidence.cfg", "Summary", "Offline smoke validation approved the generated artifacts."},
        {"40_Test_Evidence.cfg", "TestRequestPath", evidence + "/test_request.md"},
        {"40_Test_Evidence.cfg", "TestResultPath", evidence + "/test_response.md"},
        {"40_Test_Evidence.cfg", "AssertionPath", evidence + "/assertions.md"},
        {"40_Test_Evidence.cfg", "EvidenceIndexPath", evidence + "/evidence_paths.md"},
        {"40_Test_Evidence.cfg", "FailedCheckPath", evidence + "/failed_checks.md"},
        {"50_Review_Verdict.cfg", "CycleID", "Cycle_0002"},
        {"50_Review_Verdict.cfg", "Summary", "Offline smoke review approved the active subgoal."},
        {"50_Review_Verdict.cfg", "NextAction", "Advance to the next open subgoal or conclude the smoke run."},
        {"60_State.cfg", "CycleID", "Cycle_0002"},
        {"60_State.cfg", "SubGoalID", "SG0001"},
        {"60_State.cfg", "Status", "REVIEW_DONE"},
        {"60_State.cfg", "ReviewDecision", "SUBGOAL_DONE"},
        {"60_State.cfg", "BoardRef", "CURRENT"},
        {"60_State.cfg", "WorkOrderPath", cycle + "/20_Work_Order.md"},
        {"60_State.cfg", "ExecutionResultPath", cycle + "/30_Execution_Result.md"},
        {"60_State.cfg", "ValidationResultPath", cycle + "/40_Test_Evidence.md"},
        {"60_State.cfg", "ReviewVerdictPath", cycle + "/50_Review_Verdict.md"},
    };
    // The "(missing)" default tells an absent key from an empty one, so RouteFallbackReason must
    // be present and empty.
    for (const auto& f : fields)
        EXPECT_EQ(ws::GetCfgValue(ReadRaw(cycle + "/" + f.file), f.key, "(missing)"), f.value) << f.file << " " << f.key;
    // The state copies the work order's DiscussionMode; a work order without it yields
    // "(missing)", which no state value can match.
    EXPECT_EQ(ws::GetCfgValue(ReadRaw(cycle + "/60_State.cfg"), "DiscussionMode", ""),
              ws::GetCfgValue(workOrder, "DiscussionMode", "(missing)"));
    EXPECT_EQ(ws::ReadCfgBlock(verdict, "Feedback"),
              "Offline smoke produced the full artifact chain without external providers.");
    // The discussion stores the same text twice, once as the raw response and once as the
    // transcript.
    EXPECT_EQ(ws::ReadCfgBlock(discussion, "RawResponse"), ws::ReadCfgBlock(discussion, "DiscussionTranscript"));
    EXPECT_EQ(ReadRaw(exec + "/file_changes.md"), "Mardotel project artifacts were written for the smoke cycle only.");
    EXPECT_EQ(ReadRaw(evidence + "/failed_checks.md"), "None");

    // The decision closed SG0001 and moved on to SG0002; all of it saved.
    EXPECT_EQ(ws::SubGoalAt(1).Status.str(), "DONE");
    const std::string project = State();
    // Each key is wrapped in CRLFs, so "CycleCount=2" cannot match inside "CycleCount=20" or a
    // longer key ending in CycleCount.
    for (const char* line : {"\r\nActiveSubGoalID=SG0002\r\n", "\r\nCurrentCycleID=Cycle_0002\r\n",
                             "\r\nLastCycleDecision=SUBGOAL_DONE\r\n", "\r\nExecutionReady=1\r\n",
                             "\r\nValidationReady=1\r\n", "\r\nCycleCount=2\r\n"})
        EXPECT_NE(project.find(line), std::string::npos) << line << project;
    // The closed sub-goal was also written to the sub-goals CSV, not only changed in memory.
    EXPECT_NE(ReadRaw(ws::GetSubGoalsCsvPath()).find("SG0001|"), std::string::npos);
}

TEST_F(OfflineSmokeCycle, TheCycleNumberBecomesTheCycleCount) {
    // The next cycle number is the count plus one: 11 gives Cycle_0012, and the count becomes 12.
    ws::ActiveProject().CycleCount = 11;
    std::string message;
    ASSERT_TRUE(WriteOfflineSmokeCycle(message)) << message;
    EXPECT_TRUE(message.ends_with("\r\nOffline smoke cycle written for Cycle_0012.")) << message;
    EXPECT_EQ(ws::ActiveProject().CycleCount, 12);
    EXPECT_TRUE(std::filesystem::exists(Data("40_Cycles/Cycle_0012/60_State.cfg")));

    // The next call works on SG0002; with nothing open left it refuses.
    ASSERT_TRUE(WriteOfflineSmokeCycle(message)) << message;
    // The second call works on SG0002, the only open sub-goal left, and raises the count to 13.
    EXPECT_EQ(ws::ActiveProject().CycleCount, 13);
    EXPECT_EQ(ws::SubGoalAt(2).Status.str(), "DONE");
    EXPECT_FALSE(WriteOfflineSmokeCycle(message));
    EXPECT_EQ(message, "No open subgoal is available.");
    // The refusal leaves the current cycle at Cycle_0013; no number is spent when nothing is open.
    EXPECT_EQ(ws::ActiveProject().CurrentCycleID.str(), "Cycle_0013");
}

TEST_F(OfflineSmokeCycle, RefusesBeforeTouchingAnything) {
    // The state text is taken before either refusal so the test can show that neither refusal
    // writes anything.
    const std::string state = State();
    std::string message;
    ws::Overrides().RequireLive = true;
    EXPECT_FALSE(WriteOfflineSmokeCycle(message));
    EXPECT_EQ(message, "--require-live is active: offline smoke cycles are not allowed.");
    ws::Overrides().RequireLive = false;

    for (ws::SubGoalRecord& goal : ws::SubGoalList()) goal.Status = "DONE";
    ws::ActiveProject().ActiveSubGoalID = "";
    // Every sub-goal is DONE and none is active, so the call refuses.
    EXPECT_FALSE(WriteOfflineSmokeCycle(message));
    EXPECT_EQ(message, "No open subgoal is available.");

    EXPECT_EQ(State(), state);
    EXPECT_EQ(ws::ActiveProject().CurrentCycleID.str(), "Cycle_0001");
    EXPECT_FALSE(std::filesystem::exists(Data("40_Cycles/Cycle_0002")));

    project::ResetProjectState();
    // With the project unloaded, the refusal asks for a project before anything else.
    EXPECT_FALSE(WriteOfflineSmokeCycle(message));
    EXPECT_EQ(message, "Load or create a project first.");
}

TEST_F(OfflineSmokeCycle, AFailedWriteEndsItBeforeTheDecision) {
    // No folder can be made: the first file of the new cycle cannot be written.
    platform::InjectFileFault(platform::FileOp::MakeDir, 1000);
    std::string message;
    EXPECT_FALSE(WriteOfflineSmokeCycle(message));
    platform::ClearFileFaults();
    // The discussion Markdown is the first file written, so the failure names it, and the cycle
    // folder was never made.
    EXPECT_EQ(message, "Could not write " + Data("40_Cycles/Cycle_0002/10_Board_Discussion/00_Discussion.md") + ".");
    EXPECT_FALSE(std::filesystem::exists(Data("40_Cycles/Cycle_0002")));

    // A folder where the last validation evidence file belongs: everything
    // before it is written, nothing after it, and the sub-goal stays in
    // progress.
    const std::string evidence = Data("50_Evidence/Cycle_0003");
    // A directory at the file's path makes its write fail. The failed call above still moved the
    // number on, so this attempt writes Cycle_0003.
    std::filesystem::create_directories(evidence + "/failed_checks.md");
    EXPECT_FALSE(WriteOfflineSmokeCycle(message));
    EXPECT_EQ(message, "Could not write " + evidence + "/failed_checks.md.");
    const std::string cycle = Data("40_Cycles/Cycle_0003");
    // Execution Markdown and the evidence index come before the failing file; the evidence cfg,
    // verdict and state come after and are absent.
    EXPECT_TRUE(std::filesystem::exists(cycle + "/30_Execution_Result.md"));
    EXPECT_TRUE(std::filesystem::exists(evidence + "/evidence_paths.md"));
    EXPECT_FALSE(std::filesystem::exists(cycle + "/40_Test_Evidence.cfg"));
    EXPECT_FALSE(std::filesystem::exists(cycle + "/50_Review_Verdict.cfg"));
    EXPECT_FALSE(std::filesystem::exists(cycle + "/60_State.cfg"));
    // SG0001 was set in progress before the failing write, and the decision that would close it
    // never ran.
    EXPECT_EQ(ws::SubGoalAt(1).Status.str(), "IN_PROGRESS");
    const std::string project = State();
    EXPECT_EQ(project.find("LastCycleDecision=SUBGOAL_DONE"), std::string::npos) << project;
    // The saved state keeps SG0001 active and has no SUBGOAL_DONE decision.
    EXPECT_NE(project.find("\r\nActiveSubGoalID=SG0001\r\n"), std::string::npos) << project;
}

}  // namespace
}  // namespace mardotel::cli
