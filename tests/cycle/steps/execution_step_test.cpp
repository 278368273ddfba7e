/*
 * Tests the cycle's execution step, which builds a prompt from the discussion summary and the work
 * order and sends it through the scripted replies held in replies_. It then parses the reply,
 * writes evidence files plus a result cfg and Markdown, and moves the cycle and project records.
 * Tests that run the whole step call Discuss() first, so a work order and a discussion summary
 * exist and the execution prompt is the second prompt recorded. The remaining tests check reply
 * outcomes, the order of writes on failure, the tool-bridge hook, work-order loading, reply
 * parsing, trust fields and result serialization each on their own.
 */
#include "cycle/steps/execution_step.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cycle/records/cycle_state.h"
#include "cycle/steps/step_fixture.h"
#include "project/project_status.h"
#include "support/temp_dir.h"
#include "workspace/cfg_format.h"
#include "workspace/prompt_guides.h"

namespace mardotel::cycle {
namespace {

namespace ws = mardotel::workspace;

using mardotel::testing::WriteRaw;
using testing::CycleStepTest;
using testing::kExecutionLine;

// A reply that passes every check: the lowercase "success" is stored as SUCCESS, as the expected
// message "SUCCESS: Parser written" shows, and all four blocks are present. response.md must hold
// this text byte for byte.
const std::string kSuccessReply =
    "Status=success\r\nSummary=Parser written\r\n<<CommandsAttempted\r\nctest: exit 0\r\n>>\r\n"
    "<<FileChanges\r\nsrc/parser.cpp\r\n>>\r\n<<ProducedArtifacts\r\nbuild/parser\r\n>>\r\n<<Errors\r\nNone\r\n>>";

class ExecutionStep : public CycleStepTest {
protected:
    // Builds a path inside the execution evidence folder, where the step writes request.md,
    // response.md, commands.md, errors.md and the other block files.
    std::string Evidence(const std::string& name) const { return ws::GetCycleExecutionEvidenceFolder() + "/" + name; }
};

// Success path traced end to end: the prompt sent, the evidence files, the exact cfg and Markdown
// text, and the records the step moves.
TEST_F(ExecutionStep, RecordsTheResultWithItsTrustHeader) {
    Discuss();
    replies_.Set(kExecutionLine, kSuccessReply);
    std::string message;
    ASSERT_TRUE(RunCycleExecutionStep(message)) << message;
    EXPECT_EQ(message, "SUCCESS: Parser written");

    // The expected prompt is rebuilt in the step's order. The guide, project context and
    // acceptance block are added only when non-empty, so the test holds whether or not the
    // workspace provides them.
    std::string prompt = std::string(kExecutionLine) +
                         "\r\nYou may edit files and run tests, but stay inside the current project root.\r\n";
    const std::string guide = ws::GetActivePromptGuide("EXECUTION_GUIDE");
    if (!guide.empty()) prompt += guide + "\r\n";
    // "Board agrees on a parser" is the discussion summary left by Discuss(). It lands under
    // "Cycle Summary" ahead of the work-order fields.
    prompt += "If you are blocked, return FAILED with a specific blocker instead of guessing.\r\n"
              "Return ONLY this format:\r\nStatus=SUCCESS or FAILED\r\nSummary=one concise execution summary\r\n"
              "For each command include command, stdout, stderr, and exit code.\r\n"
              "For exact-file checks include byte count and hex bytes.\r\n"
              "<<CommandsAttempted\r\ncommands run\r\n>>\r\n<<FileChanges\r\nfiles changed and why\r\n>>\r\n"
              "<<ProducedArtifacts\r\npaths or artifacts produced\r\n>>\r\n"
              "<<Errors\r\nany remaining errors or blockers; write None if clean\r\n>>\r\n\r\n"
              "Cycle Summary:\r\nBoard agrees on a parser\r\n\r\n";
    const std::string context = project::BuildProjectContextSummary();
    if (!context.empty()) prompt += "Existing Project Context:\r\n" + context + "\r\n\r\n";
    const std::string acceptance = ws::BuildTargetAcceptanceBlock();
    if (!acceptance.empty()) prompt += acceptance + "\r\n\r\n";
    // The Tasks value keeps its inner bare "\n" between items, so the step copies that field as
    // stored rather than normalizing line ends.
    prompt += "Objective:\r\nWrite the settings parser\r\n\r\nTasks:\r\n- write parser\n- test it\r\n\r\n"
              "Constraints:\r\nno new deps\r\n\r\nExpected Outputs:\r\nsrc/parser.cpp\r\n\r\n"
              "Evidence Required:\r\ntest log\r\n\r\nTests Required:\r\nctest\r\n\r\n"
              "Executor Hint:\r\nUse the configured execution provider.\r\n\r\nReturn With:\r\nParser and tests";
    // Prompt 0 came from Discuss() and prompt 1 is the execution request.
    ASSERT_EQ(replies_.Prompts().size(), 2u);
    EXPECT_EQ(replies_.Prompts()[1], prompt);
    // request.md is the prompt exactly as sent. commands.md and errors.md hold only the block
    // contents, with no "<<" or ">>" markers.
    EXPECT_EQ(Read(Evidence("request.md")), prompt);
    EXPECT_EQ(Read(Evidence("response.md")), kSuccessReply);
    EXPECT_EQ(Read(Evidence("commands.md")), "ctest: exit 0");
    EXPECT_EQ(Read(Evidence("errors.md")), "None");

    // DurationMs and UpdatedAt change on every run, so they are read back from the stored cfg and
    // spliced into the expected text.
    const std::string cfg = Read(InCycle("30_Execution_Result.cfg"));
    const std::string duration = ws::GetCfgValue(cfg, "DurationMs", "?");
    const std::string updated = ws::GetCfgValue(cfg, "UpdatedAt", "?");
    const std::string cfgPath = InCycle("30_Execution_Result.cfg");
    const std::string folder = ws::GetCycleExecutionEvidenceFolder();
    // The route decision is taken from the fixture's own EXECUTION route text, so the test does
    // not hardcode how routing resolved.
    const std::string decision = ws::GetCfgValue(testing::RouteText("EXECUTION", "", false), "RouteDecision", "");
    // Layout order: the header keys, then the trust fields repeated under execution.* names, then
    // the work dir, objective, summary and evidence paths, then the four blocks. A blank line and
    // the cfg form of the route text (false) come last.
    EXPECT_EQ(cfg,
              "[ExecutionResult]\r\nCycleID=Cycle_0001\r\nStatus=SUCCESS\r\nProviderKey=TAVENRIX\r\n"
              "ProviderUsed=TAVENRIX\r\nProviderHealthy=1\r\nModelHint=double-model\r\nIsSynthetic=0\r\n"
              "SyntheticOutput=no\r\nRouteDecision=" + decision + "\r\nRouteFallbackReason=\r\nEvidencePath=" +
                  cfgPath + "\r\nDurationMs=" + duration +
                  "\r\nexecution.provider=TAVENRIX\r\nexecution.synthetic=no\r\nexecution.model=double-model\r\n"
                  "execution.route=" + decision + "\r\nexecution.duration_ms=" + duration +
                  "\r\nexecution.evidence_path=" + cfgPath + "\r\nWorkDir=" + folder_ +
                  "\r\nObjective=Write the settings parser\r\nFinalSummary=Parser written\r\nRequestPath=" + folder +
                  "/request.md\r\nResultPath=" + folder + "/response.md\r\nCommandLogPath=" + folder +
                  "/commands.md\r\nFileChangePath=" + folder + "/file_changes.md\r\nProducedArtifactPath=" + folder +
                  "/produced_artifacts.md\r\nErrorPath=" + folder + "/errors.md\r\nUpdatedAt=" + updated +
                  "\r\n<<CommandsAttempted\r\nctest: exit 0\r\n>>\r\n<<FileChanges\r\nsrc/parser.cpp\r\n>>\r\n"
                  "<<ProducedArtifacts\r\nbuild/parser\r\n>>\r\n<<Errors\r\nNone\r\n>>\r\n\r\n" +
                  testing::RouteText("EXECUTION", "", false));
    // The same data in Markdown: the header lines, one section per block, and the route text in
    // its Markdown form (true) under "Route Resolution".
    EXPECT_EQ(Read(InCycle("30_Execution_Result.md")),
              "# Execution Result\r\n\r\nCycle: Cycle_0001\r\nStatus: SUCCESS\r\nProvider: TAVENRIX\r\n"
              "Provider Used: TAVENRIX\r\nSynthetic Output: no\r\nModel: double-model\r\nRoute: " + decision +
                  "\r\nDuration Ms: " + duration + "\r\nEvidence Path: " + cfgPath + "\r\nWorkdir: " + folder_ +
                  "\r\n\r\n## Objective\r\nWrite the settings parser\r\n\r\n## Final Summary\r\nParser written\r\n\r\n"
                  "## Commands Attempted\r\nctest: exit 0\r\n\r\n## File Changes\r\nsrc/parser.cpp\r\n\r\n"
                  "## Produced Artifacts\r\nbuild/parser\r\n\r\n## Errors\r\nNone\r\n\r\n## Route Resolution\r\n" +
                  testing::RouteText("EXECUTION", "", true));

    // On success the cycle becomes EXECUTION_DONE and its result path points at the Markdown, not
    // the cfg. Its UpdatedAt equals the cfg's, and the project is marked execution-ready.
    EXPECT_EQ(ws::CurrentCycle().Status, "EXECUTION_DONE");
    EXPECT_EQ(ws::CurrentCycle().ExecutionResultPath, InCycle("30_Execution_Result.md"));
    EXPECT_EQ(ws::CurrentCycle().UpdatedAt, updated);
    EXPECT_EQ(ws::ActiveProject().ExecutionReady, 1);
    EXPECT_NE(Read(InCycle("60_State.cfg")).find("\r\nStatus=EXECUTION_DONE\r\n"), std::string::npos);
    // The stored result passes the trust check, unlike the provider-failure results in the next
    // test.
    EXPECT_TRUE(CheckExecutionTrust(message)) << message;
}

// Each row scripts one reply and checks the return value, the message, the cycle status, the
// readiness flag and what was stored.
TEST_F(ExecutionStep, OutcomesOfTheProviderCall) {
    struct Case {
        const char* what;
        std::string reply;  // empty: none scripted, the double answers 500
        bool result;
        std::string message;  // empty: any
        std::string cycleStatus;
        std::string status;  // stored Status; empty: no result stored
        int ready;
    };
    // The status word "Failed" is accepted in mixed case. Summary is last and empty, so the
    // summary falls back to the first non-blank line, "Status=Failed", which gives the message
    // "FAILED: Status=Failed".
    const std::string blocked =
        "Status=Failed\r\n<<CommandsAttempted\r\nmake\r\n>>\r\n<<FileChanges\r\n>>\r\n<<ProducedArtifacts\r\n>>\r\n"
        "<<Errors\r\ncompiler missing\r\n>>\r\nSummary=";
    // A work failure reported in proper form still returns true and EXECUTION_DONE. Provider
    // failures and refused replies return false and EXECUTION_FAILED with a FAILED result stored.
    // An unknown status word stores nothing and leaves the cycle at DISCUSSION_DONE.
    const std::vector<Case> cases = {
        {"the work is reported failed", blocked, true, "FAILED: Status=Failed", "EXECUTION_DONE", "FAILED", 1},
        {"provider failure", "", false, "", "EXECUTION_FAILED", "FAILED", 0},
        {"structured reply refused", "Status=SUCCESS\r\nSummary=done", false,
         "Tool-capable endpoint agent returned a non-structured response. Execution response did not include "
         "<<CommandsAttempted>>.",
         "EXECUTION_FAILED", "FAILED", 0},
        {"unparsable", "Status=DONE\r\nSummary=x\r\n<<CommandsAttempted\r\n>>\r\n<<FileChanges\r\n>>\r\n"
                       "<<ProducedArtifacts\r\n>>\r\n<<Errors\r\n>>",
         false, "Execution response did not return Status=SUCCESS or Status=FAILED.", "DISCUSSION_DONE", "", 0},
    };
    // Discuss runs once. The loop then removes everything an earlier case could have written, so
    // each row is judged on its own.
    Discuss();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(ws::GetCycleExecutionEvidenceFolder());
        std::filesystem::remove(InCycle("30_Execution_Result.cfg"));
        std::filesystem::remove(InCycle("30_Execution_Result.md"));
        ws::CurrentCycle().Status = "DISCUSSION_DONE";
        ws::ActiveProject().ExecutionReady = 0;
        // Clear drops every scripted reply, so a row with an empty reply gets no scripted answer
        // at all.
        replies_.Clear();
        if (!c.reply.empty()) replies_.Set(kExecutionLine, c.reply);

        std::string message;
        EXPECT_EQ(RunCycleExecutionStep(message), c.result);
        if (!c.message.empty()) {
            EXPECT_EQ(message, c.message);
        }
        // Every outcome sets a message, even rows that do not fix its exact text.
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(ws::CurrentCycle().Status, c.cycleStatus);
        EXPECT_EQ(ws::ActiveProject().ExecutionReady, c.ready);
        // The request and the raw response are kept for every row, including the unparsable one,
        // so they are written before the reply is judged.
        EXPECT_TRUE(ws::FileExists(Evidence("request.md")));
        EXPECT_TRUE(ws::FileExists(Evidence("response.md")));
        const std::string cfg = Read(InCycle("30_Execution_Result.cfg"));
        // A status the parser rejects leaves no result: the cfg reads empty and errors.md is
        // absent.
        if (c.status.empty()) {
            EXPECT_EQ(cfg, "");
            EXPECT_FALSE(ws::FileExists(Evidence("errors.md")));
            continue;
        }
        EXPECT_EQ(ws::GetCfgValue(cfg, "Status", "?"), c.status);
        // ProviderHealthy follows the return value: 1 for a well-formed FAILED report, 0 when the
        // call or the reply check failed.
        EXPECT_EQ(ws::GetCfgValue(cfg, "ProviderHealthy", "?"), c.result ? "1" : "0");
        if (!c.result) {
            // The provider's message is the summary and the only error.
            EXPECT_EQ(ws::GetCfgValue(cfg, "FinalSummary", "?"), ws::FlattenToSingleLine(message));
            EXPECT_EQ(ws::ReadCfgBlock(cfg, "Errors"), message);
            // With no usable reply, the commands block is filled with "None" rather than left
            // empty.
            EXPECT_NE(cfg.find("\r\n<<CommandsAttempted\r\nNone\r\n>>\r\n"), std::string::npos) << cfg;
            EXPECT_EQ(Read(Evidence("errors.md")), message);
            // A result stored from a provider failure does not pass the trust check.
            EXPECT_FALSE(CheckExecutionTrust(message));
        }
    }
}

// The EXECUTION route goes to an agent whose stderr mentions a timeout. The step fails with a
// PROVIDER_TIMEOUT message that names the provider and stage, and that message becomes the stored
// summary and error.
TEST_F(ExecutionStep, AgentTimeOutBecomesTheSummary) {
    Discuss();
    RouteToAgent();
    platform::SetEnvVar("FAKE_AGENT_STDOUT", "partial work");
    platform::SetEnvVar("FAKE_AGENT_STDERR", "upstream request timed out");
    std::string message;
    EXPECT_FALSE(RunCycleExecutionStep(message));
    EXPECT_TRUE(message.starts_with("PROVIDER_TIMEOUT | ProviderUsed=CODEX | Stage=EXECUTION | ")) << message;
    const std::string cfg = Read(InCycle("30_Execution_Result.cfg"));
    EXPECT_EQ(ws::GetCfgValue(cfg, "FinalSummary", "?"), ws::FlattenToSingleLine(message));
    EXPECT_EQ(Read(ws::GetCycleExecutionEvidenceFolder() + "/errors.md"), message);
    EXPECT_EQ(ws::GetCfgValue(cfg, "ProviderUsed", "?"), "CODEX");
    EXPECT_EQ(ws::CurrentCycle().Status, "EXECUTION_FAILED");
}

// A directory is put where one result file belongs, so that write fails. Whichever of the two is
// blocked, no cfg remains and the cycle and project records stay as they were.
TEST_F(ExecutionStep, FailedResultWritesKeepTheRecordsAndNeverLeaveTheCfgAlone) {
    Discuss();
    replies_.Set(kExecutionLine, kSuccessReply);
    for (const char* blocked : {"30_Execution_Result.md", "30_Execution_Result.cfg"}) {
        SCOPED_TRACE(blocked);
        std::filesystem::remove_all(InCycle("30_Execution_Result.md"));
        std::filesystem::remove_all(InCycle("30_Execution_Result.cfg"));
        std::filesystem::create_directories(InCycle(blocked));  // a folder in the file's place
        std::string message;
        EXPECT_FALSE(RunCycleExecutionStep(message));
        EXPECT_EQ(message, "Could not write " + InCycle(blocked) + ".");
        EXPECT_FALSE(ws::FileExists(InCycle("30_Execution_Result.cfg")));
        // Nothing moves: the cycle keeps DISCUSSION_DONE with no result path, and ExecutionReady
        // stays 0.
        EXPECT_EQ(ws::CurrentCycle().Status, "DISCUSSION_DONE");
        EXPECT_TRUE(ws::CurrentCycle().ExecutionResultPath.empty());
        EXPECT_EQ(ws::ActiveProject().ExecutionReady, 0);
    }
}

// The result is stored before the cycle state: a state file that cannot be
// written fails the step, and the stored result keeps a later call from
// running the execution again.
TEST_F(ExecutionStep, AnUnwritableCycleStateFailsTheStepAfterTheResultIsStored) {
    Discuss();
    replies_.Set(kExecutionLine, kSuccessReply);
    std::filesystem::remove_all(InCycle("60_State.cfg"));
    // Only the cycle state file is blocked here, so the result write ahead of it succeeds.
    std::filesystem::create_directories(InCycle("60_State.cfg"));
    std::string message;
    EXPECT_FALSE(RunCycleExecutionStep(message));
    EXPECT_EQ(message, "Could not write " + InCycle("60_State.cfg") + ".");
    // The result cfg survives the failed state write.
    EXPECT_TRUE(ws::FileExists(InCycle("30_Execution_Result.cfg")));
}

// The tool-bridge slot: with nothing installed, the call returns false with a fixed message. An
// installed callable is called and its result passed through. None of these calls writes an
// execution result.
TEST_F(ExecutionStep, ToolBridgeSlotHoldsAStandIn) {
    std::string message;
    EXPECT_FALSE(RunToolBridgeExecution(message));
    EXPECT_EQ(message, "Tool bridge execution is not available in this build.");
    SetToolBridgeExecution([](std::string& m) {
        m = "bridged";
        return true;
    });
    EXPECT_TRUE(RunToolBridgeExecution(message));
    EXPECT_EQ(message, "bridged");
    // Setting an empty function brings back the false result, rather than making a call.
    SetToolBridgeExecution({});
    EXPECT_FALSE(RunToolBridgeExecution(message));
    EXPECT_FALSE(ws::FileExists(InCycle("30_Execution_Result.cfg")));
}

// LoadCycleWorkOrder prefers 20_Work_Order.cfg and falls back to the Markdown. A cfg holding only
// a space counts as blank. A cfg with an empty Objective fails even though the Markdown has one,
// because the Markdown is not consulted then.
TEST_F(ExecutionStep, WorkOrderLoadsFromEitherFile) {
    struct Case {
        const char* what;
        std::string cfg, md;
        bool ok;
        std::string message, objective, tasks, hint, summary;
    };
    const std::string md = "# Work Order\r\n\r\nSummary: s\r\n\r\n## Objective\r\nFrom markdown\r\n\r\n"
                           "## Tasks\r\n- md task\r\n\r\n## Return With\r\nlogs";
    // From Markdown, the summary is its first line "# Work Order", not the "Summary: s" line.
    // Missing Tasks and ExecutorHint take the defaults shown in the rows.
    const std::vector<Case> cases = {
        {"both blank", " ", "", false, "No cycle work order is available yet.", "", "", "", ""},
        {"markdown only", "", md, true, "", "From markdown", "- md task", "Use the configured execution provider.",
         "# Work Order"},
        {"cfg only", "[WorkOrder]\r\nSummary=cfg summary\r\nObjective=From cfg\r\nExecutorHint=agent\r\n", "", true,
         "", "From cfg", "- Complete the active subgoal.", "agent", "cfg summary"},
        {"cfg without objective", "[WorkOrder]\r\nObjective=\r\n", md, false, "The cycle work order has no objective.",
         "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row overwrites both files, so nothing from an earlier row carries over.
        WriteRaw(InCycle("20_Work_Order.cfg"), c.cfg);
        WriteRaw(InCycle("20_Work_Order.md"), c.md);
        WorkOrder order;
        std::string summary, message;
        EXPECT_EQ(LoadCycleWorkOrder(order, summary, message), c.ok);
        EXPECT_EQ(message, c.message);
        if (!c.ok) continue;
        EXPECT_EQ(order.Objective, c.objective);
        EXPECT_EQ(order.Tasks, c.tasks);
        EXPECT_EQ(order.ExecutorHint, c.hint);
        EXPECT_EQ(summary, c.summary);
        // CycleID and SubGoalID come from the current cycle and the active sub-goal, since neither
        // file sets them.
        EXPECT_EQ(order.CycleID, "Cycle_0001");
        EXPECT_EQ(order.SubGoalID, "SG0001");
    }
}

// Parsing alone: the status is trimmed and uppercased and must be SUCCESS or FAILED. A missing or
// blank Summary falls back to the first non-blank line. Blocks are not required here; that check
// happens earlier, in the endpoint runner.
TEST(ExecutionReplyParse, StatusAndSummaryRules) {
    struct Case {
        const char* reply;
        bool ok;
        const char* status;
        const char* summary;
        const char* message;
    };
    const Case cases[] = {
        {"Status= success \r\nSummary=ok", true, "SUCCESS", "ok", ""},
        {"Status=DONE\r\nSummary=ok", false, "", "", "Execution response did not return Status=SUCCESS or Status=FAILED."},
        {"\r\n  \r\nStatus=FAILED", true, "FAILED", "Status=FAILED", ""},
        {"Status=FAILED\r\nSummary=  ", true, "FAILED", "Status=FAILED", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ExecutionResult result;
        ExecutionTexts texts;
        std::string message;
        EXPECT_EQ(ParseExecutionResponse(c.reply, result, texts, message), c.ok);
        EXPECT_EQ(message, c.message);
        if (c.ok) {
            EXPECT_EQ(result.Status, c.status);
            EXPECT_EQ(result.FinalSummary, c.summary);
        }
    }
}

// A route with no decision is recorded as OFFLINE_SMOKE, and the fallback reason is trimmed. With
// the fourth argument 0, ProviderUsed and ModelHint stay empty. After ProviderKey is set and that
// argument becomes 1, both copy the key.
TEST(ExecutionTrust, RouteWithoutDecisionIsOfflineSmoke) {
    ExecutionResult result;
    providers::RouteResolution route;
    route.RouteFallbackReason = "  fell back  ";
    FillExecutionTrustFields(result, route, 0, 0, "/x.cfg", 5);
    EXPECT_EQ(result.RouteDecision, "OFFLINE_SMOKE");
    EXPECT_EQ(result.ProviderUsed, "");
    EXPECT_EQ(result.ModelHint, "");
    EXPECT_EQ(result.RouteFallbackReason, "fell back");
    result.ProviderKey = "DETERMINISTIC_V4";
    FillExecutionTrustFields(result, route, 0, 1, "/x.cfg", 5);
    EXPECT_EQ(result.ProviderUsed, "DETERMINISTIC_V4");
    EXPECT_EQ(result.ModelHint, "DETERMINISTIC_V4");
}

// Without a route, the cfg ends at the Errors block's ">>" and the Markdown ends at the error
// text, with no trailing CRLF. A whitespace-only route adds nothing, and a non-blank one follows a
// blank line.
TEST(ExecutionResultText, BlankRouteAddsNothing) {
    ExecutionResult result;
    result.Status = "SUCCESS";
    const ExecutionTexts texts{"c", "f", "a", "e"};
    const std::string cfg = SerializeExecutionResultCfg(result, texts);
    const std::string md = FormatExecutionResultMarkdown(result, texts);
    EXPECT_TRUE(cfg.ends_with("\r\n<<Errors\r\ne\r\n>>")) << cfg;
    EXPECT_TRUE(md.ends_with("\r\n## Errors\r\ne")) << md;
    EXPECT_EQ(SerializeExecutionResultCfgWithRoute(result, texts, "   "), cfg);
    EXPECT_EQ(FormatExecutionResultMarkdownWithRoute(result, texts, "  "), md);
    EXPECT_EQ(SerializeExecutionResultCfgWithRoute(result, texts, "[RouteResolution]"), cfg + "\r\n\r\n[RouteResolution]");
}

}  // namespace
}  // namespace mardotel::cycle
