/*
 * Builds the Action Cycle window: nine status rows, seven command buttons and Close, a next-action
 * line and a scrolling status pane. RefreshActionCycleView fills everything from the active
 * project record, the board settings and the cycle's .cfg files, and enables buttons from the
 * readiness checks. OnCycleCommand either runs the cycle as a worker job, opens a cycle document
 * in the stage editor or advances a subgoal by hand, then refreshes the window and the dashboard.
 * Because the worker writes the same records, commands and their refreshes are skipped while
 * IsWorkerBusy is true, and a 250 ms timer refreshes once the job has ended.
 */
#include "gui/windows/action_cycle_window.h"

#include "boards/active_board.h"
#include "boards/board_prompt_inputs.h"
#include "boards/board_records.h"
#include "boards/board_state.h"
#include "cycle/steps/action_cycle.h"
#include "gui/shell/dashboard.h"
#include "gui/shell/dialog_toolkit.h"
#include "gui/shell/worker_slot.h"
#include "gui/windows/stage_editor.h"
#include "project/goal_state.h"
#include "providers/stage_resolution.h"
#include "workspace/cfg_format.h"
#include "workspace/cycle_record.h"
#include "workspace/project_record.h"
#include "workspace/project_state_file.h"
#include "workspace/provider_registry.h"
#include "workspace/sub_goals.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::gui {

using platform::DialogItemKind;
using platform::DialogMessage;
namespace ws = mardotel::workspace;

