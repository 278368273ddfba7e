/*
 * Records dictation through the "recsound" command alias and turns it into text. RecordDictation
 * reserves an empty file name, then opens and configures the device and starts recording. It then
 * runs the modal Record Audio window, whose procedure keeps the process-wide g_record state: the
 * start tick, the pause bookkeeping and the Stop/Cancel result that ShowRecordAudioDialog reads
 * back once the window ends. After Stop the sound is saved to the reserved path.
 * TranscribeRecording hands the file to the provider resolved for the transcribe stage and deletes
 * it on every return, and RunDictation chains both steps, running transcription inside
 * RunWhileRepainting.
 */
#include "gui/windows/dictation.h"

#include "gui/shell/dialog_toolkit.h"
#include "gui/windows/repainting_call.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/exclusive_file.h"
#include "platform/fs.h"
#include "platform/mci.h"
#include "platform/temp_file.h"
#include "platform/thread.h"
#include "providers/speech_transcription.h"
#include "providers/stage_resolution.h"
#include "workspace/app_settings.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/text_util.h"

namespace mardotel::gui {

using platform::DialogItemKind;
using platform::DialogMessage;
using platform::SendMciCommand;

namespace {

// Upper bound on the numbered candidates MakeDictationFilePath tries before it falls back to the
// unsuffixed name.
constexpr int kMaxNameTries = 1000;
// Period of the timer that refreshes the elapsed label, so the label changes about four times a
// second.
constexpr unsigned kRecordTimerMs = 250;

// The Record Audio window's state, reset each time it opens.
struct RecordAudioState {
    // Window tick taken at Init; elapsed time is measured from here.
    std::uint32_t StartTick = 0;
    // Tick at which the current pause began; it is read only while Paused is set.
    std::uint32_t PauseTick = 0;
    // Sum of all finished pauses in ticks, subtracted from the elapsed time.
    std::uint32_t PausedTotal = 0;
    bool Paused = false;
    // 1 after Stop, 0 after Cancel or the close box; ShowRecordAudioDialog reads it once the modal
    // loop returns.
    int RecordResult = 0;
};
// A single shared instance that Init overwrites, so only one Record Audio window can use it at a
// time.
RecordAudioState g_record;

// Pads with two zeros and keeps the last two characters: 7 gives "007" and then "07", while 123
// gives "00123" and then "23", so values of 100 and up wrap.
std::string LastTwoDigits(std::uint32_t value) {
    const std::string text = "00" + std::to_string(value);
    return text.substr(text.size() - 2);
}

// The system's temporary folder, which always exists: a recording is a
// scratch file there until it is transcribed.
std::string DictationFolder() {
    std::string folder = platform::TemporaryFolder();
    // Ensures a trailing slash so the file name can be appended directly; an empty folder becomes
    // "/".
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// Builds MM-DD-YYYY_HHMMSS from local time; the year is zero-padded to at least four digits, and
// every other part keeps two digits.
std::string DictationStamp() {
    const platform::LocalTime t = platform::NowLocal();
    std::string year = std::to_string(t.year);
    while (year.size() < 4) year = "0" + year;
    return LastTwoDigits(t.month) + "-" + LastTwoDigits(t.day) + "-" + year + "_" + LastTwoDigits(t.hour) +
           LastTwoDigits(t.minute) + LastTwoDigits(t.second);
}

void DeleteRecording(const std::string& path) {
    // Accepts an empty path or a file that is already gone, so every failure branch can call it
    // unconditionally.
    if (!path.empty() && platform::PathExists(path)) platform::RemoveFile(path);
}

platform::DialogTemplate RecordAudioTemplate(platform::WindowHandle parent) {
    platform::DialogTemplate dialog;
    dialog.title = kRecordAudioTitle;
    dialog.width = 420;
    dialog.height = 154;
    // The window is centered over the parent, and setting positioned makes the host use the
    // computed left and top.
    ComputeCenteredPosition(parent, dialog.width, dialog.height, dialog.left, dialog.top);
    dialog.positioned = true;
    // Bands 40, 26 and 50 high from the top, the buttons below them.
    dialog.items = {
        {kRecordTopBandId, DialogItemKind::Label, "", 0, 0, 420, 40},
        {kRecordMiddleBandId, DialogItemKind::Label, "", 0, 40, 420, 26},
        {kRecordBottomBandId, DialogItemKind::Label, "", 0, 66, 420, 50},
        {kRecordStatusId, DialogItemKind::Label, "", 12, 11, 396, 18},
        {kRecordElapsedId, DialogItemKind::Label, "", 12, 82, 396, 18},
        {kRecordPauseId, DialogItemKind::Button, "Pause", 44, 121, 104, 28},
        {kRecordStopId, DialogItemKind::Button, "Stop", 158, 121, 104, 28},
        {kRecordCancelId, DialogItemKind::Button, "Cancel", 272, 121, 104, 28},
    };
    return dialog;
}

// Shown time is now minus StartTick, minus PausedTotal, minus the running pause while paused, and
// each subtraction is guarded so the unsigned value never wraps. Example: start 1000, now 9000,
// finished pauses 2000, paused since 8000: 8000, then 6000, then 5000 ms, displayed as "00:05".
void ShowRecordElapsed(DialogWindow& window) {
    const RecordAudioState& s = g_record;
    const std::uint32_t now = window.Ticks();
    std::uint32_t elapsed = now >= s.StartTick ? now - s.StartTick : 0;
    if (elapsed >= s.PausedTotal) elapsed -= s.PausedTotal;
    if (s.Paused && now >= s.PauseTick && elapsed >= now - s.PauseTick) elapsed -= now - s.PauseTick;
    window.SetItemText(kRecordElapsedId, "Elapsed: " + FormatElapsedMinSec(elapsed));
}

void ToggleRecordPause(DialogWindow& window) {
    RecordAudioState& s = g_record;
    const std::uint32_t now = window.Ticks();
    if (!s.Paused) {
        // A refused pause returns at once, leaving the state, the button and the status as they
        // were.
        if (SendMciCommand("pause recsound") != 0) return;
        s.Paused = true;
        s.PauseTick = now;
        window.SetItemText(kRecordPauseId, "Resume");
        window.SetItemText(kRecordStatusId, "Status: Paused");
        return;
    }
    // Resuming tries "resume" and falls back to "record"; the state stays paused only when both
    // fail.
    if (SendMciCommand("resume recsound") != 0 && SendMciCommand("record recsound") != 0) return;
    // Folds this pause into PausedTotal; paused at 5000 and resumed at 7500 adds 2500.
    if (now >= s.PauseTick) s.PausedTotal += now - s.PauseTick;
    s.Paused = false;
    s.PauseTick = 0;
    window.SetItemText(kRecordPauseId, "Pause");
    window.SetItemText(kRecordStatusId, "Status: Recording");
}

// Recording is already running when this window opens, so the procedure only tracks time and pause
// and records the user's choice.
std::intptr_t RecordAudioDialogProc(DialogWindow& window, DialogMessage message, int control, std::intptr_t) {
    switch (message) {
        case DialogMessage::Init:
            ApplyAppIconToWindow(window);
            SetControlColors(window, kRecordTopBandId, kBlueText, kBlueBack);
            SetControlColors(window, kRecordMiddleBandId, kAmberText, kAmberBack);
            SetControlColors(window, kRecordBottomBandId, kGreenText, kGreenBack);
            SetControlColors(window, kRecordStatusId, kBlueText, kBlueBack);
            SetControlColors(window, kRecordElapsedId, kGreenText, kGreenBack);
            SetControlColors(window, kRecordPauseId, kAmberText, kButtonFace);
            SetControlColors(window, kRecordStopId, platform::MakeRgb(120, 42, 34), platform::MakeRgb(255, 226, 210));
            SetControlColors(window, kRecordCancelId, kAmberText, kButtonFace);
            // Reset at each opening, so a new window starts unpaused with no paused time carried
            // over.
            g_record = RecordAudioState{};
            g_record.StartTick = window.Ticks();
            window.SetItemText(kRecordStatusId, "Status: Recording");
            window.SetItemText(kRecordElapsedId, "Elapsed: 00:00");
            window.StartTimer(kRecordAudioTimerId, kRecordTimerMs);
            break;
        case DialogMessage::Timer:
            // Other timers are ignored; only the record timer refreshes the label.
            if (control == kRecordAudioTimerId) ShowRecordElapsed(window);
            break;
        case DialogMessage::Command:
            if (control == kRecordPauseId) {
                ToggleRecordPause(window);
            } else if (control == kRecordStopId) {
                // RecordResult is written before End so that ShowRecordAudioDialog sees it after
                // the modal loop.
                g_record.RecordResult = 1;
                window.End(1);
            } else if (control == kRecordCancelId) {
                g_record.RecordResult = 0;
                window.End(0);
            }
            break;
        case DialogMessage::Close:
            // The close box counts as cancel, and RecordResult keeps the 0 set at Init.
            window.End(0);
            break;
        case DialogMessage::Destroy:
            // Stops the refresh timer as the window goes away.
            window.KillTimer(kRecordAudioTimerId);
            break;
    }
    return 0;
}

}  // namespace

// Code 0 means success and yields empty text; a nonzero code whose text trims to nothing still
// gets a readable message.
std::string GetMciErrorText(std::uint32_t code) {
    if (code == 0) return "";
    const std::string text = workspace::Trim(platform::GetMciErrorText(code));
    return text.empty() ? "Unknown MCI error" : text;
}

int OpenRecordingDevice(std::uint32_t& errorCode, std::string& errorText) {
    // The leading close clears an alias left open by an earlier recording, which would make the
    // open fail. Each failed attempt is closed again, and when both fail errorCode and errorText
    // describe the second attempt.
    SendMciCommand("close recsound");
    for (const char* open : {"open new type waveaudio alias recsound", "open waveaudio alias recsound"}) {
        errorCode = SendMciCommand(open);
        if (errorCode == 0) {
            errorText.clear();
            return 1;
        }
        errorText = GetMciErrorText(errorCode);
        SendMciCommand("close recsound");
    }
    return 0;
}

void ConfigureRecordingFormat() {
    // Any input is requested first, with input 0 as the fallback.
    if (SendMciCommand("set recsound any input") != 0) SendMciCommand("set recsound input 0");
    // 16 kHz mono 16-bit PCM: bytespersec = 16000 × 1 channel × 2 bytes = 32000, and alignment is
    // 2 bytes per frame.
    if (SendMciCommand("set recsound time format ms bitspersample 16 channels 1 samplespersec 16000 "
                       "bytespersec 32000 alignment 2 format tag pcm") == 0)
        return;
    // The 44100 Hz variant, tried when 16 kHz is refused: 44100 × 2 = 88200 bytes per second.
    if (SendMciCommand("set recsound time format ms bitspersample 16 channels 1 samplespersec 44100 "
                       "bytespersec 88200 alignment 2 format tag pcm") == 0)
        return;
    // Whatever single settings the device takes; the recording goes on with
    // the format it accepted.
    SendMciCommand("set recsound format tag pcm");
    SendMciCommand("set recsound format channels 1");
    SendMciCommand("set recsound format samplespersec 44100");
    SendMciCommand("set recsound format bitspersample 16");
}

// Counts whole seconds only: 125999 ms gives 125 s, shown as "02:05"; 6000 s is 100 minutes, shown
// as "00:00" because minutes keep two digits.
std::string FormatElapsedMinSec(std::uint32_t milliseconds) {
    const std::uint32_t seconds = milliseconds / 1000;
    return LastTwoDigits(seconds / 60) + ":" + LastTwoDigits(seconds % 60);
}

int ShowRecordAudioDialog(platform::WindowHandle parent) {
    // Cleared before showing, so a window that cannot be shown reports 0; RunModalDialog's own
    // return value is not used.
    g_record.RecordResult = 0;
    platform::RunModalDialog(RecordAudioTemplate(parent), parent, RecordAudioDialogProc);
    return g_record.RecordResult != 0 ? 1 : 0;
}

std::string MakeDictationFilePath() {
    // The stamp has one-second resolution, so recordings started within the same second take the
    // "_2", "_3" suffixes.
    const std::string stem = DictationFolder() + "mardotel_dictate_" + DictationStamp();
    for (int n = 1; n <= kMaxNameTries; ++n) {
        // The first try has no suffix, giving stem.wav, then stem_2.wav, stem_3.wav and so on.
        const std::string path = stem + (n == 1 ? "" : "_" + std::to_string(n)) + ".wav";
        // Exclusive creation with mode 0600 both reserves the name and keeps the file owner-only.
        switch (platform::CreateFileExclusive(path, 0600)) {
            case platform::CreateFileResult::Created: return path;
            case platform::CreateFileResult::AlreadyExists: continue;
            // When creation fails, this candidate is returned anyway with no file behind it.
            case platform::CreateFileResult::Failed: return path;
        }
    }
    // Reached only after kMaxNameTries candidates were all taken.
    return stem + ".wav";
}

// Each failure path closes any alias it opened and deletes the reserved file, so only a saved
// recording stays on disk.
int RecordDictation(platform::WindowHandle parent, std::string& wavPath, std::string& message) {
    wavPath = MakeDictationFilePath();
    message.clear();
    std::uint32_t code = 0;
    std::string errorText;
    if (!OpenRecordingDevice(code, errorText)) {
        message = "Could not access microphone. " + errorText;
        DeleteRecording(wavPath);
        return 0;
    }
    ConfigureRecordingFormat();
    // The bounded request comes first (120000 in the device's time format, milliseconds when the
    // format command was accepted), with an unbounded record as the fallback.
    code = SendMciCommand("record recsound to 120000");
    if (code != 0) code = SendMciCommand("record recsound");
    if (code != 0) {
        SendMciCommand("close recsound");
        message = "Could not start recording. " + GetMciErrorText(code);
        DeleteRecording(wavPath);
        return 0;
    }
    // Blocks until Stop, Cancel or the close box; any result but 1 stops the recording and
    // discards it.
    if (ShowRecordAudioDialog(parent) != 1) {
        SendMciCommand("stop recsound");
        SendMciCommand("close recsound");
        message = "Recording canceled.";
        DeleteRecording(wavPath);
        return 0;
    }
    // Recording is stopped before it is saved, and the alias is closed whatever the save returned.
    SendMciCommand("stop recsound");
    // The path is quoted so that a folder with spaces stays one argument.
    code = SendMciCommand("save recsound \"" + wavPath + "\"");
    SendMciCommand("close recsound");
    if (code != 0) {
        message = "Could not save recording. " + GetMciErrorText(code);
        DeleteRecording(wavPath);
        return 0;
    }
    message = "Recording saved: " + wavPath;
    return 1;
}

int TranscribeRecording(const std::string& wavPath, std::string& text, std::string& message) {
    text.clear();
    message.clear();
    // A missing file returns before the removal guard exists, so nothing is deleted in that case.
    if (wavPath.empty() || !platform::PathExists(wavPath)) {
        message = "No recording file is available.";
        return 0;
    }
    // The voice must not linger, whatever the transcription's outcome.
    struct Removal {
        // The destructor deletes the file on every return below and during stack unwinding; the
        // reference is valid because wavPath outlives the function body.
        const std::string& path;
        ~Removal() { DeleteRecording(path); }
    } removal{wavPath};
    std::string reason;
    // Index 0 means no provider was resolved for the transcribe stage, and reason then carries the
    // explanation.
    const int index = providers::ResolveStageProviderIndex(workspace::GetStageKeyTranscribe(), "", reason);
    if (index == 0) {
        message = reason;
        return 0;
    }
    // Without an API key the provider is never called.
    if (workspace::GetProviderApiKey(index).empty()) {
        message = kTranscriptionKeyMissing;
        return 0;
    }
    std::string error;
    text = providers::TranscribeWithProvider(index, wavPath, error);
    // A transcript of only whitespace counts as failure; the returned text itself is not trimmed.
    if (!workspace::Trim(text).empty()) {
        message = "Transcription completed.";
        return 1;
    }
    // The provider's error is used when it is present; otherwise a generic message is given.
    message = workspace::Trim(error).empty() ? "Transcription failed." : error;
    return 0;
}

DictationOutcome RunDictation(platform::WindowHandle parent) {
    DictationOutcome outcome;
    // After a failed or cancelled recording, the outcome carries RecordDictation's message with ok
    // false.
    if (!RecordDictation(parent, outcome.recordingPath, outcome.message)) return outcome;
    int result = 0;
    std::string text, message;
    // The lambda works on locals, and outcome is filled in only after RunWhileRepainting returns.
    const std::string path = outcome.recordingPath;
    RunWhileRepainting([&] { result = TranscribeRecording(path, text, message); });
    outcome.ok = result == 1;
    outcome.transcript = text;
    // On success the message is emptied, which drops "Transcription completed.".
    outcome.message = outcome.ok ? "" : message;
    return outcome;
}

}  // namespace mardotel::gui
