/*
 * Drives the goal and elaboration stages. It builds the provider prompts, writes the refined order
 * and working dossier from the stage provider's reply, and runs the board gate before an approval
 * counts. It also reacts when a definition file changes: approval is invalidated, stage status
 * set, and sub-goals reimported. The files form a chain: raw order, refined order, approved goal
 * package with snapshot and working copy, working dossier, approved dossier; each step invalidates
 * what follows. State changes end in RefreshGoalState followed by SaveProjectState, on the
 * process-wide active project.
 */
#include "intake/goal_approvals.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "base/text.h"
#include "boards/board_paths.h"
#include "boards/board_records.h"
#include "cycle/steps/board_gate_run.h"
#include "project/goal_state.h"
#include "project/project_status.h"
#include "providers/stage_provider_run.h"
#include "workspace/app_folders.h"
#include "workspace/cfg_format.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/project_state_file.h"
#include "workspace/provider_registry.h"
#include "workspace/sub_goals.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::intake {

using namespace workspace;

namespace {

constexpr const char kCrLf[] = "\r\n";
// Goal-package files list sub-goals under the first heading, dossiers under the second.
constexpr const char kGoalSubGoalHeading[] = "Suggested Sub Goals";
constexpr const char kDossierSubGoalHeading[] = "Active Sub Goals";


using base::JoinLines;

// The context block that both prompts carry for a project with something
// known about it; empty otherwise.
std::string ContextBlock() {
    const std::string context = project::BuildProjectContextSummary();
    if (IsBlank(context)) return {};
    // JoinLines ends with an empty element, so with this extra CR LF the block ends in a blank
    // line before the next part of the prompt.
    return JoinLines({"Detected existing project context:", context, ""}) + kCrLf;
}

// Rebuilds the sub-goal list from a definition file. A file that exists but
// cannot be read says nothing about the sub-goals, so the list stays.
void ImportSubGoalsFromFile(const std::string& path, const char* heading) {
    std::string text;
    // Every status except Unreadable imports. The text stays empty unless the read filled it, and
    // importing it may empty the list.
    if (ReadTextFileChecked(path, text) != TextReadStatus::Unreadable) ImportSubGoalsFromMarkdown(text, heading);
}

// The goal state is refreshed before the save, so the stored project carries the recomputed
// values.
void RefreshAndSave() {
    project::RefreshGoalState();
    SaveProjectState();
}

// The stage's latest gate decision file as it stands now.
std::string ReadLatestDecision(const std::string& stageKey) {
    const std::string path = boards::GetCurrentBoardGateLatestPath(stageKey);
    // No gate path gives empty text, which the REJECT test then refuses.
    return path.empty() ? std::string() : ReadTextFile(path);
}

// A rejection invalidates the stage, and the invalidation forgets the stage's
// latest gate decision: the REJECT the gate has just recorded. That record is
// taken aside before and put back after, so its feedback stays on show until
// the next change of the stage. The gate's message starts with "REJECT: " only
// once it has stored that decision and read it back; any other failure (an
// unusable reply records nothing) leaves the latest decision to the
// invalidation.
class FreshRejection {
public:
    FreshRejection(std::string stageKey, std::string_view gateMessage) : stageKey_(std::move(stageKey)) {
        // Only a message starting with "REJECT: " can mean the gate has just stored a rejection.
        if (!gateMessage.starts_with("REJECT: ")) return;
        const std::string now = ReadLatestDecision(stageKey_);
        // The record is kept only when its Decision field reads REJECT, so an older or different
        // decision is never restored.
        if (UpperAscii(Trim(GetCfgValue(now, "Decision", ""))) == "REJECT") text_ = now;
    }
    void Restore() const {
        if (text_.empty()) return;
        // Losing it only hides the feedback from the windows; the operation's
        // message carries it either way.
        if (!WriteTextFile(boards::GetCurrentBoardGateLatestPath(stageKey_), text_))
            AppLog("Could not keep the latest board decision of " + stageKey_ + ".");
    }

private:
    std::string stageKey_;
    std::string text_;
};

// Runs the stage's gate on `resultPath`. On a rejection the stage is
// invalidated with `reason`, the goal state refreshed and saved (keeping the
// gate's REJECT record), and `message` says so; true on approval.
bool PassGate(const std::string& stageKey, const std::string& resultPath, const char* reason,
              const char* rejectedText, void (*invalidate)(std::string_view), std::string& message) {
    std::string gateMessage;
    // Approval returns at once and changes nothing.
    if (cycle::RunBoardGate(stageKey, resultPath, gateMessage)) return true;
    // The REJECT record has to be taken before the invalidation, which forgets it. It is put back
    // after the refresh and before the save.
    const FreshRejection rejection(stageKey, gateMessage);
    invalidate(reason);
    project::RefreshGoalState();
    rejection.Restore();
    SaveProjectState();
    // The caller's rejection text comes first, then the gate's own message on the next line.
    message = std::string(rejectedText) + kCrLf + gateMessage;
    return false;
}

// The reply of the stage's provider to `prompt`, run in the project folder.
// False when the provider fails or answers only blanks: the message is its
// error text, else `noReply`.
bool AskStageProvider(const std::string& stage, const std::string& prompt, const char* noReply, std::string& reply,
                      std::string& message) {
    std::string error;
    providers::RouteResolution route;
    // The stage provider runs in the project folder; the route resolution it fills is not used
    // here.
    const int code = providers::RunStageProvider(stage, "", ActiveProject().ProjectFolder.str(), prompt, reply, error,
                                                 route);
    // A non-zero code or an all-blank reply fails; the provider's error text is preferred over
    // `noReply`.
    if (code == 0 && !IsBlank(reply)) return true;
    message = !IsBlank(error) ? error : noReply;
    return false;
}

}  // namespace

