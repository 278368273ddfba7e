/*
 * Runs the execution step of an action cycle, either through a replaceable tool-bridge execution
 * or through the EXECUTION stage provider; the tool-bridge setting chooses between them on every
 * call. The provider path loads the cycle's work order, writes the request into the execution
 * evidence folder and calls the provider. It then parses the Status and Summary reply with its
 * four blocks, writes each block to its own file, and records the Markdown and cfg result pair
 * before updating the cycle record and the project. The tool-bridge slot is a function-local
 * static shared by SetToolBridgeExecution and RunToolBridgeExecution; until an execution is set,
 * running it fails with a message.
 */
#include "cycle/steps/execution_step.h"

#include <utility>

#include "cycle/records/cycle_state.h"
#include "cycle/steps/step_prompt_parts.h"
#include "cycle/steps/step_provider_call.h"
#include "cycle/steps/step_result_files.h"
#include "cycle/steps/step_route_text.h"
#include "providers/stage_provider_run.h"
#include "providers/stage_resolution.h"
#include "tool_bridge/tool_bridge_settings.h"
#include "workspace/cfg_format.h"
#include "workspace/cycle_record.h"
#include "workspace/project_record.h"
#include "workspace/project_state_file.h"
#include "workspace/provider_registry.h"
#include "workspace/text_file.h"
#include "workspace/text_parts.h"
#include "workspace/text_util.h"