namespace {

constexpr const char* kCrLf = "\r\n";
constexpr Rgb kValueText = platform::MakeRgb(36, 66, 48);
constexpr Rgb kValueBack = platform::MakeRgb(255, 251, 234);
// Rows 0 to 5 go in the left column and rows 6 to 8 in the right; the row index is what
// CycleCaptionId and CycleValueId take.
constexpr int kRowCount = 9;
constexpr const char* kRowCaptions[kRowCount] = {"Project",   "Goal",      "Active SubGoal",
                                                 "Cycle ID",  "Board",     "Board Mode",
                                                 "Readiness", "Last Verdict", "Retry Count"};
// Parallel to kButtonCaptions: button i gets caption i and sits at x = 24 + 130 i.
constexpr int kButtonRow[] = {kCycleStartId,          kCycleOpenDiscussionId, kCycleOpenWorkOrderId,
                              kCycleOpenExecutionId,  kCycleOpenValidationId, kCycleOpenReviewId,
                              kCycleAdvanceId};
constexpr const char* kButtonCaptions[] = {"Start / Continue Cycle", "Open Discussion", "Open Work Order",
                                           "Open Execution",         "Open Validation", "Open Review",
                                           "Advance Manually"};

using ws::IsBlank;

platform::DialogTemplate ActionCycleTemplate() {
    platform::DialogTemplate dialog;
    dialog.title = kActionCycleTitle;
    dialog.width = 960;
    dialog.height = 560;
    ComputeCenteredPosition(MainWindowHandle(), dialog.width, dialog.height, dialog.left, dialog.top);
    dialog.positioned = true;
    // 12-pixel margins: 52 + 246 + 214 fill the 560.
    dialog.items = {
        {kCycleHeaderBandId, DialogItemKind::Label, " ", 12, 12, 936, 52},
        {kCycleUpperPanelId, DialogItemKind::Label, " ", 12, 76, 936, 246},
        {kCycleLowerPanelId, DialogItemKind::Label, " ", 12, 334, 936, 214},
        {kCycleHeadingId, DialogItemKind::Label, "Action Cycle", 24, 26, 180, 24},
        {kCycleDescriptionId, DialogItemKind::Label,
         "Run the real Mardotel loop: board discussion, work order, execution, validation, board review, then "
         "retry or advance.",
         214, 20, 722, 36},
    };
    // Left column: six rows; the goal is two lines high.
    const int leftTops[6] = {86, 112, 154, 180, 206, 232};
    // Each top is the previous top plus its height plus 6. For example, 112 + 36 + 6 = 154 after
    // the two-line goal row.
    const int leftHeights[6] = {20, 36, 20, 20, 20, 20};
    for (int row = 0; row < 6; ++row) {
        dialog.items.push_back({CycleCaptionId(row), DialogItemKind::Label, kRowCaptions[row], 24, leftTops[row], 110,
                                20});
        dialog.items.push_back({CycleValueId(row), DialogItemKind::Label, "", 140, leftTops[row], 360,
                                leftHeights[row]});
    }
    // Right column: readiness (six lines fit), verdict (two), retries.
    const int rightTops[3] = {86, 170, 212};
    // Same spacing as the left column: 86 + 78 + 6 = 170 and 170 + 36 + 6 = 212.
    const int rightHeights[3] = {78, 36, 20};
    for (int i = 0; i < 3; ++i) {
        const int row = 6 + i;
        dialog.items.push_back({CycleCaptionId(row), DialogItemKind::Label, kRowCaptions[row], 516, rightTops[i], 90,
                                20});
        dialog.items.push_back({CycleValueId(row), DialogItemKind::Label, "", 610, rightTops[i], 326,
                                rightHeights[i]});
    }
    // Seven 124-wide buttons 130 apart: the last spans x 804..928, inside the panel that ends at
    // 948. At y 282 with height 30 they end at 312, inside the upper panel's 322.
    for (int i = 0; i < 7; ++i)
        dialog.items.push_back({kButtonRow[i], DialogItemKind::Button, kButtonCaptions[i], 24 + 130 * i, 282, 124, 30});
    dialog.items.push_back({kCycleNextCaptionId, DialogItemKind::Label, "Next Action", 24, 344, 110, 20});
    dialog.items.push_back({kCycleNextValueId, DialogItemKind::Label, "", 140, 344, 796, 20});
    // About twenty lines: a read-only box that scrolls, in the label's place.
    dialog.items.push_back(
        {kCycleStatusId, DialogItemKind::MultiEdit, "", 24, 372, 900, 130, platform::kItemReadOnly});
    dialog.items.push_back({kCycleCloseId, DialogItemKind::Button, "Close", 848, 510, 96, 28});
    return dialog;
}

void ApplyActionCycleColors(DialogWindow& window) {
    for (int id : {kCycleHeaderBandId, kCycleHeadingId, kCycleDescriptionId})
        SetControlColors(window, id, kBlueText, kBlueBack);
    SetControlColors(window, kCycleUpperPanelId, kAmberText, kAmberBack);
    for (int row = 0; row < kRowCount; ++row) {
        SetControlColors(window, CycleCaptionId(row), kAmberText, kAmberBack);
        SetControlColors(window, CycleValueId(row), kValueText, kValueBack);
    }
    for (int id : {kCycleLowerPanelId, kCycleNextCaptionId, kCycleStatusId})
        SetControlColors(window, id, kGreenText, kGreenBack);
    SetControlColors(window, kCycleNextValueId, kValueText, kPaneBack);
    for (int id : kButtonRow) SetControlColors(window, id, kAmberText, kButtonFace);
    SetControlColors(window, kCycleCloseId, kAmberText, kButtonFace);
}

// Puts the caption in front of what DescribeStageRoute returns for the stage and board ref; the
// first argument is always passed empty here.
std::string RouteLine(const std::string& caption, const std::string& stage, const std::string& ref) {
    return caption + providers::DescribeStageRoute("", stage, ref);
}

// The job body run on the worker thread; it maps RunActionCycle's bool to 1 or 0.
int ActionCycleWorker(std::string& message) { return cycle::RunActionCycle(message) ? 1 : 0; }

// On success the message is followed by a blank line and the artifact status. On failure the
// message stands alone, so the failure reason is not buried.
void ShowCommandOutcome(DialogWindow& window, int result, const std::string& message) {
    SetControlText(window, kCycleStatusId,
                   result != 0 ? message + kCrLf + kCrLf + BuildCycleArtifactStatusText() : message);
}

// Handles every button; ids not in the button row or Close are ignored.
void OnCycleCommand(DialogWindow& window, int control) {
    // Close calls End(1) first, then refreshes only when no job runs, since the view and the
    // dashboard read records the job may be writing.
    if (control == kCycleCloseId) {
        window.End(1);
        if (IsWorkerBusy()) return;
        RefreshActionCycleView(window);
        RefreshDashboard();
        return;
    }
    bool known = control == kCycleStartId || control == kCycleAdvanceId;
    for (int id : kButtonRow) known = known || id == control;
    if (!known) return;
    // The cycle writes the records every command reads or changes.
    if (IsWorkerBusy()) {
        // The timer brings a refresh once the running job ends, even though this command is
        // refused.
        window.StartTimer(kCycleBusyTimerId, 250);
        ShowInfoMessageBox(kWorkerBusyMessage, kActionCycleTitle);
        return;
    }
    int result = 0;
    std::string message;
    bool showOutcome = false;
    switch (control) {
        case kCycleStartId:
            result = StartActionCycleWorker(message);
            if (IsWorkerBusy()) {
                // The wait dialog was closed: the cycle runs on.
                window.StartTimer(kCycleBusyTimerId, 250);
                return;
            }
            showOutcome = true;
            break;
        case kCycleOpenDiscussionId:
            OpenCycleArtifactInEditor(
                "Board Discussion",
                "Board discussion transcript and synthesis for the current cycle. Manual notes are allowed here.",
                ws::GetDiscussionMdPath(), "Action Cycle / Discussion");
            break;
        case kCycleOpenWorkOrderId:
            OpenCycleArtifactInEditor("Cycle Work Order",
                                      "Structured work order for the active cycle. Manual edits are allowed; the "
                                      "orchestrator re-parses the .cfg contract on the next run.",
                                      ws::GetWorkOrderMdPath(), "Action Cycle / Work Order");
            break;
        case kCycleOpenExecutionId:
            OpenCycleArtifactInEditor("Execution Result", "Execution result for the active cycle.",
                                      ws::GetExecutionResultMdPath(), "Action Cycle / Execution");
            break;
        case kCycleOpenValidationId:
            OpenCycleArtifactInEditor("Validation Result", "Validation evidence and checks for the active cycle.",
                                      ws::GetTestEvidenceMdPath(), "Action Cycle / Validation");
            break;
        case kCycleOpenReviewId:
            OpenCycleArtifactInEditor("Cycle Review Verdict", "Board review verdict for the active cycle.",
                                      ws::GetReviewVerdictMdPath(), "Action Cycle / Review");
            break;
        case kCycleAdvanceId:
            result = AdvanceSubGoalManually(message);
            showOutcome = true;
            break;
    }
    // Runs after every handled command, including the editor ones, since saving from the editor
    // may change what the rows show.
    RefreshActionCycleView(window);
    RefreshDashboard();
    if (showOutcome) ShowCommandOutcome(window, result, message);
}

std::intptr_t ActionCycleDialogProc(DialogWindow& window, DialogMessage message, int control, std::intptr_t) {
    switch (message) {
        case DialogMessage::Init:
            ApplyAppIconToWindow(window);
            ApplyActionCycleColors(window);
            RefreshActionCycleView(window);
            break;
        case DialogMessage::Command:
            OnCycleCommand(window, control);
            break;
        case DialogMessage::Timer:
            // Checks every 250 ms until the job has ended, then stops itself and refreshes once.
            if (control == kCycleBusyTimerId && !IsWorkerBusy()) {
                window.KillTimer(kCycleBusyTimerId);
                RefreshActionCycleView(window);
                RefreshDashboard();
            }
            break;
        case DialogMessage::Close:
            // The close box also ends with 1, like the Close button; the dashboard is refreshed
            // only when no job runs.
            window.End(1);
            if (!IsWorkerBusy()) RefreshDashboard();
            break;
        case DialogMessage::Destroy:
            // Kills the busy timer in case the window goes away while a job is still running.
            window.KillTimer(kCycleBusyTimerId);
            break;
    }
    return 0;
}

}  // namespace

