// The dictation library's recorder: the "recsound" alias of the platform's
// command-string facade (platform/mci.h) driven through its commands, the
// temporary WAV file and the recording run with its Record Audio dialog.
//
// Every failure after the alias was opened closes it again, and a failed or
// cancelled recording leaves no file behind (the reserved empty one
// included). Process-wide like the alias: one recording at a time, on the
// caller's thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/modal_dialog.h"

namespace mardotel::model_clients {

inline constexpr std::uint32_t kTrsRecordLimitMs = 120000;

// The command (cut to 2047 bytes) and its error code, 0 on success.
std::uint32_t SendTrsMciCommand(const std::string& command);
// Empty for 0; the facade's text, trimmed.
std::string GetTrsMciErrorText(std::uint32_t code);

// Closes whatever the alias holds, then opens it (two ways). 1 when open;
// else 0 with the second attempt's code and text.
std::int32_t OpenTrsRecorder(std::uint32_t& mciError, std::string& errorText);
// Input, then 16-bit mono PCM at 16000 Hz, else at 44100 Hz; false with the
// second format's error text when neither is taken.
bool ConfigureTrsRecorder(std::string& errorText);

// A new recording file: TEMP (trimmed), else TMPDIR, else the current folder,
// a '/' added when missing, then "trs_dictate_MM-DD-YYYY_HHMMSS.wav" of the
// local time. The file is created empty and exclusively (mode 0600, never
// through a link); when the name is taken, "_2", "_3", ... go before
// ".wav". When no file can be created the stamped path comes back unreserved.
std::string MakeTrsTempWavPath();

// Records through the Record Audio dialog into a new temporary WAV file. 1
// with "Recording saved: <path>"; 0 with the failure message ("Could not
// access microphone. ", "Could not configure microphone. ", "Could not start
// recording. ", "Could not save recording. " each followed by the device's
// text, or "Recording canceled.") and no file at `wavPath`.
std::int32_t RecordTrsAudioToFile(platform::WindowHandle parent, std::string& wavPath, std::string& message);

}  // namespace mardotel::model_clients
