/*
 * Picks or creates the sub-goal the next cycle works on. EnsureActiveSubGoal loads the sub-goal
 * list and keeps the active sub-goal only while its normalized status is OPEN or IN_PROGRESS.
 * Otherwise it falls through a fixed order: all done, user help needed, a goal-done marker, and
 * then a new continuation from the V4 lane, the planner or the generic path. Each conclusion goes
 * through Conclude, which sets the project's decision and hint and saves the project state. Each
 * new sub-goal goes through AddContinuationSubGoal, which appends, saves and selects it. Indexes
 * are 1-based, and 0 means none.
 */
#include "cycle/steps/subgoal_continuation.h"

#include <climits>

#include "cycle/steps/autopilot_run_files.h"
#include "cycle/steps/continuation_planner.h"
#include "cycle/steps/discussion_context.h"
#include "project/goal_state.h"
#include "tool_bridge/project_lanes.h"
#include "workspace/cfg_format.h"
#include "workspace/fixed_text.h"
#include "workspace/path_util.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/project_state_file.h"
#include "workspace/sub_goals.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::cycle {

namespace ws = mardotel::workspace;

namespace {

// These are searched as substrings of the normalized reason, summary and hint, so one hit
// anywhere, even inside a longer word, is enough to ask for the user's help.
constexpr std::string_view kUserHelpWords[] = {"LOGIN",   "CAPTCHA",          "CREDENTIAL", "APIKEY",
                                               "TOKEN",   "PERMISSIONDENIED", "LICENSE",    "TWOFACTOR"};

// The first `N - 1` bytes of the trimmed text, never cut inside a UTF-8
// sequence.
template <std::size_t N>
std::string TrimmedPrefix(std::string_view text) {
    // The text is trimmed first, so leading whitespace does not use up the byte budget.
    return ws::FixedText<N>(ws::Trim(text)).str();
}

bool IsOpenStatus(std::string_view status) {
    const std::string word = ws::NormalizeSubGoalStatus(status);
    // Any other normalized word, DONE or blank among them, makes the active sub-goal give way to
    // the first open one.
    return word == "OPEN" || word == "IN_PROGRESS";
}

std::string ProjectReportPath(std::string_view name) {
    const std::string folder = ws::TrimTrailingBackslashes(ws::ActiveProject().ProjectFolder);
    // An empty project folder gives an empty path, which ContinueOrvistanV4Lane treats as missing
    // evidence.
    return folder.empty() ? std::string() : folder + "/reports/" + std::string(name);
}

// Ends the search for a sub-goal with the project's next state: the
// decision word, the hint (also the message) and a saved state.
int Conclude(std::string_view decision, std::string_view hint, std::string& message) {
    ws::ProjectRecord& project = ws::ActiveProject();
    project.LastCycleDecision = decision;
    project.NextActionHint = hint;
    message = project.NextActionHint.str();
    ws::SaveProjectState();
    // 0 means no sub-goal was made active, and EnsureActiveSubGoal passes it straight back to its
    // caller.
    return 0;
}

int ConcludeGoalDone(std::string_view hint, std::string& message) {
    ws::ProjectRecord& project = ws::ActiveProject();
    // Both the ID and the title are cleared before the save, so the saved project names no current
    // sub-goal.
    project.ActiveSubGoalID = "";
    project.CurrentSubGoal = "";
    return Conclude("GOAL_DONE", hint, message);
}

// Inside an autopilot run the planner decides; a planner that fails or
// leaves no open sub-goal is replaced by the generic continuation.
int ContinueThroughPlanner(std::string_view reason, std::string_view runFolder, std::string& message) {
    if (RunContinuationPlanner(runFolder, reason, message)) {
        // The planner may have concluded the goal itself by setting LastCycleDecision; either of
        // these two words ends the search with 0 instead of adding a sub-goal.
        const std::string decision = ws::UpperAscii(ws::Trim(ws::ActiveProject().LastCycleDecision));
        if (decision == "GOAL_DONE" || decision == "USER_HELP_REQUIRED") return 0;
        // In any other case the planner should have left an open sub-goal; a lookup result of 0 or
        // less falls through to the generic sub-goal.
        const int index = ws::FindActiveOrFirstOpenSubGoal();
        if (index > 0) return index;
    }
    return AddGenericContinuationSubGoal(reason, message);
}

}  // namespace