std::string GetActionCycleBoardRef() { return boards::ResolveStageBoardRef(boards::GetStageKeyActionCycle()); }

// A blank value counts as missing, not only an empty one: a key set to spaces gives defaultValue.
std::string GetCfgValueOrDefault(const std::string& cfgText, const std::string& key,
                                 const std::string& defaultValue) {
    const std::string value = ws::GetCfgValue(cfgText, key, "");
    return IsBlank(value) ? defaultValue : value;
}

// Lines are joined by CR LF, with none after the last. A board ref of NONE (trimmed, any case)
// stops after the Board line with "Board Members: Not configured" and lists no providers. The
// discussion and review routes use the board ref; execution and testing pass an empty one.
std::string BuildCycleReadinessText() {
    const ws::ProjectRecord& project = ws::ActiveProject();
    const std::string ref = GetActionCycleBoardRef();
    std::string text = std::string("Project: ") + (ws::IsProjectLoaded() ? "Ready" : "Missing") + kCrLf;
    text += std::string("Goal: ") + (project.GoalReady != 0 ? "Approved" : "Not approved") + kCrLf;
    text += std::string("Elaboration: ") + (project.ElaborationReady != 0 ? "Approved" : "Not approved") + kCrLf;
    text += "Board: " + boards::GetBoardRefDisplayName(ref) + kCrLf;
    if (ws::UpperAscii(ws::Trim(ref)) == "NONE") return text + "Board Members: Not configured";
    text += "Board Members: " + std::to_string(boards::CountEnabledMembersForRef(ref)) + " enabled" + kCrLf;
    text += RouteLine("Discussion Provider: ", ws::GetStageKeyDiscussion(), ref) + kCrLf;
    text += RouteLine("Execution Provider: ", ws::GetStageKeyExecution(), "") + kCrLf;
    text += RouteLine("Testing Provider: ", ws::GetStageKeyTesting(), "") + kCrLf;
    text += RouteLine("Review Provider: ", ws::GetStageKeyReview(), ref);
    return text;
}

