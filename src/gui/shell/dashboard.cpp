/*
 * Builds and runs the main dashboard window. A dialog template is laid out from constant tables of
 * stage buttons, header buttons, board combo lists and snapshot panes. A dialog procedure sends
 * each command either to a project action or to a window callback held in the process-wide
 * WindowSlots. RefreshDashboard refills the panes and sets which buttons are enabled from the
 * project and board records. While a background worker runs, commands are refused and refreshes
 * wait on a 250 ms timer; when the job ends, the timer takes back the open project's lock and
 * refreshes. g_dashboard and MainWindowHandle are set on Init and cleared on Destroy, which keeps
 * ShowDashboard to one dashboard at a time.
 */
#include "gui/shell/dashboard.h"

#include <array>

#include "boards/active_board.h"
#include "boards/board_presets.h"
#include "boards/board_state.h"
#include "boards/expert_library.h"
#include "cycle/steps/action_cycle.h"
#include "gui/shell/dialog_toolkit.h"
#include "gui/shell/project_dialogs.h"
#include "gui/shell/project_holding.h"
#include "gui/shell/snapshot_dialog.h"
#include "gui/shell/window_slots.h"
#include "gui/shell/worker_slot.h"
#include "platform/interrupts.h"
#include "platform/run_lock.h"
#include "project/project_lifecycle.h"
#include "project/project_run_lock.h"
#include "project/project_status.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/path_util.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/text_util.h"

