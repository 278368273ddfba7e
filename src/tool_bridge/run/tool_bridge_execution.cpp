/*
 * Runs one cycle's execution through the tool bridge and stores it as the execution step's result.
 * After the work order loads, the MCP preflight runs. If the preflight fails, only the result is
 * written. If IsOrvistanV4Project holds, the fixed run replaces the model. Otherwise
 * RunModelPasses asks the provider for plans, with CheckActions vetting a whole plan before
 * RunActions executes it. Four logs (commands, file changes, artifacts, errors) travel through
 * these calls in a PassLogs, and a blank errors log at the end is what makes the run healthy.
 */
#include "tool_bridge/run/tool_bridge_execution.h"

#include "cycle/records/cycle_state.h"
#include "cycle/steps/execution_step.h"
#include "cycle/steps/step_provider_call.h"
#include "cycle/steps/step_result_files.h"
#include "cycle/steps/work_order.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "providers/stage_resolution.h"
#include "tool_bridge/evidence_bundle.h"
#include "tool_bridge/project_lanes.h"
#include "tool_bridge/run/lane_rules.h"
#include "tool_bridge/run/lane_tasks.h"
#include "tool_bridge/run/mcp_tool_arguments.h"
#include "tool_bridge/run/mcp_tool_runner.h"
#include "tool_bridge/run/tool_plan_prompt.h"
#include "tool_bridge/tool_bridge_settings.h"
#include "tool_bridge/tool_plan_checks.h"
#include "tool_bridge/tool_plan_text.h"
#include "workspace/cfg_format.h"
#include "workspace/cycle_record.h"
#include "workspace/project_record.h"
#include "workspace/provider_registry.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::tool_bridge {

namespace ws = mardotel::workspace;

