/*
 * A three-step modal wizard asks for a provider, a project folder and a goal prompt, then loads or
 * adopts that folder as the open project, saves the provider as the stage route and stores the
 * goal. All of its data lives in one function-static QuickStartState, shared by the initializer,
 * the dialog procedure and the step checks. RunQuickStart resets and seeds that state, then shows
 * the dialog. Every step's controls are built up front, hidden, in the same body area, and
 * ShowQuickStartStep reveals one step's set at a time. Next checks the current step, which writes
 * the accepted values into the state, then either moves on or finishes.
 */
#include "gui/shell/quick_start.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "base/utf.h"
#include "boards/active_board.h"
#include "gui/shell/dashboard.h"
#include "gui/shell/dialog_toolkit.h"
#include "gui/shell/project_dialogs.h"
#include "gui/shell/project_holding.h"
#include "gui/shell/task_dialogs.h"
#include "gui/shell/window_slots.h"
#include "gui/shell/worker_slot.h"
#include "platform/fs.h"
#include "workspace/app_settings.h"
#include "workspace/path_util.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/project_state_file.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/settings_file.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::gui {

using platform::DialogItemKind;
using platform::DialogMessage;

namespace {

constexpr platform::Rgb kFooterText = platform::MakeRgb(34, 42, 54);
constexpr platform::Rgb kOtherStepBack = platform::MakeRgb(200, 200, 200);
constexpr platform::Rgb kOtherCaptionText = platform::MakeRgb(120, 120, 120);

// What a transcription shows of itself in the status line, in bytes.
constexpr std::size_t kTranscriptPreviewBytes = 60;

// The controls of one wizard step, shown or hidden together, plus the footer texts for that step.
// The array is fixed at eight, so shorter steps pad with 0: step 1 has six controls, step 2 seven
// and step 3 eight.
struct StepTexts {
    std::array<int, 8> ids;  // the step's own controls; 0 pads
    const char* footerTitle;
    const char* footerHint;
};

// Indexed by step minus one, so step 2 reads kSteps[1].
constexpr std::array<StepTexts, 3> kSteps = {{
    {{kQsProviderHeaderId, kQsProviderHintId, kQsProviderCaptionId, kQsProviderListId, kQsProviderNoteId,
      kQsProviderStatusId, 0, 0},
     "Quick Start: Step 1 / 3",
     "Choose the provider that should execute this task."},
    {{kQsFolderHeaderId, kQsFolderHintId, kQsFolderCaptionId, kQsFolderEditId, kQsNewFolderId, kQsBrowseId,
      kQsFolderStatusId, 0},
     "Quick Start: Step 2 / 3",
     "Pick or create the working folder."},
    {{kQsGoalHeaderId, kQsGoalHintId, kQsGoalCaptionId, kQsTranscribeId, kQsGoalEditId, kQsGoalTipId,
      kQsAdoptCheckId, kQsGoalStatusId},
     "Quick Start: Step 3 / 3",
     "Review and refine goal text, then start."},
}};

// UTF-8 characters: every byte that does not continue a sequence.
std::size_t CharacterCount(const std::string& text) {
    // Lead bytes and ASCII bytes count, while 10xxxxxx continuation bytes do not. For example,
    // "héllo" is six bytes but counts as five.
    std::size_t count = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

// Trims whitespace first, then trailing backslashes, so folders typed or browsed compare and store
// in one form. A blank input becomes the empty string.
std::string CleanFolder(const std::string& folder) {
    return workspace::TrimTrailingBackslashes(workspace::Trim(folder));
}

// Fixed at 40,40 and 720 by 520. The three indicator numbers and captions use consecutive ids from
// kQsStepNumberId and kQsStepCaptionId, which ColorStepIndicator relies on. The step panels
// overlap from y 76, and their status labels all sit at y 402, so at most one step may be visible.
platform::DialogTemplate QuickStartTemplate() {
    platform::DialogTemplate dialog;
    dialog.title = kQuickStartTitle;
    dialog.positioned = true;
    dialog.left = 40;
    dialog.top = 40;
    dialog.width = 720;
    dialog.height = 520;
    const unsigned hidden = platform::kItemHidden;
    dialog.items = {
        {kQsHeaderBandId, DialogItemKind::Label, "", 12, 8, 696, 48},
        {kQsBodyBandId, DialogItemKind::Label, "", 12, 64, 696, 368},
        {kQsFooterBandId, DialogItemKind::Label, "", 12, 440, 696, 72},
        {kQsTitleId, DialogItemKind::Label, "Quick Start", 24, 20, 200, 24},
        {kQsIndicatorBandId, DialogItemKind::Label, "", 424, 14, 278, 36},
        {kQsStepNumberId, DialogItemKind::Label, "1", 432, 21, 22, 22, platform::kItemCentered},
        {kQsStepCaptionId, DialogItemKind::Label, "Provider", 458, 23, 62, 18},
        {kQsStepNumberId + 1, DialogItemKind::Label, "2", 526, 21, 22, 22, platform::kItemCentered},
        {kQsStepCaptionId + 1, DialogItemKind::Label, "Folder", 552, 23, 56, 18},
        {kQsStepNumberId + 2, DialogItemKind::Label, "3", 614, 21, 22, 22, platform::kItemCentered},
        {kQsStepCaptionId + 2, DialogItemKind::Label, "Prompt", 640, 23, 56, 18},

        {kQsProviderHeaderId, DialogItemKind::Label, "Step 1: Choose Provider", 24, 76, 660, 22, hidden},
        {kQsProviderHintId, DialogItemKind::Label, "Select which AI provider will analyze and work on your project.",
         24, 100, 660, 20, hidden},
        {kQsProviderCaptionId, DialogItemKind::Label, "Available Providers:", 24, 128, 300, 18, hidden},
        {kQsProviderListId, DialogItemKind::ListBox, "", 24, 150, 400, 200, hidden},
        {kQsProviderNoteId, DialogItemKind::Label,
         "Select a provider from the list. LM Studio is recommended for local work; Tavenrix for tool-enabled "
         "workflows.",
         24, 356, 660, 36, hidden},
        {kQsProviderStatusId, DialogItemKind::Label, "", 24, 402, 660, 20, hidden},

        {kQsFolderHeaderId, DialogItemKind::Label, "Step 2: Select Project Folder", 24, 76, 660, 22, hidden},
        {kQsFolderHintId, DialogItemKind::Label, "Point Mardotel at an existing project folder, or create a new one.",
         24, 100, 660, 20, hidden},
        {kQsFolderCaptionId, DialogItemKind::Label, "Project Folder:", 24, 128, 300, 18, hidden},
        {kQsFolderEditId, DialogItemKind::Edit, "", 24, 150, 400, 22, hidden},
        {kQsNewFolderId, DialogItemKind::Button, "New Folder", 434, 149, 100, 24, hidden},
        {kQsBrowseId, DialogItemKind::Button, "Browse...", 544, 149, 100, 24, hidden},
        {kQsFolderStatusId, DialogItemKind::Label, "", 24, 402, 660, 20, hidden},

        {kQsGoalHeaderId, DialogItemKind::Label, "Step 3: Describe Your Goal", 24, 76, 660, 22, hidden},
        {kQsGoalHintId, DialogItemKind::Label,
         "Briefly describe what you want to achieve. This will seed the goal and adoption analysis.", 24, 100, 660,
         20, hidden},
        {kQsGoalCaptionId, DialogItemKind::Label, "Your Goal / Prompt:", 24, 128, 300, 18, hidden},
        {kQsTranscribeId, DialogItemKind::Button, "Transcribe", 594, 124, 90, 24, hidden},
        {kQsGoalEditId, DialogItemKind::MultiEdit, "", 24, 154, 660, 160, hidden},
        {kQsGoalTipId, DialogItemKind::Label,
         "Tip: Keep it concrete. Mention the language, framework, and what 'done' looks like.", 24, 320, 660, 18,
         hidden},
        {kQsAdoptCheckId, DialogItemKind::CheckBox,
         "Also run full adoption analysis (scan files, detect language, infer gaps)", 24, 344, 660, 22, hidden},
        {kQsGoalStatusId, DialogItemKind::Label, "", 24, 402, 660, 20, hidden},

        {kQsFooterTitleId, DialogItemKind::Label, "", 24, 452, 380, 20},
        {kQsFooterHintId, DialogItemKind::Label, "", 24, 478, 380, 20},
        {kQsBackId, DialogItemKind::Button, "< Back", 414, 462, 90, 28},
        {kQsNextId, DialogItemKind::Button, "Next >", 510, 462, 90, 28},
        {kQsCancelId, DialogItemKind::Button, "Cancel", 606, 462, 90, 28},
    };
    return dialog;
}

// Colors every control by role: blue header, amber body, green status lines, a button-face footer
// and pane colors for the input fields.
void ApplyQuickStartColors(DialogWindow& window) {
    for (int id : {kQsHeaderBandId, kQsTitleId}) SetControlColors(window, id, kBlueText, kBlueBack);
    SetControlColors(window, kQsIndicatorBandId, kBlueText, kAmberBack);
    for (int id : {kQsBodyBandId, kQsProviderHeaderId, kQsProviderHintId, kQsProviderCaptionId, kQsProviderNoteId,
                   kQsFolderHeaderId, kQsFolderHintId, kQsFolderCaptionId, kQsGoalHeaderId, kQsGoalHintId,
                   kQsGoalCaptionId, kQsGoalTipId, kQsAdoptCheckId})
        SetControlColors(window, id, kAmberText, kAmberBack);
    for (int id : {kQsProviderStatusId, kQsFolderStatusId, kQsGoalStatusId})
        SetControlColors(window, id, kAmberText, kGreenBack);
    for (int id : {kQsFooterBandId, kQsFooterTitleId, kQsFooterHintId})
        SetControlColors(window, id, kFooterText, kButtonFace);
    for (int id : {kQsProviderListId, kQsFolderEditId, kQsGoalEditId})
        SetControlColors(window, id, kPaneText, kPaneBack);
    for (int id : {kQsNewFolderId, kQsBrowseId, kQsTranscribeId, kQsBackId, kQsNextId, kQsCancelId})
        SetControlColors(window, id, kAmberText, kButtonFace);
}

// The step is 1-based. The current step's number is white on the primary color with a
// primary-colored caption, and the other steps are grey.
void ColorStepIndicator(DialogWindow& window, int step) {
    for (int i = 0; i < 3; ++i) {
        const bool current = i + 1 == step;
        SetControlColors(window, kQsStepNumberId + i, current ? kWhite : kBlueText,
                         current ? kPrimaryBack : kOtherStepBack);
        SetControlColors(window, kQsStepCaptionId + i, current ? kPrimaryBack : kOtherCaptionText, kWhite);
    }
}

// Reads CurrentStep from the shared state, so it must run after that field is updated. On step 3
// the Next button reads "Start".
void UpdateQuickStartButtons(DialogWindow& window) {
    window.EnableItem(kQsBackId, QuickStart().CurrentStep > 1);
    SetControlText(window, kQsNextId, QuickStart().CurrentStep == 3 ? "Start" : "Next >");
}

void ShowQuickStartStep(DialogWindow& window, int step) {
    // A stored step outside 1..3, such as 0 from a default state, shows step 1.
    step = std::clamp(step, 1, 3);
    for (int i = 0; i < 3; ++i)
        for (int id : kSteps[static_cast<std::size_t>(i)].ids)
            if (id != 0) ShowDialogControl(window, id, i + 1 == step);
    ColorStepIndicator(window, step);
    const StepTexts& texts = kSteps[static_cast<std::size_t>(step - 1)];
    SetControlText(window, kQsFooterTitleId, texts.footerTitle);
    SetControlText(window, kQsFooterHintId, texts.footerHint);
    const QuickStartState& state = QuickStart();
    // Step 1 clears all three status lines. Step 2 restores "Using:" only when a folder is stored
    // and otherwise keeps its old text. Step 3 changes its status only when a prompt is already
    // stored.
    if (step == 1) {
        for (int id : {kQsProviderStatusId, kQsFolderStatusId, kQsGoalStatusId}) SetControlText(window, id, "");
    } else if (step == 2) {
        if (!base::IsBlank(state.WorkFolder)) SetControlText(window, kQsFolderStatusId, "Using: " + state.WorkFolder);
        SetControlText(window, kQsGoalStatusId, "");
    } else if (!base::IsBlank(state.GoalPrompt)) {
        SetControlText(window, kQsGoalStatusId, "Prompt is prefilled from task details.");
    }
    // The state is updated before the buttons, because UpdateQuickStartButtons reads CurrentStep.
    QuickStart().CurrentStep = step;
    UpdateQuickStartButtons(window);
}

// Lists only providers that pass both workflow checks, scanning indices 1 through kProviderCount.
// It selects the first entry whose key matches the stored key, ignoring case and surrounding
// spaces, and falls back to entry 0. An empty list is left without a selection, so step 1 then
// fails with "Please select a provider."
void FillQuickStartProviderList(DialogWindow& window) {
    window.ClearEntries(kQsProviderListId);
    const std::string wanted = base::UpperAscii(workspace::Trim(QuickStart().SelectedProviderKey));
    int select = -1;
    for (int index = 1; index <= workspace::kProviderCount; ++index) {
        if (!workspace::IsWorkflowClassProvider(index) || !workspace::IsProviderWorkflowEligible(index)) continue;
        const int entry = window.AddEntry(kQsProviderListId, workspace::GetProviderDisplayName(index));
        if (select < 0 && wanted == workspace::GetProviderKey(index)) select = entry;
    }
    if (window.EntryCount(kQsProviderListId) == 0) return;
    window.SelectEntry(kQsProviderListId, select < 0 ? 0 : select);
}

// The list's selection as the provider key, when the entry names a provider.
bool ResolveProviderFromList(const DialogWindow& window) {
    // Returns true whenever an entry is selected, even if no display name matches. In that case
    // SelectedProviderKey keeps its earlier value, and the caller checks that value for blank.
    // Names compare case-insensitively and the loop does not stop, so the last matching provider
    // wins.
    const int selected = window.SelectedEntry(kQsProviderListId);
    if (selected < 0) return false;
    const std::string text = workspace::Trim(window.EntryText(kQsProviderListId, selected));
    for (int index = 1; index <= workspace::kProviderCount; ++index)
        if (base::UpperAscii(text) == base::UpperAscii(workspace::GetProviderDisplayName(index)))
            QuickStart().SelectedProviderKey = workspace::GetProviderKey(index);
    return true;
}

// On success the cleaned path is stored in state.WorkFolder and the status reads "Using:". A
// missing folder is created only after the user answers Yes, and the cleaned path is then written
// back into the edit box.
bool ValidateFolder(DialogWindow& window, std::string& message) {
    const std::string folder = CleanFolder(window.ItemText(kQsFolderEditId));
    if (folder.empty()) {
        message = "Please enter or browse to a project folder.";
        return false;
    }
    if (!workspace::FolderExists(folder)) {
        const int answer = platform::ShowMessageBox(window.Handle(), "Folder does not exist.\r\n\r\nCreate it now?",
                                                    kQuickStartBoxTitle, platform::MessageIcon::Question,
                                                    platform::MessageButtons::YesNo);
        if (answer != platform::kMessageYes) {
            message = "The selected folder does not exist.";
            return false;
        }
        if (!workspace::EnsureFolder(folder)) {
            message = "Could not create the folder.";
            return false;
        }
        SetControlText(window, kQsFolderEditId, folder);
        SetControlText(window, kQsFolderStatusId, "New folder created: " + folder);
    }
    QuickStart().WorkFolder = folder;
    SetControlText(window, kQsFolderStatusId, "Using: " + folder);
    return true;
}

// Step 3 checks the provider and the folder again, because InitQuickStartState can open the wizard
// directly at step 3 without visiting steps 1 and 2. The goal length counts UTF-8 characters of
// the trimmed text, so "fix a bug" (nine characters) is refused. The untrimmed text is what gets
// stored.
bool ValidateQuickStartStep(DialogWindow& window, std::string& message) {
    message.clear();
    QuickStartState& state = QuickStart();
    if (state.CurrentStep == 1) {
        if (!ResolveProviderFromList(window)) {
            message = "Please select a provider.";
            return false;
        }
        if (base::IsBlank(state.SelectedProviderKey)) {
            message = "Could not resolve selected provider.";
            return false;
        }
        return true;
    }
    if (state.CurrentStep == 2) return ValidateFolder(window, message);
    if (base::IsBlank(state.SelectedProviderKey)) ResolveProviderFromList(window);
    if (base::IsBlank(state.SelectedProviderKey)) {
        message = "Please select a provider.";
        return false;
    }
    if (!ValidateFolder(window, message)) return false;
    const std::string goal = window.ItemText(kQsGoalEditId);
    const std::string trimmed = workspace::Trim(goal);
    if (trimmed.empty()) {
        message = "Please enter a brief description of your goal.";
        return false;
    }
    if (CharacterCount(trimmed) < 10) {
        message = "Please be a bit more descriptive (at least 10 characters).";
        return false;
    }
    state.GoalPrompt = goal;
    return true;
}

// Starts at the stored work folder, or at the workspaces root when none is stored. A cancelled
// browse changes nothing. The choice only fills the edit box, and state.WorkFolder changes only
// when the step is validated.
void BrowseQuickStartFolder(DialogWindow& window) {
    const std::string start =
        base::IsBlank(QuickStart().WorkFolder) ? workspace::GetWorkspacesRoot() : QuickStart().WorkFolder.str();
    std::string chosen;
    if (!BrowseForProjectFolder(start, chosen)) return;
    const std::string folder = CleanFolder(chosen);
    SetControlText(window, kQsFolderEditId, folder);
    SetControlText(window, kQsFolderStatusId, "Selected folder: " + folder);
}

void CreateQuickStartFolder(DialogWindow& window) {
    // The parent comes from the stored work folder, not from the edit box, and falls back to the
    // workspaces root when that folder is blank or missing.
    std::string base = workspace::Trim(QuickStart().WorkFolder);
    if (base.empty() || !workspace::FolderExists(base)) base = workspace::GetWorkspacesRoot();
    std::string name;
    // Only a return of 1 from the input box proceeds; any other result abandons creation.
    if (ShowInputBox("New Folder", "Enter a name for the new project folder. It will be created under:\r\n" + base, "",
                     false, name) != 1)
        return;
    const std::string trimmedBase = workspace::TrimTrailingBackslashes(base);
    // Trailing backslashes are dropped from the parent and the name is sanitized before it is
    // joined with "/".
    const std::string folder = trimmedBase + "/" + workspace::SanitizeFolderName(workspace::Trim(name));
    // Any existing path, file or folder, blocks creation. As with browsing, only the edit box is
    // filled, not the state.
    if (platform::PathExists(folder)) {
        platform::ShowMessageBox(window.Handle(), "A folder with that name already exists.", "New Folder",
                                 platform::MessageIcon::Warning);
        return;
    }
    if (!workspace::EnsureFolder(folder)) {
        platform::ShowMessageBox(window.Handle(), "Could not create folder.", "New Folder",
                                 platform::MessageIcon::Warning);
        return;
    }
    SetControlText(window, kQsFolderEditId, folder);
    SetControlText(window, kQsFolderStatusId, "New folder created: " + folder);
}

// Needs both dictation slots. Init already disables the button when either one is missing.
void TranscribeQuickStartGoal(DialogWindow& window) {
    const WindowSlots& slots = Windows();
    if (slots.recordDictation == nullptr || slots.transcribeRecording == nullptr) return;
    SetControlText(window, kQsGoalStatusId, "Recording... speak now.");
    std::string wavPath, message;
    // A zero result means recording failed, and the slot's message is shown.
    if (slots.recordDictation(window.Handle(), wavPath, message) == 0) {
        SetControlText(window, kQsGoalStatusId, message);
        return;
    }
    SetControlText(window, kQsGoalStatusId, "Transcribing...");
    // Repaints before the blocking transcription call so that "Transcribing..." is visible while
    // it runs.
    platform::RepaintDialogWindows();
    std::string text;
    const int ok = slots.transcribeRecording(wavPath, text, message);
    // The recording file is removed whether or not transcription succeeded.
    if (!wavPath.empty() && platform::IsRegularFile(wavPath)) platform::RemoveFile(wavPath);
    if (ok == 0) {
        SetControlText(window, kQsGoalStatusId, message);
        return;
    }
    const std::string current = window.ItemText(kQsGoalEditId);
    // New text replaces a blank goal; otherwise it is appended after a blank line.
    SetControlText(window, kQsGoalEditId, base::IsBlank(current) ? text : current + "\r\n\r\n" + text);
    // A byte count cut on a character's boundary: the line never shows half
    // a character.
    std::string shown = text.substr(0, base::Utf8CutLength(text, kTranscriptPreviewBytes));
    // The ellipsis depends on the full byte length. A 100-byte transcript shows at most 60 bytes
    // plus "...", and a transcript of exactly 60 bytes shows whole with no ellipsis.
    if (text.size() > kTranscriptPreviewBytes) shown += "...";
    SetControlText(window, kQsGoalStatusId, "Transcribed: " + shown);
}

// Loads the folder or adopts it; true and the outcome's message when the
// folder is the open project.
bool LoadOrAdopt(const std::string& folder, const std::string& goal, std::string& message) {
    // A managed project folder is loaded under the holding lock. Any other folder starts a
    // background adopt worker, and a nonzero result means it started. When the start fails because
    // a worker is busy, the message becomes the standard busy text.
    if (workspace::IsManagedProjectFolder(folder)) return LoadProjectHoldingLock(folder, message);
    if (StartAdoptWorker(folder, goal, "Quick Start - Adopting Project", message) != 0) return true;
    if (IsWorkerBusy()) message = kWorkerBusyMessage;
    return false;
}

// Loading or adoption comes first. If it fails, a warning appears and the dialog stays open on
// step 3.
void FinishQuickStart(DialogWindow& window) {
    QuickStartState& state = QuickStart();
    const std::string folder = workspace::Trim(state.WorkFolder);
    const std::string goal = workspace::Trim(state.GoalPrompt);
    std::string message;
    if (!LoadOrAdopt(folder, goal, message)) {
        platform::ShowMessageBox(window.Handle(), message, kQuickStartBoxTitle, platform::MessageIcon::Warning);
        return;
    }
    // The chosen provider is canonicalized against the stage key definition, saved as the stage
    // route and written to the app config.
    if (!base::IsBlank(state.SelectedProviderKey)) {
        const std::string definition = workspace::GetStageKeyDefinition();
        workspace::SetStageRoute(definition, workspace::CanonicalizeStageRoute(definition, state.SelectedProviderKey));
        workspace::SaveAppConfig();
    }
    const std::string rawOrder = workspace::GetRawOrderPath();
    // The trimmed goal is written only when the raw order file already exists; in that case the
    // project's goal summary and state file are updated too.
    if (!goal.empty() && workspace::FileExists(rawOrder)) {
        workspace::WriteTextFile(rawOrder, goal);
        workspace::ActiveProject().GoalSummary = goal;
        workspace::SaveProjectState();
    }
    // The board and dashboard refresh before the dialog ends with 1, which ShowQuickStartWizard
    // reports as success. The info box appears after the dialog has ended.
    boards::LoadActiveBoard();
    RefreshDashboard();
    window.End(1);
    ShowInfoMessageBox("Project ready!\r\n\r\n" + message, kQuickStartBoxTitle);
}

// Returns 0 for every message. Cancel, Close and Finish are the only ways the dialog ends.
std::intptr_t QuickStartDialogProc(DialogWindow& window, DialogMessage message, int control, std::intptr_t param) {
    switch (message) {
        // The default adoption checkbox is ticked before the colors are applied. The edit boxes
        // are prefilled from the state, then the stored step is shown, which may be step 3.
        case DialogMessage::Init: {
            ApplyAppIconToWindow(window);
            FillQuickStartProviderList(window);
            window.SetChecked(kQsAdoptCheckId, true);
            ApplyQuickStartColors(window);
            if (Windows().recordDictation == nullptr || Windows().transcribeRecording == nullptr) {
                window.EnableItem(kQsTranscribeId, false);
                window.SetItemTip(kQsTranscribeId, kNotAvailableText);
            }
            const QuickStartState& state = QuickStart();
            if (!base::IsBlank(state.WorkFolder)) SetControlText(window, kQsFolderEditId, state.WorkFolder);
            if (!base::IsBlank(state.GoalPrompt)) SetControlText(window, kQsGoalEditId, state.GoalPrompt);
            ShowQuickStartStep(window, state.CurrentStep);
            break;
        }
        case DialogMessage::Command:
            // A selection change on the provider list only updates its status line. The key is
            // resolved when Next is pressed.
            if (control == kQsProviderListId) {
                if (param == platform::kNotifySelChange) {
                    const int selected = window.SelectedEntry(kQsProviderListId);
                    SetControlText(window, kQsProviderStatusId,
                                   "Selected: " + window.EntryText(kQsProviderListId, selected));
                }
                break;
            }
            // Apart from the list, only button clicks are handled; other notifications are
            // ignored.
            if (param != platform::kNotifyClicked) break;
            switch (control) {
                case kQsCancelId: window.End(0); break;
                case kQsBackId:
                    if (QuickStart().CurrentStep > 1) ShowQuickStartStep(window, QuickStart().CurrentStep - 1);
                    break;
                case kQsNextId: {
                    std::string problem;
                    // The current step is validated before it advances, and step 3 finishes
                    // instead of advancing.
                    if (!ValidateQuickStartStep(window, problem)) {
                        platform::ShowMessageBox(window.Handle(), problem, kQuickStartBoxTitle,
                                                 platform::MessageIcon::Warning);
                    } else if (QuickStart().CurrentStep == 3) {
                        FinishQuickStart(window);
                    } else {
                        ShowQuickStartStep(window, QuickStart().CurrentStep + 1);
                    }
                    break;
                }
                case kQsBrowseId: BrowseQuickStartFolder(window); break;
                case kQsNewFolderId: CreateQuickStartFolder(window); break;
                case kQsTranscribeId: TranscribeQuickStartGoal(window); break;
                default: break;
            }
            break;
        case DialogMessage::Close: window.End(0); break;
        default: break;
    }
    return 0;
}

}  // namespace

// Created on first use and shared for the life of the process by every function here.
QuickStartState& QuickStart() {
    static QuickStartState state;
    return state;
}

// Replaces every field with its default value, which includes a step that ShowQuickStartStep
// clamps to 1.
void ResetQuickStartState() {
    QuickStart() = QuickStartState{};
}

std::string GetDefaultQuickStartGoal(const std::string& taskKey) {
    static const std::array<std::pair<const char*, const char*>, 9> goals = {{
        {"WRITE_BOOK",
         "Write a complete book with clear chapter goals, target word count, and consistent narrative progression."},
        {"EXISTING_CODE",
         "Continue and improve this existing codebase. Preserve behavior, improve quality, and keep implementation "
         "evidence."},
        {"NEW_CODE_PLAN",
         "Implement the project from an existing plan, scaffolding setup and then executing to completion."},
        {"PLAN_THEN_CODE", "Refine the idea into a detailed plan, then execute the implementation in bounded cycles."},
        {"PROMPT_DISCOVERY",
         "Dissect the prompt, clarify constraints, and produce a concrete implementation plan before building."},
        {"FILE_SET", "Work on the selected files as a focused set, preserving behavior and improving maintainability."},
        {"BUG_FIX", "Reproduce, diagnose, patch, and add regression evidence for the reported bug."},
        {"ADD_TESTS", "Increase coverage with high-value tests and provide clear validation evidence."},
        {"WRITE_DOCS", "Create practical documentation updates: README, API usage, and architecture notes."},
    }};
    // The key is trimmed and uppercased before a linear lookup. An unknown or empty key gets the
    // generic goal.
    const std::string key = base::UpperAscii(workspace::Trim(taskKey));
    for (const auto& [kind, goal] : goals)
        if (key == kind) return goal;
    return "Start a complete Mardotel flow for this task.";
}

// A blank or missing folder yields empty text. The raw order file is read before the main goal
// file, and the first one with non-blank trimmed text wins.
std::string ReadExistingGoalText(const std::string& folder) {
    const std::string clean = CleanFolder(folder);
    if (clean.empty() || !workspace::FolderExists(clean)) return {};
    for (const std::string& path : {workspace::GetRawOrderPathFor(clean), workspace::GetMainGoalPathFor(clean)}) {
        if (!workspace::FileExists(path)) continue;
        const std::string text = workspace::Trim(workspace::ReadTextFile(path));
        if (!text.empty()) return text;
    }
    return {};
}

// Seeds the state from a queued launch request, the current config and the loaded project. The
// launch request is cleared at the end, so it is used only once.
void InitQuickStartState(const std::string& taskKey) {
    ResetQuickStartState();
    QuickStartState& state = QuickStart();
    state.TaskKind = base::UpperAscii(workspace::Trim(taskKey));
    ProjectLaunchRequest& launch = LaunchRequest();
    const std::string queuedFolder = CleanFolder(launch.LaunchFolder);
    const std::string queuedPrompt = workspace::Trim(launch.LaunchPrompt);
    const std::string definition = workspace::GetStageKeyDefinition();
    const std::string route = workspace::CanonicalizeStageRoute(definition, workspace::GetStageRoute(definition));
    // Uses the current stage route, or LMSTUDIO when none is set.
    state.SelectedProviderKey = base::IsBlank(route) ? std::string("LMSTUDIO") : route;
    // The folder comes from the queued launch folder, else the loaded project's folder if it
    // exists, else the workspaces root.
    if (!queuedFolder.empty())
        state.WorkFolder = queuedFolder;
    else if (workspace::IsProjectLoaded() &&
             workspace::FolderExists(workspace::Trim(workspace::ActiveProject().ProjectFolder)))
        state.WorkFolder = workspace::ActiveProject().ProjectFolder;
    else
        state.WorkFolder = workspace::GetWorkspacesRoot();
    // The prompt comes from the queued prompt, else the folder's existing goal text, else the
    // task's default goal.
    if (!queuedPrompt.empty())
        state.GoalPrompt = queuedPrompt;
    else if (!base::IsBlank(state.WorkFolder))
        state.GoalPrompt = ReadExistingGoalText(state.WorkFolder);
    if (base::IsBlank(state.GoalPrompt)) state.GoalPrompt = GetDefaultQuickStartGoal(taskKey);
    // A non-blank task kind opens the wizard at step 3, so step 3's validation also covers the
    // provider and the folder.
    if (!state.TaskKind.empty()) state.CurrentStep = 3;
    launch = ProjectLaunchRequest{};
}

int ShowQuickStartWizard() {
    // The dialog has no owner. It returns 1 only when the dialog ended with 1, which only
    // FinishQuickStart does; every other ending returns 0.
    return platform::RunModalDialog(QuickStartTemplate(), nullptr, QuickStartDialogProc) == 1 ? 1 : 0;
}

int RunQuickStart(const std::string& taskKey) {
    // Resets and seeds the state so that no earlier run carries over.
    InitQuickStartState(taskKey);
    return ShowQuickStartWizard();
}

}  // namespace mardotel::gui
