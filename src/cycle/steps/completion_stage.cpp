/*
 * Builds and writes a completion run. RunCompletionStage checks that a project and a data root
 * exist, refreshes goal state and sub-goals, and then creates a run folder named by
 * BuildCompletionRunID below the data root's 85_Completion. It writes the configuration, the
 * evidence index from BuildEvidenceIndex and the report from BuildCompletionReport in that order,
 * then copies the report to the mirror. It stops at the first write that fails. With a non-zero
 * review flag, the COMPLETION stage provider reviews the report and the index; its reply is saved,
 * and the mirror is rewritten to point at it.
 */
#include "cycle/steps/completion_stage.h"

#include <string>
#include <vector>

#include "base/fail.h"
#include "base/text.h"
#include "boards/active_board.h"
#include "boards/board_paths.h"
#include "boards/board_records.h"
#include "cycle/steps/autopilot_run_files.h"
#include "platform/fs.h"
#include "project/goal_state.h"
#include "providers/stage_provider_run.h"
#include "providers/stage_resolution.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/cfg_format.h"
#include "workspace/cycle_record.h"
#include "workspace/path_util.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/provider_registry.h"
#include "workspace/sub_goals.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::cycle {

namespace ws = mardotel::workspace;

namespace {

// Joins with a forward slash. An empty folder gives empty text rather than a bare "/name", which
// is how a missing data root or run folder reaches callers as an empty path.
std::string InFolder(std::string_view folder, std::string_view name) {
    if (folder.empty()) return {};
    return std::string(folder) + "/" + std::string(name);
}

using base::JoinLines;

using base::Fail;

// A run that goes on after a lost file would report a record that is not on
// disk (or a mirror still showing an older run), so every write is checked.
bool WriteRunFile(const std::string& path, std::string_view text, std::string& message) {
    if (ws::WriteTextFile(path, text)) return true;
    return Fail(message, "Could not write completion file: " + path);
}

// Upper-cases both sides, ASCII only, over the first prefix.size() characters. An empty prefix
// matches every name.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && ws::UpperAscii(text.substr(0, prefix.size())) == ws::UpperAscii(prefix);
}

// One Completion section. RunAI records whether a review was asked for, and Route.Completion holds
// the stage's configured route text.
std::string BuildCompletionConfig(std::string_view runId, int reviewFlag) {
    ws::CfgTextBuilder b;
    b.Section("Completion")
        .Raw("RunID", runId)
        .Raw("ProjectFolder", ws::ActiveProject().ProjectFolder.str())
        .Raw("DataRoot", ws::GetActiveDataRoot())
        .Raw("GeneratedAt", ws::GetTimestamp())
        .Flag("RunAI", reviewFlag != 0)
        .Raw("Route.Completion", ws::GetStageRoute(ws::GetStageKeyCompletion()));
    return b.Text(false);
}

}  // namespace

std::string BuildCompletionRunID() { return "Completion_" + ws::CompactStamp(ws::GetTimestamp()); }

std::string GetCompletionRoot() { return InFolder(ws::GetActiveDataRoot(), "85_Completion"); }
std::string GetCompletionRunFolder(std::string_view runId) { return InFolder(GetCompletionRoot(), runId); }
std::string GetCompletionConfigPath(std::string_view runFolder) { return InFolder(runFolder, "00_Completion.cfg"); }
std::string GetEvidenceIndexPath(std::string_view runFolder) { return InFolder(runFolder, "10_Evidence_Index.md"); }
std::string GetCompletionReportPath(std::string_view runFolder) {
    return InFolder(runFolder, "20_Completion_Report.md");
}
std::string GetAICompletionReviewPath(std::string_view runFolder) {
    return InFolder(runFolder, "30_AI_Completion_Review.md");
}
std::string GetCompletionMirrorPath() {
    // Trailing backslashes are dropped before the forward-slash join, so a program folder that
    // ends in a separator gives no doubled separator.
    return ws::TrimTrailingBackslashes(ws::GetAppFolder()) + "/Build/Logs/Mardotel-Completion-last.txt";
}

std::string FormatEvidenceLine(std::string_view label, std::string_view path) {
    // An empty path counts as missing without touching the file system; a folder and a file both
    // count as present.
    const bool exists = !path.empty() && (ws::FolderExists(path) || ws::FileExists(path));
    return "- " + std::string(label) + ": `" + std::string(path) + "` (exists=" + (exists ? "yes" : "no") + ")";
}

