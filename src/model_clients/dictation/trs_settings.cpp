/*
 * Keeps the dictation library's key, model and last error in one function-local static record.
 * Every setter trims blanks. A blank model always reads back as kTrsDefaultModel. A missing stored
 * key falls back to OPENAI_API_KEY at each read, and ResetTrsSettings restores the freshly
 * constructed record.
 */
#include "model_clients/dictation/trs_settings.h"

#include "model_clients/detail/endpoint_text.h"
#include "platform/environment.h"

namespace mardotel::model_clients {
namespace {

struct TrsSettings {
    std::string apiKey;
    std::string model = kTrsDefaultModel;
    std::string lastError;
};

TrsSettings& State() {
    static TrsSettings settings;
    return settings;
}

using detail::TrimSpaces;

}  // namespace

void SetTrsApiKey(const std::string& key) { State().apiKey = TrimSpaces(key); }

std::string GetTrsStoredApiKey() { return State().apiKey; }

// The environment is read on every call, so a change to OPENAI_API_KEY shows up as long as no key
// is stored.
std::string GetTrsApiKey() {
    if (!State().apiKey.empty()) return State().apiKey;
    return TrimSpaces(platform::GetEnvVar("OPENAI_API_KEY").value_or(""));
}

bool HasTrsApiKey() { return !GetTrsApiKey().empty(); }

// A model that trims to nothing stores the default.
void SetTrsModel(const std::string& model) {
    State().model = TrimSpaces(model);
    if (State().model.empty()) State().model = kTrsDefaultModel;
}

// Falls back to the default even if the stored model is blank.
std::string GetTrsModel() {
    const std::string model = TrimSpaces(State().model);
    return model.empty() ? kTrsDefaultModel : model;
}

std::string GetTrsModelSetting() { return GetTrsModel(); }

void SetTrsLastError(const std::string& message) { State().lastError = TrimSpaces(message); }

std::string GetTrsLastError() { return State().lastError; }

// The defaults come from the member initialisers: an empty key, the default model and an empty
// last error.
void ResetTrsSettings() { State() = TrsSettings{}; }

std::string GetTrsVersion() { return "TRS 0.1.0"; }

}  // namespace mardotel::model_clients