namespace mardotel::cycle {

namespace ws = mardotel::workspace;

namespace {

// Initial content of the slot: it returns false with this message, so running before any execution
// is set ends the step with that failure.
bool ToolBridgeStandIn(std::string& message) {
    message = "Tool bridge execution is not available in this build.";
    return false;
}

// Created on first use, so setting it before or after any run works the same; every caller shares
// this one slot.
ToolBridgeExecution& ToolBridgeSlot() {
    static ToolBridgeExecution slot = ToolBridgeStandIn;
    return slot;
}

// Stores the result pair, then the cycle record and the project; false with
// the write failure, the records untouched.
bool RecordExecutionResult(const ExecutionResult& result, const ExecutionTexts& texts,
                           const providers::RouteResolution& route, std::string_view cycleStatus, bool ready,
                           std::string& message) {
    const std::string md = ws::GetExecutionResultMdPath();
    // The result files come first; if they cannot be written, the cycle record and the project are
    // not changed at all.
    if (!WriteStepResultFiles(
            md, FormatExecutionResultMarkdownWithRoute(result, texts, providers::FormatRouteResolutionSummary(route)),
            ws::GetExecutionResultCfgPath(),
            SerializeExecutionResultCfgWithRoute(result, texts, providers::FormatRouteResolutionCfg(route)), message))
        return false;
    ws::CycleRecord& cycle = ws::CurrentCycle();
    cycle.ExecutionResultPath = md;
    cycle.Status = cycleStatus;
    cycle.UpdatedAt = result.UpdatedAt;
    // ExecutionReady is only raised here and never cleared, so a failed run leaves an earlier
    // value in place.
    if (ready) ws::ActiveProject().ExecutionReady = 1;
    return StoreCycleProgress(message);
}

}  // namespace

void SetToolBridgeExecution(ToolBridgeExecution execution) {
    // An empty execution puts the default back, so RunToolBridgeExecution always has something
    // callable to run.
    ToolBridgeSlot() = execution ? std::move(execution) : ToolBridgeExecution(ToolBridgeStandIn);
}

bool RunToolBridgeExecution(std::string& message) { return ToolBridgeSlot()(message); }

bool RunCycleExecutionStep(std::string& message) {
    // The setting is read on every call, so a change takes effect at the next step.
    return tool_bridge::ShouldUseToolBridge() ? RunToolBridgeExecution(message) : RunCycleExecutionProvider(message);
}

void FillExecutionTrustFields(ExecutionResult& result, const providers::RouteResolution& route, int isSynthetic,
                              int healthy, std::string_view evidencePath, int durationMs) {
    FillTrustFields(result, route, isSynthetic, healthy, evidencePath, durationMs);
}

std::string BuildExecutionPrompt(const WorkOrder& order, std::string_view summary) {
    std::string p = "You are the Mardotel execution engine.\r\n"
                    "You may edit files and run tests, but stay inside the current project root.\r\n";
    p += PromptGuideLines("EXECUTION_GUIDE");
    p += "If you are blocked, return FAILED with a specific blocker instead of guessing.\r\n"
         "Return ONLY this format:\r\n"
         "Status=SUCCESS or FAILED\r\n"
         "Summary=one concise execution summary\r\n"
         "For each command include command, stdout, stderr, and exit code.\r\n"
         "For exact-file checks include byte count and hex bytes.\r\n"
         "<<CommandsAttempted\r\ncommands run\r\n>>\r\n"
         "<<FileChanges\r\nfiles changed and why\r\n>>\r\n"
         "<<ProducedArtifacts\r\npaths or artifacts produced\r\n>>\r\n"
         "<<Errors\r\nany remaining errors or blockers; write None if clean\r\n>>\r\n\r\n";
    p += "Cycle Summary:\r\n" + std::string(summary) + "\r\n\r\n";
    p += ProjectContextSections();
    // Every section is printed with its title even when empty, in this fixed order. Return With
    // comes last, with no trailing line break.
    const std::pair<const char*, std::string_view> sections[] = {
        {"Objective:", order.Objective},
        {"Tasks:", order.Tasks},
        {"Constraints:", order.Constraints},
        {"Expected Outputs:", order.ExpectedOutputs},
        {"Evidence Required:", order.EvidenceRequired},
        {"Tests Required:", order.TestsRequired},
        {"Executor Hint:", order.ExecutorHint},
    };
    for (const auto& [title, text] : sections) p += std::string(title) + "\r\n" + std::string(text) + "\r\n\r\n";
    p += "Return With:\r\n" + order.ReturnWith.str();
    return p;
}

bool ParseExecutionResponse(std::string_view reply, ExecutionResult& result, ExecutionTexts& texts,
                            std::string& message) {
    message.clear();
    // Status is trimmed and upper-cased, so "failed" is accepted and stored as FAILED. Any other
    // value fails here, before result or texts are touched.
    const std::string status = ws::UpperAscii(ws::Trim(ws::GetCfgValue(reply, "Status", "")));
    if (status != "SUCCESS" && status != "FAILED") {
        message = "Execution response did not return Status=SUCCESS or Status=FAILED.";
        return false;
    }
    result.Status = status;
    result.FinalSummary = ws::GetCfgValue(reply, "Summary", "");
    texts.Commands = ws::ReadCfgBlock(reply, "CommandsAttempted");
    texts.FileChanges = ws::ReadCfgBlock(reply, "FileChanges");
    texts.Artifacts = ws::ReadCfgBlock(reply, "ProducedArtifacts");
    texts.Errors = ws::ReadCfgBlock(reply, "Errors");
    // A missing summary falls back to the reply's first non-empty line. Only a reply with no
    // usable line at all fails here, and by then the texts have already been filled.
    if (ws::Trim(result.FinalSummary).empty()) result.FinalSummary = ws::GetFirstNonEmptyLine(reply);
    if (ws::Trim(result.FinalSummary).empty()) {
        message = "Execution response did not include a usable summary.";
        return false;
    }
    return true;
}

std::string SerializeExecutionResultCfg(const ExecutionResult& r, const ExecutionTexts& texts) {
    ws::CfgTextBuilder b;
    b.Section("ExecutionResult");
    // The trust header sits between the section line and the fields, which is why the tail is
    // built by a second builder with no section of its own.
    std::string text = b.Text() + SerializeTrustHeaderCfg(r);
    ws::CfgTextBuilder tail;
    tail.Raw("WorkDir", r.WorkDir)
        .Raw("Objective", ws::FlattenToSingleLine(r.Objective))
        .Raw("FinalSummary", ws::FlattenToSingleLine(r.FinalSummary))
        .Raw("RequestPath", r.RequestPath)
        .Raw("ResultPath", r.ResultPath)
        .Raw("CommandLogPath", r.CommandLogPath)
        .Raw("FileChangePath", r.FileChangePath)
        .Raw("ProducedArtifactPath", r.ProducedArtifactPath)
        .Raw("ErrorPath", r.ErrorPath)
        .Raw("UpdatedAt", r.UpdatedAt)
        .Block("CommandsAttempted", texts.Commands)
        .Block("FileChanges", texts.FileChanges)
        .Block("ProducedArtifacts", texts.Artifacts)
        .Block("Errors", texts.Errors);
    return text + tail.Text(false);
}

std::string SerializeExecutionResultCfgWithRoute(const ExecutionResult& result, const ExecutionTexts& texts,
                                                 std::string_view routeBlock) {
    return AppendRouteBlock(SerializeExecutionResultCfg(result, texts), routeBlock);
}

std::string FormatExecutionResultMarkdown(const ExecutionResult& r, const ExecutionTexts& texts) {
    // Follows the cfg's order, with the trust header right after the title; here the four texts
    // keep their lines instead of being stored as blocks.
    std::string md = "# Execution Result\r\n\r\n" + FormatTrustHeaderMarkdown(r);
    md += "Workdir: " + r.WorkDir.str() + "\r\n\r\n";
    md += "## Objective\r\n" + r.Objective.str() + "\r\n\r\n";
    md += "## Final Summary\r\n" + r.FinalSummary.str() + "\r\n\r\n";
    md += "## Commands Attempted\r\n" + texts.Commands + "\r\n\r\n";
    md += "## File Changes\r\n" + texts.FileChanges + "\r\n\r\n";
    md += "## Produced Artifacts\r\n" + texts.Artifacts + "\r\n\r\n";
    md += "## Errors\r\n" + texts.Errors;
    return md;
}

std::string FormatExecutionResultMarkdownWithRoute(const ExecutionResult& result, const ExecutionTexts& texts,
                                                   std::string_view routeSummary) {
    return AppendRouteSummary(FormatExecutionResultMarkdown(result, texts), routeSummary);
}

bool RunCycleExecutionProvider(std::string& message) {
    message.clear();
    WorkOrder order;
    std::string summary;
    // Without a work order nothing is written and the records stay unchanged.
    if (!LoadCycleWorkOrder(order, summary, message)) return false;

    ws::ProjectRecord& project = ws::ActiveProject();
    const std::string folder = ws::GetCycleExecutionEvidenceFolder();
    // The folder is made before the request is written. The request is written before the call, so
    // it stays on disk whatever the provider does.
    ws::EnsureFolder(folder);
    ExecutionResult result;
    result.CycleID = ws::GetCurrentCycleId();
    result.WorkDir = project.ProjectFolder;
    result.Objective = order.Objective;
    result.RequestPath = folder + "/request.md";
    result.ResultPath = folder + "/response.md";
    result.CommandLogPath = folder + "/commands.md";
    result.FileChangePath = folder + "/file_changes.md";
    result.ProducedArtifactPath = folder + "/produced_artifacts.md";
    result.ErrorPath = folder + "/errors.md";

    const std::string prompt = BuildExecutionPrompt(order, summary);
    ws::WriteTextFile(result.RequestPath, prompt);

    const StepProviderCall call = RunStepProvider(ws::GetStageKeyExecution(), prompt, result.ResultPath.str());
    const providers::RouteResolution& route = call.route;
    result.ProviderKey = route.ResolvedProviderKey;
    // The healthy flag is 1 only for exit code 0. The trust fields point at the result cfg as
    // their evidence and carry the call's measured duration.
    FillExecutionTrustFields(result, route, 0, call.code == 0 ? 1 : 0, ws::GetExecutionResultCfgPath(),
                             call.durationMs);

    ExecutionTexts texts;
    // A failed call still records a result: status FAILED, the failure as summary and error text,
    // None in the other texts, and the failed cycle status without marking execution ready. The
    // step then returns false with the failure text, or with the write error if recording failed.
    if (call.code != 0) {
        const std::string failure = StepProviderFailure(
            call, "Execution provider timed out before returning a final response.", "Execution provider failed.");
        result.Status = "FAILED";
        result.FinalSummary = failure;
        texts = {"None", "None", "None", failure};
        result.UpdatedAt = ws::GetTimestamp();
        ws::WriteTextFile(result.ErrorPath, texts.Errors);
        if (!RecordExecutionResult(result, texts, route, kCycleStatusExecutionFailed, false, message)) return false;
        message = failure;
        return false;
    }

    // A reply that does not parse returns false without writing the block files or touching the
    // records.
    if (!ParseExecutionResponse(call.reply, result, texts, message)) return false;
    result.UpdatedAt = ws::GetTimestamp();
    ws::WriteTextFile(result.CommandLogPath, texts.Commands);
    ws::WriteTextFile(result.FileChangePath, texts.FileChanges);
    ws::WriteTextFile(result.ProducedArtifactPath, texts.Artifacts);
    ws::WriteTextFile(result.ErrorPath, texts.Errors);
    // A parsed FAILED status still counts as a finished step: the cycle gets the done status,
    // ExecutionReady is set and the function returns true. For example, Status=failed with
    // Summary=tests broke gives the message "FAILED: tests broke".
    if (!RecordExecutionResult(result, texts, route, kCycleStatusExecutionDone, true, message)) return false;
    message = result.Status.str() + ": " + result.FinalSummary.str();
    return true;
}

}  // namespace mardotel::cycle
