/*
 * Reads provider prefixes of model selectors against a fixed alias table and builds every native
 * endpoint URL of the local server from one root taken from the client's base URL, or from the
 * default when that is blank.
 */
#include "model_clients/lms/lms_server_urls.h"

#include <utility>

#include "model_clients/detail/endpoint_text.h"
#include "model_clients/lms/detail/lms_client_state.h"
#include "model_clients/lms/lms_client.h"

namespace mardotel::model_clients {

namespace {

// The lowered, trimmed prefix must equal an alias exactly; several aliases map to the same
// canonical word, e.g. "xai" and "aix" both give "grok".
constexpr std::pair<const char*, const char*> kProviderAliases[] = {
    {"lm", "local"},
    {"lms", "local"},
    {"lmstudio", "local"},
    {"local", "local"},
    {"openai", "openai"},
    {"aiu", "openai"},
    {"deepseek", "deepseek"},
    {"aid", "deepseek"},
    {"openrouter", "openrouter"},
    {"aio", "openrouter"},
    {"grok", "grok"},
    {"xai", "grok"},
    {"aix", "grok"},
    {"endpoint", "endpoint"},
    {"endpointapi", "endpoint"},
    {"api", "endpoint"},
    {"apiprovider", "endpoint"},
    {"api-provider", "endpoint"},
    {"provider", "endpoint"},
    {"openaicompat", "endpoint"},
    {"openai-compat", "endpoint"},
    {"compat", "endpoint"},
};

}  // namespace

bool LMS_ParseProviderPrefix(const std::string& selector, std::string& provider, std::string& model) {
    provider.clear();
    const std::string text = detail::TrimSpaces(selector);
    model = text;
    const auto colon = text.find(':');
    // No colon, or a colon in the first position, means no prefix.
    if (colon == std::string::npos || colon == 0) return false;
    const std::string part = detail::LowerAscii(detail::TrimSpaces(text.substr(0, colon)));
    if (part == "http" || part == "https") return false;
    model = detail::TrimSpaces(text.substr(colon + 1));
    for (const auto& [alias, canonical] : kProviderAliases) {
        if (part == alias) {
            provider = canonical;
            return true;
        }
    }
    return false;
}

std::string LMS_GetServerRoot() {
    std::string root = detail::TrimSpaces(detail::LmsState().baseUrl);
    if (root.empty()) root = kLmsDefaultBaseUrl;
    if (!root.empty() && root.back() == '/') root.pop_back();
    if (root.size() > 2 && detail::UpperAscii(root.substr(root.size() - 3)) == "/V1") root.resize(root.size() - 3);
    if (!root.empty() && root.back() == '/') root.pop_back();
    return root;
}

// Every endpoint is appended to the same root, so a base URL ending in "/v1" never doubles the
// version part.
std::string LMS_GetRuntimeModelsURL() { return LMS_GetServerRoot() + "/api/v0/models"; }
std::string LMS_GetManagedModelsURL() { return LMS_GetServerRoot() + "/api/v1/models"; }
std::string LMS_GetLoadURL() { return LMS_GetServerRoot() + "/api/v1/models/load"; }
std::string LMS_GetUnloadURL() { return LMS_GetServerRoot() + "/api/v1/models/unload"; }
std::string LMS_GetNativeChatURL() { return LMS_GetServerRoot() + "/api/v1/chat"; }

}  // namespace mardotel::model_clients
