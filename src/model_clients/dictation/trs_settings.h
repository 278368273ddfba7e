// The dictation library's own settings ("TRS"): an API key, a transcription
// model and the last failure message, independent of the model client's
// settings and of the system's. Process-wide, unlocked: one dictation at a
// time, on one thread. Texts are UTF-8; setters trim blanks.
//
// The key is never part of a message, the last error or a log line.
#pragma once

#include <cstdint>
#include <string>

namespace mardotel::model_clients {

inline constexpr const char* kTrsDefaultModel = "gpt-4o-mini-transcribe";

void SetTrsApiKey(const std::string& key);
std::string GetTrsStoredApiKey();
// The stored key, or OPENAI_API_KEY (trimmed) when none is stored.
std::string GetTrsApiKey();
bool HasTrsApiKey();

// Empty stores the default model.
void SetTrsModel(const std::string& model);
std::string GetTrsModel();
std::string GetTrsModelSetting();

void SetTrsLastError(const std::string& message);
std::string GetTrsLastError();

// Key empty, the default model, last error empty.
void ResetTrsSettings();
std::string GetTrsVersion();

}  // namespace mardotel::model_clients