std::string BuildGoalRefinementPrompt() {
    return JoinLines({
               "You are refining a Mardotel project order into a clearer implementation-ready goal package.",
               "",
               "Rules:",
               "- Preserve the original intent, but remove fluff, repetition, and vague wording.",
               "- Be conservative with assumptions. If something is unclear, place it under Open Questions instead "
               "of inventing detail.",
               "- For adopted existing projects, prefer preserving working behavior and continuing the current "
               "system over rewriting it from scratch.",
               "- Suggested Sub Goals must be short, ordered, and actionable.",
               "- Evidence / Tests must be concrete and verifiable.",
               "",
               "Rewrite the following user order into concise Markdown with these headings:",
               "- Goal",
               "- In Scope",
               "- Out of Scope",
               "- Success Criteria",
               "- Constraints",
               "- Suggested Sub Goals",
               "- Evidence / Tests",
               "- Open Questions",
               "",
               "Return only the refined Markdown.",
               "",
           }) +
           kCrLf + ContextBlock() + "User order:" + kCrLf + ReadTextFile(GetRawOrderPath());
}

std::string BuildElaborationPrompt() {
    std::string package = ReadTextFile(GetApprovedGoalPackagePath());
    // The approved package is preferred; when it is blank the refined order is used instead.
    if (IsBlank(package)) package = ReadTextFile(GetRefinedOrderPath());
    return JoinLines({
               "You are expanding an approved Mardotel goal package into an execution-ready elaboration dossier.",
               "",
               "Rules:",
               "- Stay grounded in the approved goal package and existing project context.",
               "- Do not speculate about hidden architecture or missing capabilities; call those out under Open "
               "Questions or Risks.",
               "- Active Sub Goals should be ordered and directly executable.",
               "- Constraints, Evidence Required, and Tests Required should be specific enough for a later "
               "execution/review loop.",
               "- For adopted projects, preserve the real project layout and avoid suggesting destructive "
               "restructuring as a default.",
               "",
               "Return concise Markdown with these headings:",
               "- Objective",
               "- Active Sub Goals",
               "- Constraints",
               "- Risks",
               "- Evidence Required",
               "- Tests Required",
               "- Execution Notes",
               "- Open Questions",
               "",
           }) +
           kCrLf + ContextBlock() + "Approved goal package:" + kCrLf + package;
}

