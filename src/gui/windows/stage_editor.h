// The stage text editor: one text file of the workflow shown in a modal
// 980 x 660 window over the dashboard, with Save, Save + Close, Close, Clear,
// Open in Notepad and Transcribe (dictation at the caret). ShowStageEditor
// answers 1 only when the user ended with "Save + Close" and the text was
// written; callers run their follow-up only then.
//
// A failed write says so and keeps the window open; a file changed outside
// the editor since it was read or written is written over only when the user
// agrees. While a background job runs, every button but Close is refused.
//
// The editor's state is process-wide (one editor at a time) and outlives the
// window; main thread only.
#pragma once

#include <string>

#include "platform/modal_dialog.h"

namespace mardotel::gui {

struct StageEditorState {
    std::string EditorTitle;
    std::string EditorCaption;
    std::string EditorFilePath;
    std::string EditorStageLabel;
    std::string EditorText;
    int EditorSaved = 0;
    std::string LastTranscript;
    std::string LastRecordingPath;
    int DictationCaretPos = 0;
    // The file as the editor last read or wrote it, to see outside changes.
    bool DiskKnown = false;
    bool DiskExisted = false;
    std::string DiskText;
};

StageEditorState& StageEditor();

// 1 when the window ended by "Save + Close", else 0.
int ShowStageEditor(const std::string& title, const std::string& caption, const std::string& filePath,
                    const std::string& stageLabel);
// The edit box's text into the state, then into the file when a path is
// set. 1 with "Saved to <path>" or "Text updated."; 0 with why nothing was
// written.
int SaveStageEditorText(platform::DialogWindow& window, std::string& message);
// The one-line preview of the last transcript.
std::string TranscriptPreviewText(const std::string& transcript);
void ShowTranscriptPreview(platform::DialogWindow& window);
void InsertTranscriptAtCaret(platform::DialogWindow& window, const std::string& text);

constexpr int kEditorDialogId = 20200;
constexpr int kEditorTopBandId = 20201;
constexpr int kEditorTitleId = 20202;
constexpr int kEditorCaptionId = 20203;
constexpr int kEditorSecondBandId = 20204;
constexpr int kEditorStageId = 20205;
constexpr int kEditorPathId = 20206;
constexpr int kEditorTranscribeId = 20207;
constexpr int kEditorClearId = 20208;
constexpr int kEditorNotepadId = 20209;
constexpr int kEditorSaveId = 20210;
constexpr int kEditorSaveCloseId = 20211;
constexpr int kEditorCloseId = 20212;
constexpr int kEditorTextId = 20213;
constexpr int kEditorBottomBandId = 20214;
constexpr int kEditorStatusId = 20215;
constexpr int kEditorPreviewId = 20216;

inline constexpr const char* kEditorOutsideChangeMessage = "Not saved: the file was changed outside the editor.";

}  // namespace mardotel::gui
