/*
 * Chooses the model for each endpoint provider and asks servers which models they hold.
 * ResolveProviderModel reads the provider record and applies fixed defaults per provider. For the
 * kProviderLmStudio record it hands over to ChooseLmStudioModel, which tries the native
 * model-state listing first (GetLoadedLmStudioModel, then FindLoadedLmStudioModel), then the
 * configured name, then the first id from FetchProviderModels. The text scanners FindFrom,
 * FindJsonStringField and FindOpenBraceBefore all work on 1-based positions, so 0 can mean "not
 * found".
 */
#include "providers/endpoint_models.h"

#include <algorithm>

#include "http/simple_get.h"
#include "model_clients/model_listing.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/settings_file.h"
#include "workspace/text_util.h"

namespace mardotel::providers {
namespace {

namespace ws = mardotel::workspace;
using ws::NormalizeMatchKey;
using ws::Trim;

// Returned by GetDefaultEndpointBaseUrl. This one is also the fallback base of
// GetLmStudioNativeModelsUrl.
constexpr const char* kLmStudioDefaultUrl = "http://127.0.0.1:1234/v1";
constexpr const char* kTavenrixDefaultUrl = "http://127.0.0.1:8091/v1";
constexpr const char* kOpenAiDefaultUrl = "https://api.openai.com/v1";
constexpr const char* kTavenrixDefaultModel = "Brelmoss_Tools+Full";
constexpr const char* kOpenAiDefaultModel = "gpt-4.1-mini";

// The comparison goes through NormalizeMatchKey, so any name that normalizes to DEFAULT counts as
// a placeholder rather than a model choice.
bool IsLooselyDefault(std::string_view model) { return NormalizeMatchKey(model) == "DEFAULT"; }

// 1-based position of `needle` at or after the 1-based `start`; 0 when absent.
std::size_t FindFrom(std::string_view text, std::string_view needle, std::size_t start) {
    // A start of 0 or 1 both mean the beginning of the text. from == size is allowed, so a search
    // that starts just past the end returns 0 instead of going out of range. Example: text "abc",
    // needle "c", start 3 gives from 2, a hit at index 2, and a result of 3.
    const std::size_t from = start > 0 ? start - 1 : 0;
    if (from > text.size()) return 0;
    const std::size_t at = text.find(needle, from);
    return at == std::string_view::npos ? 0 : at + 1;
}

// Loaded beats configured beats first listed; only the last one is saved.
bool ChooseLmStudioModel(ws::ProviderRecord& record, std::string& model, std::string& message) {
    std::string loaded, text;
    // A loaded model wins even over a configured name. It is used for this call only and is never
    // written to the record.
    if (GetLoadedLmStudioModel(record.PathOrUrl.str(), loaded, text)) {
        model = loaded;
        message = text;
        ws::AppLog("LM Studio model selection | " + text);
        return true;
    }
    // A configured name that is not a placeholder is used without listing the server.
    if (!model.empty() && !IsLooselyDefault(model)) return true;
    std::string list;
    if (!FetchProviderModels(ws::GetProviderKey(ws::kProviderLmStudio), record.PathOrUrl.str(),
                             ws::GetProviderApiKey(ws::kProviderLmStudio), list, message))
        return false;
    const std::string first = ws::RemoveLineBreaks(ws::GetLineAt(list, 1));
    if (first.empty()) {
        message = "LM Studio did not return a usable model.";
        return false;
    }
    model = first;
    // Only this fallback writes the record and saves the settings. The next call then takes the
    // configured-name path and skips the listing.
    record.ModelName = first;
    ws::SaveAppConfig();
    return true;
}

}  // namespace

std::string GetDefaultEndpointBaseUrl(int providerIndex) {
    switch (providerIndex) {
        case ws::kProviderLmStudio: return kLmStudioDefaultUrl;
        case ws::kProviderTavenrix: return kTavenrixDefaultUrl;
        case ws::kProviderOpenAi: return kOpenAiDefaultUrl;
        default: return {};
    }
}

bool ResolveProviderModel(int providerIndex, std::string& model, std::string& message) {
    message.clear();
    ws::ProviderRecord* record = ws::FindProviderRecord(providerIndex);
    model = record ? Trim(record->ModelName) : std::string();
    switch (providerIndex) {
        case ws::kProviderTavenrix:
            // A placeholder or empty name becomes kTavenrixDefaultModel. For kProviderOpenAi only
            // an empty name is replaced, so a name that reads DEFAULT is sent as it is.
            if (model.empty() || IsLooselyDefault(model)) model = kTavenrixDefaultModel;
            return true;
        case ws::kProviderOpenAi:
            if (model.empty()) model = kOpenAiDefaultModel;
            return true;
        case ws::kProviderLmStudio:
            return ChooseLmStudioModel(*record, model, message);
        default:
            // Providers that are not endpoints succeed with an empty model.
            model.clear();
            return true;
    }
}

bool FetchProviderModels(std::string_view providerKey, std::string_view endpointUrl, std::string_view apiKey,
                         std::string& models, std::string& message) {
    // The fallback is empty, so a blank URL is not replaced; it is refused here before any request
    // is made.
    const std::string endpoint = ws::TrimTrailingSlashes(endpointUrl, "");
    if (endpoint.empty()) {
        message = "Endpoint URL is empty.";
        return false;
    }
    models.clear();
    message.clear();
    // The log records only whether a key was given, never the key itself.
    const std::string line = "Provider models | key=" + std::string(providerKey) + " | endpoint=" + endpoint +
                             " | auth=" + (Trim(apiKey).empty() ? "no" : "yes");
    // LoadEndpointModelIds returns non-zero on success. On failure the message it set is kept for
    // both the log and the caller.
    if (model_clients::LoadEndpointModelIds(endpoint, std::string(apiKey), models, message) == 0) {
        ws::AppLog(line + " | result=failure | reason=" + message);
        return false;
    }
    const std::string count = std::to_string(ws::CountLines(models));
    ws::AppLog(line + " | result=parsed | models=" + count);
    message = "Loaded " + count + " models from " + endpoint;
    return true;
}

std::string GetLmStudioNativeModelsUrl(std::string_view baseUrl) {
    std::string base = ws::TrimTrailingSlashes(baseUrl, kLmStudioDefaultUrl);
    if (base.size() >= 3 && ws::UpperAscii(std::string_view(base).substr(base.size() - 3)) == "/V1")
        base.resize(base.size() - 3);
    return base + "/api/v0/models";
}

bool GetLoadedLmStudioModel(std::string_view baseUrl, std::string& model, std::string& message) {
    model.clear();
    const std::string body = http::HTP_SimpleGet(GetLmStudioNativeModelsUrl(baseUrl));
    // A blank body is reported as "no model state", whatever the cause was.
    if (Trim(body).empty()) {
        message = "LM Studio /api/v0/models returned no model state.";
        return false;
    }
    if (!FindLoadedLmStudioModel(body, model)) {
        message = "LM Studio has no loaded model in /api/v0/models.";
        return false;
    }
    message = "Using loaded LM Studio model: " + model;
    return true;
}

bool FindLoadedLmStudioModel(std::string_view jsonText, std::string& model) {
    model.clear();
    constexpr std::string_view kState = "\"state\"";
    // Each pass restarts just past the previous "state" key, so every occurrence is visited in
    // text order.
    for (std::size_t hit = FindFrom(jsonText, kState, 1); hit != 0;
         hit = FindFrom(jsonText, kState, hit + kState.size())) {
        // The hit points at this key's own opening quote, so the field search from there reads
        // this key's value.
        if (NormalizeMatchKey(FindJsonStringField(jsonText, hit, "state")) != "LOADED") continue;
        const std::size_t brace = FindOpenBraceBefore(jsonText, hit);
        // The id is searched from the nearest "{" before the state key, because the id may come
        // before the state. With no brace at all, the search starts at position 1.
        std::string id = FindJsonStringField(jsonText, std::max<std::size_t>(brace, 1), "id");
        // A blank id does not end the scan; later entries that read LOADED are still tried.
        if (!Trim(id).empty()) {
            model = std::move(id);
            return true;
        }
    }
    return false;
}

std::string FindJsonStringField(std::string_view text, std::size_t start, std::string_view name) {
    const std::string quoted = "\"" + std::string(name) + "\"";
    const std::size_t at = FindFrom(text, quoted, start);
    if (at == 0) return {};
    // at + quoted.size() is the 1-based position just past the closing quote of the name.
    const std::size_t colon = FindFrom(text, ":", at + quoted.size());
    if (colon == 0) return {};
    const std::size_t open = FindFrom(text, "\"", colon + 1);
    if (open == 0) return {};
    const std::size_t close = FindFrom(text, "\"", open + 1);
    if (close == 0) return {};
    // open and close are 1-based, so the value starts at 0-based index open and is close-open-1
    // characters long. Example: in {"id":"ab"}, at=2, colon=6, open=7 and close=10, which gives
    // substr(7, 2) = "ab".
    return std::string(text.substr(open, close - open - 1));
}

std::size_t FindOpenBraceBefore(std::string_view text, std::size_t position) {
    const std::size_t limit = std::min(position, text.size());
    if (limit == 0) return 0;
    // The prefix covers 1-based positions 1 through limit, so a brace at `position` itself counts.
    // Adding 1 to the 0-based index from rfind converts it back to 1-based.
    const std::size_t at = text.substr(0, limit).rfind('{');
    return at == std::string_view::npos ? 0 : at + 1;
}

bool RunEndpointSelfTest(std::string_view providerKey, std::string_view endpointUrl, std::string_view apiKey,
                         std::string& message) {
    const std::string endpoint = ws::TrimTrailingSlashes(endpointUrl, "");
    std::string models;
    // The raw URL is passed on; FetchProviderModels trims it again and refuses it if it is empty.
    if (!FetchProviderModels(providerKey, endpointUrl, apiKey, models, message)) return false;
    message = "Endpoint self-test passed against " + endpoint + " (" + std::to_string(ws::CountLines(models)) +
              " models detected).";
    return true;
}

bool ListContainsLine(std::string_view list, std::string_view item) {
    const std::string wanted = Trim(item);
    if (wanted.empty()) return false;
    const std::string key = NormalizeMatchKey(wanted);
    // start <= size makes sure the text after the last newline is checked too, even when it is
    // empty. Example: for "a\n", the empty third segment is tested, and then start becomes 3 and
    // the loop ends.
    for (std::size_t start = 0; start <= list.size();) {
        std::size_t end = list.find('\n', start);
        if (end == std::string_view::npos) end = list.size();
        // RemoveLineBreaks drops the CR of CR LF lists, so "m1\r" matches "m1".
        if (NormalizeMatchKey(ws::RemoveLineBreaks(list.substr(start, end - start))) == key) return true;
        start = end + 1;
    }
    return false;
}

std::string GetLmStudioModelsCachePath() { return ws::GetAppFolder() + "/Config/LMStudio-Models.txt"; }

}  // namespace mardotel::providers