int EnsureActiveSubGoal(std::string_view reason, std::string_view runFolder, std::string& message) {
    // The list is loaded before any lookup, because every index below refers to it.
    ws::LoadSubGoals();
    int index = ws::FindSubGoalIndex(ws::ActiveProject().ActiveSubGoalID);
    // An active ID that is not found gives 0 or less, and a found sub-goal that is no longer open
    // is set to 0 in the same way, so both cases fall through to the first open sub-goal.
    if (index > 0 && !IsOpenStatus(ws::SubGoalAt(index).Status)) index = 0;
    if (index <= 0) index = ws::FindFirstOpenSubGoal();
    if (index > 0) {
        ws::SelectActiveSubGoal(index);
        message = "Active subgoal: " + ws::ActiveProject().ActiveSubGoalID.str();
        return index;
    }

    // Completion is checked before the help words, so a list whose sub-goals are all DONE
    // concludes GOAL_DONE even when the reason mentions a login.
    if (AreAllSubGoalsDone()) return ConcludeGoalDone("All subgoals are complete.", message);
    // The hint quotes at most 430 bytes of the trimmed reason.
    if (NeedsUserHelp(reason))
        return Conclude("USER_HELP_REQUIRED",
                        "User help required before Mardotel can continue: " + TrimmedPrefix<431>(reason), message);
    // The marker is checked only after the list is found not all DONE, so the marker alone can end
    // the goal.
    if (HasGoalDoneMarker()) return ConcludeGoalDone("Final goal completion marker is present.", message);

    // Only one source creates the continuation. The V4 lane wins even inside an autopilot run, and
    // the planner is asked only when a run folder is given.
    if (IsOrvistanV4ProjectFolder()) index = ContinueOrvistanV4Lane(message);
    else if (ws::Trim(runFolder).empty()) index = AddGenericContinuationSubGoal(reason, message);
    else index = ContinueThroughPlanner(reason, runFolder, message);
    // A result of 0 selects nothing; any positive index from the three paths is made active.
    if (index > 0) ws::SelectActiveSubGoal(index);
    return index;
}

bool NeedsUserHelp(std::string_view reason) {
    const ws::ProjectRecord& project = ws::ActiveProject();
    // The three texts are joined with spaces before normalizing, so a word is found in any of
    // them, and an empty reason still checks the saved summary and hint.
    const std::string key = ws::NormalizeMatchKey(std::string(reason) + " " + project.LastCycleSummary.str() + " " +
                                                  project.NextActionHint.str());
    for (std::string_view word : kUserHelpWords)
        if (key.find(word) != std::string::npos) return true;
    return false;
}

bool HasGoalDoneMarker() {
    const std::string evidence = ws::GetEvidenceFolder();
    if (evidence.empty()) return false;
    const std::string marker = ws::ReadTextFile(evidence + "/goal_done.cfg");
    // Both sides go through the same normalization, so the comparison is as loose as
    // NormalizeMatchKey makes it; a file without a Status key yields the blank default.
    return ws::NormalizeMatchKey(ws::GetCfgValue(marker, "Status", "")) == ws::NormalizeMatchKey("GOAL_DONE");
}

bool AreAllSubGoalsDone() {
    const int count = ws::SubGoalCount();
    // An empty list gives false, so a project that has no sub-goals yet is never declared done.
    return count > 0 && CountSubGoalsWithStatus("DONE") == count;
}

int AddContinuationSubGoal(std::string_view title, std::string_view evidenceHint, std::string_view successHint) {
    // A blank title returns 0 before any ID is taken or anything is written.
    if (ws::Trim(title).empty()) return 0;
    ws::SubGoalRecord goal;
    ws::ClearSubGoalRecord(goal);
    goal.SubGoalID = ws::MakeNextSubGoalId();
    goal.Title = TrimmedPrefix<251>(title);
    goal.Status = "OPEN";
    goal.SourceHeading = "Goal Continuation";
    goal.OwnerKey = "CONTINUATION";
    // Every continuation sub-goal gets the same priority 50, depth 1 and no approval. The title
    // keeps at most 250 bytes and each hint at most 500.
    goal.Priority = 50;
    goal.Depth = 1;
    goal.ApprovalRequired = 0;
    goal.EvidenceHint = TrimmedPrefix<501>(evidenceHint);
    goal.SuccessHint = TrimmedPrefix<501>(successHint);
    goal.LastUpdated = ws::GetTimestamp();
    ws::SubGoalList().push_back(goal);
    ws::SaveSubGoals();
    project::RefreshGoalState();
    // The new entry is last, so the list's count is its 1-based index; for example, four existing
    // sub-goals make this one index 5.
    const int index = ws::SubGoalCount();
    ws::SelectActiveSubGoal(index);
    ws::SaveProjectState();
    return index;
}

