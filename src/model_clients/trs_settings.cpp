/*
 * Keeps a process-wide record of the API key, model and last error, held in a function-local
 * static built on first use. Every setter trims blanks. A key stored here wins; otherwise the
 * OPENAI_API_KEY environment variable is read on each call. The model getters fall back to
 * kTrsDefaultModel.
 */
#include "model_clients/trs_settings.h"

#include "base/text.h"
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

std::string Trimmed(const std::string& text) { return std::string(base::TrimBlanks(text)); }

}  // namespace

void SetTrsApiKey(const std::string& key) { State().apiKey = Trimmed(key); }

std::string GetTrsStoredApiKey() { return State().apiKey; }

// The environment is read again on every call, so a change there is seen while no key is stored.
std::string GetTrsApiKey() {
    if (!State().apiKey.empty()) return State().apiKey;
    return Trimmed(platform::GetEnvVar("OPENAI_API_KEY").value_or(""));
}

bool HasTrsApiKey() { return !GetTrsApiKey().empty(); }

// An empty or blank model restores the default rather than storing empty.
void SetTrsModel(const std::string& model) {
    State().model = Trimmed(model);
    if (State().model.empty()) State().model = kTrsDefaultModel;
}

std::string GetTrsModel() {
    const std::string model = Trimmed(State().model);
    return model.empty() ? kTrsDefaultModel : model;
}

std::string GetTrsModelSetting() { return GetTrsModel(); }

void SetTrsLastError(const std::string& message) { State().lastError = Trimmed(message); }

std::string GetTrsLastError() { return State().lastError; }

// Assigning a fresh record clears the key and the last error and restores the default model.
void ResetTrsSettings() { State() = TrsSettings{}; }

std::string GetTrsVersion() { return "TRS 0.1.0"; }

}  // namespace mardotel::model_clients
