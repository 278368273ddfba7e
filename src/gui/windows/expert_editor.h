// The expert editor ("Expert Definition"): one expert of the shared library
// created, edited or copied in a modal form with German captions. Besides
// typing, the user can have the board-design provider draft the fields from
// a seed description (filling empty fields only) or sharpen them (replacing
// what the model returned), and can dictate the seed: the transcript goes in
// at the caret and drafts at once. "Speichern" checks four required fields
// and stores the expert in the library.
//
// The edit record and the editor's values are process-wide, reset by each
// ShowExpertEditor. Main thread only: the model calls run inside the button
// handlers and block the window until they answer; they are refused while
// the GUI's worker slot is busy, since they share its client settings.
#pragma once

#include <string>

#include "boards/expert.h"
#include "platform/modal_dialog.h"

namespace mardotel::gui {

enum ExpertEditorMode { kExpertEditorNew = 1, kExpertEditorEdit = 2, kExpertEditorDuplicate = 3 };

struct ExpertEditorState {
    boards::Expert Record;
    int Mode = kExpertEditorNew;
    int Saved = 0;
    std::string SeedDescription;
    int SeedCaret = 0;  // the seed box's caret taken before a dictation
};

ExpertEditorState& ExpertEditor();

// 1 when the expert was saved, 0 when the editor was cancelled or closed.
// Mode 2 edits the library expert `expertId`, mode 3 opens a copy of it,
// mode 1 starts empty.
int ShowExpertEditor(int mode, const std::string& expertId, const std::string& seedDescription);

void ReadExpertEditorFields(platform::DialogWindow& window);
void ShowExpertEditorFields(platform::DialogWindow& window, const std::string& status);
// As ShowExpertEditorFields, leaving the seed box as it is.
void ShowExpertDraftFields(platform::DialogWindow& window, const std::string& status);
// 1 when Name, Fachgebiet, Board-Rolle and the full definition are present;
// else 0 with the first that is missing.
int ValidateExpertFields(std::string& message);

inline constexpr const char* kExpertEditorTitle = "Expert Definition";

constexpr int kExpertHeaderBandId = 12201;
constexpr int kExpertFormPanelId = 12202;
constexpr int kExpertFooterBandId = 12203;
constexpr int kExpertHeadingId = 12204;
constexpr int kExpertDescriptionId = 12205;
constexpr int kExpertStatusId = 12206;
// Captions and boxes in pairs: caption, then box.
constexpr int kExpertIdCaptionId = 12207;
constexpr int kExpertIdBoxId = 12208;
constexpr int kExpertNameCaptionId = 12209;
constexpr int kExpertNameBoxId = 12210;
constexpr int kExpertDomainCaptionId = 12211;
constexpr int kExpertDomainBoxId = 12212;
constexpr int kExpertRoleCaptionId = 12213;
constexpr int kExpertRoleBoxId = 12214;
constexpr int kExpertSummaryCaptionId = 12215;
constexpr int kExpertSummaryBoxId = 12216;
constexpr int kExpertSeedCaptionId = 12217;
constexpr int kExpertSeedBoxId = 12218;
constexpr int kExpertTranscribeId = 12219;
constexpr int kExpertDraftId = 12220;
constexpr int kExpertSharpenId = 12221;
constexpr int kExpertClearId = 12222;
constexpr int kExpertPurposeCaptionId = 12223;
constexpr int kExpertPurposeBoxId = 12224;
constexpr int kExpertStrengthsCaptionId = 12225;
constexpr int kExpertStrengthsBoxId = 12226;
constexpr int kExpertBlindSpotsCaptionId = 12227;
constexpr int kExpertBlindSpotsBoxId = 12228;
constexpr int kExpertEvaluationCaptionId = 12229;
constexpr int kExpertEvaluationBoxId = 12230;
constexpr int kExpertOutputCaptionId = 12231;
constexpr int kExpertOutputBoxId = 12232;
constexpr int kExpertDefinitionCaptionId = 12233;
constexpr int kExpertDefinitionBoxId = 12234;
constexpr int kExpertSaveId = 12235;
constexpr int kExpertCancelId = 12236;

}  // namespace mardotel::gui
