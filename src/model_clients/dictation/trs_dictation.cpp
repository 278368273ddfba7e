/*
 * Checks that the WAV file exists and that a key is available, resets the model client, gives it
 * the dictation library's key and transcription model, and uploads the file through
 * AIU_SpeechToText. A transcript that trims to nothing counts as a failure: the client's last
 * error line, with the key masked, or a fixed text becomes the message. DictateTrsAudio chains
 * recording, this transcription and removal of the file. Every failure goes through FailDictation,
 * which fills the out-message and the library's last error together.
 */
#include "model_clients/dictation/trs_dictation.h"

#include "base/text.h"
#include "json/encoding.h"
#include "model_clients/detail/endpoint_text.h"
#include "model_clients/results.h"
#include "model_clients/settings.h"
#include "model_clients/speech_to_text.h"
#include "model_clients/dictation/trs_recorder.h"
#include "model_clients/dictation/trs_settings.h"
#include "platform/fs.h"

namespace mardotel::model_clients {
namespace {

// A transcript or error line that trims to nothing counts as having no text.
bool Blank(const std::string& text) { return base::TrimBlanks(text).empty(); }

// Returns 0 so callers can end with it directly, while the out-message and the last error always
// hold the same text.
std::int32_t FailDictation(std::string& message, std::string text) {
    message = std::move(text);
    SetTrsLastError(message);
    return 0;
}

}  // namespace

std::int32_t TranscribeTrsAudioFile(const std::string& wavPath, std::string& transcript, std::string& message) {
    transcript.clear();
    message.clear();
    // Cleared first, so a success leaves the last error empty.
    SetTrsLastError("");
    if (!platform::IsRegularFile(wavPath)) return FailDictation(message, "Audio file not found: " + wavPath);
    const std::string key = GetTrsApiKey();
    if (key.empty()) return FailDictation(message, "OpenAI API key missing.");

    // AIU_Initialize resets the client's settings, so the key and model have to be set after it,
    // never before.
    AIU_Initialize();
    AIU_SetAPI_Key(key);
    AIU_SetTranscribeModel(GetTrsModel());
    transcript = json::WideToAnsi(AIU_SpeechToText(wavPath, "", u""));
    if (!Blank(transcript)) {
        message = "Transcription completed.";
        return 1;
    }
    // The client masks the key in its lines already; masked again here so
    // that no reply quoting the request can carry it into the message.
    std::string line = detail::MaskSecret(json::WideToAnsi(AIU_GetLastError()), key);
    return FailDictation(message, Blank(line) ? "Transcription failed." : line);
}

std::int32_t DictateTrsAudio(platform::WindowHandle parent, std::string& transcript, std::string& message) {
    transcript.clear();
    message.clear();
    SetTrsLastError("");
    std::string wavPath;
    // The recorder has already written its message; passing it as both arguments only copies it
    // into the last error.
    if (!RecordTrsAudioToFile(parent, wavPath, message)) return FailDictation(message, message);
    const std::int32_t result = TranscribeTrsAudioFile(wavPath, transcript, message);
    // The recording is removed whatever the transcription's outcome.
    platform::RemoveFile(wavPath);
    if (result == 1) return 1;
    return FailDictation(message, message);
}

}  // namespace mardotel::model_clients