std::string BuildGoalStageStatusText() {
    const ProjectRecord& r = ActiveProject();
    // Gives one line per stage plus a sub-goal line, for example "Goal stage: Refined draft |
    // Approved: " followed by YesNoText of GoalReady. The invalidation lines appear only when a
    // reason is set.
    std::string out = "Goal stage: " + r.GoalStageStatus + " | Approved: " + YesNoText(r.GoalReady);
    if (!IsBlank(r.GoalApprovalInvalidReason)) out += kCrLf + ("Goal invalidation: " + r.GoalApprovalInvalidReason);
    out += kCrLf + ("Elaboration stage: " + r.ElaborationStageStatus + " | Approved: " + YesNoText(r.ElaborationReady));
    if (!IsBlank(r.ElaborationApprovalInvalidReason))
        out += kCrLf + ("Elaboration invalidation: " + r.ElaborationApprovalInvalidReason);
    // Completed over total, for example "Subgoals: 2/5", with the active sub-goal appended only
    // when there is one.
    out += kCrLf + ("Subgoals: " + std::to_string(r.CompletedSubGoalCount) + "/" + std::to_string(r.SubGoalCount));
    if (!IsBlank(r.CurrentSubGoal)) out += " | Active: " + r.CurrentSubGoal;
    return out;
}

// Returns 1 on success and 0 otherwise, with the reason in `message`.
int RefineGoalPackage(std::string& message) {
    message.clear();
    if (!IsProjectLoaded()) {
        message = "Load or create a project first.";
        return 0;
    }
    if (IsBlank(ReadTextFile(GetRawOrderPath()))) {
        message = "Write the raw order first.";
        return 0;
    }
    std::string reply;
    if (!AskStageProvider(GetStageKeyDefinition(), BuildGoalRefinementPrompt(),
                          "Provider returned no refined goal text.", reply, message))
        return 0;
    if (!WriteTextFileOrSay(GetRefinedOrderPath(), reply, message)) return 0;
    // Treats the new file like an edit: the goal approval is invalidated, the status set to
    // "Refined draft", sub-goals reimported from the file and the project saved. The message below
    // then replaces any earlier one.
    MarkRefinedOrderChanged();
    message = "Refined goal package written. Structured subgoals refreshed.";
    return 1;
}

int ApproveGoalPackage(std::string& message) {
    message.clear();
    // Without a loaded project the text is empty, so the user sees the same request as for a
    // missing refinement.
    const std::string refined = IsProjectLoaded() ? ReadTextFile(GetRefinedOrderPath()) : std::string();
    if (IsBlank(refined)) {
        message = "Run AI refinement first.";
        return 0;
    }
    const std::string snapshot = GetGoalApprovalSnapshotPath();
    // The same refined text goes to package, snapshot and working dossier; the first failed write
    // stops, leaving earlier copies written.
    for (const std::string& path : {GetApprovedGoalPackagePath(), snapshot, GetElaborationWorkingPath()}) {
        if (!WriteTextFileOrSay(path, refined, message)) return 0;
    }
    // A dossier approved under the old goal must not outlive it.
    const std::string dossier = GetApprovedDossierPath();
    if (!DeleteFileIfExists(dossier)) {
        message = "Could not delete " + dossier + ".";
        return 0;
    }

    // The gate judges the snapshot, not the package; a rejection leaves all three copies in place
    // with the goal invalidated.
    if (!PassGate(boards::GetStageKeyGoalDefinition(), snapshot, "Goal package rejected by board.",
                  "Approved goal package saved, but the board rejected it.", project::InvalidateGoalApproval,
                  message))
        return 0;

    project::MarkGoalApproved(GetTimestamp());
    // Elaboration approval is dropped because the working dossier has just been reseeded from the
    // goal.
    project::InvalidateElaborationApproval("Goal approval refreshed.");
    ProjectRecord& r = ActiveProject();
    r.GoalStageStatus = "Approved snapshot";
    r.ElaborationStageStatus = "Working draft";
    ImportSubGoalsFromMarkdown(refined, kGoalSubGoalHeading);
    RefreshAndSave();
    message = "Approved goal snapshot saved, elaboration workspace seeded, and subgoal registry refreshed.";
    return 1;
}

bool DraftElaborationDossier(std::string& message) {
    message.clear();
    if (!IsProjectLoaded()) {
        message = "Load or create a project first.";
        return false;
    }
    // Drafting needs an approved goal, since the prompt is built from the approved package.
    if (ActiveProject().GoalReady == 0) {
        message = "Approve the goal package first.";
        return false;
    }
    std::string reply;
    if (!AskStageProvider(GetStageKeyElaboration(), BuildElaborationPrompt(),
                          "Provider returned no elaboration dossier.", reply, message))
        return false;
    if (!WriteTextFileOrSay(GetElaborationWorkingPath(), reply, message)) return false;
    // A new working dossier invalidates any elaboration approval, and its Active Sub Goals replace
    // the sub-goal list.
    project::InvalidateElaborationApproval("Elaboration working dossier refreshed.");
    ActiveProject().ElaborationStageStatus = "Working draft";
    ImportSubGoalsFromMarkdown(reply, kDossierSubGoalHeading);
    RefreshAndSave();
    message = "Elaboration working dossier refreshed.";
    return true;
}

