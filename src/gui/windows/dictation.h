// Dictation for the windows that edit text: a recording of the default
// microphone through the "recsound" alias of the platform's command-string
// facade, shown in the modal Record Audio window, then its transcription by
// the provider the TRANSCRIBE stage resolves to. A dictating window remembers
// its caret, calls RecordDictation, then TranscribeRecording with the path,
// and inserts the text on success; otherwise it shows the message.
//
// The alias and the Record Audio state are process-wide and unlocked: one
// recording at a time, on the calling window's thread. TranscribeRecording
// blocks until the provider answers; RunDictation runs it on a second thread
// while the windows repaint and take no input.
//
// Recordings are created exclusively (owner-only, never through a link),
// with "_2", "_3", ... when the stamped name is taken, and are deleted once
// they were cancelled, could not be saved or were transcribed.
#pragma once

#include <cstdint>
#include <string>

#include "platform/modal_dialog.h"

namespace mardotel::gui {

// Record Audio's ids: the window, its timer and its items.
constexpr int kRecordAudioDialogId = 20100;
constexpr int kRecordAudioTimerId = 20101;
constexpr int kRecordTopBandId = 20102;
constexpr int kRecordMiddleBandId = 20103;
constexpr int kRecordBottomBandId = 20104;
constexpr int kRecordStatusId = 20105;
constexpr int kRecordElapsedId = 20106;
constexpr int kRecordPauseId = 20107;
constexpr int kRecordStopId = 20108;
constexpr int kRecordCancelId = 20109;

inline constexpr const char* kRecordAudioTitle = "Record Audio";
inline constexpr const char* kTranscriptionKeyMissing = "OpenAI API key missing in Settings or OPENAI_API_KEY.";

// Empty for 0; the facade's text trimmed, else "Unknown MCI error".
std::string GetMciErrorText(std::uint32_t code);
// Closes what the alias holds, then opens it (two ways). 1 when open; else
// 0 with the code and text of the second attempt.
int OpenRecordingDevice(std::uint32_t& errorCode, std::string& errorText);
// Input, then 16-bit mono PCM at 16000 Hz, 44100 Hz, or the four single
// format commands; never fails.
void ConfigureRecordingFormat();
// "MM:SS" of whole seconds; the minutes keep their last two digits.
std::string FormatElapsedMinSec(std::uint32_t milliseconds);
// 1 after Stop; 0 after Cancel, the close box, or when no window can be
// shown (no dialog host).
int ShowRecordAudioDialog(platform::WindowHandle parent);
// A new recording file, created empty and exclusively in the system's
// temporary folder (TMPDIR when it names a folder, else /tmp):
// "mardotel_dictate_MM-DD-YYYY_HHMMSS.wav" of the local time. When no file
// can be created the stamped path comes back unreserved.
std::string MakeDictationFilePath();
// 1 when a recording was saved; `wavPath` is set in every case, `message`
// tells the outcome. A failed or cancelled recording leaves no file.
int RecordDictation(platform::WindowHandle parent, std::string& wavPath, std::string& message);
// 1 when the provider returned a transcript that is not blank. The
// recording is deleted in every outcome once it was found.
int TranscribeRecording(const std::string& wavPath, std::string& text, std::string& message);

struct DictationOutcome {
    bool ok = false;
    std::string recordingPath;
    std::string transcript;
    std::string message;  // the failing step's message, or empty on success
};
// RecordDictation, then TranscribeRecording on a second thread while the
// open windows repaint.
DictationOutcome RunDictation(platform::WindowHandle parent);

}  // namespace mardotel::gui