std::string BuildEvidenceIndex() {
    const std::string projectFolder = ws::ActiveProject().ProjectFolder;
    const std::string root = ws::GetActiveDataRoot();
    // The fixed entries are always listed. When a path is empty or missing, its line reads
    // exists=no.
    std::vector<std::pair<std::string, std::string>> entries = {
        {"Project folder", projectFolder},
        {"Mardotel data root", root},
        {"Main goal", ws::GetMainGoalPath()},
        {"Subgoals", ws::GetSubGoalsCsvPath()},
        {"Elaboration dossier", ws::GetApprovedDossierPath()},
        {"Active board", boards::GetCurrentActiveBoardCfgPath()},
    };
    const std::string cycles = ws::GetCyclesFolder();
    // Latest by name order, not by time. The two cycle lines appear only when a Cycle_ subfolder
    // exists.
    const std::string cycle = FindLatestSubfolder(cycles, "Cycle_");
    if (!cycle.empty()) {
        const ws::CycleFolderPaths latest = ws::PathsOfCycleFolder(cycles + "/" + cycle);
        entries.emplace_back("Latest cycle", latest.Folder);
        entries.emplace_back("Latest review verdict", latest.ReviewVerdictMd);
    }
    const std::string autopilot = GetAutopilotRoot();
    const std::string run = FindLatestSubfolder(autopilot, "Run_");
    if (!run.empty()) entries.emplace_back("Latest autopilot run", autopilot + "/" + run);
    // Batches live in the data root's 70_Batches; the line is added only when a Batch_ subfolder
    // is found.
    const std::string batches = root + "/70_Batches";
    const std::string batch = FindLatestSubfolder(batches, "Batch_");
    if (!batch.empty()) entries.emplace_back("Latest batch", batches + "/" + batch);

    std::string text = "# Mardotel Completion Evidence Index\r\n\r\n";
    // Every line ends in CR LF, the last one included.
    for (const auto& [label, path] : entries) text += FormatEvidenceLine(label, path) + "\r\n";
    return text;
}

int CountSubGoalsForReport(std::string_view status) {
    const int count = CountSubGoalsWithStatus(status);
    // Only OPEN adds IN_PROGRESS. With two OPEN sub-goals and one IN_PROGRESS, the Open line reads
    // 3. DONE and BLOCKED are counted as asked.
    return ws::NormalizeSubGoalStatus(status) == "OPEN" ? count + CountSubGoalsWithStatus("IN_PROGRESS") : count;
}

std::string BuildRouteSummary() {
    // The action-cycle board is resolved once and shared by the Discussion and Review routes.
    // Expert Board uses the current-board reference, and the other stages use no board.
    const std::string actionBoard = boards::ResolveStageBoardRef(boards::GetStageKeyActionCycle());
    return JoinLines({
        providers::DescribeStageRoute("Definition", ws::GetStageKeyDefinition(), ""),
        providers::DescribeStageRoute("Elaboration", ws::GetStageKeyElaboration(), ""),
        providers::DescribeStageRoute("Expert Board", ws::GetStageKeyExpertBoard(), boards::GetBoardRefCurrent()),
        providers::DescribeStageRoute("Discussion", ws::GetStageKeyDiscussion(), actionBoard),
        providers::DescribeStageRoute("Execution", ws::GetStageKeyExecution(), ""),
        providers::DescribeStageRoute("Testing", ws::GetStageKeyTesting(), ""),
        providers::DescribeStageRoute("Review", ws::GetStageKeyReview(), actionBoard),
        providers::DescribeStageRoute("Completion", ws::GetStageKeyCompletion(), ""),
    });
}

std::string BuildCompletionReport(std::string_view runId, std::string_view evidenceIndexPath, int reviewFlag) {
    // Reads the active project record as it stands. RunCompletionStage refreshes goal state and
    // sub-goals before calling, so these figures are current.
    const ws::ProjectRecord& p = ws::ActiveProject();
    return JoinLines({
        "# Mardotel Completion Report",
        "",
        "RunID: " + std::string(runId),
        "Generated: " + ws::GetTimestamp(),
        "Project: " + p.ProjectName.str(),
        "Folder: " + p.ProjectFolder.str(),
        "Mode: " + p.ProjectMode.str(),
        "Target Language: " + p.TargetLanguage.str(),
        "Build System: " + p.DetectedBuildSystem.str(),
        "",
        "## Goal State",
        "",
        "Goal Ready: " + ws::YesNoText(p.GoalReady) + " | " + p.GoalStageStatus.str(),
        "Elaboration Ready: " + ws::YesNoText(p.ElaborationReady) + " | " + p.ElaborationStageStatus.str(),
        "Experts Ready: " + ws::YesNoText(p.ExpertsReady),
        "Current Goal: " + p.GoalSummary.str(),
        "",
        "## Subgoals",
        "",
        "Total: " + std::to_string(ws::SubGoalCount()),
        "Done: " + std::to_string(CountSubGoalsForReport("DONE")),
        "Blocked: " + std::to_string(CountSubGoalsForReport("BLOCKED")),
        "Open: " + std::to_string(CountSubGoalsForReport("OPEN")),
        "Active: " + p.ActiveSubGoalID.str() + " | " + ws::GetActiveSubGoalTitle(),
        "",
        "## Last Cycle",
        "",
        "Cycle: " + p.CurrentCycleID.str(),
        "Decision: " + p.LastCycleDecision.str(),
        "Summary: " + p.LastCycleSummary.str(),
        "Next Action: " + p.NextActionHint.str(),
        "",
        "## Routes",
        "",
        BuildRouteSummary(),
        "",
        "## Evidence",
        "",
        "Evidence Index: " + std::string(evidenceIndexPath),
        "AI Review Requested: " + ws::YesNoText(reviewFlag),
    });
}

