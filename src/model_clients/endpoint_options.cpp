/*
 * Each EndpointOption_ function, and ForwardApiProviderChat, passes its arguments unchanged to one
 * function of the endpoint profile, the endpoint request or the model selector, and returns that
 * function's result as it is. No state is kept here, so any behaviour, validation or error text
 * belongs to the function called.
 */
#include "model_clients/endpoint_options.h"

#include "model_clients/endpoint_profile.h"
#include "model_clients/endpoint_request.h"
#include "model_clients/model_selector.h"

namespace mardotel::model_clients {

// Init and Reset return whatever the profile functions report.
std::int32_t EndpointOption_Init() { return InitEndpointProfile(); }
std::int32_t EndpointOption_Reset() { return ResetEndpointProfile(); }
std::string EndpointOption_GetLastError() { return GetEndpointLastError(); }
std::int32_t EndpointOption_GetEnabled() { return GetEndpointEnabled(); }
std::int32_t EndpointOption_SetEnabled(std::int32_t flag) { return SetEndpointEnabled(flag); }
std::string EndpointOption_GetProfileName() { return GetEndpointProfileName(); }
std::int32_t EndpointOption_SetProfileName(const std::string& name) { return SetEndpointProfileName(name); }
std::string EndpointOption_GetProvider() { return GetEndpointProvider(); }
std::int32_t EndpointOption_SetProvider(const std::string& provider) { return SetEndpointProvider(provider); }
std::string EndpointOption_GetModel() { return GetEndpointModel(); }
std::int32_t EndpointOption_SetModel(const std::string& model) { return SetEndpointModel(model); }
std::string EndpointOption_GetBaseUrl() { return GetEndpointBaseUrl(); }
std::int32_t EndpointOption_SetBaseUrl(const std::string& baseUrl) { return SetEndpointBaseUrl(baseUrl); }
std::int32_t EndpointOption_GetTimeoutMs() { return GetEndpointTimeoutMs(); }
std::int32_t EndpointOption_SetTimeoutMs(std::int32_t ms) { return SetEndpointTimeoutMs(ms); }
// The maximum-token getter maps to GetEndpointProfileMaxTokens, whose name differs from the
// setter's.
std::int32_t EndpointOption_GetMaxTokens() { return GetEndpointProfileMaxTokens(); }
std::int32_t EndpointOption_SetMaxTokens(std::int32_t n) { return SetEndpointMaxTokens(n); }
std::string EndpointOption_GetExtraHeaders() { return GetEndpointExtraHeaders(); }
std::int32_t EndpointOption_SetExtraHeaders(const std::string& text) { return SetEndpointExtraHeaders(text); }
// The key getters and setters forward directly to the profile's key functions.
std::string EndpointOption_GetApiKey() { return GetEndpointApiKey(); }
std::int32_t EndpointOption_SetApiKey(const std::string& key) { return SetEndpointApiKey(key); }
std::int32_t EndpointOption_HasApiKey() { return HasEndpointApiKey(); }
std::int32_t EndpointOption_ClearApiKey() { return ClearEndpointApiKey(); }
std::int32_t EndpointOption_Validate() { return ValidateEndpointProfile(); }

// The out-parameters and toolsState are filled only by ParseQuenloxModelSelector.
std::int32_t EndpointOption_ParseModelSelector(const std::string& selector, std::string& backendModel,
                                               std::string& profileList, std::string& optionsJson, std::string& warning,
                                               std::int32_t* toolsState) {
    return ParseQuenloxModelSelector(selector, backendModel, profileList, optionsJson, warning, toolsState);
}

std::string EndpointOption_GetModelsCatalog() { return BuildQuenloxModelsCatalog(); }

// The payload is written into the caller's string by BuildEndpointChatPayload.
std::int32_t EndpointOption_BuildChatPayload(const std::string& messagesJson, std::int32_t maxTokens,
                                             double temperature, const std::string& systemPrompt,
                                             std::string& payload) {
    return BuildEndpointChatPayload(messagesJson, maxTokens, temperature, systemPrompt, payload);
}

std::int32_t EndpointOption_SendRequest(const std::string& payload, std::string& result) {
    return SendEndpointRequest(payload, result);
}

// The whole chat is one RunEndpointChat call, with the result string filled by it.
std::int32_t ForwardApiProviderChat(const std::string& messagesJson, std::int32_t maxTokens, double temperature,
                                    std::string& result) {
    return RunEndpointChat(messagesJson, maxTokens, temperature, result);
}

}  // namespace mardotel::model_clients
