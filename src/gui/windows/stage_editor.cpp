/*
 * Runs the modal stage text editor. ShowStageEditor resets the process-wide state, reads the file
 * once to fill the text and record a disk snapshot, then runs the dialog: Init fills the controls
 * and Command routes the buttons. Each save goes through SaveStageEditorText, which compares the
 * file with the snapshot that NoteDiskText took, asks before writing over an outside change, and
 * takes a new snapshot after writing. Dictation inserts its transcript at the caret position
 * recorded before recording. The state outlives the window, so EditorText and EditorSaved can
 * still be read after it closes.
 */
#include "gui/windows/stage_editor.h"

#include "gui/shell/dialog_toolkit.h"
#include "gui/shell/worker_slot.h"
#include "gui/windows/dictation.h"
#include "providers/capability_probe.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::gui {

using platform::DialogItemKind;
using platform::DialogMessage;

namespace {

constexpr std::size_t kPreviewLimit = 140;

// Centres the 980 x 660 window over the main window, which is also the modal owner; setting
// positioned keeps the computed left and top.
platform::DialogTemplate StageEditorTemplate(const StageEditorState& state) {
    platform::DialogTemplate dialog;
    dialog.title = state.EditorTitle;
    dialog.width = 980;
    dialog.height = 660;
    dialog.minimizeBox = true;
    ComputeCenteredPosition(MainWindowHandle(), dialog.width, dialog.height, dialog.left, dialog.top);
    dialog.positioned = true;
    // 12-pixel margins: 54 + 66 + 436 + 44 fill the 660.
    dialog.items = {
        {kEditorTopBandId, DialogItemKind::Label, "", 12, 12, 956, 54},
        {kEditorTitleId, DialogItemKind::Label, "", 26, 28, 300, 22},
        {kEditorCaptionId, DialogItemKind::Label, "", 340, 20, 614, 36},
        {kEditorSecondBandId, DialogItemKind::Label, "", 12, 78, 956, 66},
        {kEditorStageId, DialogItemKind::Label, "", 26, 84, 300, 18},
        {kEditorPathId, DialogItemKind::Label, "", 340, 84, 614, 18},
        {kEditorTranscribeId, DialogItemKind::Button, "Transcribe", 26, 108, 110, 28},
        {kEditorClearId, DialogItemKind::Button, "Clear", 144, 108, 90, 28},
        {kEditorNotepadId, DialogItemKind::Button, "Open in Notepad", 242, 108, 130, 28},
        {kEditorSaveId, DialogItemKind::Button, "Save", 626, 108, 90, 28},
        {kEditorSaveCloseId, DialogItemKind::Button, "Save + Close", 724, 108, 122, 28},
        {kEditorCloseId, DialogItemKind::Button, "Close", 854, 108, 100, 28},
        {kEditorTextId, DialogItemKind::MultiEdit, "", 26, 156, 928, 436},
        {kEditorBottomBandId, DialogItemKind::Label, "", 12, 604, 956, 44},
        {kEditorStatusId, DialogItemKind::Label, "", 26, 617, 440, 18},
        {kEditorPreviewId, DialogItemKind::Label, "", 480, 617, 474, 18},
    };
    return dialog;
}

// Colours each band together with the labels on it, so a band and its text read as one strip;
// every button gets amber text on the button face.
void ApplyStageEditorColors(DialogWindow& window) {
    for (int id : {kEditorTopBandId, kEditorTitleId, kEditorCaptionId}) SetControlColors(window, id, kBlueText, kBlueBack);
    for (int id : {kEditorSecondBandId, kEditorStageId, kEditorPathId})
        SetControlColors(window, id, kAmberText, kAmberBack);
    for (int id : {kEditorBottomBandId, kEditorStatusId, kEditorPreviewId})
        SetControlColors(window, id, kGreenText, kGreenBack);
    for (int id : {kEditorTranscribeId, kEditorClearId, kEditorNotepadId, kEditorSaveId, kEditorSaveCloseId,
                   kEditorCloseId})
        SetControlColors(window, id, kAmberText, kButtonFace);
}

// Remembers the file as it now is on disk.
void NoteDiskText(StageEditorState& state) {
    std::string text;
    // The path is trimmed here and in every other read and write, so stray spaces in the given
    // path do not name a different file.
    const workspace::TextReadStatus status = workspace::ReadTextFileChecked(workspace::Trim(state.EditorFilePath), text);
    // An unreadable file leaves DiskKnown false, and then ChangedOutside never reports a change. A
    // missing file still counts as known, with DiskExisted false.
    state.DiskKnown = status != workspace::TextReadStatus::Unreadable;
    state.DiskExisted = status == workspace::TextReadStatus::Ok;
    // The text is stored whatever the status, so the snapshot always matches the last read.
    state.DiskText = text;
}

// True when the file no longer holds what the editor read or wrote.
bool ChangedOutside(const StageEditorState& state) {
    // With no snapshot there is nothing to compare against, so a save goes ahead without asking.
    if (!state.DiskKnown) return false;
    std::string text;
    const workspace::TextReadStatus status = workspace::ReadTextFileChecked(workspace::Trim(state.EditorFilePath), text);
    if (status == workspace::TextReadStatus::Unreadable) return true;
    // A file that appeared or vanished counts as changed. For example, an editor opened on a
    // missing file asks before saving once another program has created it.
    if ((status == workspace::TextReadStatus::Ok) != state.DiskExisted) return true;
    return text != state.DiskText;
}

void Transcribe(DialogWindow& window) {
    StageEditorState& state = StageEditor();
    // The caret is recorded before recording starts, so the transcript goes where the caret stood
    // when Transcribe was pressed.
    state.DictationCaretPos = GetEditCaretPos(window, kEditorTextId);
    const DictationOutcome outcome = RunDictation(window.Handle());
    // The recording path is kept even when dictation fails.
    state.LastRecordingPath = outcome.recordingPath;
    if (!outcome.ok) {
        SetControlText(window, kEditorStatusId, outcome.message);
        return;
    }
    state.LastTranscript = outcome.transcript;
    InsertTranscriptAtCaret(window, state.LastTranscript);
    ShowTranscriptPreview(window);
    SetControlText(window, kEditorStatusId, "Transcript inserted into editor.");
}

void InitStageEditor(DialogWindow& window) {
    const StageEditorState& state = StageEditor();
    ApplyAppIconToWindow(window);
    ApplyStageEditorColors(window);
    SetControlText(window, kEditorTitleId, state.EditorTitle);
    SetControlText(window, kEditorCaptionId, state.EditorCaption);
    SetControlText(window, kEditorStageId, "Stage: " + state.EditorStageLabel);
    SetControlText(window, kEditorPathId, state.EditorFilePath);
    SetControlText(window, kEditorTextId, state.EditorText);
    SetControlText(window, kEditorStatusId, "Ready.");
    ShowTranscriptPreview(window);
    // Without transcription set up, the button is disabled and its reason replaces "Ready." on the
    // status line.
    if (!providers::IsTranscriptionConfigured()) {
        window.EnableItem(kEditorTranscribeId, false);
        SetControlText(window, kEditorStatusId, "Transcribe disabled until an OpenAI API key is available.");
    }
}

void OnEditorCommand(DialogWindow& window, int control) {
    StageEditorState& state = StageEditor();
    if (control == kEditorCloseId) {
        // Close keeps the typed text in the state without writing it and ends with 0. It is
        // handled before the busy check, so it works while a job runs.
        state.EditorText = window.ItemText(kEditorTextId);
        state.EditorSaved = 0;
        window.End(0);
        return;
    }
    const bool known = control == kEditorSaveId || control == kEditorSaveCloseId || control == kEditorNotepadId ||
                       control == kEditorClearId || control == kEditorTranscribeId;
    // Commands from controls other than these buttons, such as the edit box, are ignored.
    if (!known) return;
    // The running job may write the same records; the editor waits for it.
    if (IsWorkerBusy()) {
        ShowInfoMessageBox(kWorkerBusyMessage, state.EditorTitle);
        return;
    }
    std::string message;
    switch (control) {
        case kEditorSaveId:
            SaveStageEditorText(window, message);
            SetControlText(window, kEditorStatusId, message);
            break;
        case kEditorSaveCloseId:
            if (SaveStageEditorText(window, message)) {
                state.EditorSaved = 1;
                window.End(1);
            } else {
                SetControlText(window, kEditorStatusId, message);
            }
            break;
        case kEditorNotepadId:
            // Notepad opens the file from disk, so the current text is saved first; a failed or
            // declined save stops here.
            if (!SaveStageEditorText(window, message)) {
                SetControlText(window, kEditorStatusId, message);
                break;
            }
            if (!workspace::Trim(state.EditorFilePath).empty() &&
                OpenFileInNotepad(state.EditorFilePath, state.EditorFilePath, message) == 0) {
                SetControlText(window, kEditorStatusId, message);
                break;
            }
            SetControlText(window, kEditorStatusId, "Opened in Notepad.");
            break;
        case kEditorClearId:
            // Clear empties only the box and the state; the file keeps its text until the next
            // save.
            SetControlText(window, kEditorTextId, "");
            state.EditorText.clear();
            SetControlText(window, kEditorStatusId, "Text cleared.");
            break;
        case kEditorTranscribeId:
            Transcribe(window);
            break;
    }
}

}  // namespace