std::string BuildCompletionReviewPrompt(std::string_view reportText, std::string_view indexText) {
    return JoinLines({
        "You are the Mardotel completion reviewer.",
        "Assess whether this target project is ready to hand back to the user.",
        "Return concise Markdown with: Verdict, Evidence, Remaining Risks, Next Action.",
        "",
        "Completion report:",
        std::string(reportText),
        "",
        "Evidence index:",
        std::string(indexText),
    });
}

std::string FindLatestSubfolder(std::string_view folder, std::string_view prefix) {
    // Trims blanks and trailing backslashes first. A blank or absent folder, or a failed listing,
    // gives empty text.
    const std::string path = ws::TrimTrailingBackslashes(ws::Trim(folder));
    if (path.empty() || !ws::FolderExists(path)) return {};
    std::vector<platform::DirEntry> entries;
    if (!platform::ListDirectory(path, entries, true)) return {};
    std::string latest;
    std::string latestKey;
    for (const platform::DirEntry& entry : entries) {
        if (!entry.isDirectory || !StartsWithNoCase(entry.name, prefix)) continue;
        const std::string key = ws::UpperAscii(entry.name);
        // Keys are upper-cased, so between Run_0009 and run_0010 the key RUN_0010 wins and its
        // name is returned as listed. The test is strictly greater, so on equal keys the first
        // entry listed is kept.
        if (latest.empty() || key > latestKey) {
            latest = entry.name;
            latestKey = key;
        }
    }
    return latest;
}

bool RunCompletionStage(int reviewFlag, std::string& message) {
    message.clear();
    const std::string projectFolder = ws::ActiveProject().ProjectFolder;
    if (ws::Trim(projectFolder).empty()) return Fail(message, "No project is loaded for completion.");
    if (ws::Trim(ws::GetActiveDataRoot()).empty())
        return Fail(message, "No Mardotel data root is available for completion.");

    // Refreshed first, so that both the index and the report read the current goal state and
    // sub-goals.
    project::RefreshGoalState();
    ws::LoadSubGoals();

    const std::string runId = BuildCompletionRunID();
    const std::string runFolder = GetCompletionRunFolder(runId);
    // Nothing is written before the folder exists, so a failure here leaves no run file.
    if (!ws::EnsureFolder(runFolder)) return Fail(message, "Could not create completion folder: " + runFolder);

    const std::string indexPath = GetEvidenceIndexPath(runFolder);
    const std::string reportPath = GetCompletionReportPath(runFolder);
    const std::string mirrorPath = GetCompletionMirrorPath();
    // The index and the report are built before any write, so the report names indexPath even if
    // writing the index then fails.
    const std::string index = BuildEvidenceIndex();
    const std::string report = BuildCompletionReport(runId, indexPath, reviewFlag);
    // The writes short-circuit in order: configuration, index, report, mirror. The first failure
    // returns with WriteRunFile's message naming that path and leaves the earlier files in place.
    if (!WriteRunFile(GetCompletionConfigPath(runFolder), BuildCompletionConfig(runId, reviewFlag), message) ||
        !WriteRunFile(indexPath, index, message) || !WriteRunFile(reportPath, report, message) ||
        !WriteRunFile(mirrorPath, report, message))
        return false;

    if (reviewFlag != 0) {
        std::string reply;
        std::string error;
        providers::RouteResolution route;
        // No board is passed, and the route resolution is not used after the call.
        const int code = providers::RunStageProvider(ws::GetStageKeyCompletion(), "", projectFolder,
                                                     BuildCompletionReviewPrompt(report, index), reply, error, route);
        // On failure the mirror still holds only the report, and the message says the report was
        // written.
        if (code != providers::kProviderRunOk)
            return Fail(message, "Completion report written, but AI completion review failed: " + error);
        const std::string reviewPath = GetAICompletionReviewPath(runFolder);
        // The mirror gains the review path only after the review file itself has been written.
        if (!WriteRunFile(reviewPath, reply, message) ||
            !WriteRunFile(mirrorPath, report + "\r\n\r\nAI Completion Review: " + reviewPath, message))
            return false;
    }

    // The success message names the run folder, the report and the index, but not the review file.
    message = JoinLines({"Completion stage completed.", "Run: " + runFolder, "Report: " + reportPath,
                        "Evidence: " + indexPath});
    return true;
}

}  // namespace mardotel::cycle
