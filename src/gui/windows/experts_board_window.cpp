/*
 * Builds and runs the modal Board of Experts dialog over the boards module's shared records: the
 * expert library, the active board with its members and settings, and the saved presets. The
 * window keeps nothing of its own beyond its controls. Each command reads the selected rows or the
 * settings controls and calls one boards operation, mostly through RunBoardOperation. That helper
 * shows a refusal on the status line, or reloads what changed and rebuilds the whole view. Init
 * must load the library and presets and prepare the active board before the first refresh, because
 * RefreshExpertsBoardView and RefreshExpertsBoardDetails read only those records. Rows cross
 * between the window and the boards calls as 1-based numbers.
 */
#include "gui/windows/experts_board_window.h"

#include "boards/active_board.h"
#include "boards/board_members.h"
#include "boards/board_presets.h"
#include "boards/board_records.h"
#include "boards/board_state.h"
#include "boards/expert_library.h"
#include "gui/shell/dialog_toolkit.h"
#include "gui/shell/project_dialogs.h"
#include "gui/windows/expert_editor.h"
#include "workspace/app_settings.h"
#include "workspace/project_record.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/text_util.h"

namespace mardotel::gui {

using platform::DialogItemKind;
using platform::DialogMessage;
namespace ws = mardotel::workspace;

namespace {

constexpr const char* kSelectExpertFirst = "Select an expert from the library first.";
constexpr const char* kSelectMemberFirst = "Select a board member first.";
constexpr const char* kSelectPresetFirst = "Select a saved board first.";
// Used both as the caption of the label that lies over the member list and as the member details
// text when the board has no members, so the two always say the same.
constexpr const char* kHintText = "No experts in this board yet. Add reviewers from the left.";

// The window's own colours: text, then background.
constexpr Rgb kHeaderText = platform::MakeRgb(24, 54, 86), kHeaderBack = platform::MakeRgb(220, 234, 247);
constexpr Rgb kLibraryText = platform::MakeRgb(96, 72, 18), kLibraryBack = platform::MakeRgb(248, 240, 214);
constexpr Rgb kBoardText = platform::MakeRgb(24, 88, 58), kBoardBack = platform::MakeRgb(223, 241, 231);
constexpr Rgb kPresetsText = platform::MakeRgb(86, 64, 60), kPresetsBack = platform::MakeRgb(246, 239, 236);
constexpr Rgb kHintTextColour = platform::MakeRgb(82, 102, 92), kHintBack = platform::MakeRgb(255, 255, 255);
// Each button back is a shade of the background of the band it sits in, and each button keeps that
// band's text colour.
constexpr Rgb kLibraryButtonBack = platform::MakeRgb(241, 230, 184);
constexpr Rgb kBoardButtonBack = platform::MakeRgb(232, 242, 236);
constexpr Rgb kPresetsButtonBack = platform::MakeRgb(240, 231, 226);

// These strings are the values themselves, not only their captions. FillFixedCombo selects an
// entry by exact match against the normalized stored value, and GetComboText hands the chosen
// string straight to UpdateActiveBoardSettings.
constexpr const char* kModes[] = {"ROUND_ROBIN", "ONE_SHOT", "FREE_DEBATE"};
constexpr const char* kPolicies[] = {"MAJORITY", "UNANIMOUS", "LEAD_REVIEWER"};

platform::DialogTemplate ExpertsBoardTemplate() {
    platform::DialogTemplate dialog;
    dialog.title = kExpertsBoardTitle;
    dialog.width = 1040;
    dialog.height = 688;
    dialog.minimizeBox = true;
    // The dialog is centred over the main window here, and positioned is then set so the template
    // carries this left and top.
    ComputeCenteredPosition(MainWindowHandle(), dialog.width, dialog.height, dialog.left, dialog.top);
    dialog.positioned = true;
    using K = DialogItemKind;
    // 12-pixel margins and 10 between the bands: 64 + 360 + 210 from the
    // top; the status line and Close lie in the presets band's foot.
    dialog.items = {
        {kBoardHeaderBandId, K::Label, " ", 12, 12, 1016, 64},
        {kBoardLibraryPanelId, K::Label, " ", 12, 86, 452, 360},
        {kBoardMembersPanelId, K::Label, " ", 576, 86, 452, 360},
        {kBoardPresetsPanelId, K::Label, " ", 12, 456, 1016, 210},
        {kBoardIconId, K::Label, "", 24, 28, 32, 32},
        {kBoardTitleId, K::Label, "Board of Experts", 68, 20, 400, 16},
        {kBoardSubtitleId, K::Label, "", 68, 44, 944, 16},
        {kBoardLibraryHeadingId, K::Label, "Available Experts", 24, 94, 200, 16},
        {kBoardLibraryDetailsId, K::Label, "Reusable experts from the shared library.", 24, 114, 300, 14},
        {kBoardLibraryCountId, K::Label, "", 332, 114, 120, 14},
        {kBoardLibraryListId, K::ListBox, "", 24, 134, 424, 230},
        {kBoardNewExpertId, K::Button, "New Expert", 24, 376, 136, 28},
        {kBoardEditExpertId, K::Button, "Edit Expert", 168, 376, 136, 28},
        {kBoardDeleteExpertId, K::Button, "Delete Expert", 312, 376, 136, 28},
        {kBoardAddMemberId, K::Button, "Add to Board", 472, 204, 96, 28},
        {kBoardRemoveMemberId, K::Button, "Remove", 472, 240, 96, 28},
        {kBoardHeadingId, K::Label, "", 588, 90, 200, 14},
        {kBoardMemberDetailsId, K::Label, "", 588, 106, 200, 14},
        {kBoardCountsId, K::Label, "", 794, 88, 226, 42},
        {kBoardMemberListId, K::ListBox, "", 588, 132, 388, 186},
        {kBoardUpId, K::Button, "Up", 980, 132, 44, 26},
        {kBoardDownId, K::Button, "Down", 980, 164, 44, 26},
        {kBoardEnabledId, K::CheckBox, "Enabled", 588, 320, 120, 16},
        // Created after the list, so it lies over it.
        {kBoardEmptyHintId, K::Label, kHintText, 600, 204, 352, 34, platform::kItemCentered},
        {kBoardNameCaptionId, K::Label, "", 588, 337, 280, 14},
        {kBoardNameId, K::Edit, "", 588, 351, 300, 20},
        {kBoardSaveCurrentId, K::Button, "Save Current Board", 894, 350, 126, 22},
        {kBoardModeCaptionId, K::Label, "Discussion Mode", 588, 373, 140, 14},
        {kBoardModeId, K::ComboBox, "", 588, 387, 140, 20},
        {kBoardPolicyCaptionId, K::Label, "Decision Policy", 734, 373, 140, 14},
        {kBoardPolicyId, K::ComboBox, "", 734, 387, 140, 20},
        {kBoardRoundsCaptionId, K::Label, "Max Rounds", 880, 373, 140, 14},
        {kBoardRoundsId, K::Edit, "", 880, 387, 60, 20},
        {kBoardDesignAgentCaptionId, K::Label, "Board Design Agent", 588, 409, 140, 14},
        {kBoardDesignAgentId, K::ComboBox, "", 588, 423, 140, 20},
        {kBoardDiscussionAgentCaptionId, K::Label, "Discussion Agent", 734, 409, 140, 14},
        {kBoardDiscussionAgentId, K::ComboBox, "", 734, 423, 140, 20},
        {kBoardReviewAgentCaptionId, K::Label, "Review Agent", 880, 409, 140, 14},
        {kBoardReviewAgentId, K::ComboBox, "", 880, 423, 140, 20},
        {kBoardPresetsHeadingId, K::Label, "Predefined Boards", 24, 464, 200, 16},
        {kBoardPresetsCountId, K::Label, "", 232, 464, 784, 16},
        {kBoardPresetsListId, K::ListBox, "", 24, 484, 640, 118},
        {kBoardSavePresetId, K::Button, "Save As Predefined Board", 676, 484, 200, 28},
        {kBoardLoadPresetId, K::Button, "Load Predefined Board", 676, 518, 200, 28},
        {kBoardDeletePresetId, K::Button, "Delete Predefined Board", 676, 552, 200, 28},
        {kBoardStatusId, K::Label, "", 24, 610, 880, 48},
        {kBoardCloseId, K::Button, "Close", 916, 630, 100, 28},
    };
    return dialog;
}

// Each band's panel and the labels drawn on it get that band's text and background colours, so the
// labels blend into their panel. Buttons get the band's text colour on a slightly different back.
void ApplyExpertsBoardColors(DialogWindow& window) {
    for (int id : {kBoardHeaderBandId, kBoardTitleId, kBoardSubtitleId})
        SetControlColors(window, id, kHeaderText, kHeaderBack);
    for (int id : {kBoardLibraryPanelId, kBoardLibraryHeadingId, kBoardLibraryDetailsId, kBoardLibraryCountId})
        SetControlColors(window, id, kLibraryText, kLibraryBack);
    for (int id : {kBoardMembersPanelId, kBoardHeadingId, kBoardMemberDetailsId, kBoardCountsId, kBoardNameCaptionId,
                   kBoardModeCaptionId, kBoardPolicyCaptionId, kBoardRoundsCaptionId, kBoardDesignAgentCaptionId,
                   kBoardDiscussionAgentCaptionId, kBoardReviewAgentCaptionId})
        SetControlColors(window, id, kBoardText, kBoardBack);
    for (int id : {kBoardPresetsPanelId, kBoardPresetsHeadingId, kBoardPresetsCountId, kBoardStatusId})
        SetControlColors(window, id, kPresetsText, kPresetsBack);
    // The hint lies over the member list, so it takes a white back rather than the band's.
    SetControlColors(window, kBoardEmptyHintId, kHintTextColour, kHintBack);
    // Add to Board and Remove sit in the gap between the library and member panels but are
    // coloured as library buttons.
    for (int id : {kBoardNewExpertId, kBoardEditExpertId, kBoardDeleteExpertId, kBoardAddMemberId,
                   kBoardRemoveMemberId})
        SetControlColors(window, id, kLibraryText, kLibraryButtonBack);
    for (int id : {kBoardUpId, kBoardDownId, kBoardSaveCurrentId}) SetControlColors(window, id, kBoardText, kBoardButtonBack);
    for (int id : {kBoardSavePresetId, kBoardLoadPresetId, kBoardDeletePresetId, kBoardCloseId})
        SetControlColors(window, id, kPresetsText, kPresetsButtonBack);
}

// Turns the list's 0-based selected entry into the 1-based row the boards functions expect. For
// example, entry 0 becomes row 1, and any negative index, meaning no selection, becomes -1.
int SelectedRow(const DialogWindow& window, int list) {
    const int index = window.SelectedEntry(list);
    return index >= 0 ? index + 1 : -1;
}

// Selects a 1-based row when the list has it.
void SelectRow(DialogWindow& window, int list, int row) {
    // Rows outside 1..EntryCount, including -1, are ignored, and the list keeps whatever selection
    // it has.
    if (row >= 1 && row <= window.EntryCount(list)) window.SelectEntry(list, row - 1);
}

// There is no guard for a missing selection. Both fill functions below always select an entry, so
// a filled combo has one to read.
std::string GetComboText(const DialogWindow& window, int combo) {
    return window.EntryText(combo, window.SelectedEntry(combo));
}

// Rebuilds the combo with the three entries and selects the one equal to `chosen`; with no match
// the first stays selected. For example, chosen "UNANIMOUS" with kPolicies selects index 1, and an
// unknown value selects "MAJORITY".
void FillFixedCombo(DialogWindow& window, int combo, const char* const (&entries)[3], const std::string& chosen) {
    window.ClearEntries(combo);
    int selected = 0;
    for (int i = 0; i < 3; ++i) {
        window.AddEntry(combo, entries[i]);
        if (chosen == entries[i]) selected = i;
    }
    window.SelectEntry(combo, selected);
}

// Entry 0 is always the auto-local route, followed by one entry for each provider index
// 1..kProviderCount that passes both workflow checks. The stored key is canonicalized for the
// stage, trimmed and upper-cased, then compared in the same case with the auto-local key and with
// each listed provider's key. If nothing matches, for example a provider that is no longer
// eligible, entry 0 is selected.
void FillBoardProviderCombo(DialogWindow& window, int combo, const std::string& stage, const std::string& storedKey) {
    const std::string canonical = ws::UpperAscii(ws::Trim(ws::CanonicalizeStageRoute(stage, storedKey)));
    window.ClearEntries(combo);
    window.AddEntry(combo, ws::GetAutoLocalRouteDisplay());
    int selected = canonical == ws::UpperAscii(ws::GetAutoLocalRouteKey()) ? 0 : -1;
    for (int index = 1; index <= ws::kProviderCount; ++index) {
        if (!ws::IsWorkflowClassProvider(index) || !ws::IsProviderWorkflowEligible(index)) continue;
        // AddEntry's returned position is kept because skipped providers leave the provider index
        // and the entry position out of step.
        const int entry = window.AddEntry(combo, ws::GetProviderDisplayName(index));
        if (ws::UpperAscii(ws::Trim(ws::GetProviderKey(index))) == canonical) selected = entry;
    }
    window.SelectEntry(combo, selected < 0 ? 0 : selected);
}

// Mode, policy and rounds are normalized or clamped before display, so a stored value outside the
// accepted set still shows a valid choice. Each agent combo canonicalizes its key with its own
// stage key.
void FillBoardSettingsControls(DialogWindow& window) {
    const boards::ActiveBoard& board = boards::GetActiveBoardSettings();
    FillFixedCombo(window, kBoardModeId, kModes, boards::NormalizeDiscussionMode(board.DiscussionMode));
    FillFixedCombo(window, kBoardPolicyId, kPolicies, boards::NormalizeDecisionPolicy(board.DecisionPolicy));
    SetControlText(window, kBoardRoundsId, std::to_string(boards::ClampMaxRounds(board.MaxRounds)));
    FillBoardProviderCombo(window, kBoardDesignAgentId, ws::GetStageKeyExpertBoard(),
                           board.PreferredBoardDesignProvider);
    FillBoardProviderCombo(window, kBoardDiscussionAgentId, ws::GetStageKeyDiscussion(),
                           board.PreferredDiscussionProvider);
    FillBoardProviderCombo(window, kBoardReviewAgentId, ws::GetStageKeyReview(), board.PreferredReviewProvider);
}

// Route displays joined in design, discussion, review order, e.g. "X / Y / Z".
std::string ProvidersText(const boards::ActiveBoard& board) {
    return ws::RouteKeyToDisplay(board.PreferredBoardDesignProvider) + " / " +
           ws::RouteKeyToDisplay(board.PreferredDiscussionProvider) + " / " +
           ws::RouteKeyToDisplay(board.PreferredReviewProvider);
}

// Runs a board or library operation: on success the view is refreshed (and
// `reload` first); on failure its message goes to the status line.
template <class Operation>
bool RunBoardOperation(DialogWindow& window, Operation&& operation, void (*reload)() = nullptr) {
    std::string message;
    // On failure the operation's reason goes to the status line. A success message is not shown,
    // because RefreshExpertsBoardView overwrites the status line.
    if (!operation(message)) {
        SetControlText(window, kBoardStatusId, message);
        return false;
    }
    // The reload runs before the refresh so the rebuilt lists show the library or presets as just
    // reloaded.
    if (reload) reload();
    RefreshExpertsBoardView(window);
    return true;
}

// Plain functions so they fit RunBoardOperation's function-pointer parameter.
void ReloadLibrary() { boards::LoadExpertLibrary(); }
void ReloadPresets() { boards::LoadBoardPresets(); }

// Empty when no row is selected or GetLibraryExpert returns null for the row. Callers treat an
// empty id as "no selection".
std::string SelectedExpertId(const DialogWindow& window) {
    const boards::Expert* expert = boards::GetLibraryExpert(GetSelectedLibraryRow(window));
    return expert ? expert->ExpertID.str() : std::string();
}

std::string SelectedPresetId(const DialogWindow& window) {
    const boards::BoardPreset* preset = boards::GetBoardPreset(GetSelectedPresetRow(window));
    return preset ? preset->BoardID.str() : std::string();
}

// A settings control changed: the settings are stored and the view
// refreshed. After the rounds box lost the focus the rows chosen before are
// chosen again: a click on a button is what took its focus, and it comes
// next, so it must act on the rows the user chose, not on the first ones
// the refresh chose.
void OnSettingsChanged(DialogWindow& window, bool keepRows) {
    // Rows are captured before anything changes, because the refresh rebuilds the lists and puts
    // each non-empty list back on its first row.
    const int library = GetSelectedLibraryRow(window);
    const int member = GetSelectedMemberRow(window);
    const int preset = GetSelectedPresetRow(window);
    std::string message;
    // On failure nothing is refreshed, so the controls keep what the user entered and only the
    // message appears.
    if (ApplyBoardSettingsFromControls(window, message) != 0) {
        RefreshExpertsBoardView(window);
        if (keepRows) {
            SelectRow(window, kBoardLibraryListId, library);
            SelectRow(window, kBoardMemberListId, member);
            SelectRow(window, kBoardPresetsListId, preset);
            // Details are recomputed because the refresh computed them for the first rows, not the
            // restored ones.
            RefreshExpertsBoardDetails(window);
        }
    }
    // The message is shown on success too, replacing the summary status the refresh wrote.
    SetControlText(window, kBoardStatusId, message);
}

void OnEditExpert(DialogWindow& window, int mode) {
    std::string id;
    // Only edit mode needs a selected expert; new mode opens the editor with an empty id.
    if (mode == kExpertEditorEdit) {
        id = SelectedExpertId(window);
        if (id.empty()) {
            SetControlText(window, kBoardStatusId, kSelectExpertFirst);
            return;
        }
    }
    // Only a save, which returns 1, reloads the library and rebuilds the view. A cancel leaves the
    // window as it was.
    if (ShowExpertEditor(mode, id, "") != 1) return;
    boards::LoadExpertLibrary();
    RefreshExpertsBoardView(window);
}

void OnMove(DialogWindow& window, int offset) {
    // A row of -1 goes to MoveBoardMember unchecked, and its refusal message reaches the status
    // line.
    const int row = GetSelectedMemberRow(window);
    if (!RunBoardOperation(window, [&](std::string& m) { return boards::MoveBoardMember(row, offset, m); })) return;
    // The selection follows the moved member. For example, row 3 with offset -1 selects row 2.
    const int target = row + offset;
    if (target >= 1 && target <= boards::GetBoardMemberCount()) SelectRow(window, kBoardMemberListId, target);
    // Needed because the refresh inside RunBoardOperation computed the details for the first row
    // before the target row was selected.
    RefreshExpertsBoardDetails(window);
}

void OnEnabled(DialogWindow& window) {
    const int row = GetSelectedMemberRow(window);
    // The refresh disables this checkbox when no member is selected, but the row is still checked
    // here before the call.
    if (row < 1) {
        SetControlText(window, kBoardStatusId, kSelectMemberFirst);
        return;
    }
    std::string message;
    // The new state is read from the checkbox after the click has toggled it. The message is shown
    // whether or not the change was accepted.
    if (boards::SetBoardMemberEnabled(row, window.IsChecked(kBoardEnabledId) ? 1 : 0, message))
        RefreshExpertsBoardView(window);
    SetControlText(window, kBoardStatusId, message);
}

void OnSaveCurrent(DialogWindow& window) {
    // The refresh also disables this button without a project; this check gives a reason if it is
    // reached anyway.
    if (!ws::IsProjectLoaded()) {
        SetControlText(window, kBoardStatusId, "Load a project first if you want to save the current project board.");
        return;
    }
    std::string message;
    // Applying the controls is the whole save. After the refresh, the confirmation replaces the
    // refresh's status text.
    if (ApplyBoardSettingsFromControls(window, message) == 0) {
        SetControlText(window, kBoardStatusId, message);
        return;
    }
    RefreshExpertsBoardView(window);
    SetControlText(window, kBoardStatusId, "Current project board saved.");
}

void OnSavePreset(DialogWindow& window) {
    std::string message;
    // Applied first so the preset captures the settings on screen. A later cancel of the name
    // prompt still leaves them applied to the active board.
    if (ApplyBoardSettingsFromControls(window, message) == 0) {
        SetControlText(window, kBoardStatusId, message);
        return;
    }
    std::string name;
    // The board name box's text is offered as the default name. Any result other than 1 saves
    // nothing.
    if (ShowInputBox("Save Predefined Board", "Enter the name for this saved board preset.",
                     window.ItemText(kBoardNameId), false, name) != 1)
        return;
    RunBoardOperation(window, [&](std::string& m) { return boards::SaveBoardAsPreset(name, m); }, ReloadPresets);
}

void OnBoardCommand(DialogWindow& window, int control, std::intptr_t code) {
    // Lists and combos act on selection-change or click notifications only; they ignore every
    // other notification.
    const bool selection = code == platform::kNotifySelChange || code == platform::kNotifyClicked;
    switch (control) {
        case kBoardLibraryListId:
        case kBoardMemberListId:
        case kBoardPresetsListId:
            if (selection) RefreshExpertsBoardDetails(window);
            break;
        case kBoardModeId:
        case kBoardPolicyId:
        case kBoardDesignAgentId:
        case kBoardDiscussionAgentId:
        case kBoardReviewAgentId:
            if (selection) OnSettingsChanged(window, false);
            break;
        case kBoardRoundsId:
            // The rounds box acts when it loses the focus, not on each keystroke, and keeps the
            // user's rows (see OnSettingsChanged).
            if (code == platform::kNotifyKillFocus) OnSettingsChanged(window, true);
            break;
        case kBoardNewExpertId: OnEditExpert(window, kExpertEditorNew); break;
        case kBoardEditExpertId: OnEditExpert(window, kExpertEditorEdit); break;
        case kBoardDeleteExpertId: {
            const std::string id = SelectedExpertId(window);
            if (id.empty()) {
                SetControlText(window, kBoardStatusId, kSelectExpertFirst);
                break;
            }
            RunBoardOperation(window, [&](std::string& m) { return boards::DeleteExpert(id, m); }, ReloadLibrary);
            break;
        }
        case kBoardAddMemberId: {
            const std::string id = SelectedExpertId(window);
            if (id.empty()) {
                SetControlText(window, kBoardStatusId, kSelectExpertFirst);
                break;
            }
            RunBoardOperation(window, [&](std::string& m) { return boards::AddBoardMember(id, m); });
            break;
        }
        case kBoardRemoveMemberId: {
            // No selection check here: a row of -1 goes to RemoveBoardMember, whose refusal
            // message reaches the status line.
            const int row = GetSelectedMemberRow(window);
            RunBoardOperation(window, [&](std::string& m) { return boards::RemoveBoardMember(row, m); });
            break;
        }
        case kBoardUpId: OnMove(window, -1); break;
        case kBoardDownId: OnMove(window, 1); break;
        case kBoardEnabledId: OnEnabled(window); break;
        case kBoardSaveCurrentId: OnSaveCurrent(window); break;
        case kBoardSavePresetId: OnSavePreset(window); break;
        case kBoardLoadPresetId:
        case kBoardDeletePresetId: {
            const std::string id = SelectedPresetId(window);
            if (id.empty()) {
                SetControlText(window, kBoardStatusId, kSelectPresetFirst);
                break;
            }
            // Loading changes the active board, which the refresh reads directly, so no reload is
            // passed. Deleting reloads the presets first.
            if (control == kBoardLoadPresetId)
                RunBoardOperation(window, [&](std::string& m) { return boards::LoadPresetIntoActiveBoard(id, m); });
            else
                RunBoardOperation(window, [&](std::string& m) { return boards::DeleteBoardPreset(id, m); },
                                  ReloadPresets);
            break;
        }
        // Close and the window's own close both end the dialog with 1, which
        // ShowExpertsBoardDialog does not use.
        case kBoardCloseId: window.End(1); break;
        default: break;
    }
}

std::intptr_t ExpertsBoardDialogProc(DialogWindow& window, DialogMessage message, int control, std::intptr_t param) {
    switch (message) {
        // Colours are set before anything is filled. The library and presets are loaded before
        // PrepareExpertsBoardState and the first refresh, which read them.
        case DialogMessage::Init:
            ApplyAppIconToWindow(window);
            ShowAppIconInControl(window, kBoardIconId);
            ApplyExpertsBoardColors(window);
            boards::LoadExpertLibrary();
            boards::LoadBoardPresets();
            PrepareExpertsBoardState();
            RefreshExpertsBoardView(window);
            break;
        case DialogMessage::Command: OnBoardCommand(window, control, param); break;
        case DialogMessage::Close: window.End(1); break;
        default: break;
    }
    // Every message returns 0, handled or not.
    return 0;
}

}  // namespace

// Public so other code reads the three lists with the same 1-based numbering.
int GetSelectedLibraryRow(const DialogWindow& window) { return SelectedRow(window, kBoardLibraryListId); }
int GetSelectedMemberRow(const DialogWindow& window) { return SelectedRow(window, kBoardMemberListId); }
int GetSelectedPresetRow(const DialogWindow& window) { return SelectedRow(window, kBoardPresetsListId); }

void PrepareExpertsBoardState() {
    // Without a project this empties the members and resets the settings.
    boards::LoadActiveBoard();
    // Without a project, the loaded board's names, readiness and member count are overwritten for
    // the working board before readiness is refreshed last.
    if (!ws::IsProjectLoaded()) {
        boards::ActiveBoard& board = boards::GetActiveBoardSettings();
        board.WorkspaceName = "Working Board";
        board.BoardName = boards::GetDefaultBoardDisplayName();
        board.BoardReady = 0;
        board.ActiveMemberCount = 0;
    }
    boards::RefreshBoardReadiness();
}

void RefreshExpertsBoardView(DialogWindow& window) {
    const bool project = ws::IsProjectLoaded();
    const boards::ActiveBoard& board = boards::GetActiveBoardSettings();

    // Each list is cleared and refilled with one line per record, rows 1..count. This drops the
    // previous selection, which the loop at the end replaces.
    window.ClearEntries(kBoardLibraryListId);
    for (int i = 1; i <= boards::GetExpertCount(); ++i)
        window.AddEntry(kBoardLibraryListId, boards::FormatExpertListLine(i));
    window.ClearEntries(kBoardMemberListId);
    for (int i = 1; i <= boards::GetBoardMemberCount(); ++i)
        window.AddEntry(kBoardMemberListId, boards::FormatBoardMemberListLine(i));
    window.ClearEntries(kBoardPresetsListId);
    for (int i = 1; i <= boards::BoardPresetCount(); ++i)
        window.AddEntry(kBoardPresetsListId, boards::FormatBoardPresetListLine(i));

    SetControlText(window, kBoardSubtitleId,
                   project ? "Build or reuse the current project board, and save stable combinations as predefined "
                             "boards."
                           : "Build a working board without loading a project, then save useful combinations as "
                             "predefined boards.");
    SetControlText(window, kBoardHeadingId, project ? "Current Project Board" : "Working Board");
    SetControlText(window, kBoardNameCaptionId, project ? "Current Project Board Name" : "Working Board Name");
    SetControlText(window, kBoardNameId, board.BoardName);
    FillBoardSettingsControls(window);

    // The counts line and status line show the stored mode, policy and rounds trimmed but not
    // normalized or clamped. The combos and the rounds box show the normalized and clamped values.
    const std::string mode = ws::Trim(board.DiscussionMode), policy = ws::Trim(board.DecisionPolicy);
    const std::string rounds = std::to_string(board.MaxRounds);
    SetControlText(window, kBoardLibraryCountId, std::to_string(boards::GetExpertCount()) + " reusable experts");
    SetControlText(window, kBoardCountsId,
                   std::to_string(boards::GetBoardMemberCount()) + " selected / " +
                       std::to_string(boards::CountEnabledBoardMembers()) + " enabled   " + mode + " / " + policy +
                       " / " + rounds + " rounds | Providers: " + ProvidersText(board));
    SetControlText(window, kBoardStatusId,
                   "Experts: " + std::to_string(boards::GetExpertCount()) + " | " +
                       (project ? "Current project board" : "Working board") +
                       " members: " + std::to_string(boards::GetBoardMemberCount()) + " | Board mode: " + mode +
                       " / " + policy + " / " + rounds + " rounds | Providers: " + ProvidersText(board) +
                       " | Saved boards: " + std::to_string(boards::BoardPresetCount()));
    // Saving the current board needs a loaded project.
    window.EnableItem(kBoardSaveCurrentId, project);

    // Any non-empty list left without a selection goes to its first row, so details, edit and add
    // act on a real row. An empty list stays at -1.
    for (int list : {kBoardLibraryListId, kBoardMemberListId, kBoardPresetsListId})
        if (window.EntryCount(list) > 0 && window.SelectedEntry(list) < 0) window.SelectEntry(list, 0);
    RefreshExpertsBoardDetails(window);
}

void RefreshExpertsBoardDetails(DialogWindow& window) {
    const boards::ActiveBoard& board = boards::GetActiveBoardSettings();
    const int library = GetSelectedLibraryRow(window);
    // The library detail line shows the selected expert's summary, or a prompt when no row is
    // selected.
    SetControlText(window, kBoardLibraryDetailsId,
                   library < 1 ? "Select an expert from the library to edit it or add it to the board on the right."
                               : boards::FormatExpertSummary(library));

    const int member = GetSelectedMemberRow(window);
    const bool empty = boards::GetBoardMemberCount() == 0;
    std::string details;
    // Three cases: with no members the hint text appears; with members but none selected the
    // board's settings appear; otherwise the selected member's details appear.
    if (empty)
        details = kHintText;
    else if (member < 1)
        details = "Discussion: " + ws::Trim(board.DiscussionMode) + " | Decision: " + ws::Trim(board.DecisionPolicy) +
                  " | Max rounds: " + std::to_string(board.MaxRounds);
    else
        details = boards::FormatBoardMemberDetails(member);
    SetControlText(window, kBoardMemberDetailsId, details);
    // Called with -1 when nothing is selected. When it returns null the checkbox is unchecked and
    // disabled.
    const boards::BoardMember* selected = boards::GetBoardMember(member);
    window.SetChecked(kBoardEnabledId, selected != nullptr && selected->Enabled != 0);
    window.EnableItem(kBoardEnabledId, selected != nullptr);

    std::string presets = std::to_string(boards::BoardPresetCount()) + " saved boards";
    // The preset line always shows the count, and adds the selected preset's mode, policy and
    // rounds when GetBoardPreset returns one.
    if (const boards::BoardPreset* preset = boards::GetBoardPreset(GetSelectedPresetRow(window)))
        presets += " | " + ws::Trim(preset->DiscussionMode) + " / " + ws::Trim(preset->DecisionPolicy) + " / " +
                   std::to_string(preset->MaxRounds) + " rounds";
    SetControlText(window, kBoardPresetsCountId, presets);
    // The hint label is shown only while the board has no members, lying over the empty list.
    ShowDialogControl(window, kBoardEmptyHintId, empty);
}

int ApplyBoardSettingsFromControls(DialogWindow& window, std::string& message) {
    // The rounds text goes through LeadingNumber and ClampMaxRounds before it is stored. The agent
    // combos are converted from display text back to route keys.
    const int rounds = boards::ClampMaxRounds(ws::LeadingNumber(window.ItemText(kBoardRoundsId)));
    return boards::UpdateActiveBoardSettings(window.ItemText(kBoardNameId), GetComboText(window, kBoardModeId),
                                             GetComboText(window, kBoardPolicyId), rounds,
                                             ws::RouteDisplayToKey(GetComboText(window, kBoardDesignAgentId)),
                                             ws::RouteDisplayToKey(GetComboText(window, kBoardDiscussionAgentId)),
                                             ws::RouteDisplayToKey(GetComboText(window, kBoardReviewAgentId)), message)
               ? 1
               : 0;
}

// RunModalDialog's result is not used; the function always returns 1.
int ShowExpertsBoardDialog() {
    platform::RunModalDialog(ExpertsBoardTemplate(), MainWindowHandle(), ExpertsBoardDialogProc);
    return 1;
}

}  // namespace mardotel::gui
