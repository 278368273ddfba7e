/*
 * Builds and runs the two modal goal windows, Goal Definition and Goal Elaboration, each from a
 * fixed control template and one message handler. On Init a handler colors the controls and fills
 * the hint and the status box. Each button then opens a stage file in the stage editor, launches
 * the AI step through the worker, or runs an approval, and rewrites the status box. Status texts
 * are rebuilt from the active project and its records at every use, so nothing is kept between
 * commands. Approvals and AI launches check IsWorkerBusy first and answer kWorkerBusyMessage
 * instead of starting.
 */
#include "gui/windows/goal_windows.h"

#include "base/text.h"
#include "boards/board_records.h"
#include "cycle/records/board_gate_files.h"
#include "gui/shell/dialog_toolkit.h"
#include "gui/shell/worker_slot.h"
#include "gui/windows/repainting_call.h"
#include "gui/windows/stage_editor.h"
#include "intake/goal_approvals.h"
#include "project/project_status.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/text_util.h"

namespace mardotel::gui {

using platform::DialogItemKind;
using platform::DialogMessage;
namespace ws = mardotel::workspace;

namespace {

// Line breaks in status and caption texts are CR LF pairs; two of them leave an empty line between
// parts.
constexpr const char* kCrLf = "\r\n";
constexpr const char* kTwoCrLf = "\r\n\r\n";

// Blanks around the stored project mode and its letter case are dropped before it is compared with
// the adopted-mode tag; the mode is read anew at each call.
bool IsAdoptedProject() {
    return base::UpperAscii(ws::Trim(ws::ActiveProject().ProjectMode.str())) == ws::GetAdoptedModeTag();
}

// The status block and, below an empty line, the stage's rejection feedback,
// the adoption context or the closing text.
std::string StageStatusText(const std::string& stageKey, const char* closing) {
    // Only one tail is added, by precedence: non-blank rejection feedback for this stage wins,
    // then the adoption context for an adopted project, and the closing text only when neither
    // applies.
    const std::string block = intake::BuildGoalStageStatusText();
    const std::string feedback = cycle::GetRejectedGateFeedback(stageKey);
    if (!base::IsBlank(feedback)) return block + kTwoCrLf + "Latest board feedback:" + kCrLf + feedback;
    if (IsAdoptedProject())
        return block + kTwoCrLf + "Adoption analysis context:" + kCrLf + project::BuildProjectContextSummary();
    return block + kTwoCrLf + closing;
}

// Feedback here is looked up under the Goal Definition stage key.
std::string DefinitionStatusText() {
    return StageStatusText(boards::GetStageKeyGoalDefinition(),
                           "Edit the raw order, let AI refine it, then approve the result into a stable goal "
                           "snapshot plus separate elaboration artifacts.");
}

// Same layout as the definition text, keyed on the Goal Elaboration stage.
std::string ElaborationStatusText() {
    return StageStatusText(boards::GetStageKeyGoalElaboration(),
                           "Shape the approved goal package into an execution dossier that the cycle engine can "
                           "turn into work orders.");
}

// Success: the message, an empty line and the status block; failure: the
// message alone.
std::string OutcomeText(int result, const std::string& message) {
    // A non-zero result counts as success; the status block is built only then, after the approval
    // or job has run, so it shows the records as they now stand.
    return result != 0 ? message + kTwoCrLf + intake::BuildGoalStageStatusText() : message;
}

// An approval with its board gate, off the window's thread; refused while a
// background job may change the same records.
int RunApproval(int (*approve)(std::string&), std::string& message) {
    // Checked before anything starts, so the approval never runs alongside a background job; the
    // busy message with 0 makes OutcomeText show that message alone.
    if (IsWorkerBusy()) {
        message = kWorkerBusyMessage;
        return 0;
    }
    int result = 0;
    // The lambda writes result and message by reference; both are read only after
    // RunWhileRepainting returns.
    RunWhileRepainting([&] { result = approve(message); });
    return result;
}

// Adapts the dossier approval's bool to the 1 or 0 that RunApproval's function pointer must
// return.
int ApproveDossier(std::string& message) { return intake::ApproveElaborationDossier(message) ? 1 : 0; }

// A launcher's outcome into the status label; nothing when the wait dialog
// was closed and the job runs on.
void ShowLaunchOutcome(DialogWindow& window, int statusId, int (*launch)(std::string&)) {
    // A busy worker means no launch at all; the label gets the busy message instead.
    if (IsWorkerBusy()) return SetControlText(window, statusId, kWorkerBusyMessage);
    std::string message;
    const int result = launch(message);
    // 0 with an empty message while the worker is still busy is the closed-wait-dialog case, so
    // the label keeps its old text rather than showing an empty outcome.
    if (result == 0 && message.empty() && IsWorkerBusy()) return;
    SetControlText(window, statusId, OutcomeText(result, message));
}

// Both goal windows are 900 wide and centered on the main window at the given height; positioned
// marks the computed left and top as the ones to use.
platform::DialogTemplate GoalTemplate(const char* title, int height) {
    platform::DialogTemplate dialog;
    dialog.title = title;
    dialog.width = 900;
    dialog.height = height;
    ComputeCenteredPosition(MainWindowHandle(), dialog.width, dialog.height, dialog.left, dialog.top);
    dialog.positioned = true;
    return dialog;
}

platform::DialogTemplate GoalDefinitionTemplate() {
    // Items are made in list order and later ones lie above earlier ones, so the three blank-text
    // bands come first as colored backgrounds: top 12 to 64, middle 76 to 260, bottom 272 to 368,
    // which leaves a 12-pixel margin in the 380 height. Every control sits inside its band; for
    // example, Close starts at 332 and with height 24 ends at 356.
    platform::DialogTemplate dialog = GoalTemplate(kGoalDefinitionTitle, 380);
    using K = DialogItemKind;
    dialog.items = {
        {kGoalDefTopBandId, K::Label, " ", 12, 12, 876, 52},
        {kGoalDefMiddleBandId, K::Label, " ", 12, 76, 876, 184},
        {kGoalDefBottomBandId, K::Label, " ", 12, 272, 876, 96},
        {kGoalDefTitleId, K::Label, "Goal Workflow", 24, 24, 150, 16},
        {kGoalDefHintId, K::Label, "", 186, 24, 680, 28},
        {kGoalDefEditRawId, K::Button, "Edit Raw", 24, 92, 130, 30},
        {kGoalDefEditRawTextId, K::Label,
         "Open the internal editor for 20_Raw_Order.txt. This is the text entry point for typing or dictation.", 178,
         94, 680, 24},
        {kGoalDefRunAiId, K::Button, "Run AI", 24, 134, 130, 30},
        {kGoalDefRunAiTextId, K::Label,
         "Send the raw order to the selected Goal Definition provider and build a structured goal package.", 178,
         136, 680, 24},
        {kGoalDefOpenRefinedId, K::Button, "Open Refined", 24, 176, 130, 30},
        {kGoalDefOpenRefinedTextId, K::Label, "Review or edit the AI result before approval.", 178, 178, 680, 24},
        {kGoalDefApproveId, K::Button, "Approve", 24, 218, 130, 30},
        // Its last 66 pixels lie below "Open Approved", which is drawn above it.
        {kGoalDefApproveTextId, K::Label,
         "Create the goal approval snapshot, seed the elaboration working artifact, and refresh the structured "
         "subgoal registry.",
         178, 220, 680, 24},
        // Made after the description below it, so that the button, which
        // reaches 4 pixels into that line, is drawn whole above both texts.
        {kGoalDefOpenApprovedTextId, K::Label,
         "Open the current working package. Manual edits here invalidate approval until the goal is re-approved.",
         178, 244, 680, 14},
        {kGoalDefOpenApprovedId, K::Button, "Open Approved", 694, 218, 164, 30},
        // Block, empty line and feedback or context run past the three lines
        // this holds: a read-only box that scrolls, in the label's place.
        {kGoalDefStatusId, K::MultiEdit, "", 24, 286, 740, 54, platform::kItemReadOnly},
        {kGoalDefCloseId, K::Button, "Close", 782, 332, 88, 24},
    };
    return dialog;
}

platform::DialogTemplate GoalElaborationTemplate() {
    // Same scheme at height 372, with bands at 12 to 64, 76 to 256 and 268 to 360. Open Approved
    // shares the Approve Dossier row at x 694 and covers the right end of that description, which
    // ends at 858; it follows the description in the list, so it lies on top.
    platform::DialogTemplate dialog = GoalTemplate(kGoalElaborationTitle, 372);
    using K = DialogItemKind;
    dialog.items = {
        {kGoalElabTopBandId, K::Label, " ", 12, 12, 876, 52},
        {kGoalElabMiddleBandId, K::Label, " ", 12, 76, 876, 180},
        {kGoalElabBottomBandId, K::Label, " ", 12, 268, 876, 92},
        {kGoalElabTitleId, K::Label, "Goal Elaboration", 24, 24, 180, 16},
        {kGoalElabHintId, K::Label, "", 186, 24, 680, 28},
        {kGoalElabEditWorkingId, K::Button, "Edit Working", 24, 92, 130, 30},
        {kGoalElabEditWorkingTextId, K::Label,
         "Open the internal editor for 23_Elaboration_Working.md and keep the dossier inside the project workflow.",
         178, 94, 680, 24},
        {kGoalElabRunAiId, K::Button, "Run AI", 24, 134, 130, 30},
        {kGoalElabRunAiTextId, K::Label,
         "Ask the selected Goal Elaboration provider to draft or refresh the execution dossier from the approved "
         "goal package.",
         178, 136, 680, 24},
        {kGoalElabApproveId, K::Button, "Approve Dossier", 24, 176, 130, 30},
        {kGoalElabApproveTextId, K::Label,
         "Create the approved elaboration dossier and run the stage board gate for Goal Elaboration.", 178, 178, 680,
         24},
        {kGoalElabOpenApprovedId, K::Button, "Open Approved", 694, 176, 164, 30},
        {kGoalElabOpenApprovedTextId, K::Label,
         "Manual edits to the approved dossier are allowed, but they invalidate approval until it is re-approved.",
         178, 210, 680, 14},
        {kGoalElabStatusId, K::MultiEdit, "", 24, 282, 740, 52, platform::kItemReadOnly},
        {kGoalElabCloseId, K::Button, "Close", 782, 324, 88, 24},
    };
    return dialog;
}

void OnDefinitionCommand(DialogWindow& window, int control) {
    // Read on every command, but used only in the Edit Raw caption.
    const std::string feedback = cycle::GetRejectedGateFeedback(boards::GetStageKeyGoalDefinition());
    // The edit step runs the stage's change hook and the label refresh only when ShowStageEditor
    // returns 1; any other result leaves both alone. The refresh writes the bare status block,
    // without the feedback, adoption or closing tail that DefinitionStatusText adds on Init.
    const auto edit = [&window](const char* title, const std::string& caption, const std::string& path,
                                const char* stage, void (*changed)()) {
        if (ShowStageEditor(title, caption, path, stage) != 1) return;
        changed();
        SetControlText(window, kGoalDefStatusId, intake::BuildGoalStageStatusText());
    };
    switch (control) {
        case kGoalDefEditRawId: {
            std::string caption =
                "Describe the raw order for this project. You can type directly or dictate with Record + "
                "Transcribe + Insert.";
            // Feedback from a rejected Goal Definition gate is shown under the caption, so the raw
            // order can be reworked against it.
            if (!base::IsBlank(feedback))
                caption += std::string(kTwoCrLf) + "Latest board feedback to address:" + kCrLf + feedback;
            edit(kGoalDefinitionTitle, caption, ws::GetRawOrderPath(), "Goal Definition", intake::MarkRawOrderChanged);
            break;
        }
        case kGoalDefRunAiId:
            // Refinement runs on the worker behind the wait dialog; StartGoalRefinement's code and
            // message reach the label through ShowLaunchOutcome.
            ShowLaunchOutcome(window, kGoalDefStatusId, StartGoalRefinement);
            break;
        case kGoalDefOpenRefinedId:
            edit("Refined Goal Package", "Review and optionally edit the AI-refined goal package before approval.",
                 ws::GetRefinedOrderPath(), "Goal Definition / Refined", intake::MarkRefinedOrderChanged);
            break;
        case kGoalDefApproveId: {
            std::string message;
            // ApproveGoalPackage already has the int signature RunApproval takes, so it is passed
            // directly.
            const int result = RunApproval(intake::ApproveGoalPackage, message);
            SetControlText(window, kGoalDefStatusId, OutcomeText(result, message));
            break;
        }
        case kGoalDefOpenApprovedId:
            // Saving this file runs MarkApprovedGoalPackageChanged, the bookkeeping for a
            // hand-edited approved package.
            edit("Approved Goal Package",
                 "This is the current working package. Saving here invalidates goal approval and refreshes the "
                 "separate elaboration draft.",
                 ws::GetApprovedGoalPackagePath(), "Goal Definition / Approved",
                 intake::MarkApprovedGoalPackageChanged);
            break;
        case kGoalDefCloseId:
            // Ends the modal loop in ShowGoalDefinitionDialog, which does not read the value 1.
            window.End(1);
            break;
        default:
            break;
    }
}

void OnElaborationCommand(DialogWindow& window, int control) {
    // Elaboration feedback is read on every command and used only in the Edit Working caption.
    const std::string feedback = cycle::GetRejectedGateFeedback(boards::GetStageKeyGoalElaboration());
    // Same edit step as in the definition window, but the refresh after a save rebuilds the full
    // elaboration text, tail included.
    const auto edit = [&window](const char* title, const std::string& caption, const std::string& path,
                                const char* stage, void (*changed)()) {
        if (ShowStageEditor(title, caption, path, stage) != 1) return;
        changed();
        RefreshGoalElaborationStatus(window);
    };
    switch (control) {
        case kGoalElabEditWorkingId: {
            // The caption names the approved goal snapshot's path, so the dossier can be written
            // against it.
            std::string caption =
                std::string("Edit the elaboration working dossier. Capture execution context, active sub goals, "
                            "constraints, evidence requirements, tests, and execution notes.") +
                kTwoCrLf + "Approved goal snapshot:" + kCrLf + ws::GetGoalApprovalSnapshotPath();
            if (!base::IsBlank(feedback)) caption += std::string(kTwoCrLf) + "Latest board feedback:" + kCrLf + feedback;
            edit(kGoalElaborationTitle, caption, ws::GetElaborationWorkingPath(), "Goal Elaboration",
                 intake::MarkElaborationWorkingChanged);
            break;
        }
        case kGoalElabRunAiId:
            ShowLaunchOutcome(window, kGoalElabStatusId, StartGoalElaboration);
            break;
        case kGoalElabApproveId: {
            std::string message;
            // The dossier approval goes through ApproveDossier to get the int return that
            // RunApproval needs.
            const int result = RunApproval(ApproveDossier, message);
            SetControlText(window, kGoalElabStatusId, OutcomeText(result, message));
            break;
        }
        case kGoalElabOpenApprovedId:
            edit("Approved Elaboration Dossier",
                 "Open the currently approved elaboration dossier. Saving here invalidates elaboration approval "
                 "until the dossier is re-approved.",
                 ws::GetApprovedDossierPath(), "Goal Elaboration / Approved", intake::MarkApprovedDossierChanged);
            break;
        case kGoalElabCloseId:
            window.End(1);
            break;
        default:
            break;
    }
}

// Every message returns 0; control is read only for Command, and the last parameter is unused.
std::intptr_t GoalDefinitionDialogProc(DialogWindow& window, DialogMessage message, int control, std::intptr_t) {
    switch (message) {
        case DialogMessage::Init:
            ApplyAppIconToWindow(window);
            ApplyGoalDefinitionColors(window);
            SetControlText(window, kGoalDefHintId, GetGoalDefinitionHint());
            SetControlText(window, kGoalDefStatusId, DefinitionStatusText());
            break;
        case DialogMessage::Command:
            OnDefinitionCommand(window, control);
            break;
        case DialogMessage::Close:
            window.End(1);
            break;
        default:
            break;
    }
    return 0;
}

// Mirrors the definition handler; the status box is filled through RefreshGoalElaborationStatus,
// the same call used after saved edits.
std::intptr_t GoalElaborationDialogProc(DialogWindow& window, DialogMessage message, int control, std::intptr_t) {
    switch (message) {
        case DialogMessage::Init:
            ApplyAppIconToWindow(window);
            ApplyGoalElaborationColors(window);
            SetControlText(window, kGoalElabHintId, GetGoalElaborationHint());
            RefreshGoalElaborationStatus(window);
            break;
        case DialogMessage::Command:
            OnElaborationCommand(window, control);
            break;
        case DialogMessage::Close:
            window.End(1);
            break;
        default:
            break;
    }
    return 0;
}

// Each list gets one text and back color pair; buttons take amber text on the button face color
// rather than a band color.
void ApplyGoalColors(DialogWindow& window, std::initializer_list<int> blue, std::initializer_list<int> amber,
                     std::initializer_list<int> green, std::initializer_list<int> buttons) {
    for (int id : blue) SetControlColors(window, id, kBlueText, kBlueBack);
    for (int id : amber) SetControlColors(window, id, kAmberText, kAmberBack);
    for (int id : green) SetControlColors(window, id, kGreenText, kGreenBack);
    for (int id : buttons) SetControlColors(window, id, kAmberText, kButtonFace);
}

}  // namespace

void ApplyGoalDefinitionColors(DialogWindow& window) {
    // Blue covers the top band and what lies on it, amber covers the middle band and every button
    // description, and green covers the bottom band and the status box; all six buttons take the
    // button colors.
    ApplyGoalColors(window, {kGoalDefTopBandId, kGoalDefTitleId, kGoalDefHintId},
                    {kGoalDefMiddleBandId, kGoalDefEditRawTextId, kGoalDefRunAiTextId, kGoalDefOpenRefinedTextId,
                     kGoalDefApproveTextId, kGoalDefOpenApprovedTextId},
                    {kGoalDefBottomBandId, kGoalDefStatusId},
                    {kGoalDefEditRawId, kGoalDefRunAiId, kGoalDefOpenRefinedId, kGoalDefApproveId,
                     kGoalDefOpenApprovedId, kGoalDefCloseId});
}

void ApplyGoalElaborationColors(DialogWindow& window) {
    // Same grouping for the elaboration window's four descriptions and five buttons.
    ApplyGoalColors(window, {kGoalElabTopBandId, kGoalElabTitleId, kGoalElabHintId},
                    {kGoalElabMiddleBandId, kGoalElabEditWorkingTextId, kGoalElabRunAiTextId, kGoalElabApproveTextId,
                     kGoalElabOpenApprovedTextId},
                    {kGoalElabBottomBandId, kGoalElabStatusId},
                    {kGoalElabEditWorkingId, kGoalElabRunAiId, kGoalElabApproveId, kGoalElabOpenApprovedId,
                     kGoalElabCloseId});
}

std::string GetGoalDefinitionHint() {
    // Chosen when called, which the handlers do only on Init, so an open window keeps its hint.
    return IsAdoptedProject() ? "This adopted project started from a real existing codebase. Use the analysis "
                                "context and sidecar artifacts to refine the continuation goal safely."
                              : "Work inside the internal editor so dictation and transcript insertion stay inside "
                                "the project workflow.";
}

std::string GetGoalElaborationHint() {
    return IsAdoptedProject() ? "Build the execution dossier from the adopted-project analysis, the refined "
                                "continuation goal, and the real existing project context."
                              : "Turn the approved goal package into an execution dossier with active subgoals, "
                                "evidence, tests, and concrete constraints.";
}

void RefreshGoalElaborationStatus(DialogWindow& window) {
    // Used on Init and after every saved elaboration edit, so the box shows the full text with its
    // tail in both cases.
    SetControlText(window, kGoalElabStatusId, ElaborationStatusText());
}

// Worker-side jobs: refinement already yields an int, while the dossier draft's bool becomes 1 or
// 0.
int RefineGoalWorker(std::string& message) { return intake::RefineGoalPackage(message); }
int ElaborateGoalWorker(std::string& message) { return intake::DraftElaborationDossier(message) ? 1 : 0; }

int StartGoalRefinement(std::string& message) {
    // LaunchWorker runs the job behind a wait dialog with the given title and two lines of text;
    // its code and text pass straight out to the caller.
    const WorkerResult result = LaunchWorker(RefineGoalWorker, {}, "Goal Refinement",
                                             "Refining goal with AI provider...", "This may take a minute.");
    message = result.text;
    return result.code;
}

int StartGoalElaboration(std::string& message) {
    const WorkerResult result = LaunchWorker(ElaborateGoalWorker, {}, "Goal Elaboration",
                                             "Elaborating goal with AI provider...", "This may take a minute.");
    message = result.text;
    return result.code;
}

int ShowGoalDefinitionDialog() {
    // Blocks until a handler calls End; the dialog's own result is dropped and 1 is always
    // returned.
    platform::RunModalDialog(GoalDefinitionTemplate(), MainWindowHandle(), GoalDefinitionDialogProc);
    return 1;
}

int ShowGoalElaborationDialog() {
    platform::RunModalDialog(GoalElaborationTemplate(), MainWindowHandle(), GoalElaborationDialogProc);
    return 1;
}

}  // namespace mardotel::gui
