// Text to speech: the text posted to the speech endpoint with the TTS model
// and voice settings, the MP3 reply written as the whole output file. The
// file is replaced atomically, so a failed or empty reply or a failed write
// leaves an existing file as it was. Failures are recorded under
// "AIU_TextToSpeech" (results.h): 100 speech service off; 101 no API key;
// 103 body not built; 104 no answer, a non-2xx answer or an empty 2xx reply;
// 109 the file could not be written. Nothing is retried.
#pragma once

#include <string>

namespace mardotel::model_clients {

// The UTF-8 body: input, model, response_format "mp3", voice. Empty when it
// cannot be built; records no error.
std::string AIU_CreateTTSJSONPayload(const std::u16string& text, const std::string& voice,
                                     const std::string& model);

// The output path (used as given) after the audio was written, else empty.
std::string AIU_TextToSpeech(const std::u16string& text, const std::string& outputPath);

}  // namespace mardotel::model_clients
