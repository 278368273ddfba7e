// The local model server client's bridge to other providers: the API key
// lookup of a provider word, and one system-and-user prompt sent to OpenAI,
// DeepSeek, OpenRouter, Grok or the configurable endpoint provider instead
// of the local server.
//
// Failures give an empty answer with the local client's error code and text
// (703 key missing or call failed, 706 messages not built, 708 unknown
// provider); a success sets code 0 but keeps an earlier non-blank error
// text. Keys never reach an error text or a debug line. The four cloud
// branches run one at a time behind the client's cloud lock, released on
// every way out; the endpoint branch takes no lock. The settings the bridge
// gives the other clients (key, model, limits, endpoints) stay set.
#pragma once

#include <cstdint>
#include <string>

namespace mardotel::model_clients {

// The stored key, else the provider's environment variables in order; each
// trimmed, the first non-blank wins. Words are trimmed and lower-cased but
// not aliased beyond the table (google/gemini, grok/xai); others give "".
std::string LMS_GetProviderApiKey(const std::string& provider);

// The answer of "openai", "deepseek", "openrouter", "grok" or "endpoint";
// OpenAI falls back to a Responses request when the chat gives nothing.
// With `useTools` an answer comes with a note in the error text (code 0):
// these providers are asked without tools.
std::u16string LMS_CallExternalProvider(const std::string& provider, const std::string& model,
                                        const std::u16string& systemText, const std::u16string& userText,
                                        float temperature, std::int32_t maxTokens, bool useTools);

}  // namespace mardotel::model_clients