int AddGenericContinuationSubGoal(std::string_view, std::string& message) {
    const int index = AddContinuationSubGoal(
        "Continue toward the final goal with fresh evidence",
        "Produce concrete execution and validation evidence for the next missing piece of the final goal.",
        "The final goal is measurably closer and Mardotel records the evidence needed for review.");
    // The message is set only when a sub-goal was added.
    if (index > 0)
        message = "Created generic continuation subgoal " + ws::ActiveProject().ActiveSubGoalID.str() + ".";
    return index;
}

bool IsOrvistanV4ProjectFolder() { return tool_bridge::IsOrvistanV4Project(); }

std::string GetOrvistanRecoveryStatusPath() { return ProjectReportPath("virud_v4_recovery_status.md"); }

std::string GetOrvistanBinaryComparePath() { return ProjectReportPath("virud_v4_binary_compare.md"); }

int ContinueOrvistanV4Lane(std::string& message) {
    const std::string statusPath = GetOrvistanRecoveryStatusPath();
    // Both reports are read only when a project folder path exists; with an empty path the status
    // stays empty and the lane stops just below.
    const std::string status = statusPath.empty() ? std::string() : ws::ReadTextFile(statusPath);
    const std::string compare = statusPath.empty() ? std::string() : ws::ReadTextFile(GetOrvistanBinaryComparePath());
    if (ws::Trim(status).empty()) {
        message = "V4 continuation evidence is missing: " + statusPath;
        return 0;
    }

    // The compare report's total is read first, and a 0 from it falls back to the status report's
    // latest diff figure. Any nonzero figure from either report blocks the goal.
    int diff = tool_bridge::ReadNumberAfterLabel(compare, "Total differing bytes:");
    if (diff == 0) diff = tool_bridge::ReadNumberAfterLabel(status, "Latest full-binary diff bytes:");
    if (diff != 0) return Conclude("BLOCKED", "V4 byte identity failed; fix binary diff before continuing.", message);

    const int overlays = tool_bridge::ReadNumberAfterLabel(status, "V4 overlay count:");
    const int codeBytes = tool_bridge::ReadNumberAfterLabel(status, "V4 recovered CODE bytes:");
    const int total = tool_bridge::ReadNumberAfterLabel(status, " of ");
    if (codeBytes > 0 && total > 0 && codeBytes >= total)
        return Conclude("GOAL_DONE", "V4 reports recovered CODE bytes complete and binary diff is zero.", message);

    // The count saturates, so the next overlay never wraps below 1.
    const int next = overlays < 1 ? 1 : overlays == INT_MAX ? INT_MAX : overlays + 1;
    // For example, an overlay count of 7 gives target 8, and a count of 0 or below gives 1.
    const std::string target = std::to_string(next);
    // The file records both the expected and the previous overlay count. It is written before the
    // sub-goal is added.
    ws::WriteTextFile(ws::GetEvidenceFolder() + "/v4_next_target.cfg",
                      ws::CfgTextBuilder()
                          .Int("ExpectedOverlayCount", next)
                          .Int("PreviousOverlayCount", overlays)
                          .Raw("GeneratedAt", ws::GetTimestamp())
                          .Raw("Reason", "No open subgoal remained but V4 final goal is not complete.")
                          .Text(false));
    const int index = AddContinuationSubGoal(
        "Promote V4 overlay " + target + " and verify byte identity",
        "Run tools/v4_promote_one_ready_overlay.cmd, then tools/v4_acceptance_next_mcp.cmd and verify the V4 reports.",
        "V4 overlay count reaches " + target + " and Total differing bytes remains 0.");
    if (index > 0)
        message = "Created next V4 subgoal " + ws::ActiveProject().ActiveSubGoalID.str() + " for overlay " + target + ".";
    return index;
}

}  // namespace mardotel::cycle
