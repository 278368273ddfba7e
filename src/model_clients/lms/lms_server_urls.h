// Where the local model server's requests go: provider prefixes of model
// selectors ("lmstudio:", "openai:", ...) and the server's native URLs,
// derived from the client's base URL (or the default one when it is blank).
// Pure apart from reading the base URL.
#pragma once

#include <string>

namespace mardotel::model_clients {

// True when the selector starts with a known provider part and ":"; then
// `provider` is the canonical word (local, openai, deepseek, openrouter,
// grok, endpoint) and `model` the trimmed rest. On false `model` is the
// trimmed selector. "http" and "https" are never providers.
bool LMS_ParseProviderPrefix(const std::string& selector, std::string& provider, std::string& model);

// The base URL without a trailing "/" and a final "/v1" (any case).
std::string LMS_GetServerRoot();
std::string LMS_GetRuntimeModelsURL();  // root + "/api/v0/models"
std::string LMS_GetManagedModelsURL();  // root + "/api/v1/models"
std::string LMS_GetLoadURL();           // root + "/api/v1/models/load"
std::string LMS_GetUnloadURL();         // root + "/api/v1/models/unload"
std::string LMS_GetNativeChatURL();     // root + "/api/v1/chat"

}  // namespace mardotel::model_clients