// A blank file gives "<label>: Pending". Otherwise it gives two lines of the file's keys, each
// shown as "(missing)" when blank. ProviderUsed first falls back to ProviderKey before
// "(missing)", and RouteFallbackReason stays empty when blank.
std::string BuildTrustEvidenceLine(const std::string& cfgPath, const std::string& label) {
    const std::string text = ws::ReadTextFile(cfgPath);
    if (IsBlank(text)) return label + ": Pending";
    const auto v = [&text](const char* key) { return GetCfgValueOrDefault(text, key, "(missing)"); };
    std::string used = GetCfgValueOrDefault(text, "ProviderUsed", "");
    if (IsBlank(used)) used = v("ProviderKey");
    return label + ": ProviderUsed=" + used + " | ProviderHealthy=" + v("ProviderHealthy") +
           " | IsSynthetic=" + v("IsSynthetic") + " | DurationMs=" + v("DurationMs") + kCrLf +
           "RouteDecision=" + v("RouteDecision") +
           " | RouteFallbackReason=" + GetCfgValueOrDefault(text, "RouteFallbackReason", "") +
           " | EvidencePath=" + v("EvidencePath");
}

// Execution, then Validation, each read from its own .cfg file.
std::string BuildTrustEvidenceText() {
    if (!ws::IsProjectLoaded()) return "Trust Evidence: No active project.";
    return std::string("Trust Evidence:") + kCrLf + BuildTrustEvidenceLine(ws::GetExecutionResultCfgPath(), "Execution") +
           kCrLf + BuildTrustEvidenceLine(ws::GetTestEvidenceCfgPath(), "Validation");
}

// The readiness text, a blank line, and one Ready or Pending line per cycle document, judged only
// by whether its .cfg file has non-blank text, then the trust evidence. The readiness text ends
// without CR LF, so the two kCrLf make exactly one blank line.
std::string BuildCycleArtifactStatusText() {
    const auto state = [](const std::string& path) {
        return IsBlank(ws::ReadTextFile(path)) ? std::string("Pending") : std::string("Ready");
    };
    std::string text = BuildCycleReadinessText() + kCrLf + kCrLf;
    text += "Discussion: " + state(ws::GetDiscussionCfgPath()) + kCrLf;
    text += "Work Order: " + state(ws::GetWorkOrderCfgPath()) + kCrLf;
    text += "Execution: " + state(ws::GetExecutionResultCfgPath()) + kCrLf;
    text += "Validation: " + state(ws::GetTestEvidenceCfgPath()) + kCrLf;
    text += "Review: " + state(ws::GetReviewVerdictCfgPath()) + kCrLf;
    return text + kCrLf + BuildTrustEvidenceText();
}

