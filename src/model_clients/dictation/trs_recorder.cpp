/*
 * Records one dictation: it reserves a temporary WAV name, opens and configures the "recsound"
 * alias, starts recording capped at kTrsRecordLimitMs, runs the Record Audio dialog, then stops,
 * saves and closes. The steps must run in that order. The file is reserved before the device is
 * touched, so every later failure both closes the alias and discards the file. All device access
 * goes through SendTrsMciCommand, and error codes become text through GetTrsMciErrorText.
 */
#include "model_clients/dictation/trs_recorder.h"

#include "model_clients/detail/endpoint_text.h"
#include "model_clients/dictation/trs_record_dialog.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/exclusive_file.h"
#include "platform/fs.h"
#include "platform/mci.h"

namespace mardotel::model_clients {
namespace {

// Bounds the suffixes tried after the bare name to "_2" through "_1000".
constexpr int kMaxNameTries = 1000;

std::string TwoDigits(int value) { return (value < 10 ? "0" : "") + std::to_string(value); }

using detail::TrimSpaces;

// TEMP is tried first, then TMPDIR, then the current directory; each value is trimmed, and a
// trailing '/' is added when missing.
std::string TempFolder() {
    std::string folder = TrimSpaces(platform::GetEnvVar("TEMP").value_or(""));
    if (folder.empty()) folder = TrimSpaces(platform::GetEnvVar("TMPDIR").value_or(""));
    if (folder.empty()) folder = platform::CurrentDirectory();
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// "MM-DD-YYYY_HHMMSS" of the local time.
std::string Stamp() {
    // The year is zero-padded to four digits; the other fields are padded to two.
    const platform::LocalTime t = platform::NowLocal();
    std::string year = std::to_string(t.year);
    while (year.size() < 4) year = "0" + year;
    return TwoDigits(t.month) + "-" + TwoDigits(t.day) + "-" + year + "_" + TwoDigits(t.hour) +
           TwoDigits(t.minute) + TwoDigits(t.second);
}

// Removes the file only if it exists, so it is harmless when the reservation failed.
void Discard(const std::string& wavPath) {
    if (platform::PathExists(wavPath)) platform::RemoveFile(wavPath);
}

}  // namespace

std::uint32_t SendTrsMciCommand(const std::string& command) { return platform::SendMciCommand(command); }

// A nonzero code whose text trims to nothing still yields "Unknown MCI error", so failure messages
// never end bare.
std::string GetTrsMciErrorText(std::uint32_t code) {
    if (code == 0) return {};
    const std::string text = TrimSpaces(platform::GetMciErrorText(code));
    return text.empty() ? "Unknown MCI error" : text;
}

// Closing first frees an alias left open by an earlier run. The second way is tried only after the
// first failed, with the alias closed again in between. When both fail, the outputs hold the
// second attempt's code and text.
std::int32_t OpenTrsRecorder(std::uint32_t& mciError, std::string& errorText) {
    SendTrsMciCommand("close recsound");
    for (const char* open : {"open new type waveaudio alias recsound", "open waveaudio alias recsound"}) {
        mciError = SendTrsMciCommand(open);
        if (mciError == 0) {
            errorText.clear();
            return 1;
        }
        errorText = GetTrsMciErrorText(mciError);
        SendTrsMciCommand("close recsound");
    }
    return 0;
}

// A refused "any input" falls back to "input 0", whose result is not checked. The 16 kHz format is
// tried before 44.1 kHz, and only the second refusal's text is reported.
bool ConfigureTrsRecorder(std::string& errorText) {
    errorText.clear();
    if (SendTrsMciCommand("set recsound any input") != 0) SendTrsMciCommand("set recsound input 0");
    if (SendTrsMciCommand("set recsound time format ms bitspersample 16 channels 1 samplespersec 16000 "
                          "bytespersec 32000 alignment 2 format tag pcm") == 0)
        return true;
    const std::uint32_t code = SendTrsMciCommand(
        "set recsound time format ms bitspersample 16 channels 1 samplespersec 44100 bytespersec 88200 "
        "alignment 2 format tag pcm");
    if (code == 0) return true;
    errorText = GetTrsMciErrorText(code);
    return false;
}

// Created returns at once and AlreadyExists moves to the next suffix. Failed returns the current
// candidate without any reservation. After 1000 taken names, the bare stamped name comes back.
std::string MakeTrsTempWavPath() {
    const std::string stem = TempFolder() + "trs_dictate_" + Stamp();
    for (int n = 1; n <= kMaxNameTries; ++n) {
        const std::string path = stem + (n == 1 ? "" : "_" + std::to_string(n)) + ".wav";
        switch (platform::CreateFileExclusive(path, 0600)) {
            case platform::CreateFileResult::Created: return path;
            case platform::CreateFileResult::AlreadyExists: continue;
            case platform::CreateFileResult::Failed: return path;
        }
    }
    return stem + ".wav";
}

// The path is reserved before the device is opened, which is why every failure branch below calls
// Discard.
std::int32_t RecordTrsAudioToFile(platform::WindowHandle parent, std::string& wavPath, std::string& message) {
    wavPath = MakeTrsTempWavPath();
    message.clear();
    SendTrsMciCommand("close recsound");

    std::uint32_t code = 0;
    std::string errorText;
    if (!OpenTrsRecorder(code, errorText)) {
        message = "Could not access microphone. " + errorText;
        Discard(wavPath);
        return 0;
    }
    if (!ConfigureTrsRecorder(errorText)) {
        SendTrsMciCommand("close recsound");
        message = "Could not configure microphone. " + errorText;
        Discard(wavPath);
        return 0;
    }
    // The capped recording is tried first; an uncapped one is tried only if the device refuses the
    // limit.
    code = SendTrsMciCommand("record recsound to " + std::to_string(kTrsRecordLimitMs));
    if (code != 0) code = SendTrsMciCommand("record recsound");
    if (code != 0) {
        SendTrsMciCommand("close recsound");
        message = "Could not start recording. " + GetTrsMciErrorText(code);
        Discard(wavPath);
        return 0;
    }
    // Any result but 1 counts as a cancel: Cancel, closing the window, or no dialog host at all.
    if (RunTrsRecordDialog(parent) != 1) {
        SendTrsMciCommand("stop recsound");
        SendTrsMciCommand("close recsound");
        message = "Recording canceled.";
        Discard(wavPath);
        return 0;
    }
    // Recording is stopped before saving. The alias is closed whether or not the save succeeded.
    SendTrsMciCommand("stop recsound");
    // The path is quoted so that folders with spaces reach the device whole.
    code = SendTrsMciCommand("save recsound \"" + wavPath + "\"");
    SendTrsMciCommand("close recsound");
    if (code != 0) {
        message = "Could not save recording. " + GetTrsMciErrorText(code);
        Discard(wavPath);
        return 0;
    }
    message = "Recording saved: " + wavPath;
    return 1;
}

}  // namespace mardotel::model_clients
