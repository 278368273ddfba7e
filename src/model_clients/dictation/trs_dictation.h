// The dictation library's transcription: a recorded WAV file sent to the
// model client's speech-to-text upload with the library's own key and model,
// and the whole dictation (record, transcribe, delete the file). Messages
// and the transcript are UTF-8; every failure is stored as the library's last
// error (trs_settings.h) and a success clears it. The key never appears in a
// message. On the caller's thread; it blocks for the upload.
#pragma once

#include <cstdint>
#include <string>

#include "platform/modal_dialog.h"

namespace mardotel::model_clients {

// 1 with the transcript and "Transcription completed."; 0 with "Audio file
// not found: <path>", "OpenAI API key missing.", the model client's error
// line or "Transcription failed.". Resets the model client's settings
// (AIU_Initialize) before the upload.
std::int32_t TranscribeTrsAudioFile(const std::string& wavPath, std::string& transcript, std::string& message);

// Records, transcribes and deletes the WAV file in both outcomes.
std::int32_t DictateTrsAudio(platform::WindowHandle parent, std::string& transcript, std::string& message);

}  // namespace mardotel::model_clients