namespace {

constexpr const char* kSuccessSummary = "Tool bridge applied the provider action plan and recorded MCP evidence.";
constexpr const char* kMutationSkipped =
    "Mutation action skipped after a prior successful mutation; validation/read actions continued.";

// The logs of one pass; commands and artifacts start from the preflight's.
struct PassLogs {
    std::string commands, fileChanges, artifacts, errors;
};

// Appends a line and puts CR LF only between lines, so a log never starts with a separator: adding
// a and then b to an empty log gives a, CR LF, b.
void AddLine(std::string& log, std::string_view line) {
    if (!log.empty()) log += "\r\n";
    log += line;
}

// Unlike AddLine, this always puts CR LF first, so the pass log begins with an empty line. Pass 2
// rejected with detail X gives CR LF, "Pass 2 plan rejected:", CR LF, X, and an empty detail adds
// only the heading line.
void AddPassEntry(std::string& passLog, int pass, std::string_view what, std::string_view detail) {
    passLog += "\r\nPass " + std::to_string(pass) + " " + std::string(what);
    if (!detail.empty()) passLog += "\r\n" + std::string(detail);
}

// One action's three blocks, cut from the reply.
struct ActionBlocks {
    std::string config, content, command, type;
};

// Cuts the numbered action's blocks out of the reply afresh on every call, so the executable test,
// the check and the run each parse the reply again.
ActionBlocks CutAction(std::string_view reply, int action) {
    ActionBlocks blocks;
    blocks.config = ExtractToolPlanBlock(reply, GetActionBlockName(action, "Config"));
    blocks.content = ExtractToolPlanBlock(reply, GetActionBlockName(action, "Content"));
    blocks.command = ExtractToolPlanBlock(reply, GetActionBlockName(action, "Command"));
    blocks.type = GetToolActionType(blocks.config);
    return blocks;
}

// True at the first action whose type maps to an MCP tool name, and false for a count of zero; one
// such action is enough for the plan to go on to CheckActions.
bool HasExecutableAction(std::string_view reply, int count) {
    for (int k = 1; k <= count; ++k)
        if (!GetMcpToolName(CutAction(reply, k).type).empty()) return true;
    return false;
}

// Every action checked before any runs; false with each failure on its own
// line of the errors log.
bool CheckActions(std::string_view reply, int count, bool mutationDone, std::string& errors) {
    const std::string root = ws::ActiveProject().ProjectFolder.str();
    const bool v4 = IsOrvistanV4Project();
    bool ok = true;
    bool mutationPlanned = false;
    for (int k = 1; k <= count; ++k) {
        const ActionBlocks a = CutAction(reply, k);
        std::string message;
        bool passed = ValidateToolAction(a.type, a.config, a.content, a.command, message);
        // Only an action that validated can count as the plan's mutation, so an invalid mutating
        // action reports its own error rather than the one-mutation rule; mutationPlanned then
        // rejects every later mutation in the same plan.
        if (passed && v4 && IsMutationAction(a.type, a.config)) {
            // After a successful mutation later ones are skipped at run time,
            // so checking passes over them.
            if (mutationDone) continue;
            if (mutationPlanned) {
                passed = false;
                message = "Tool plan rejected: only one V4 mutation action is allowed per supervised subgoal cycle.";
            }
            mutationPlanned = true;
        }
        // The JSON built here is thrown away, and an empty result means the builder put its reason
        // in message. It runs only for actions that passed so far, so each action adds at most one
        // error line.
        if (passed) passed = !BuildMcpToolArguments(a.type, a.config, a.content, a.command, root, message).empty();
        if (!passed) {
            ok = false;
            AddLine(errors, message);
        }
    }
    return ok;
}

// Every action run in order; a failure does not stop the next one.
bool RunActions(std::string_view reply, int count, int pass, bool& mutationDone, PassLogs& logs) {
    const std::string root = ws::ActiveProject().ProjectFolder.str();
    const bool v4 = IsOrvistanV4Project();
    bool ok = true;
    for (int k = 1; k <= count; ++k) {
        const ActionBlocks a = CutAction(reply, k);
        const bool mutating = IsMutationAction(a.type, a.config);
        // mutationDone comes from the caller and lives across passes, so a mutation that succeeded
        // in an earlier pass is skipped in every later one.
        if (v4 && mutating && mutationDone) {
            AddLine(logs.commands, std::string("ToolBridge::MutationGuard | SKIPPED | ") + kMutationSkipped);
            continue;
        }
        std::string message;
        const std::string json = BuildMcpToolArguments(a.type, a.config, a.content, a.command, root, message);
        if (json.empty()) {
            ok = false;
            AddLine(logs.errors, message);
            continue;
        }
        // When RunMcpToolAction reports failure, this loop adds no line of its own and goes on to
        // the next action.
        if (!RunMcpToolAction(pass, k, a.type, json, logs.commands, logs.fileChanges, logs.artifacts, logs.errors,
                              message)) {
            ok = false;
            continue;
        }
        // Set only after the mutating action ran successfully, with the config's Path recorded in
        // the file-changes log.
        if (mutating) {
            AddLine(logs.fileChanges, "Mutation wrapper executed: " + ws::GetCfgValue(a.config, "Path", ""));
            mutationDone = true;
        }
    }
    return ok;
}

// The model's passes: each asks the execution provider for a plan, checks it
// and runs its actions, until one succeeds, the provider fails or the plan
// header is refused, or the passes are used up. The logs are the last
// pass's, on the preflight's commands and artifacts.
void RunModelPasses(const cycle::WorkOrder& order, const std::string& summary, cycle::ExecutionResult& result,
                    providers::RouteResolution& route, PassLogs& logs) {
    // The preflight's commands and artifacts are kept so that each pass starts from them, not on
    // top of the previous pass's output.
    const std::string baseCommands = logs.commands;
    const std::string baseArtifacts = logs.artifacts;
    // Grows across passes and goes into the next prompt as prior evidence; only failures are added
    // to it, so it is empty on the first pass.
    std::string passLog;
    bool mutationDone = false;
    const int passes = GetMaxToolPasses();
    for (int pass = 1; pass <= passes; ++pass) {
        logs = {baseCommands, "", baseArtifacts, ""};
        const std::string prompt = BuildToolPlanPrompt(order, summary, passLog);
        // Overwritten each pass, so after the loop the request file holds only the last pass's
        // prompt.
        ws::WriteTextFileWithMode(result.RequestPath.str(), prompt, kToolEvidenceFileMode);
        const cycle::StepProviderCall call =
            cycle::RunStepProvider(ws::GetStageKeyExecution(), prompt, result.ResultPath.str());
        // Taken from every pass, so the route and provider key recorded for the run are the last
        // call's.
        route = call.route;
        result.ProviderKey = route.ResolvedProviderKey;
        const std::string& reply = call.reply;
        std::string check;
        // A provider failure ends all passes at once, without a retry; blank error text becomes a
        // fixed message.
        if (call.code != 0) {
            logs.errors = ws::IsBlank(call.error) ? std::string("Execution provider failed.") : call.error;
            AddPassEntry(passLog, pass, "provider failed:", logs.errors);
            return;
        }
        // A bad header also ends the passes, while lane, action and run failures below go on to
        // the next pass.
        if (!ValidateToolPlanHeader(reply, check)) {
            logs.errors = check;
            AddPassEntry(passLog, pass, "plan rejected:", logs.errors);
            return;
        }
        if (!ValidateToolPlanForLane(order, summary, reply, check)) {
            logs.errors = check;
            AddPassEntry(passLog, pass, "plan rejected:", logs.errors);
            continue;
        }
        const int count = CountToolPlanActions(reply);
        // A plan that declares actions but whose blocks are missing has no
        // executable blocks; one that declares none has no actions at all.
        if (count == 0 && ws::LeadingNumber(ws::GetCfgValue(reply, "ActionCount", "")) < 1) {
            logs.errors = "Tool plan has no actions.";
            AddPassEntry(passLog, pass, "had no actions.", "");
            continue;
        }
        if (count == 0 || !HasExecutableAction(reply, count)) {
            logs.errors = "Tool plan has no executable action blocks.";
            AddPassEntry(passLog, pass, "had no executable action blocks.", "");
            continue;
        }
        if (!CheckActions(reply, count, mutationDone, logs.errors)) {
            AddPassEntry(passLog, pass, "plan rejected before execution:", logs.errors);
            continue;
        }
        if (RunActions(reply, count, pass, mutationDone, logs)) return;
        AddPassEntry(passLog, pass, "failed evidence:", logs.commands + "\r\n" + logs.artifacts + "\r\n" + logs.errors);
    }
}

// A blank log is written and shown as None rather than left empty.
std::string NoneWhenBlank(const std::string& log) { return ws::IsBlank(log) ? std::string("None") : log; }

}  // namespace

