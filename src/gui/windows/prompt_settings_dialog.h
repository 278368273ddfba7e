// The Prompt Settings dialog: pick a target language and one of its six
// prompt guides, edit the guide's text, save it to the prompt guides file or
// reset it to its built-in default.
//
// Main thread only. The language and guide shown are process-wide and kept
// from one opening to the next; either list, on any notification, reloads
// the stored text (unsaved edits are dropped). Save and reset report in the
// status line only.
#pragma once

namespace mardotel::gui {

// Shows the dialog modally, owned by the dashboard; 1.
int ShowPromptSettingsDialog();

// Forgets the language and guide chosen, as at start-up. Never used outside
// tests.
void ResetPromptSettingsChoiceForTesting();

constexpr int kPromptTopBandId = 11700;
constexpr int kPromptTitleId = 11701;
constexpr int kPromptSubtitleId = 11702;
constexpr int kPromptMainPanelId = 11703;
constexpr int kPromptLanguageCaptionId = 11704;
constexpr int kPromptLanguageListId = 11705;
constexpr int kPromptGuideCaptionId = 11706;
constexpr int kPromptGuideListId = 11707;
constexpr int kPromptTextId = 11708;
constexpr int kPromptBottomBandId = 11709;
constexpr int kPromptStatusId = 11710;
constexpr int kPromptSaveId = 11711;
constexpr int kPromptResetId = 11712;
constexpr int kPromptCloseId = 11713;

}  // namespace mardotel::gui
