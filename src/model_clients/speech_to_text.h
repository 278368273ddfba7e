// Speech-to-text: uploads an audio file to the transcription endpoint as a
// multipart form (parts model, response_format "text", language and prompt
// when given, then the file) and returns the reply body as the transcript.
// The Authorization header carries the key; "Expect" is sent empty so no
// 100-continue round is waited for, and the connection is closed after.
//
// One retry, 250 ms later, only when no status came back at all (a refused
// connection, a missing file); a server's refusal is never retried. No
// transcript is kept in the thread's results, only the error state: 100 the
// service switched off, 101 no key, 104 the upload failed. Runs on the
// caller's thread under the HTTP client's per-thread time-outs.
#pragma once

#include <string>

namespace mardotel::model_clients {

// The prompt is cut to at most 1024 bytes of UTF-8, never inside a character.
std::u16string AIU_SpeechToText(const std::string& audioPath, const std::string& language,
                                const std::u16string& prompt);

// The same with a fixed model; the configured model is restored afterwards,
// also when the upload fails.
std::u16string AIU_SpeechToText_4o(const std::string& audioPath, const std::string& language,
                                   const std::u16string& prompt);
std::u16string AIU_SpeechToText_4oMini(const std::string& audioPath, const std::string& language,
                                       const std::u16string& prompt);
std::u16string AIU_SpeechToText_Diarize(const std::string& audioPath, const std::string& language,
                                        const std::u16string& prompt);

}  // namespace mardotel::model_clients