// Reads the project record, the board settings and the prerequisite checks on each call; the
// handlers here call it after a command only when no job runs.
void RefreshActionCycleView(DialogWindow& window) {
    const ws::ProjectRecord& project = ws::ActiveProject();
    const std::string ref = GetActionCycleBoardRef();
    std::string mode, policy;
    int rounds = 0;
    boards::GetBoardDiscussionSettings(ref, mode, policy, rounds);
    const std::string name = project.ProjectName.str();
    SetControlText(window, kCycleProjectValueId, IsBlank(name) ? "(no active project)" : name);
    const std::string goal = project.GoalSummary.str();
    SetControlText(window, kCycleGoalValueId, IsBlank(goal) ? "(goal not prepared)" : goal);
    const std::string subGoal = project.ActiveSubGoalID.str();
    SetControlText(window, kCycleSubGoalValueId,
                   IsBlank(subGoal) ? "(no active subgoal)" : subGoal + " | " + ws::GetActiveSubGoalTitle());
    const std::string cycleId = project.CurrentCycleID.str();
    // With no current cycle, the row shows what MakeNewCycleId returns rather than a placeholder.
    SetControlText(window, kCycleIdValueId, IsBlank(cycleId) ? ws::MakeNewCycleId() : cycleId);
    SetControlText(window, kCycleBoardValueId, boards::GetBoardRefDisplayName(ref));
    SetControlText(window, kCycleModeValueId, mode + " / " + policy + " / " + std::to_string(rounds) + " rounds");
    SetControlText(window, kCycleReadinessValueId, BuildCycleReadinessText());
    const std::string decision = project.LastCycleDecision.str();
    SetControlText(window, kCycleVerdictValueId,
                   IsBlank(decision) ? "(no cycle verdict yet)" : decision + " | " + project.LastCycleSummary.str());
    SetControlText(window, kCycleRetryValueId, std::to_string(project.RetryCount));
    std::string next = ws::Trim(project.NextActionHint.str());
    if (next.empty()) next = "Start the next action cycle to generate a board discussion and work order.";
    // A non-blank prerequisites message takes the place of the stored hint, so the line names what
    // is missing first.
    const std::string missing = cycle::CheckActionCyclePrerequisites();
    if (!IsBlank(missing)) next = missing;
    SetControlText(window, kCycleNextValueId, next);
    SetControlText(window, kCycleStatusId, BuildCycleArtifactStatusText());
    // Start and Advance follow IsActionCycleReady; the five open buttons need only a loaded
    // project.
    const bool ready = cycle::IsActionCycleReady();
    window.EnableItem(kCycleStartId, ready);
    window.EnableItem(kCycleAdvanceId, ready);
    for (int id : {kCycleOpenDiscussionId, kCycleOpenWorkOrderId, kCycleOpenExecutionId, kCycleOpenValidationId,
                   kCycleOpenReviewId})
        window.EnableItem(id, ws::IsProjectLoaded());
}

// Does nothing without a project. The cycle id is ensured before the editor opens, and project
// state is saved only when the editor returns 1.
void OpenCycleArtifactInEditor(const std::string& title, const std::string& caption, const std::string& mdPath,
                               const std::string& stageLabel) {
    if (!ws::IsProjectLoaded()) return;
    ws::EnsureCurrentCycleId();
    if (ShowStageEditor(title, caption, mdPath, stageLabel) == 1) ws::SaveProjectState();
}

// Fails with the prerequisites message when there is one. Index 0 means not found: the active
// subgoal is used, else the first open one, else it fails. The chosen subgoal is selected and
// marked DONE, the retry count is reset, and the first remaining open subgoal is selected. With
// none left (0 or below), the hint asks for a GOAL_DONE review. Returns 1 with the summary as the
// message.
int AdvanceSubGoalManually(std::string& message) {
    message = cycle::CheckActionCyclePrerequisites();
    if (!IsBlank(message)) return 0;
    ws::ProjectRecord& project = ws::ActiveProject();
    int n = ws::FindSubGoalIndex(project.ActiveSubGoalID.str());
    if (n == 0) n = ws::FindFirstOpenSubGoal();
    if (n == 0) {
        message = "No open subgoal is available.";
        return 0;
    }
    ws::SelectActiveSubGoal(n);
    project::SetSubGoalStatus(n, "DONE");
    project.LastCycleDecision = "SUBGOAL_DONE";
    project.LastCycleSummary = "Manual advance from Action Cycle dialog.";
    project.RetryCount = 0;
    const int next = ws::FindFirstOpenSubGoal();
    ws::SelectActiveSubGoal(next);
    // Built after the second SelectActiveSubGoal, so the hint reads the id as the new selection
    // left it.
    project.NextActionHint = next <= 0 ? std::string("All subgoals are complete. Review for GOAL_DONE.")
                                       : "Continue with subgoal " + project.ActiveSubGoalID.str() + ".";
    ws::SaveProjectState();
    message = project.LastCycleSummary.str();
    return 1;
}

// No inputs are given, so the slot keeps those of an earlier launch. A wait dialog closed early
// gives 0 and an empty message.
int StartActionCycleWorker(std::string& message) {
    const WorkerResult result =
        LaunchWorker(ActionCycleWorker, {}, kActionCycleTitle, "Running action cycle...",
                     "Discussion, execution, validation, and review. This may take several minutes.");
    message = result.text;
    return result.code;
}

// Parented to the main window; returns 1 whatever the dialog ended with.
int ShowActionCycleDialog() {
    platform::RunModalDialog(ActionCycleTemplate(), MainWindowHandle(), ActionCycleDialogProc);
    return 1;
}

}  // namespace mardotel::gui