bool RunToolBridgeExecution(std::string& message) {
    message.clear();
    cycle::WorkOrder order;
    std::string summary;
    // Without a work order nothing is written: no evidence folder, no logs, no result files.
    if (!cycle::LoadCycleWorkOrder(order, summary, message)) return false;

    ws::ProjectRecord& project = ws::ActiveProject();
    const std::string folder = ws::GetCycleExecutionEvidenceFolder();
    ws::EnsureFolder(folder);
    // What commands printed lands below it, and a command may print what
    // only its owner should see.
    platform::SetFileMode(folder, kToolEvidenceFolderMode);
    cycle::ExecutionResult result;
    result.CycleID = ws::GetCurrentCycleId();
    result.WorkDir = project.ProjectFolder;
    result.Objective = order.Objective;
    result.RequestPath = folder + "/request.md";
    result.ResultPath = folder + "/response.md";
    result.CommandLogPath = folder + "/commands.md";
    result.FileChangePath = folder + "/file_changes.md";
    result.ProducedArtifactPath = folder + "/produced_artifacts.md";
    result.ErrorPath = folder + "/errors.md";
    // A run that asks no provider must not leave an earlier run's prompt and
    // reply standing as its own.
    platform::RemoveFile(result.RequestPath.str());
    platform::RemoveFile(result.ResultPath.str());
    // Taken after the old request and reply are removed, so the elapsed time covers preflight,
    // passes and fallback.
    const unsigned long long start = platform::MonotonicMilliseconds();

    providers::RouteResolution route;
    PassLogs logs;
    std::string preflightMessage;
    // Whatever the preflight left in the errors log is kept, and its message fills the log only
    // when that log is blank; the route stays default.
    if (!RunMcpPreflight(logs.commands, logs.artifacts, logs.errors, preflightMessage)) {
        if (ws::IsBlank(logs.errors)) logs.errors = preflightMessage;
    } else if (IsOrvistanV4Project()) {
        // The fixed run's wrappers are its own evidence: neither the expected
        // outputs of the work order nor the audit fallback apply to it.
        RunOrvistanV4FixedRun(logs.commands, logs.fileChanges, logs.artifacts, logs.errors);
    } else {
        const std::string baseCommands = logs.commands;
        const std::string baseArtifacts = logs.artifacts;
        RunModelPasses(order, summary, result, route, logs);
        // The fallback is tried only after the passes ended with errors, and only for a task
        // IsTrevikCliAuditTask accepts.
        if (!ws::IsBlank(logs.errors) && IsTrevikCliAuditTask(order, summary)) {
            // Drops everything the passes logged, errors included, so the fallback's own result
            // decides health.
            logs = {baseCommands, "", baseArtifacts, ""};
            if (RunTrevikAuditFallback(logs.commands, logs.fileChanges, logs.artifacts, logs.errors))
                logs.artifacts += "\r\nTrevik deterministic fallback executed after LM Studio ToolPlan rejection.";
        }
        // Expected outputs are checked only when nothing has failed so far, whether after passes
        // or after the fallback.
        if (ws::IsBlank(logs.errors)) logs.errors = CheckExpectedOutputs();
    }

    const bool healthy = ws::IsBlank(logs.errors);
    cycle::FillExecutionTrustFields(result, route, 0, healthy ? 1 : 0, ws::GetExecutionResultCfgPath(),
                                    cycle::ElapsedMillisecondsSince(start));
    cycle::ExecutionTexts texts{NoneWhenBlank(logs.commands), NoneWhenBlank(logs.fileChanges),
                                NoneWhenBlank(logs.artifacts), NoneWhenBlank(logs.errors)};
    result.Status = healthy ? "SUCCESS" : "FAILED";
    result.FinalSummary = healthy ? std::string(kSuccessSummary) : logs.errors;
    result.UpdatedAt = ws::GetTimestamp();
    // The four log files are written before the result files, so they stay on disk even when the
    // result write below fails.
    ws::WriteTextFileWithMode(result.CommandLogPath.str(), texts.Commands, kToolEvidenceFileMode);
    ws::WriteTextFileWithMode(result.FileChangePath.str(), texts.FileChanges, kToolEvidenceFileMode);
    ws::WriteTextFileWithMode(result.ProducedArtifactPath.str(), texts.Artifacts, kToolEvidenceFileMode);
    ws::WriteTextFileWithMode(result.ErrorPath.str(), texts.Errors, kToolEvidenceFileMode);

    const std::string md = ws::GetExecutionResultMdPath();
    if (!cycle::WriteStepResultFiles(
            md,
            cycle::FormatExecutionResultMarkdownWithRoute(result, texts,
                                                          providers::FormatRouteResolutionSummary(route)),
            ws::GetExecutionResultCfgPath(),
            cycle::SerializeExecutionResultCfgWithRoute(result, texts, providers::FormatRouteResolutionCfg(route)),
            message, kToolEvidenceFileMode))
        return false;
    ws::CycleRecord& cycleRecord = ws::CurrentCycle();
    cycleRecord.ExecutionResultPath = md;
    cycleRecord.Status = healthy ? cycle::kCycleStatusExecutionDone : cycle::kCycleStatusExecutionFailed;
    cycleRecord.UpdatedAt = result.UpdatedAt;
    project.ExecutionReady = healthy ? 1 : 0;
    // The cycle record and ExecutionReady are changed in memory first and only stored here; a
    // store failure returns false with its message.
    if (!cycle::StoreCycleProgress(message)) return false;
    message = result.Status.str() + ": " + result.FinalSummary.str();
    // A failed execution that was stored still returns false, and the message tells it apart from
    // a write failure.
    return healthy;
}

}  // namespace mardotel::tool_bridge