bool ApproveElaborationDossier(std::string& message) {
    message.clear();
    if (!IsProjectLoaded()) {
        message = "Load or create a project first.";
        return false;
    }
    const std::string working = ReadTextFile(GetElaborationWorkingPath());
    if (IsBlank(working)) {
        message = "Create or edit the elaboration dossier first.";
        return false;
    }
    const std::string dossier = GetApprovedDossierPath();
    // The dossier is copied before the gate runs; on a rejection the file stays but the approval
    // is invalidated.
    if (!WriteTextFileOrSay(dossier, working, message)) return false;

    if (!PassGate(boards::GetStageKeyGoalElaboration(), dossier, "Elaboration dossier rejected by board.",
                  "Approved elaboration dossier saved, but the board rejected it.",
                  project::InvalidateElaborationApproval, message))
        return false;

    project::MarkElaborationApproved(GetTimestamp());
    ActiveProject().ElaborationStageStatus = "Approved dossier";
    // Sub-goals are reimported from the approved text, so the list matches what the board passed.
    ImportSubGoalsFromMarkdown(working, kDossierSubGoalHeading);
    RefreshAndSave();
    message = "Approved elaboration dossier saved.";
    return true;
}

void MarkRawOrderChanged() {
    // Each change handler does nothing without a loaded project.
    if (!IsProjectLoaded()) return;
    project::InvalidateGoalApproval("Raw goal order changed.");
    // A raw order change puts the goal back to a raw draft and the elaboration to not started.
    ActiveProject().GoalStageStatus = "Raw draft";
    ActiveProject().ElaborationStageStatus = "Not started";
    RefreshAndSave();
}

void MarkRefinedOrderChanged() {
    if (!IsProjectLoaded()) return;
    project::InvalidateGoalApproval("Refined goal package changed.");
    ActiveProject().GoalStageStatus = "Refined draft";
    // Reimports from the file on disk, as it stands after the change.
    ImportSubGoalsFromFile(GetRefinedOrderPath(), kGoalSubGoalHeading);
    RefreshAndSave();
}

void MarkApprovedGoalPackageChanged() {
    if (!IsProjectLoaded()) return;
    const std::string package = GetApprovedGoalPackagePath();
    const std::string working = GetElaborationWorkingPath();
    std::string text;
    // The goal is invalidated whatever happens to the copy; the refresh below
    // sees the changed package and tries the copy once more.
    const TextReadStatus read = ReadTextFileChecked(package, text);
    // Only a successful read is copied into the working dossier, and a failed copy is only logged.
    if (read == TextReadStatus::Ok && !WriteTextFile(working, text)) AppLog("Could not write " + working + ".");
    project::InvalidateGoalApproval("Approved goal package changed after approval.");
    ActiveProject().GoalStageStatus = "Snapshot needs review";
    ActiveProject().ElaborationStageStatus = "Working draft";
    // A missing package still imports, with empty text; only an unreadable one keeps the list.
    if (read != TextReadStatus::Unreadable) ImportSubGoalsFromMarkdown(text, kGoalSubGoalHeading);
    RefreshAndSave();
}

void MarkElaborationWorkingChanged() {
    if (!IsProjectLoaded()) return;
    project::InvalidateElaborationApproval("Elaboration working dossier changed.");
    ActiveProject().ElaborationStageStatus = "Working draft";
    ImportSubGoalsFromFile(GetElaborationWorkingPath(), kDossierSubGoalHeading);
    RefreshAndSave();
}

void MarkApprovedDossierChanged() {
    if (!IsProjectLoaded()) return;
    // Only the elaboration approval is invalidated; the sub-goal list is left as it was.
    project::InvalidateElaborationApproval("Approved elaboration dossier changed after approval.");
    ActiveProject().ElaborationStageStatus = "Approved dossier needs review";
    RefreshAndSave();
}

}  // namespace mardotel::intake
