/*
 * Builds read-only CR LF texts from the active project record and from board and provider lookups.
 * The Lines helper joins them without a trailing separator, and each builder works on its own.
 */
#include "project/project_status.h"

#include <string_view>

#include "boards/active_board.h"
#include "boards/board_records.h"
#include "boards/board_state.h"
#include "boards/expert_library.h"
#include "providers/stage_resolution.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/provider_registry.h"
#include "workspace/text_util.h"

namespace mardotel::project {

using namespace workspace;

namespace {

constexpr std::string_view kCrLf = "\r\n";

// A field of only whitespace counts as absent.
bool Present(std::string_view field) { return !Trim(field).empty(); }

// Example: a CurrentSubGoal of "  " gives "None"; a present field is returned untrimmed.
std::string OrElse(std::string_view field, std::string_view fallback) {
    return std::string(Present(field) ? field : fallback);
}

// Puts CR LF before every line except the first. The first_ flag, not the text, decides this, so
// an empty first line still counts as a line.
class Lines {
public:
    void Add(std::string_view line) {
        if (!first_) text_ += kCrLf;
        text_ += line;
        first_ = false;
    }
    // Adds the label and the field as stored, untrimmed, and only when the field is present.
    void AddIfPresent(std::string_view label, std::string_view field) {
        if (Present(field)) Add(std::string(label) + std::string(field));
    }
    const std::string& Text() const { return text_; }

private:
    std::string text_;
    bool first_ = true;
};

}  // namespace

// Lists only the present fields. When none is present the result is an empty string.
std::string BuildProjectContextSummary() {
    const ProjectRecord& p = ActiveProject();
    Lines out;
    out.AddIfPresent("Project mode: ", p.ProjectMode);
    out.AddIfPresent("Detected target language: ", p.TargetLanguage);
    out.AddIfPresent("Detected project type: ", p.DetectedProjectType);
    out.AddIfPresent("Detected build system: ", p.DetectedBuildSystem);
    out.AddIfPresent("Existing project analysis: ", p.AnalysisSummary);
    out.AddIfPresent("Likely gaps: ", p.MissingSummary);
    out.AddIfPresent("Mardotel data root: ", p.MardotelDataRoot);
    return TrimTrailingNewlines(out.Text());
}

std::string BuildStageRoutesSummary() {
    // Resolved once and shared by the Discussion and Review rows. Expert Board uses the current
    // board reference, and every other row passes an empty board reference.
    const std::string actionCycleBoard = boards::ResolveStageBoardRef(boards::GetStageKeyActionCycle());
    struct Row {
        std::string_view label;
        std::string stage;
        std::string boardRef;
    };
    const Row rows[] = {
        {"Definition", GetStageKeyDefinition(), ""},
        {"Elaboration", GetStageKeyElaboration(), ""},
        {"Expert Board", GetStageKeyExpertBoard(), boards::GetBoardRefCurrent()},
        {"Discussion", GetStageKeyDiscussion(), actionCycleBoard},
        {"Execution", GetStageKeyExecution(), ""},
        {"Review", GetStageKeyReview(), actionCycleBoard},
        {"Testing", GetStageKeyTesting(), ""},
        {"Completion", GetStageKeyCompletion(), ""},
        {"Transcribe", GetStageKeyTranscribe(), ""},
    };
    Lines out;
    // Nine route lines, then one line for the default board.
    for (const Row& row : rows) out.Add(providers::DescribeStageRoute(row.label, row.stage, row.boardRef));
    out.Add("Default Board: " + boards::GetBoardRefDisplayName(boards::DefaultBoardRef()));
    return out.Text();
}

// Some lines are always present and some appear only when their field is. The build system shows
// only as a suffix of the Target Language line, so it is omitted when no language is set.
std::string BuildProjectStatusSummary() {
    const ProjectRecord& p = ActiveProject();
    Lines out;
    out.Add("Project loaded: " + YesNoText(IsProjectLoaded()));
    out.AddIfPresent("Mode: ", p.ProjectMode);
    if (Present(p.TargetLanguage)) {
        std::string line = "Target Language: " + p.TargetLanguage;
        if (Present(p.DetectedBuildSystem)) line += " | Build: " + p.DetectedBuildSystem;
        out.Add(line);
    }
    // The stage status texts are appended as stored, so an empty status leaves a trailing " | ".
    out.Add("Goal ready: " + YesNoText(p.GoalReady) + " | " + p.GoalStageStatus);
    out.Add("Elaboration ready: " + YesNoText(p.ElaborationReady) + " | " + p.ElaborationStageStatus);
    out.Add("Experts ready: " + YesNoText(p.ExpertsReady));
    out.Add("Execution / Validation: " + YesNoText(p.ExecutionReady) + " / " + YesNoText(p.ValidationReady));
    out.Add("Stored experts: " + std::to_string(boards::GetExpertCount()) +
            " | Presets: " + std::to_string(boards::BoardPresetCount()) +
            " | Current board: " + std::to_string(boards::GetBoardMemberCount()));
    out.AddIfPresent("Likely Gaps: ", p.MissingSummary);
    // Example: 2 of 5 subgoals done gives "Subgoals: 2/5 complete".
    out.Add("Subgoals: " + std::to_string(p.CompletedSubGoalCount) + "/" + std::to_string(p.SubGoalCount) +
            " complete");
    out.Add("Active SubGoal: " + OrElse(p.CurrentSubGoal, "None") +
            " | Cycle: " + OrElse(p.CurrentCycleID, "Not started"));
    out.Add("Last Verdict: " + OrElse(p.LastCycleDecision, "None") + " | " +
            OrElse(p.LastCycleSummary, "No cycle verdict yet"));
    out.Add("Next Action: " + OrElse(p.NextActionHint, "Continue the workflow from the first blocked stage"));
    out.Add("Recorded cycles: " + std::to_string(p.CycleCount));
    out.Add("Backend layer: Rodidov_IRUZUR linked");
    return out.Text();
}

// Without a loaded project the text is just the workspace root and "Project: (not loaded)".
// Otherwise the goal snapshot path always ends the text.
std::string BuildProjectInfoText() {
    const ProjectRecord& p = ActiveProject();
    Lines out;
    out.Add("Workspace Root: " + p.WorkspaceRoot);
    if (!IsProjectLoaded()) {
        out.Add("Project: (not loaded)");
        return out.Text();
    }
    out.Add("Project: " + p.ProjectName);
    out.Add("Project Root: " + p.ProjectFolder);
    out.AddIfPresent("Mode: ", p.ProjectMode);
    out.AddIfPresent("Mardotel Data Root: ", p.MardotelDataRoot);
    out.AddIfPresent("Origin: ", p.ProjectOriginType);
    out.AddIfPresent("Target Language: ", p.TargetLanguage);
    out.AddIfPresent("Project Type: ", p.DetectedProjectType);
    out.AddIfPresent("Build System: ", p.DetectedBuildSystem);
    out.AddIfPresent("Likely Gaps: ", p.MissingSummary);
    out.Add("Goal Snapshot: " + GetGoalApprovalSnapshotPath());
    return out.Text();
}

}  // namespace mardotel::project
