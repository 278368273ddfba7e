// One recording sent to the speech-to-text endpoint of a provider: the
// calling thread's model-client settings are reset, the provider's key and
// transcription model set, and the address is the provider's own base URL
// (its PathOrUrl, else the provider's default) with "/audio/transcriptions",
// so a provider routed to a local gateway never sends its key elsewhere.
//
// Runs on the caller's thread and blocks until the client returns. Messages
// never hold the key.
#pragma once

#include <string>

namespace mardotel::providers {

// The transcript as returned (UTF-8), or empty with `error` set: the client's
// last error line, or a sentence when no request could be sent (no key, no
// address). No request is made without a key or an address.
std::string TranscribeWithProvider(int providerIndex, const std::string& audioPath, std::string& error);

// The full transcription address of a provider; empty when it has none.
std::string GetTranscriptionEndpoint(int providerIndex);

inline constexpr const char* kDefaultTranscribeModel = "gpt-4o-mini-transcribe";

}  // namespace mardotel::providers
