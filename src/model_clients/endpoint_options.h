// The public face of the configurable endpoint provider: each operation
// forwards to the profile, selector or request operation of the same meaning
// (endpoint_profile.h, model_selector.h, endpoint_request.h) and returns its
// result unchanged. ForwardApiProviderChat is the one-call chat.
#pragma once

#include <cstdint>
#include <string>

namespace mardotel::model_clients {

std::int32_t EndpointOption_Init();
std::int32_t EndpointOption_Reset();
std::string EndpointOption_GetLastError();
std::int32_t EndpointOption_GetEnabled();
std::int32_t EndpointOption_SetEnabled(std::int32_t flag);
std::string EndpointOption_GetProfileName();
std::int32_t EndpointOption_SetProfileName(const std::string& name);
std::string EndpointOption_GetProvider();
std::int32_t EndpointOption_SetProvider(const std::string& provider);
std::string EndpointOption_GetModel();
std::int32_t EndpointOption_SetModel(const std::string& model);
std::string EndpointOption_GetBaseUrl();
std::int32_t EndpointOption_SetBaseUrl(const std::string& baseUrl);
std::int32_t EndpointOption_GetTimeoutMs();
std::int32_t EndpointOption_SetTimeoutMs(std::int32_t ms);
std::int32_t EndpointOption_GetMaxTokens();
std::int32_t EndpointOption_SetMaxTokens(std::int32_t n);
std::string EndpointOption_GetExtraHeaders();
std::int32_t EndpointOption_SetExtraHeaders(const std::string& text);
std::string EndpointOption_GetApiKey();
std::int32_t EndpointOption_SetApiKey(const std::string& key);
std::int32_t EndpointOption_HasApiKey();
std::int32_t EndpointOption_ClearApiKey();
std::int32_t EndpointOption_Validate();
// The parsed parts come back through the four string references. toolsState defaults to nullptr,
// so callers that do not need it may leave it out.
std::int32_t EndpointOption_ParseModelSelector(const std::string& selector, std::string& backendModel,
                                               std::string& profileList, std::string& optionsJson, std::string& warning,
                                               std::int32_t* toolsState = nullptr);
std::string EndpointOption_GetModelsCatalog();
std::int32_t EndpointOption_BuildChatPayload(const std::string& messagesJson, std::int32_t maxTokens,
                                             double temperature, const std::string& systemPrompt, std::string& payload);
std::int32_t EndpointOption_SendRequest(const std::string& payload, std::string& result);
// Unlike EndpointOption_BuildChatPayload, takes no system prompt. The answer comes back through
// result.
std::int32_t ForwardApiProviderChat(const std::string& messagesJson, std::int32_t maxTokens, double temperature,
                                    std::string& result);

}  // namespace mardotel::model_clients
