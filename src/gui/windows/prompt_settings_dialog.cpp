/*
 * Runs the modal Prompt Settings dialog: two combo boxes pick a language and a guide, the
 * multi-line box shows that pair's stored text, and Save and Reset act on it. The chosen pair
 * lives in a function-local static that outlives the window. ShowPromptSettingsDialog seeds its
 * blank fields, Init fills both lists from that pair, and every command first copies the lists'
 * selection back into it before acting. The language list shows keys but the guide list shows
 * titles, so a guide selection is turned back into a key through GetGuideKeyFromTitle.
 */
#include "gui/windows/prompt_settings_dialog.h"

#include <string>

#include "gui/shell/dialog_toolkit.h"
#include "workspace/project_record.h"
#include "workspace/prompt_guides.h"
#include "workspace/text_util.h"

namespace mardotel::gui {

using platform::DialogItemKind;
using platform::DialogMessage;

namespace {

constexpr int kClientWidth = 920;
constexpr int kClientHeight = 660;
// 660 - 54 = 606, so the 54-pixel bottom band ends exactly at the client's bottom edge.
constexpr int kBottomTop = kClientHeight - 54;

// The language and guide shown, kept between openings (main thread only).
struct PromptSettingsChoice {
    std::string language;
    std::string guide;
};
// Built on first use and kept for the process. ResetPromptSettingsChoiceForTesting assigns it
// empty.
PromptSettingsChoice& Choice() {
    static PromptSettingsChoice choice;
    return choice;
}

platform::DialogTemplate PromptSettingsTemplate() {
    platform::DialogTemplate dialog;
    dialog.title = "Prompt Settings";
    dialog.width = kClientWidth;
    dialog.height = kClientHeight;
    ComputeCenteredPosition(MainWindowHandle(), dialog.width, dialog.height, dialog.left, dialog.top);
    dialog.positioned = true;
    dialog.items = {
        {kPromptTopBandId, DialogItemKind::Label, "", 0, 0, kClientWidth, 58},
        {kPromptTitleId, DialogItemKind::Label, "Prompt Settings", 20, 18, 200, 24},
        {kPromptSubtitleId, DialogItemKind::Label,
         "Select a target language and prompt, edit the text, then save or reset it.", 230, 20, 670, 22},
        {kPromptMainPanelId, DialogItemKind::Label, "", 0, 62, kClientWidth, 500},
        {kPromptLanguageCaptionId, DialogItemKind::Label, "Target Language", 30, 74, 300, 20},
        {kPromptLanguageListId, DialogItemKind::ComboBox, "", 30, 96, 300, 26},
        {kPromptGuideCaptionId, DialogItemKind::Label, "Prompt", 350, 74, 300, 20},
        {kPromptGuideListId, DialogItemKind::ComboBox, "", 350, 96, 300, 26},
        {kPromptTextId, DialogItemKind::MultiEdit, "", 30, 134, 860, 402},
        {kPromptBottomBandId, DialogItemKind::Label, "", 0, kBottomTop, kClientWidth, 54},
        {kPromptStatusId, DialogItemKind::Label, "", 20, kBottomTop + 8, 560, 38},
        {kPromptSaveId, DialogItemKind::Button, "Save", 600, kBottomTop + 11, 90, 32},
        {kPromptResetId, DialogItemKind::Button, "Reset", 700, kBottomTop + 11, 90, 32},
        {kPromptCloseId, DialogItemKind::Button, "Close", 810, kBottomTop + 11, 90, 32},
    };
    return dialog;
}

void ApplyPromptSettingsColors(DialogWindow& window) {
    for (int id : {kPromptTopBandId, kPromptTitleId, kPromptSubtitleId}) SetControlColors(window, id, kBlueText, kBlueBack);
    for (int id : {kPromptMainPanelId, kPromptLanguageCaptionId, kPromptGuideCaptionId})
        SetControlColors(window, id, kAmberText, kAmberBack);
    for (int id : {kPromptBottomBandId, kPromptStatusId}) SetControlColors(window, id, kGreenText, kGreenBack);
    for (int id : {kPromptSaveId, kPromptResetId, kPromptCloseId}) SetControlColors(window, id, kAmberText, kButtonFace);
}

// Compares normalized keys, so the stored choice matches an entry even when spelled differently.
// When nothing matches, entry 0 is selected; Choice itself is not changed here, only by a later
// command.
void FillPromptSettingsLists(DialogWindow& window) {
    const PromptSettingsChoice& choice = Choice();
    window.ClearEntries(kPromptLanguageListId);
    const std::string languageKey = workspace::NormalizeLanguageKey(choice.language);
    int selected = -1;
    workspace::ForEachLine(workspace::ListPromptLanguages(), [&](std::string_view line) {
        const std::string key = workspace::Trim(line);
        if (key.empty()) return false;
        const int added = window.AddEntry(kPromptLanguageListId, key);
        // Overwrites on every match, so when several languages normalize to the stored key the
        // last one listed is selected.
        if (workspace::NormalizeLanguageKey(key) == languageKey) selected = added;
        return false;
    });
    window.SelectEntry(kPromptLanguageListId, selected >= 0 ? selected : 0);

    window.ClearEntries(kPromptGuideListId);
    const std::string guideKey = workspace::NormalizeGuideKey(choice.guide);
    selected = -1;
    workspace::ForEachLine(workspace::ListPromptGuideKeys(), [&](std::string_view line) {
        const std::string key = workspace::Trim(line);
        if (key.empty()) return false;
        const int added = window.AddEntry(kPromptGuideListId, workspace::GetGuideTitle(key));
        // Unlike the language list, keeps the first match. The entry shows the guide's title while
        // the comparison uses its key.
        if (selected < 0 && workspace::NormalizeGuideKey(key) == guideKey) selected = added;
        return false;
    });
    window.SelectEntry(kPromptGuideListId, selected >= 0 ? selected : 0);
}

// Returns an empty string when nothing is selected (index -1).
std::string SelectedText(const DialogWindow& window, int id) {
    const int selected = window.SelectedEntry(id);
    return selected < 0 ? std::string() : window.EntryText(id, selected);
}

// A blank selection gives a blank language, and whatever GetGuideKeyFromTitle makes of an empty
// title for the guide.
void ReadPromptSettingsSelection(const DialogWindow& window) {
    Choice().language = workspace::NormalizeLanguageKey(SelectedText(window, kPromptLanguageListId));
    Choice().guide = workspace::GetGuideKeyFromTitle(SelectedText(window, kPromptGuideListId));
}

// EnsurePromptSettings runs before each read of a guide. The status line joins language and title,
// for example "Loaded GENERIC / " plus the guide's title and a full stop.
void ShowPromptGuideText(DialogWindow& window) {
    const PromptSettingsChoice& choice = Choice();
    workspace::EnsurePromptSettings();
    SetControlText(window, kPromptTextId, workspace::GetPromptGuide(choice.language, choice.guide));
    SetControlText(window, kPromptStatusId,
                   "Loaded " + choice.language + " / " + workspace::GetGuideTitle(choice.guide) + ".");
}

// Save and Reset read the lists first, so they act on the pair shown now. Save stores the box's
// text exactly as typed.
void OnPromptCommand(DialogWindow& window, int control) {
    switch (control) {
        case kPromptLanguageListId:
        case kPromptGuideListId:
            ReadPromptSettingsSelection(window);
            ShowPromptGuideText(window);
            break;
        case kPromptSaveId: {
            ReadPromptSettingsSelection(window);
            const bool saved =
                workspace::SavePromptGuide(Choice().language, Choice().guide, window.ItemText(kPromptTextId));
            SetControlText(window, kPromptStatusId,
                           saved ? "Prompt saved to Config/PromptSettings.ini." : "Prompt save failed.");
            break;
        }
        case kPromptResetId: {
            ReadPromptSettingsSelection(window);
            const bool reset = workspace::ResetPromptGuide(Choice().language, Choice().guide);
            // The box is reloaded only after a successful reset. After a failure it keeps the
            // edited text, so nothing typed is lost.
            if (reset) ShowPromptGuideText(window);
            SetControlText(window, kPromptStatusId,
                           reset ? "Prompt reset to default and saved." : "Prompt reset failed.");
            break;
        }
        case kPromptCloseId: window.End(1); break;
        default: break;
    }
}

}  // namespace

// Empties both fields, so the next opening reseeds them from the project or the fixed defaults.
void ResetPromptSettingsChoiceForTesting() { Choice() = {}; }

// Only a blank field is seeded, so a choice from an earlier opening wins over the project's
// language. With no project, or a blank target language, the language becomes "GENERIC".
int ShowPromptSettingsDialog() {
    PromptSettingsChoice& choice = Choice();
    if (workspace::Trim(choice.language).empty()) {
        const std::string language =
            workspace::IsProjectLoaded() ? workspace::Trim(workspace::ActiveProject().TargetLanguage.str()) : "";
        choice.language = language.empty() ? "GENERIC" : workspace::NormalizeLanguageKey(language);
    }
    if (workspace::Trim(choice.guide).empty()) choice.guide = "TARGET_ACCEPTANCE";
    // At Init the colours, lists and text are set in that order; the text comes from Choice, not
    // from the lists' selection.
    platform::RunModalDialog(PromptSettingsTemplate(), MainWindowHandle(),
                             [](DialogWindow& window, DialogMessage message, int control, std::intptr_t) {
                                 if (message == DialogMessage::Init) {
                                     ApplyAppIconToWindow(window);
                                     ApplyPromptSettingsColors(window);
                                     FillPromptSettingsLists(window);
                                     ShowPromptGuideText(window);
                                 } else if (message == DialogMessage::Command) {
                                     OnPromptCommand(window, control);
                                 } else if (message == DialogMessage::Close) {
                                     window.End(1);
                                 }
                                 return std::intptr_t{0};
                             });
    return 1;
}

}  // namespace mardotel::gui
