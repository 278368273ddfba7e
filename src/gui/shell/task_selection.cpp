/*
 * Runs the task-selection dialog and maps its list rows to task keys. The fixed kTaskKinds table,
 * kept in the same order as kTaskListTexts, gives each key its description and three-step route;
 * FindKind and MapTaskListText are the two lookups into it. The dialog procedure fills the list
 * and keeps g_selectedTaskKey in step with the selection. It ends with 1 or 2, either through the
 * labels' click notifications or through a 50 ms pointer poll that acts on the press.
 * ShowTaskSelectionDialog turns that result into a key or a dashboard visit, and
 * RunTaskSelectionWizard chains the task dialog and Quick Start behind it.
 */
#include "gui/shell/task_selection.h"

#include <array>

#include "base/text.h"
#include "gui/shell/dashboard.h"
#include "gui/shell/dialog_toolkit.h"
#include "gui/shell/quick_start.h"
#include "gui/shell/task_dialogs.h"
#include "workspace/text_util.h"

namespace mardotel::gui {

using platform::DialogItemKind;
using platform::DialogMessage;

namespace {

// One row of the table: the upper-case key the task dialogs and Quick Start use, the text for the
// description pane, and the three lines shown under "Typical route:".
struct TaskKind {
    const char* key;
    const char* description;
    std::array<const char*, 3> route;
};

// Entry i must describe the same kind as kTaskListTexts[i]. MapTaskListText turns a list text into
// a key by that shared index, and the list is filled in kTaskListTexts order, so reordering one
// array without the other gives the wrong key for a row.
constexpr std::array<TaskKind, 9> kTaskKinds = {{
    {"WRITE_BOOK",
     "Create a structured writing project with one subgoal per chapter. "
     "Mardotel keeps drafting, review, and revision work in the same project trail.",
     {"1. Create book workspace", "2. Draft chapter goals", "3. Write, review, and refine chapters"}},
    {"EXISTING_CODE",
     "Adopt an existing codebase in sidecar mode. Mardotel baselines the tree, "
     "records build evidence, and prepares a continuation plan.",
     {"1. Adopt project sidecar", "2. Baseline build and tests", "3. Continue one verified change at a time"}},
    {"NEW_CODE_PLAN",
     "Turn a plan or specification into an implementation project with setup, "
     "build, tests, and review artifacts.",
     {"1. Load the plan", "2. Create implementation stages", "3. Build, test, and package"}},
    {"PLAN_THEN_CODE",
     "Start from an idea. Mardotel first turns it into a usable plan, "
     "then executes the plan through bounded work cycles.",
     {"1. Clarify the idea", "2. Write an executable plan", "3. Implement through action cycles"}},
    {"PROMPT_DISCOVERY",
     "Use a free-form prompt when the shape is still unclear. Mardotel discovers scope, "
     "plans the first pass, and iterates.",
     {"1. Analyze prompt and constraints", "2. Pick a first project shape", "3. Iterate from live evidence"}},
    {"FILE_SET",
     "Focus work on a defined file set. Useful for tight refactors, "
     "cleanup passes, and bounded improvements.",
     {"1. Select target files", "2. Apply focused changes", "3. Validate no regressions"}},
    {"BUG_FIX", "Drive a bug from reproduction to diagnosis, patch, regression proof, and review.",
     {"1. Reproduce the bug", "2. Patch the root cause", "3. Add regression proof"}},
    {"ADD_TESTS",
     "Audit existing coverage, pick the highest-risk gaps, "
     "and add tests with clear evidence.",
     {"1. Map critical paths", "2. Add tests for real risks", "3. Save test evidence"}},
    {"WRITE_DOCS",
     "Produce practical project documentation: README updates, usage notes, "
     "API notes, and architecture summaries.",
     {"1. Read the live project", "2. Write user-facing docs", "3. Save handoff notes"}},
}};

// Shown in the description pane when no key matches, for example while nothing is selected.
constexpr const char* kGeneralDescription =
    "Choose a task type on the left. Mardotel will prepare the right workflow "
    "and keep the evidence with the project.";

// The key used when Start Task ends the dialog with no selection; it matches row 0, which Init
// selects.
constexpr const char* kDefaultTaskKey = "WRITE_BOOK";

// The Start Task and Dashboard label-buttons, inclusive client rectangles.
constexpr int kButtonTop = 420, kButtonHeight = 22, kButtonWidth = 110;
// Start spans x 24..134 and Dashboard x 586..696, both at y 420..442. These are the same
// rectangles the template gives the two labels, so Inside and the layout must change together.
constexpr int kStartLeft = 24, kDashboardLeft = 586;

constexpr platform::Rgb kColumnText = platform::MakeRgb(34, 42, 54);
constexpr platform::Rgb kColumnBack = platform::MakeRgb(246, 249, 252);
constexpr platform::Rgb kCaptionText = platform::MakeRgb(54, 64, 76);

// Key of the current selection while the dialog is open; ShowTaskSelectionDialog reads it after
// RunModalDialog has returned.
std::string g_selectedTaskKey;
// Set to 1 by the poll that acted on a press, and cleared by the first poll that sees the button
// up.
int g_clickLatch = 0;

// Linear scan over the nine rows: " bug_fix " becomes "BUG_FIX" and matches row 6. Blank or
// unknown keys give nullptr, which callers turn into the general description or an empty preview.
const TaskKind* FindKind(const std::string& key) {
    const std::string upper = base::UpperAscii(workspace::Trim(key));
    for (const TaskKind& kind : kTaskKinds)
        if (upper == kind.key) return &kind;
    return nullptr;
}

// Inclusive on all four sides, so x = 134 (24 + 110) still hits Start.
bool Inside(int x, int y, int left) {
    return x >= left && x <= left + kButtonWidth && y >= kButtonTop && y <= kButtonTop + kButtonHeight;
}

// The three bands stack to fill the 500-pixel height (74 + 334 + 92). Start Task and Dashboard are
// bordered, centred labels with notify set rather than buttons, and the pointer poll is what lets
// them act on the press.
platform::DialogTemplate SelectionTemplate() {
    platform::DialogTemplate dialog;
    dialog.title = kTaskSelectionTitle;
    dialog.positioned = true;
    dialog.left = 20;
    dialog.top = 20;
    dialog.width = 720;
    dialog.height = 500;
    dialog.minimizeBox = true;
    dialog.items = {
        {kTaskHeaderBandId, DialogItemKind::Label, "", 0, 0, 720, 74},
        {kTaskColumnBandId, DialogItemKind::Label, "", 0, 74, 720, 334},
        {kTaskBottomBandId, DialogItemKind::Label, "", 0, 408, 720, 92},
        {kTaskTitleId, DialogItemKind::Label, "Mardotel", 24, 12, 400, 24},
        {kTaskSubtitleId, DialogItemKind::Label, "Choose the workflow that matches the work you want to start.", 24,
         42, 672, 20},
        {kTaskListCaptionId, DialogItemKind::Label, "Task type", 24, 84, 280, 18},
        {kTaskListId, DialogItemKind::ListBox, "", 24, 106, 280, 284},
        {kTaskDescCaptionId, DialogItemKind::Label, "Description", 356, 84, 340, 18},
        {kTaskDescPaneId, DialogItemKind::MultiEdit, "", 356, 106, 340, 120, platform::kItemReadOnly},
        {kTaskPreviewCaptionId, DialogItemKind::Label, "Workflow preview", 356, 246, 340, 18},
        {kTaskPreviewPaneId, DialogItemKind::MultiEdit, "", 356, 270, 340, 120, platform::kItemReadOnly},
        {kTaskStartId, DialogItemKind::Label, "Start Task", kStartLeft, kButtonTop, kButtonWidth, kButtonHeight,
         platform::kItemBorder | platform::kItemCentered | platform::kItemNotify},
        {kTaskHintId, DialogItemKind::Label, "Need to review defaults before start? Open Dashboard.", 150, 424, 420,
         18},
        {kTaskDashboardId, DialogItemKind::Label, "Dashboard", kDashboardLeft, kButtonTop, kButtonWidth,
         kButtonHeight, platform::kItemBorder | platform::kItemCentered | platform::kItemNotify},
    };
    return dialog;
}

void ApplyTaskDialogColors(DialogWindow& window) {
    for (int id : {kTaskHeaderBandId, kTaskTitleId, kTaskSubtitleId}) SetControlColors(window, id, kBlueText, kBlueBack);
    SetControlColors(window, kTaskColumnBandId, kColumnText, kColumnBack);
    for (int id : {kTaskBottomBandId, kTaskHintId}) SetControlColors(window, id, kColumnText, kButtonFace);
    for (int id : {kTaskListCaptionId, kTaskDescCaptionId, kTaskPreviewCaptionId})
        SetControlColors(window, id, kCaptionText, kColumnBack);
    SetControlColors(window, kTaskListId, kBlueText, kWhite);
    for (int id : {kTaskDescPaneId, kTaskPreviewPaneId}) SetControlColors(window, id, kPaneText, kPaneBack);
    for (int id : {kTaskStartId, kTaskDashboardId}) SetControlColors(window, id, kWhite, kButtonFace);
}

// Clearing first keeps a second fill from doubling the rows; entry i is kTaskListTexts[i].
void FillTaskList(DialogWindow& window) {
    window.ClearEntries(kTaskListId);
    for (const char* text : kTaskListTexts) window.AddEntry(kTaskListId, text);
}

// With no selection the key is empty, so the panes show kGeneralDescription and an empty preview.
void UpdateTaskPreview(DialogWindow& window) {
    const std::string key = GetSelectedTaskKey(window);
    SetControlText(window, kTaskDescPaneId, GetTaskDescription(key));
    SetControlText(window, kTaskPreviewPaneId, GetTaskWorkflowPreview(key));
}

// The timer is killed before End so that no later poll can end the dialog a second time.
void EndWithStart(DialogWindow& window) {
    g_selectedTaskKey = GetSelectedTaskKey(window);
    if (workspace::Trim(g_selectedTaskKey).empty()) g_selectedTaskKey = kDefaultTaskKey;
    window.KillTimer(kTaskPollTimerId);
    window.End(1);
}

void EndWithDashboard(DialogWindow& window) {
    window.KillTimer(kTaskPollTimerId);
    window.End(2);
}

// A press acts at once, before its release; the latch keeps a held button
// from acting again until it has been released.
void PollPointer(DialogWindow& window) {
    // Any poll that finds the left button up clears the latch, so the next press acts again. A
    // press outside both rectangles still sets the latch and is then ignored until release.
    int x = 0, y = 0;
    if (!window.LeftButtonDown(x, y)) {
        g_clickLatch = 0;
        return;
    }
    if (g_clickLatch != 0) return;
    g_clickLatch = 1;
    if (Inside(x, y, kStartLeft)) EndWithStart(window);
    else if (Inside(x, y, kDashboardLeft)) EndWithDashboard(window);
}

// Ends with 0 on the close box, 1 for Start Task and 2 for Dashboard; every message returns 0.
std::intptr_t TaskSelectionDialogProc(DialogWindow& window, DialogMessage message, int control,
                                      std::intptr_t param) {
    switch (message) {
        case DialogMessage::Init:
            ApplyAppIconToWindow(window);
            ApplyTaskDialogColors(window);
            FillTaskList(window);
            // Row 0 is "Write a Book", so the stored key is set to kDefaultTaskKey to match it
            // without a lookup.
            window.SelectEntry(kTaskListId, 0);
            g_selectedTaskKey = kDefaultTaskKey;
            // Reset here because the latch is process-wide and a previous dialog may have ended
            // with the button still held.
            g_clickLatch = 0;
            window.StartTimer(kTaskPollTimerId, kTaskPollPeriodMs);
            UpdateTaskPreview(window);
            break;
        case DialogMessage::Command:
            // Only a selection change updates the stored key; clicks on the two labels arrive as
            // kNotifyClicked because of their notify style.
            if (control == kTaskListId && param == platform::kNotifySelChange) {
                g_selectedTaskKey = GetSelectedTaskKey(window);
                UpdateTaskPreview(window);
            } else if (control == kTaskStartId && param == platform::kNotifyClicked) {
                EndWithStart(window);
            } else if (control == kTaskDashboardId && param == platform::kNotifyClicked) {
                EndWithDashboard(window);
            }
            break;
        case DialogMessage::Timer:
            if (control == kTaskPollTimerId) PollPointer(window);
            break;
        case DialogMessage::Close:
            window.KillTimer(kTaskPollTimerId);
            window.End(0);
            break;
        default:
            break;
    }
    return 0;
}

}  // namespace

// " write_book " gives the book description; an empty or unknown key gives kGeneralDescription.
std::string GetTaskDescription(const std::string& key) {
    const TaskKind* kind = FindKind(key);
    return kind != nullptr ? kind->description : kGeneralDescription;
}

std::string GetTaskWorkflowPreview(const std::string& key) {
    const TaskKind* kind = FindKind(key);
    if (kind == nullptr) return {};
    // Four lines: the heading, then route[0], route[1] and route[2].
    return base::JoinLines({"Typical route:", kind->route[0], kind->route[1], kind->route[2]});
}

// The list texts are upper-cased as well, so "FIX A BUG " matches row 6 and returns
// kTaskKinds[6].key, "BUG_FIX".
std::string MapTaskListText(const std::string& listText) {
    const std::string upper = base::UpperAscii(workspace::Trim(listText));
    for (std::size_t i = 0; i < kTaskKinds.size(); ++i)
        if (upper == base::UpperAscii(kTaskListTexts[i])) return kTaskKinds[i].key;
    return {};
}

// Converts the 1-based index to the list's 0-based entry: index 1 reads entry 0.
std::string GetTaskListText(const DialogWindow& window, int index) {
    if (index < 1) return {};
    return workspace::Trim(window.EntryText(kTaskListId, index - 1));
}

// SelectedEntry is 0-based and negative with no selection, hence the +1 to suit GetTaskListText's
// 1-based index.
std::string GetSelectedTaskKey(const DialogWindow& window) {
    const int selected = window.SelectedEntry(kTaskListId);
    if (selected < 0) return {};
    return MapTaskListText(GetTaskListText(window, selected + 1));
}

// Both the output and the global are cleared first, so a closed dialog leaves an empty key and
// never one from an earlier run.
int ShowTaskSelectionDialog(std::string& key) {
    key.clear();
    g_selectedTaskKey.clear();
    const int result = platform::RunModalDialog(SelectionTemplate(), nullptr, TaskSelectionDialogProc);
    if (result == 1) {
        if (workspace::Trim(g_selectedTaskKey).empty()) g_selectedTaskKey = kDefaultTaskKey;
        key = g_selectedTaskKey;
    } else if (result == 2) {
        ShowDashboard();
    }
    return result;
}

// Each step runs only when the one before it succeeded: the task dialog only for result 1 and a
// non-blank key, Quick Start only when the dialog queued a launch, and the dashboard only when
// Quick Start returned non-zero and MainWindowHandle() is null. The return is the selection
// result, not the outcome of the later steps.
int RunTaskSelectionWizard() {
    std::string key;
    const int result = ShowTaskSelectionDialog(key);
    if (result == 1 && !workspace::Trim(key).empty() && OpenTaskDialog(key) != 0 && RunQuickStart(key) != 0 &&
        MainWindowHandle() == nullptr)
        ShowDashboard();
    return result;
}

}  // namespace mardotel::gui
