#include "model_clients/endpoint_profile.h"

#include "model_clients/detail/endpoint_profile_state.h"
#include "model_clients/detail/endpoint_text.h"

namespace mardotel::model_clients {

namespace {

// Widths of the text fields; each keeps one character less.
constexpr std::size_t kProfileNameWidth = 64;
constexpr std::size_t kProviderWidth = 96;
constexpr std::size_t kModelWidth = 192;
constexpr std::size_t kBaseUrlWidth = 512;
constexpr std::size_t kApiKeyWidth = 1024;
constexpr std::size_t kExtraHeadersWidth = 2048;
constexpr std::size_t kLastErrorWidth = 512;

struct EndpointOptionProfile {
    std::int32_t enabled = 0;
    std::string profileName;
    std::string provider;
    std::string model;
    std::string baseUrl;
    std::string apiKey;
    std::int32_t timeoutMs = 0;
    std::int32_t maxTokens = 0;
    std::string extraHeaders;
    std::string lastError;
};

EndpointOptionProfile& Profile() {
    static EndpointOptionProfile profile;
    return profile;
}

std::string Fit(const std::string& text, std::size_t width) { return detail::CutText(text, width - 1); }

std::int32_t SetNonBlank(std::string& field, const std::string& value, std::size_t width) {
    if (detail::IsBlank(value)) {
        SetEndpointLastError("empty value is not allowed");
        return 0;
    }
    field = Fit(value, width);
    return 1;
}

}  // namespace

void detail::ZeroEndpointProfile() { Profile() = EndpointOptionProfile(); }

std::int32_t ResetEndpointProfile() {
    EndpointOptionProfile& p = Profile();
    p = EndpointOptionProfile();
    p.enabled = 1;
    p.profileName = "EndpointProfile";
    p.provider = "lm_studio";
    p.model = kEndpointDefaultModel;
    p.baseUrl = kEndpointDefaultBaseUrl;
    p.timeoutMs = kEndpointDefaultTimeoutMs;
    p.maxTokens = kEndpointDefaultMaxTokens;
    return 1;
}

std::int32_t InitEndpointProfile() { return ResetEndpointProfile(); }

std::string GetEndpointLastError() { return Profile().lastError; }
void ClearEndpointLastError() { Profile().lastError.clear(); }
void SetEndpointLastError(const std::string& message) {
    Profile().lastError = Fit("EndpointOption: " + message, kLastErrorWidth);
}

std::int32_t GetEndpointEnabled() { return Profile().enabled; }
std::int32_t SetEndpointEnabled(std::int32_t flag) {
    Profile().enabled = flag != 0 ? 1 : 0;
    return 1;
}

std::string GetEndpointProfileName() { return Profile().profileName; }
std::int32_t SetEndpointProfileName(const std::string& name) {
    return SetNonBlank(Profile().profileName, name, kProfileNameWidth);
}
std::string GetEndpointProvider() { return Profile().provider; }
std::int32_t SetEndpointProvider(const std::string& provider) {
    return SetNonBlank(Profile().provider, provider, kProviderWidth);
}
std::string GetEndpointModel() { return Profile().model; }
std::int32_t SetEndpointModel(const std::string& model) { return SetNonBlank(Profile().model, model, kModelWidth); }
std::string GetEndpointBaseUrl() { return Profile().baseUrl; }
std::int32_t SetEndpointBaseUrl(const std::string& baseUrl) {
    return SetNonBlank(Profile().baseUrl, baseUrl, kBaseUrlWidth);
}

std::int32_t GetEndpointTimeoutMs() { return Profile().timeoutMs; }
std::int32_t SetEndpointTimeoutMs(std::int32_t ms) {
    Profile().timeoutMs = ms > 0 ? ms : kEndpointDefaultTimeoutMs;
    return 1;
}
std::int32_t GetEndpointProfileMaxTokens() { return Profile().maxTokens; }
std::int32_t SetEndpointMaxTokens(std::int32_t n) {
    Profile().maxTokens = n > 0 ? n : kEndpointDefaultMaxTokens;
    return 1;
}

std::string GetEndpointExtraHeaders() { return Profile().extraHeaders; }
std::int32_t SetEndpointExtraHeaders(const std::string& text) {
    Profile().extraHeaders = Fit(text, kExtraHeadersWidth);
    return 1;
}

std::string GetEndpointApiKey() { return Profile().apiKey; }
std::int32_t SetEndpointApiKey(const std::string& key) {
    Profile().apiKey = Fit(key, kApiKeyWidth);
    return 1;
}
std::int32_t HasEndpointApiKey() { return detail::IsBlank(Profile().apiKey) ? 0 : 1; }
std::int32_t ClearEndpointApiKey() {
    Profile().apiKey.clear();
    return 1;
}

std::int32_t ValidateEndpointProfile() {
    const EndpointOptionProfile& p = Profile();
    if (detail::IsBlank(p.provider) || detail::IsBlank(p.model) || detail::IsBlank(p.baseUrl)) {
        SetEndpointLastError("provider/model/base-url is not configured");
        return 0;
    }
    ClearEndpointLastError();
    return 1;
}

}  // namespace mardotel::model_clients
