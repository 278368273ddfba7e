/*
 * Keeps one process-wide endpoint profile in a function-local static record, with getters,
 * setters, reset and validation over it. Setters of text fields cut values to fixed widths, and
 * four of them refuse blank input. Numeric setters replace non-positive values with the defaults.
 * Every failure writes a prefixed line into the same record's LastError, which the request code
 * reads back for hints. A zeroing helper leaves the record disabled and empty, while reset fills
 * in the defaults.
 */
#include "model_clients/endpoint_profile.h"

#include "model_clients/detail/endpoint_profile_state.h"
#include "model_clients/detail/endpoint_text.h"

namespace mardotel::model_clients {

namespace {

// Widths of the text fields; each keeps one character less.
constexpr std::size_t kProfileNameWidth = 64;
// Each width counts the kept characters plus one, so 96 keeps at most 95.
constexpr std::size_t kProviderWidth = 96;
constexpr std::size_t kModelWidth = 192;
constexpr std::size_t kBaseUrlWidth = 512;
constexpr std::size_t kApiKeyWidth = 1024;
constexpr std::size_t kExtraHeadersWidth = 2048;
// Includes the "EndpointOption: " prefix, leaving 495 characters for the message itself.
constexpr std::size_t kLastErrorWidth = 512;

// The single record behind every getter and setter. Texts start empty and numbers zero until a
// reset fills in defaults.
struct EndpointOptionProfile {
    std::int32_t Enabled = 0;
    std::string ProfileName;
    std::string Provider;
    std::string Model;
    std::string BaseUrl;
    std::string ApiKey;
    std::int32_t TimeoutMs = 0;
    std::int32_t MaxTokens = 0;
    std::string ExtraHeaders;
    std::string LastError;
};

// The static is built on the first call, so the record exists, all zero, before any reset. Every
// accessor in the file reaches the record only through here.
EndpointOptionProfile& Profile() {
    static EndpointOptionProfile profile;
    return profile;
}

// Every width used here is non-zero, so width - 1 does not wrap. For example, width 64 passes 63
// to detail::CutText.
std::string Fit(const std::string& text, std::size_t width) { return detail::CutText(text, width - 1); }

// A blank value leaves the field untouched and records the error. A successful store does not
// clear an earlier error.
std::int32_t SetNonBlank(std::string& field, const std::string& value, std::size_t width) {
    if (detail::IsBlank(value)) {
        SetEndpointLastError("empty value is not allowed");
        return 0;
    }
    field = Fit(value, width);
    return 1;
}

}  // namespace

// Unlike ResetEndpointProfile, this leaves Enabled at 0 and every text empty.
void detail::ZeroEndpointProfile() { Profile() = EndpointOptionProfile(); }

std::int32_t ResetEndpointProfile() {
    EndpointOptionProfile& p = Profile();
    // Assigning a fresh record first empties ApiKey, ExtraHeaders and LastError, which the
    // defaults below do not set.
    p = EndpointOptionProfile();
    p.Enabled = 1;
    p.ProfileName = "EndpointProfile";
    p.Provider = "lm_studio";
    p.Model = kEndpointDefaultModel;
    p.BaseUrl = kEndpointDefaultBaseUrl;
    p.TimeoutMs = kEndpointDefaultTimeoutMs;
    p.MaxTokens = kEndpointDefaultMaxTokens;
    return 1;
}

// Identical to a reset, so calling it again discards every earlier setting, the key included.
std::int32_t InitEndpointProfile() { return ResetEndpointProfile(); }

std::string GetEndpointLastError() { return Profile().LastError; }
void ClearEndpointLastError() { Profile().LastError.clear(); }
void SetEndpointLastError(const std::string& message) {
    // The prefix counts against the width: a 600-character message keeps its first 495 characters.
    Profile().LastError = Fit("EndpointOption: " + message, kLastErrorWidth);
}

std::int32_t GetEndpointEnabled() { return Profile().Enabled; }
std::int32_t SetEndpointEnabled(std::int32_t flag) {
    // For example, -5 or 7 both store 1.
    Profile().Enabled = flag != 0 ? 1 : 0;
    return 1;
}

std::string GetEndpointProfileName() { return Profile().ProfileName; }
std::int32_t SetEndpointProfileName(const std::string& name) {
    return SetNonBlank(Profile().ProfileName, name, kProfileNameWidth);
}
std::string GetEndpointProvider() { return Profile().Provider; }
std::int32_t SetEndpointProvider(const std::string& provider) {
    return SetNonBlank(Profile().Provider, provider, kProviderWidth);
}
std::string GetEndpointModel() { return Profile().Model; }
std::int32_t SetEndpointModel(const std::string& model) { return SetNonBlank(Profile().Model, model, kModelWidth); }
std::string GetEndpointBaseUrl() { return Profile().BaseUrl; }
std::int32_t SetEndpointBaseUrl(const std::string& baseUrl) {
    return SetNonBlank(Profile().BaseUrl, baseUrl, kBaseUrlWidth);
}

std::int32_t GetEndpointTimeoutMs() { return Profile().TimeoutMs; }
std::int32_t SetEndpointTimeoutMs(std::int32_t ms) {
    // For example, -1 or 0 stores 720000.
    Profile().TimeoutMs = ms > 0 ? ms : kEndpointDefaultTimeoutMs;
    return 1;
}
std::int32_t GetEndpointProfileMaxTokens() { return Profile().MaxTokens; }
std::int32_t SetEndpointMaxTokens(std::int32_t n) {
    Profile().MaxTokens = n > 0 ? n : kEndpointDefaultMaxTokens;
    return 1;
}

std::string GetEndpointExtraHeaders() { return Profile().ExtraHeaders; }
std::int32_t SetEndpointExtraHeaders(const std::string& text) {
    // Not parsed here. A malformed text is only refused when the request headers are built.
    Profile().ExtraHeaders = Fit(text, kExtraHeadersWidth);
    return 1;
}

std::string GetEndpointApiKey() { return Profile().ApiKey; }
std::int32_t SetEndpointApiKey(const std::string& key) {
    // A blank key is accepted. HasEndpointApiKey then answers 0.
    Profile().ApiKey = Fit(key, kApiKeyWidth);
    return 1;
}
std::int32_t HasEndpointApiKey() { return detail::IsBlank(Profile().ApiKey) ? 0 : 1; }
std::int32_t ClearEndpointApiKey() {
    Profile().ApiKey.clear();
    return 1;
}

// Does not look at Enabled or the key. On success it clears LastError, so an earlier setter error
// is lost.
std::int32_t ValidateEndpointProfile() {
    const EndpointOptionProfile& p = Profile();
    if (detail::IsBlank(p.Provider) || detail::IsBlank(p.Model) || detail::IsBlank(p.BaseUrl)) {
        SetEndpointLastError("provider/model/base-url is not configured");
        return 0;
    }
    ClearEndpointLastError();
    return 1;
}

}  // namespace mardotel::model_clients