StageEditorState& StageEditor() {
    // A function-local static, created on first use and shared by every caller for the rest of the
    // process.
    static StageEditorState state;
    return state;
}

std::string TranscriptPreviewText(const std::string& transcript) {
    const std::string line = workspace::RemoveLineBreaks(transcript);
    if (line.empty()) return "(No transcript yet)";
    // A line longer than 140 characters is cut to 137 plus "...": a 200-character transcript shows
    // its first 137 characters and the dots, 140 in all. A line of exactly 140 is shown whole.
    if (line.size() > kPreviewLimit) return line.substr(0, kPreviewLimit - 3) + "...";
    return line;
}

void ShowTranscriptPreview(DialogWindow& window) {
    SetControlText(window, kEditorPreviewId, TranscriptPreviewText(StageEditor().LastTranscript));
}

void InsertTranscriptAtCaret(DialogWindow& window, const std::string& text) {
    InsertEditText(window, kEditorTextId, text, StageEditor().DictationCaretPos);
}

int SaveStageEditorText(DialogWindow& window, std::string& message) {
    StageEditorState& state = StageEditor();
    // The box's text goes into the state before any check, so even a refused save keeps what was
    // typed.
    state.EditorText = window.ItemText(kEditorTextId);
    const std::string path = workspace::Trim(state.EditorFilePath);
    // With no file path there is nothing to write, and success only means the state now holds the
    // text.
    if (path.empty()) {
        message = "Text updated.";
        return 1;
    }
    if (ChangedOutside(state)) {
        const int answer = platform::ShowMessageBox(
            window.Handle(), "The file " + path + " was changed outside the editor. Write over it?",
            state.EditorTitle, platform::MessageIcon::Warning, platform::MessageButtons::YesNo);
        // Any answer but Yes leaves the file untouched and returns 0 with the fixed outside-change
        // message.
        if (answer != platform::kMessageYes) {
            message = kEditorOutsideChangeMessage;
            return 0;
        }
    }
    if (!workspace::WriteTextFile(path, state.EditorText)) {
        message = "Could not save " + path + ".";
        return 0;
    }
    // A new snapshot after each successful write keeps the editor's own writes from counting as
    // outside changes on the next save.
    NoteDiskText(state);
    message = "Saved to " + path;
    return 1;
}

int ShowStageEditor(const std::string& title, const std::string& caption, const std::string& filePath,
                    const std::string& stageLabel) {
    StageEditorState& state = StageEditor();
    // Resetting the whole record drops the text, transcript, snapshot and saved flag left by any
    // earlier editor.
    state = StageEditorState{};
    state.EditorTitle = title;
    state.EditorCaption = caption;
    state.EditorFilePath = filePath;
    state.EditorStageLabel = stageLabel;
    // With a blank path nothing is read: DiskKnown stays false and the editor starts empty.
    if (!workspace::Trim(filePath).empty()) {
        NoteDiskText(state);
        state.EditorText = state.DiskText;
    }
    platform::RunModalDialog(StageEditorTemplate(state), MainWindowHandle(),
                             [](DialogWindow& window, DialogMessage message, int control, std::intptr_t) {
                                 if (message == DialogMessage::Init) InitStageEditor(window);
                                 else if (message == DialogMessage::Command) OnEditorCommand(window, control);
                                 // Every message returns 0 to the modal loop.
                                 return std::intptr_t{0};
                             });
    // Only "Save + Close" after a successful write sets this to 1; Close sets 0.
    return state.EditorSaved;
}

}  // namespace mardotel::gui
