/*
 * Runs the modal editor that creates, edits or duplicates an expert record, filled in by hand, by
 * dictation or from model drafts. All its state lives in the one ExpertEditorState returned by
 * ExpertEditor(). kFieldBoxes pairs each field box with a getter and a setter, so
 * ReadExpertEditorFields copies the boxes into the record and ShowExpertDraftFields copies the
 * record back. Each command first reads the boxes, then drafts, sharpens or saves on the shared
 * state, then redisplays. ShowExpertEditor resets the state, loads the record for the mode, runs
 * the window and returns whether it was saved.
 */
#include "gui/windows/expert_editor.h"

#include "boards/drafting/expert_drafting.h"
#include "boards/expert_library.h"
#include "gui/shell/dialog_toolkit.h"
#include "gui/shell/worker_slot.h"
#include "gui/windows/dictation.h"
#include "providers/capability_probe.h"
#include "workspace/text_util.h"

namespace mardotel::gui {

using platform::DialogItemKind;
using platform::DialogMessage;

namespace {

constexpr const char* kDescriptionText =
    "Describe the expert, use Transcribe if you want, then let AI draft the fields and refine them before saving.";
// Status shown after a draft or sharpen result has been written into the boxes.
constexpr const char* kDraftApplied = "draft applied";

// A field box and the record field it shows.
struct FieldBox {
    // Getter and setter are plain function pointers, so the table can be a constant array.
    int box;
    std::string (*get)(const boards::Expert&);
    void (*set)(boards::Expert&, const std::string&);
};

// Both lambdas capture nothing, so they convert to FieldBox's function pointers; the field must
// offer str() for reading and accept assignment from a string.
#define MARDOTEL_EXPERT_FIELD(box, field)                                              \
    FieldBox {                                                                         \
        box, [](const boards::Expert& e) { return e.field.str(); },                    \
            [](boards::Expert& e, const std::string& text) { e.field = text; }         \
    }
// Eleven boxes. The seed box is not among them because it is editor state rather than a record
// field, and it is read and written separately.
const FieldBox kFieldBoxes[] = {
    MARDOTEL_EXPERT_FIELD(kExpertIdBoxId, ExpertID),
    MARDOTEL_EXPERT_FIELD(kExpertNameBoxId, Name),
    MARDOTEL_EXPERT_FIELD(kExpertDomainBoxId, Domain),
    MARDOTEL_EXPERT_FIELD(kExpertRoleBoxId, BoardRole),
    MARDOTEL_EXPERT_FIELD(kExpertSummaryBoxId, ShortSummary),
    MARDOTEL_EXPERT_FIELD(kExpertPurposeBoxId, PurposeText),
    MARDOTEL_EXPERT_FIELD(kExpertStrengthsBoxId, StrengthsText),
    MARDOTEL_EXPERT_FIELD(kExpertBlindSpotsBoxId, BlindSpotsText),
    MARDOTEL_EXPERT_FIELD(kExpertEvaluationBoxId, EvaluationStyleText),
    MARDOTEL_EXPERT_FIELD(kExpertOutputBoxId, OutputStyleText),
    MARDOTEL_EXPERT_FIELD(kExpertDefinitionBoxId, DefinitionText),
};
#undef MARDOTEL_EXPERT_FIELD

// Buttons that get the amber button colors.
constexpr int kButtons[] = {kExpertTranscribeId, kExpertDraftId, kExpertSharpenId,
                            kExpertClearId,      kExpertSaveId,  kExpertCancelId};

platform::DialogTemplate ExpertEditorTemplate(int mode) {
    platform::DialogTemplate dialog;
    dialog.title = kExpertEditorTitle;
    dialog.width = 1040;
    // The height leaves 16 pixels below the footer: the bands end at 12 + 48 = 60, 68 + 598 = 666
    // and 674 + 30 = 704.
    dialog.height = 720;
    dialog.minimizeBox = true;
    // Centered over the main window rather than over a caller-given parent.
    ComputeCenteredPosition(MainWindowHandle(), dialog.width, dialog.height, dialog.left, dialog.top);
    dialog.positioned = true;
    using K = DialogItemKind;
    // In edit mode the ID box is read-only, so an existing expert keeps its identifier; new and
    // duplicate modes leave it editable.
    const unsigned idStyle = mode == kExpertEditorEdit ? platform::kItemReadOnly : 0u;
    // 12-pixel margins and 8 between the bands: 48 + 598 + 30 from the top.
    // The form: four short fields, the summary, the seed with its buttons,
    // then the six long texts in two half-width columns.
    dialog.items = {
        {kExpertHeaderBandId, K::Label, " ", 12, 12, 1016, 48},
        {kExpertFormPanelId, K::Label, " ", 12, 68, 1016, 598},
        {kExpertFooterBandId, K::Label, " ", 12, 674, 1016, 30},
        {kExpertHeadingId, K::Label, "", 24, 28, 180, 16},
        {kExpertDescriptionId, K::Label, "", 212, 28, 804, 16},
        {kExpertStatusId, K::Label, "", 24, 74, 992, 16},
        {kExpertIdCaptionId, K::Label, "Expert ID", 24, 96, 242, 14},
        {kExpertIdBoxId, K::Edit, "", 24, 110, 242, 22, idStyle},
        {kExpertNameCaptionId, K::Label, "Name", 274, 96, 242, 14},
        {kExpertNameBoxId, K::Edit, "", 274, 110, 242, 22},
        {kExpertDomainCaptionId, K::Label, "Fachgebiet", 524, 96, 242, 14},
        {kExpertDomainBoxId, K::Edit, "", 524, 110, 242, 22},
        {kExpertRoleCaptionId, K::Label, "Board-Rolle", 774, 96, 242, 14},
        {kExpertRoleBoxId, K::Edit, "", 774, 110, 242, 22},
        {kExpertSummaryCaptionId, K::Label, "Kurzbeschreibung", 24, 138, 992, 14},
        {kExpertSummaryBoxId, K::Edit, "", 24, 152, 992, 22},
        {kExpertSeedCaptionId, K::Label, "AI Seed Description", 24, 180, 992, 14},
        {kExpertSeedBoxId, K::MultiEdit, "", 24, 194, 992, 96},
        {kExpertTranscribeId, K::Button, "Transcribe", 24, 296, 110, 26},
        {kExpertDraftId, K::Button, "KI-Entwurf", 142, 296, 110, 26},
        {kExpertSharpenId, K::Button, "KI-Nachschaerfen", 260, 296, 130, 26},
        {kExpertClearId, K::Button, "Clear", 398, 296, 90, 26},
        {kExpertPurposeCaptionId, K::Label, "Ziel / Zweck", 24, 330, 490, 14},
        {kExpertPurposeBoxId, K::MultiEdit, "", 24, 344, 490, 72},
        {kExpertStrengthsCaptionId, K::Label, "Staerken", 526, 330, 490, 14},
        {kExpertStrengthsBoxId, K::MultiEdit, "", 526, 344, 490, 72},
        {kExpertBlindSpotsCaptionId, K::Label, "Risiken / Blind Spots", 24, 424, 490, 14},
        {kExpertBlindSpotsBoxId, K::MultiEdit, "", 24, 438, 490, 72},
        {kExpertEvaluationCaptionId, K::Label, "Bewertungsstil", 526, 424, 490, 14},
        {kExpertEvaluationBoxId, K::MultiEdit, "", 526, 438, 490, 72},
        {kExpertOutputCaptionId, K::Label, "Ausgabeformat", 24, 518, 490, 14},
        {kExpertOutputBoxId, K::MultiEdit, "", 24, 532, 490, 72},
        {kExpertDefinitionCaptionId, K::Label, "Volltext-Definition", 526, 518, 490, 14},
        {kExpertDefinitionBoxId, K::MultiEdit, "", 526, 532, 490, 96},
        {kExpertSaveId, K::Button, "Speichern", 808, 676, 100, 26},
        {kExpertCancelId, K::Button, "Abbrechen", 916, 676, 100, 26},
    };
    return dialog;
}

// Three color zones: header items blue, the form panel and captions amber, the footer and status
// green; edit boxes keep the default colors.
void ApplyExpertEditorColors(DialogWindow& window) {
    for (int id : {kExpertHeaderBandId, kExpertHeadingId, kExpertDescriptionId})
        SetControlColors(window, id, kBlueText, kBlueBack);
    for (int id : {kExpertFormPanelId, kExpertIdCaptionId, kExpertNameCaptionId, kExpertDomainCaptionId,
                   kExpertRoleCaptionId, kExpertSummaryCaptionId, kExpertSeedCaptionId, kExpertPurposeCaptionId,
                   kExpertStrengthsCaptionId, kExpertBlindSpotsCaptionId, kExpertEvaluationCaptionId,
                   kExpertOutputCaptionId, kExpertDefinitionCaptionId})
        SetControlColors(window, id, kAmberText, kAmberBack);
    for (int id : {kExpertFooterBandId, kExpertStatusId}) SetControlColors(window, id, kGreenText, kGreenBack);
    for (int id : kButtons) SetControlColors(window, id, kAmberText, kButtonFace);
}

void SetStatus(DialogWindow& window, const std::string& text) { SetControlText(window, kExpertStatusId, text); }

// Shows the status of a model call about to block the window.
void ShowWaiting(DialogWindow& window, const char* status) {
    SetStatus(window, status);
    // Repaints immediately, because the model call that follows blocks the window and no paint
    // would happen until it returns.
    platform::RepaintDialogWindows();
}

void ApplyDraft(DialogWindow& window, const boards::Expert& draft, bool onlyIntoBlanks) {
    // Merges the draft into the shared record, then rewrites every field box from it; the seed box
    // is left as it is.
    boards::ApplyExpertFields(ExpertEditor().Record, draft, onlyIntoBlanks);
    ShowExpertDraftFields(window, kDraftApplied);
}

void DraftFromSeed(DialogWindow& window) {
    boards::Expert draft;
    std::string message;
    // Drafts from the stored SeedDescription, so callers must read the boxes first. On failure the
    // record and boxes stay unchanged and the message goes to the status line.
    if (!boards::DraftExpertFromDescription(ExpertEditor().SeedDescription, draft, message)) {
        SetStatus(window, message);
        return;
    }
    // Passes onlyIntoBlanks true here; sharpening passes false.
    ApplyDraft(window, draft, true);
}

void OnTranscribe(DialogWindow& window) {
    ExpertEditorState& state = ExpertEditor();
    // Read first, so the record and seed reflect what was typed before the dictation window opens.
    ReadExpertEditorFields(window);
    // The caret is captured now so the transcript lands where the user was typing.
    state.SeedCaret = GetEditCaretPos(window, kExpertSeedBoxId);
    SetStatus(window, "transcribing");
    // The recording is deleted once transcribed, whatever the outcome.
    const DictationOutcome outcome = RunDictation(window.Handle());
    // On failure nothing is inserted and no draft is made.
    if (!outcome.ok) {
        SetStatus(window, outcome.message);
        return;
    }
    InsertEditText(window, kExpertSeedBoxId, outcome.transcript, state.SeedCaret);
    // Re-read so that the seed used for drafting includes the inserted transcript.
    state.SeedDescription = window.ItemText(kExpertSeedBoxId);
    ShowWaiting(window, "drafting");
    // A successful dictation always continues straight into a draft.
    DraftFromSeed(window);
}

void OnSharpen(DialogWindow& window) {
    ExpertEditorState& state = ExpertEditor();
    ReadExpertEditorFields(window);
    ShowWaiting(window, "drafting");
    boards::Expert draft;
    std::string message;
    // Sharpening uses the whole current record plus the seed, and its result is applied with
    // onlyIntoBlanks false.
    if (!boards::SharpenExpertDraft(state.Record, state.SeedDescription, draft, message)) {
        SetStatus(window, message);
        return;
    }
    ApplyDraft(window, draft, false);
}

void OnSave(DialogWindow& window) {
    ExpertEditorState& state = ExpertEditor();
    ReadExpertEditorFields(window);
    std::string message;
    // Validation runs on the freshly read record; on failure the window stays open and shows the
    // reason.
    if (!ValidateExpertFields(message)) {
        SetStatus(window, "save validation failed: " + message);
        return;
    }
    // A copy always gets an identifier of its own.
    if (state.Mode == kExpertEditorDuplicate) state.Record.ExpertID = "";
    // If saving fails, the window stays open with the record as edited, so the user can correct it
    // and retry.
    if (!boards::SaveExpert(state.Record, message)) {
        SetStatus(window, message);
        return;
    }
    // Reloads the library and rewrites its index after the record is stored.
    boards::LoadExpertLibrary();
    boards::WriteExpertLibraryIndex();
    // Saved is set before End, and ShowExpertEditor returns it.
    state.Saved = 1;
    window.End(1);
}

void OnEditorCommand(DialogWindow& window, int control) {
    ExpertEditorState& state = ExpertEditor();
    // The three model buttons are refused while a worker is busy; Clear, Save and Cancel work at
    // any time.
    switch (control) {
        case kExpertTranscribeId:
        case kExpertDraftId:
        case kExpertSharpenId:
            // The model calls go through the client settings the running job uses.
            if (IsWorkerBusy()) {
                SetStatus(window, kWorkerBusyMessage);
                return;
            }
            if (control == kExpertTranscribeId) {
                OnTranscribe(window);
            } else if (control == kExpertSharpenId) {
                OnSharpen(window);
            } else {
                // The draft button reads the boxes here, because DraftFromSeed works only from the
                // stored state.
                ReadExpertEditorFields(window);
                ShowWaiting(window, "drafting");
                DraftFromSeed(window);
            }
            break;
        case kExpertClearId:
            // Clear empties only the seed, in both the state and its box; the record fields are
            // kept.
            state.SeedDescription.clear();
            SetControlText(window, kExpertSeedBoxId, "");
            SetStatus(window, "Seed description cleared.");
            break;
        case kExpertSaveId: OnSave(window); break;
        case kExpertCancelId:
            // Cancel reports 0; the record in the state stays as edited but is not saved.
            state.Saved = 0;
            window.End(0);
            break;
        default: break;
    }
}

void InitExpertEditor(DialogWindow& window) {
    ApplyAppIconToWindow(window);
    ApplyExpertEditorColors(window);
    // Duplicate and new modes both show "New Expert".
    SetControlText(window, kExpertHeadingId, ExpertEditor().Mode == kExpertEditorEdit ? "Edit Expert" : "New Expert");
    SetControlText(window, kExpertDescriptionId, kDescriptionText);
    ShowExpertEditorFields(window, "manual edit");
    // Checked once at opening; nothing in this file enables the button again.
    if (!providers::IsTranscriptionConfigured()) {
        window.EnableItem(kExpertTranscribeId, false);
        SetStatus(window, "Transcribe disabled until an OpenAI API key is available.");
    }
}

}  // namespace

ExpertEditorState& ExpertEditor() {
    // A function-local static: one state for the process, created on the first call and reset by
    // ShowExpertEditor.
    static ExpertEditorState state;
    return state;
}

void ReadExpertEditorFields(DialogWindow& window) {
    ExpertEditorState& state = ExpertEditor();
    // Every box in kFieldBoxes is copied into the record, overwriting it, followed by the seed
    // text.
    for (const FieldBox& field : kFieldBoxes) field.set(state.Record, window.ItemText(field.box));
    state.SeedDescription = window.ItemText(kExpertSeedBoxId);
}

void ShowExpertDraftFields(DialogWindow& window, const std::string& status) {
    const ExpertEditorState& state = ExpertEditor();
    // Copies the record into the boxes; the seed box is not touched here.
    for (const FieldBox& field : kFieldBoxes) SetControlText(window, field.box, field.get(state.Record));
    SetStatus(window, status);
}

void ShowExpertEditorFields(DialogWindow& window, const std::string& status) {
    // Adds the seed box, which is needed for the initial display.
    SetControlText(window, kExpertSeedBoxId, ExpertEditor().SeedDescription);
    ShowExpertDraftFields(window, status);
}

// Checks Name, Domain, BoardRole and DefinitionText in that order and reports only the first one
// that is blank after trimming; an empty Name and Domain yield "Name is required.".
int ValidateExpertFields(std::string& message) {
    const boards::Expert& e = ExpertEditor().Record;
    const struct {
        const std::string& value;
        const char* missing;
    } required[] = {
        {e.Name.str(), "Name is required."},
        {e.Domain.str(), "Fachgebiet / domain is required."},
        {e.BoardRole.str(), "Board-Rolle is required."},
        {e.DefinitionText.str(), "Volltext-Definition is required."},
    };
    for (const auto& field : required)
        if (workspace::Trim(field.value).empty()) {
            message = field.missing;
            return 0;
        }
    message.clear();
    return 1;
}

int ShowExpertEditor(int mode, const std::string& expertId, const std::string& seedDescription) {
    ExpertEditorState& state = ExpertEditor();
    // Resets all state so that nothing from the previous opening carries over.
    state = ExpertEditorState{};
    state.Mode = mode;
    state.SeedDescription = seedDescription;
    // Starts from a cleared record; if an edit or duplicate ID is not found in the library, the
    // record stays cleared.
    boards::ClearExpertRecord(state.Record);
    if (mode == kExpertEditorEdit || mode == kExpertEditorDuplicate) {
        if (const boards::Expert* found = boards::GetLibraryExpert(boards::FindExpertIndexById(expertId))) {
            state.Record = *found;
            // A duplicate drops its ID so saving assigns a new one and gets " Copy" appended, so
            // "Analyst" becomes "Analyst Copy".
            if (mode == kExpertEditorDuplicate) {
                state.Record.ExpertID = "";
                state.Record.Name = state.Record.Name.str() + " Copy";
                state.Record.OriginType = "duplicate";
            }
        }
    }
    // Only modes other than edit and duplicate are marked "manual"; edit keeps the stored origin.
    if (mode != kExpertEditorEdit && mode != kExpertEditorDuplicate) state.Record.OriginType = "manual";
    platform::RunModalDialog(ExpertEditorTemplate(mode), MainWindowHandle(),
                             [](DialogWindow& window, DialogMessage message, int control, std::intptr_t) {
                                 if (message == DialogMessage::Init) InitExpertEditor(window);
                                 else if (message == DialogMessage::Command) OnEditorCommand(window, control);
                                 return std::intptr_t{0};
                             });
    // 1 after Save and 0 after Cancel; any other way of ending leaves the value from the reset.
    return state.Saved;
}

}  // namespace mardotel::gui
