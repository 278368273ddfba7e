/*
 * Builds the autopilot's final report from the active project record, the current cycle time-out
 * and the execution and validation evidence files, then stores it. BuildAutopilotReport joins the
 * report lines. FormatTrustEvidence reads each evidence file, and ReadKeyOrDefault fills in
 * defaults for blank keys. WriteAutopilotFinalReport writes one text to two places, and
 * HasAutopilotFinalReport checks only the run folder's copy.
 */
#include "cycle/steps/autopilot_reports.h"

#include "base/text.h"
#include "cycle/steps/autopilot_run_files.h"
#include "cycle/steps/completion_stage.h"
#include "workspace/cfg_format.h"
#include "workspace/cycle_record.h"
#include "workspace/project_record.h"
#include "workspace/run_limits.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::cycle {

namespace ws = mardotel::workspace;

// Trimming is used only for the blank test, so a value with content comes back untrimmed: "  x "
// is returned as it is, while "   " gives the default.
std::string ReadKeyOrDefault(std::string_view cfgText, std::string_view key, std::string_view defaultValue) {
    const std::string value = ws::GetCfgValue(cfgText, key, "");
    return ws::Trim(value).empty() ? std::string(defaultValue) : value;
}

std::string FormatTrustEvidence(std::string_view path, std::string_view label) {
    const std::string text = ws::ReadTextFile(path);
    // A missing, empty or whitespace-only evidence file reads as not yet produced.
    if (ws::Trim(text).empty()) return std::string(label) + ": Pending";
    // The empty default lets the ProviderKey fallback apply; "(missing)" appears only when both
    // keys are blank.
    std::string provider = ReadKeyOrDefault(text, "ProviderUsed", "");
    if (ws::Trim(provider).empty()) provider = ReadKeyOrDefault(text, "ProviderKey", "(missing)");
    // RouteFallbackReason defaults to empty rather than "(missing)", because having no fallback
    // reason is a normal case.
    return std::string(label) + ": ProviderUsed=" + provider +
           " | ProviderHealthy=" + ReadKeyOrDefault(text, "ProviderHealthy", "(missing)") +
           " | IsSynthetic=" + ReadKeyOrDefault(text, "IsSynthetic", "(missing)") +
           " | DurationMs=" + ReadKeyOrDefault(text, "DurationMs", "(missing)") +
           "\r\nRouteDecision=" + ReadKeyOrDefault(text, "RouteDecision", "(missing)") +
           " | RouteFallbackReason=" + ReadKeyOrDefault(text, "RouteFallbackReason", "") +
           " | EvidencePath=" + ReadKeyOrDefault(text, "EvidencePath", "(missing)");
}

std::string BuildAutopilotReport(std::string_view runId, std::string_view runFolder, int cyclesAttempted,
                                 std::string_view finalDecision, std::string_view summary) {
    const ws::ProjectRecord& project = ws::ActiveProject();
    // Only the exact, case-sensitive text "PROVIDER_TIMEOUT" counts as a time-out. It sets
    // TimedOut to 1 and puts the summary in TimeoutReason; any other decision leaves TimeoutReason
    // empty.
    const bool timedOut = finalDecision == "PROVIDER_TIMEOUT";
    const std::string decision(finalDecision);
    // Final Decision and Terminal Reason carry the same value. The empty strings become blank
    // lines between the sections. TimeoutSeconds is read at build time, so a run-only override
    // that is still in effect shows here.
    return base::JoinLines(
        {"Mardotel Autopilot Report", "RunID: " + std::string(runId),
         "Cycles Attempted: " + std::to_string(cyclesAttempted), "Final Decision: " + decision,
         "Terminal Reason: " + decision, "TimeoutSeconds: " + std::to_string(ws::GetAutopilotCycleTimeout()),
         std::string("TimedOut: ") + (timedOut ? "1" : "0"),
         "TimeoutReason: " + (timedOut ? std::string(summary) : std::string()),
         "Last SubGoal: " + project.ActiveSubGoalID.str(), "Current Cycle: " + project.CurrentCycleID.str(),
         "Counts: " + FormatSubGoalCounts(), "Final Next Action: " + project.NextActionHint.str(),
         "Status: " + std::string(summary), std::string(), std::string("Trust Evidence:"),
         FormatTrustEvidence(ws::GetExecutionResultCfgPath(), "Execution"),
         FormatTrustEvidence(ws::GetTestEvidenceCfgPath(), "Validation"), std::string(),
         std::string("Artifacts:"), "- Run: " + GetRunConfigPath(runFolder),
         "- Cycle Log: " + GetCycleLogPath(runFolder), "- Board Plans: " + GetBoardPlansPath(runFolder),
         "- Final Report: " + GetFinalReportPath(runFolder), "- Last Completion Mirror: " + GetCompletionMirrorPath(),
         "- Lock Path: " + GetAutopilotLockPath()});
}

void WriteAutopilotFinalReport(std::string_view runId, std::string_view runFolder, int cyclesAttempted,
                               std::string_view finalDecision, std::string_view summary) {
    const std::string report = BuildAutopilotReport(runId, runFolder, cyclesAttempted, finalDecision, summary);
    // The run-folder copy is written first. Neither write's result is checked here.
    ws::WriteTextFile(GetFinalReportPath(runFolder), report);
    ws::WriteTextFile(GetAutopilotMirrorPath(), report);
}

bool HasAutopilotFinalReport(std::string_view runFolder) {
    // A whitespace-only report counts as absent. The mirror copy is never checked.
    return !ws::Trim(ws::ReadTextFile(GetFinalReportPath(runFolder))).empty();
}

}  // namespace mardotel::cycle