namespace mardotel::gui {

using platform::DialogItemKind;
using platform::DialogMessage;

// This is a function-local static: it is built on first use and shared by every caller for the
// rest of the program's life.
WindowSlots& Windows() {
    static WindowSlots slots;
    return slots;
}

namespace {

constexpr int kHeaderBandId = 10441;
constexpr int kStageBandId = 10442;
constexpr int kSnapshotBandId = 10443;
constexpr int kTitleId = 10444;
constexpr int kSubtitleId = 10445;
constexpr int kStageCaptionId = 10446;
// Stage line labels take consecutive pairs from here: nine stages use 10451 to 10468, which stops
// below the board captions at 10471. The four board captions use 10471 to 10474, and the four pane
// captions use 10476 to 10479.
constexpr int kFirstLineId = 10451;  // two per stage button
constexpr int kFirstBoardCaptionId = 10471;
constexpr int kSnapshotCaptionId = 10475;
constexpr int kFirstPaneCaptionId = 10476;

constexpr const char* kDashboardTitle = "Mardotel Dashboard";

struct StageButton {
    int id;
    const char* caption;
    const char* line1;
    const char* line2;
};

// Order matters. An entry's index sets its row through StageTop and its two line-label ids,
// NarrowLines narrows indexes 5 to 7, and kBoardLists' besideStage values index into this table.
constexpr std::array<StageButton, 9> kStageButtons = {{
    {kDashWorkspaceRootId, "Workspace Root",
     "Open the shared workspace root. New projects are created underneath this root as their own subfolders.",
     "Sample root: TargetWorkspaces\\MyProject_01"},
    {kDashNewProjectId, "New Project",
     "Create a new project folder under the workspace root and initialize its project-specific files.",
     "Sample: a new folder with 00_State, 10_Goals, 20_Definition, 30_Experts, and 40_Cycles"},
    {kDashLoadProjectId, "Load Project",
     "Load an existing project folder so Goal Definition, Experts, and later cycles work on that concrete project.",
     "Sample: reopen a saved project and continue exactly from its own workspace state"},
    {kDashAdoptId, "Adopt Existing",
     "Point Mardotel at an existing project folder. It will analyze the codebase, infer language and project type, "
     "note likely gaps, and seed the goal workflow.",
     "Sample: detect PowerBASIC / Python / Node projects, capture missing tests or build entrypoints, and prepare a "
     "continuation goal"},
    {kDashSettingsId, "Settings", "Select which AI handles each stage and configure CLI or endpoint providers.",
     "Sample: Goal=Codex | Experts=Kimi | Execution=Tavenrix | Review=Codex"},
    {kDashGoalDefinitionId, "Goal Definition",
     "Edit the project-specific raw order for the currently loaded project instead of a global app note.",
     "Sample: define what this one project must achieve, what counts as done, and what stays out of scope"},
    {kDashGoalElaborationId, "Goal Elaboration",
     "Turn the order into success criteria, constraints, evidence needs, and sub-goal structure.",
     "Sample: completion checks, blockers, dependencies, safety rails, and acceptance tests"},
    {kDashActionCycleId, "Action Cycle",
     "Run the loop: board discussion -> work order -> execution -> evidence -> review -> next step.",
     "Sample: failed review returns to execution with sharper instructions and new tests"},
    {kDashLogsStatusId, "Logs / Status",
     "Inspect cycle history, evidence bundles, test outcomes, and provider activity.",
     "Sample: Cycle 4 passed tests but failed board review because one sub-goal is still open"},
}};

struct HeaderButton {
    int id;
    const char* caption;
};
// These are laid out left to right in this order, starting at x 560 and 98 units apart, each 92
// wide.
constexpr std::array<HeaderButton, 5> kHeaderButtons = {{{kDashPromptSettingsId, "Prompt Settings"},
                                                         {kDashBatchLabId, "Batch Lab"},
                                                         {kDashSaveLoadId, "Save / Load"},
                                                         {kDashExpertsBoardId, "Experts Board"},
                                                         {kDashQuickStartId, "Quick Start"}}};

// Board lists: caption, the stage button they sit beside, and whether they
// offer the DEFAULT choice.
struct BoardList {
    int id;
    const char* caption;
    int besideStage;
    bool includeDefault;
};
// besideStage 4 to 7 puts the lists beside Settings, Goal Definition, Goal Elaboration and Action
// Cycle. The refs arrays in FillDashboardBoardCombos and StoreDashboardBoardRouting follow this
// same order.
constexpr std::array<BoardList, 4> kBoardLists = {{{kDashDefaultBoardId, "Project Default Board", 4, false},
                                                   {kDashGoalBoardId, "Goal Board", 5, true},
                                                   {kDashElabBoardId, "Elab Board", 6, true},
                                                   {kDashCycleBoardId, "Cycle Board", 7, true}}};

constexpr std::array<const char*, 4> kPaneCaptions = {"Workspace / Project", "Current Goal", "Selected Routes",
                                                      "Cycle Status"};
constexpr std::array<int, 4> kPaneIds = {kDashProjectPaneId, kDashGoalPaneId, kDashRoutesPaneId,
                                         kDashStatusPaneId};

// Row i starts at 104 + 46 * i. For example, index 8 (Logs / Status) starts at 472 and, with its
// 30-high button, ends at 502, inside the stage band that ends at 76 + 436 = 512.
constexpr int kStageTop = 104, kStageStep = 46;

int StageTop(int index) { return kStageTop + kStageStep * index; }

// Rows 5 to 7 get 540-wide description lines, ending at x 724, just before the combo column at x
// 748.
bool NarrowLines(int index) { return index >= 5 && index <= 7; }

platform::DialogTemplate DashboardTemplate() {
    platform::DialogTemplate dialog;
    dialog.title = kDashboardTitle;
    dialog.positioned = true;
    dialog.left = 20;
    dialog.top = 20;
    dialog.width = 1080;
    dialog.height = 736;
    dialog.minimizeBox = true;
    auto& items = dialog.items;
    items.push_back({kHeaderBandId, DialogItemKind::Label, "", 12, 12, 1056, 52});
    items.push_back({kStageBandId, DialogItemKind::Label, "", 12, 76, 1056, 436});
    items.push_back({kSnapshotBandId, DialogItemKind::Label, "", 12, 524, 1056, 200});
    items.push_back({kTitleId, DialogItemKind::Label, "Mardotel Action Board", 24, 18, 520, 20});
    items.push_back({kSubtitleId, DialogItemKind::Label,
                     "Action-driven workflow: define, refine, execute, test, review, and loop until truly done.", 24,
                     40, 528, 18});
    for (std::size_t i = 0; i < kHeaderButtons.size(); ++i)
        items.push_back({kHeaderButtons[i].id, DialogItemKind::Button, kHeaderButtons[i].caption,
                         560 + 98 * static_cast<int>(i), 28, 92, 20});
    items.push_back({kStageCaptionId, DialogItemKind::Label, "Workflow Stages", 24, 82, 300, 18});
    for (std::size_t i = 0; i < kStageButtons.size(); ++i) {
        const int index = static_cast<int>(i);
        const int top = StageTop(index);
        const int width = NarrowLines(index) ? 540 : 860;
        items.push_back({kStageButtons[i].id, DialogItemKind::Button, kStageButtons[i].caption, 24, top, 148, 30});
        items.push_back({kFirstLineId + 2 * index, DialogItemKind::Label, kStageButtons[i].line1, 184, top, width, 15});
        items.push_back(
            {kFirstLineId + 2 * index + 1, DialogItemKind::Label, kStageButtons[i].line2, 184, top + 15, width, 15});
    }
    for (std::size_t i = 0; i < kBoardLists.size(); ++i) {
        const int top = StageTop(kBoardLists[i].besideStage);
        // Each caption sits 8 units above its row's top and the combo 8 units below it.
        items.push_back({kFirstBoardCaptionId + static_cast<int>(i), DialogItemKind::Label, kBoardLists[i].caption,
                         748, top - 8, 290, 16});
        items.push_back({kBoardLists[i].id, DialogItemKind::ComboBox, "", 748, top + 8, 290, 24});
    }
    items.push_back({kSnapshotCaptionId, DialogItemKind::Label, "Workspace Snapshot", 24, 530, 300, 16});
    // The panes form a 2 by 2 grid. For example, i = 3 gives column 1 and row 1, so its caption
    // sits at left 546, top 634, and its edit box at top 650.
    for (std::size_t i = 0; i < kPaneIds.size(); ++i) {
        const int column = static_cast<int>(i % 2), row = static_cast<int>(i / 2);
        const int left = 24 + 522 * column, top = 550 + 84 * row;
        items.push_back({kFirstPaneCaptionId + static_cast<int>(i), DialogItemKind::Label, kPaneCaptions[i], left, top,
                         510, 16});
        items.push_back({kPaneIds[i], DialogItemKind::MultiEdit, "", left, top + 16, 510, 62, platform::kItemReadOnly});
    }
    return dialog;
}

void ApplyDashboardTheme(DialogWindow& window) {
    for (int id : {kHeaderBandId, kTitleId, kSubtitleId}) SetControlColors(window, id, kBlueText, kBlueBack);
    for (int id : {kStageBandId, kStageCaptionId}) SetControlColors(window, id, kAmberText, kAmberBack);
    // This colours all 18 stage line labels using the same id arithmetic as the template.
    for (int i = 0; i < static_cast<int>(2 * kStageButtons.size()); ++i)
        SetControlColors(window, kFirstLineId + i, kAmberText, kAmberBack);
    for (int i = 0; i < 4; ++i) SetControlColors(window, kFirstBoardCaptionId + i, kAmberText, kAmberBack);
    for (int id : {kSnapshotBandId, kSnapshotCaptionId}) SetControlColors(window, id, kGreenText, kGreenBack);
    for (int i = 0; i < 4; ++i) SetControlColors(window, kFirstPaneCaptionId + i, kGreenText, kGreenBack);
    for (int id : kPaneIds) SetControlColors(window, id, kPaneText, kPaneBack);
    for (const StageButton& button : kStageButtons) SetControlColors(window, button.id, kAmberText, kButtonFace);
    for (int id : {kDashPromptSettingsId, kDashSaveLoadId, kDashExpertsBoardId})
        SetControlColors(window, id, kAmberText, kButtonFace);
    SetControlColors(window, kDashBatchLabId, kAmberText, platform::MakeRgb(225, 236, 214));
    SetControlColors(window, kDashQuickStartId, kWhite, kPrimaryBack);
}

DialogWindow* g_dashboard = nullptr;

// Presets are reloaded on every fill. Each list is then rebuilt from the stored routing ref and
// the matching choice is selected.
void FillDashboardBoardCombos(DialogWindow& window) {
    boards::LoadBoardPresets();
    const boards::StageBoards& routing = boards::GetStageBoards();
    // The order here must follow kBoardLists, since refs[i] fills list i.
    const std::string refs[4] = {routing.DefaultBoardRef.str(), routing.GoalDefinitionBoardRef.str(),
                                 routing.GoalElaborationBoardRef.str(), routing.ActionCycleBoardRef.str()};
    for (std::size_t i = 0; i < kBoardLists.size(); ++i) {
        const boards::BoardRefChoices choices = boards::ListBoardRefChoices(refs[i], kBoardLists[i].includeDefault);
        window.ClearEntries(kBoardLists[i].id);
        for (const std::string& text : choices.texts) window.AddEntry(kBoardLists[i].id, text);
        window.SelectEntry(kBoardLists[i].id, choices.selected);
    }
}

// If any combo is missing, the function returns without saving anything. Otherwise all four refs
// are read and saved together, even when only one selection changed.
void StoreDashboardBoardRouting(DialogWindow& window) {
    for (const BoardList& list : kBoardLists)
        if (!window.HasItem(list.id)) return;
    std::string refs[4];
    for (std::size_t i = 0; i < kBoardLists.size(); ++i)
        refs[i] = boards::GetBoardRefFromComboText(window.ItemText(kBoardLists[i].id), kBoardLists[i].includeDefault);
    boards::StageBoards& routing = boards::GetStageBoards();
    routing.DefaultBoardRef = refs[0];
    routing.GoalDefinitionBoardRef = refs[1];
    routing.GoalElaborationBoardRef = refs[2];
    routing.ActionCycleBoardRef = refs[3];
    boards::SaveStageBoardRouting();
}

// Buttons whose window this build lacks are disabled and say so.
void MarkMissing(DialogWindow& window, int id, bool missing) {
    if (!missing) return;
    window.EnableItem(id, false);
    // A stage button shows the note in its second description line; a header button gets it as a
    // tooltip instead.
    for (std::size_t i = 0; i < kStageButtons.size(); ++i)
        if (kStageButtons[i].id == id) SetControlText(window, DashSecondLineId(static_cast<int>(i)), kNotAvailableText);
    for (const HeaderButton& button : kHeaderButtons)
        if (button.id == id) window.SetItemTip(id, kNotAvailableText);
}

void RefreshWindow(DialogWindow& window) {
    // The expert library and presets load lazily when empty. The active board loads only when a
    // project is open.
    if (boards::GetExpertCount() == 0) boards::LoadExpertLibrary();
    if (boards::BoardPresetCount() == 0) boards::LoadBoardPresets();
    const bool loaded = workspace::IsProjectLoaded();
    if (loaded) boards::LoadActiveBoard();
    SetControlText(window, kDashProjectPaneId, project::BuildProjectInfoText());
    SetControlText(window, kDashGoalPaneId, workspace::ActiveProject().GoalSummary.str());
    SetControlText(window, kDashRoutesPaneId, project::BuildStageRoutesSummary());
    SetControlText(window, kDashStatusPaneId, project::BuildProjectStatusSummary());
    // Project actions and the always-available windows are enabled unconditionally. Goal
    // Definition, the board lists and Batch Lab need a loaded project. Goal Elaboration also needs
    // GoalReady, and the cycle module decides Action Cycle.
    for (int id : {kDashNewProjectId, kDashLoadProjectId, kDashAdoptId}) window.EnableItem(id, true);
    FillDashboardBoardCombos(window);
    window.EnableItem(kDashGoalDefinitionId, loaded);
    for (const BoardList& list : kBoardLists) window.EnableItem(list.id, loaded);
    window.EnableItem(kDashBatchLabId, loaded);
    window.EnableItem(kDashGoalElaborationId, loaded && workspace::ActiveProject().GoalReady != 0);
    window.EnableItem(kDashActionCycleId, cycle::IsActionCycleReady());
    for (int id : {kDashExpertsBoardId, kDashQuickStartId, kDashWorkspaceRootId, kDashSettingsId,
                   kDashPromptSettingsId, kDashSaveLoadId, kDashLogsStatusId})
        window.EnableItem(id, true);
    // MarkMissing runs after the enables above, so a missing slot disables its button even when
    // the rules above turned it on.
    const WindowSlots& slots = Windows();
    MarkMissing(window, kDashAdoptId, slots.adoptExistingProject == nullptr);
    MarkMissing(window, kDashSettingsId, !slots.settings);
    MarkMissing(window, kDashPromptSettingsId, !slots.promptSettings);
    MarkMissing(window, kDashGoalDefinitionId, !slots.goalDefinition);
    MarkMissing(window, kDashGoalElaborationId, !slots.goalElaboration);
    MarkMissing(window, kDashExpertsBoardId, !slots.expertsBoard);
    MarkMissing(window, kDashBatchLabId, !slots.batchLab);
    MarkMissing(window, kDashActionCycleId, !slots.actionCycle);
    MarkMissing(window, kDashLogsStatusId, !slots.logsStatus);
    MarkMissing(window, kDashQuickStartId, !slots.taskWizard);
}

void ShowProjectResult(bool ok, const std::string& message) {
    // The active board is reloaded only after a successful create or load, and before the result
    // is shown.
    if (ok) boards::LoadActiveBoard();
    ShowResultMessageBox(ok, message, "Project");
}


void CreateProjectFromDashboard() {
    std::string name;
    // Any answer other than 1 returns without creating anything.
    if (ShowInputBox("New Project",
                     "Enter the new project name. A project folder will be created under the workspace root.", "",
                     false, name) != 1)
        return;
    std::string message;
    ShowProjectResult(CreateProjectHoldingLock(name, message), message);
}

void LoadProjectFromDashboard() {
    std::string folder;
    if (ShowLoadProjectDialog(folder) != 1) return;
    std::string message;
    ShowProjectResult(LoadProjectHoldingLock(folder, message), message);
}


void AdoptFolderFromDashboard() {
    // The folder browser starts in the loaded project's folder, or in the workspaces root when no
    // project is loaded.
    const std::string start = workspace::IsProjectLoaded() ? workspace::ActiveProject().ProjectFolder.str()
                                                           : workspace::GetWorkspacesRoot();
    std::string chosen;
    if (!BrowseForProjectFolder(start, chosen)) return;
    const std::string folder = workspace::TrimTrailingBackslashes(workspace::Trim(chosen));
    const char* title = "Adopt Existing Project";
    std::string message;
    // A folder that is already managed is loaded under the lock, not adopted again.
    if (workspace::IsManagedProjectFolder(folder)) {
        if (LoadProjectHoldingLock(folder, message)) {
            boards::LoadActiveBoard();
            RefreshDashboard();
            ShowResultMessageBox(true, "Existing adopted project reloaded.\r\n\r\n" + message, title);
        } else {
            ShowResultMessageBox(false, message, title);
        }
        return;
    }
    const int code = StartAdoptWorker(folder, "", "Adopting Project", message);
    // Closed early: the job goes on; the dashboard refreshes when it ends.
    if (IsWorkerBusy()) return;
    // A nonzero code means success: the board is reloaded and the dashboard refreshed before the
    // message box, which reports code != 0 as success.
    if (code != 0) {
        boards::LoadActiveBoard();
        RefreshDashboard();
    }
    ShowResultMessageBox(code != 0, message, title);
}

void OpenGoalWindow(const std::function<void()>& slot, const char* title) {
    // Without a loaded project the window is never opened; an info box is shown instead.
    if (!workspace::IsProjectLoaded()) return ShowInfoMessageBox("Load or create a project first.", title);
    if (slot) slot();
}

void RunSlot(const std::function<void()>& slot) {
    if (slot) slot();
}

void RunCommand(DialogWindow& window, int control) {
    const WindowSlots& slots = Windows();
    switch (control) {
        case kDashWorkspaceRootId: {
            std::string failure;
            const std::string root = workspace::GetWorkspacesRoot();
            // An error is shown only when opening returned 0 and a failure text was set.
            if (OpenFolderInExplorer(root, root, failure) == 0 && !failure.empty())
                ShowResultMessageBox(false, failure, kDashboardTitle);
            break;
        }
        case kDashNewProjectId: CreateProjectFromDashboard(); break;
        case kDashLoadProjectId: LoadProjectFromDashboard(); break;
        case kDashAdoptId: AdoptFolderFromDashboard(); break;
        case kDashSettingsId: RunSlot(slots.settings); break;
        case kDashPromptSettingsId: RunSlot(slots.promptSettings); break;
        case kDashSaveLoadId: ShowSnapshotDialog(); break;
        case kDashGoalDefinitionId: OpenGoalWindow(slots.goalDefinition, "Goal Definition"); break;
        case kDashGoalElaborationId: OpenGoalWindow(slots.goalElaboration, "Goal Elaboration"); break;
        case kDashExpertsBoardId: RunSlot(slots.expertsBoard); break;
        case kDashBatchLabId: RunSlot(slots.batchLab); break;
        case kDashActionCycleId: RunSlot(slots.actionCycle); break;
        case kDashLogsStatusId: RunSlot(slots.logsStatus); break;
        case kDashQuickStartId:
            if (slots.taskWizard) slots.taskWizard();
            break;
        // Any command from one of the four combos saves the routing of all four.
        case kDashDefaultBoardId:
        case kDashGoalBoardId:
        case kDashElabBoardId:
        case kDashCycleBoardId: StoreDashboardBoardRouting(window); break;
        default: break;
    }
}

// Closing the main window while a job runs: asked first, then the program
// ends as it does at Ctrl-C (the job's programs are ended, its request
// abandoned, the run's locks let go) instead of lingering unseen for the
// job's time-out while it holds the project. True when the window may close.
bool MayCloseWhileJobRuns(DialogWindow& window) {
    const std::string job = workspace::Trim(Worker().WaitTitle);
    const int answer = platform::ShowMessageBox(
        window.Handle(),
        "A background job" + (job.empty() ? std::string() : " (" + job + ")") +
            " is still running.\r\n\r\nClosing Mardotel stops it: its programs are ended and its request is "
            "abandoned.\r\n\r\nStop the job and close?",
        kDashboardTitle, platform::MessageIcon::Question, platform::MessageButtons::YesNo);
    // Anything but Yes keeps the window open and leaves the job running.
    if (answer != platform::kMessageYes) return false;
    // It may have ended while the question was up.
    if (!IsWorkerBusy()) return true;
    workspace::AppLog("Dashboard closed while a background job ran" + (job.empty() ? std::string() : " (" + job + ")") +
                      ": the run ends as at an interrupt.");
    // The stage and step of the stop are recorded before the interrupt is requested. Returning
    // true then lets the window close.
    platform::NoteRunStage("DASHBOARD");
    platform::NoteRunStep(job.empty() ? "background job" : job + " job");
    platform::RequestInterrupt();
    return true;
}

std::intptr_t DashboardDialogProc(DialogWindow& window, DialogMessage message, int control, std::intptr_t) {
    switch (message) {
        case DialogMessage::Init:
            MainWindowHandle() = window.Handle();
            g_dashboard = &window;
            ApplyAppIconToWindow(window);
            ApplyDashboardTheme(window);
            RefreshDashboard();
            break;
        case DialogMessage::Command:
            // While a job runs, every command is refused. The timer started here watches for the
            // job's end and refreshes the dashboard then.
            if (IsWorkerBusy()) {
                window.StartTimer(kDashBusyTimerId, 250);
                ShowInfoMessageBox(kWorkerBusyMessage, kDashboardTitle);
                break;
            }
            RunCommand(window, control);
            RefreshDashboard();
            break;
        case DialogMessage::Timer:
            // The timer stops itself only once the worker is idle. Until then it keeps firing
            // every 250 ms.
            if (control == kDashBusyTimerId && !IsWorkerBusy()) {
                window.KillTimer(kDashBusyTimerId);
                // The open project's lock is taken again here, once the job no longer holds it.
                HoldLockOfOpenProject();
                RefreshDashboard();
            }
            break;
        case DialogMessage::Close:
            // A nonzero return is how a refused close is reported. An idle worker, or a Yes
            // answer, falls through and returns 0.
            if (IsWorkerBusy() && !MayCloseWhileJobRuns(window)) return 1;
            break;
        case DialogMessage::Destroy:
            // The timer is killed and both globals are cleared, so a later RefreshDashboard does
            // nothing and ShowDashboard can open a new window.
            window.KillTimer(kDashBusyTimerId);
            MainWindowHandle() = nullptr;
            g_dashboard = nullptr;
            break;
        default:
            break;
    }
    return 0;
}

}  // namespace

int RefreshDashboard() {
    // Returns 0 when no dashboard is open and 1 otherwise, whether it refreshed now or deferred to
    // the timer.
    if (g_dashboard == nullptr) return 0;
    // A job still running owns the records: the panes keep their texts until
    // the timer sees it end.
    if (IsWorkerBusy()) {
        g_dashboard->StartTimer(kDashBusyTimerId, 250);
        return 1;
    }
    RefreshWindow(*g_dashboard);
    return 1;
}

int ShowDashboard() {
    // A second dashboard is refused. RunModalDialog blocks until the window closes, and the result
    // is 0 either way.
    if (MainWindowHandle() != nullptr || g_dashboard != nullptr) return 0;
    platform::RunModalDialog(DashboardTemplate(), nullptr, DashboardDialogProc);
    return 0;
}

}  // namespace mardotel::gui
