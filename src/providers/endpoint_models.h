// Which model an endpoint provider call uses, and what the servers list:
// the model choice per provider (for LM Studio the loaded model, else the
// configured one, else the first listed one, which is then saved), the
// models listing of an OpenAI-compatible endpoint with its "Provider
// models | " log line, LM Studio's native model-state query and its steps,
// the endpoint self-test, the loose line-list lookup and the path of the
// cached LM Studio model list.
//
// Runs on the caller's thread. Listings reset the process-wide JSON store
// (model_listing.h): a caller holds no JSON document across these calls.
// The model choice may change the LM Studio record's ModelName and save the
// settings. Failures are false with a message; nothing raises. Positions are
// 1-based, 0 meaning "none".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mardotel::providers {

// The base URL an endpoint provider (LMSTUDIO, TAVENRIX, OPENAI) uses when its
// PathOrUrl is blank; empty for any other index.
std::string GetDefaultEndpointBaseUrl(int providerIndex);

// True when a model was chosen (empty for a provider that is not an endpoint).
bool ResolveProviderModel(int providerIndex, std::string& model, std::string& message);

// The server's model ids, one per line (CR LF between them). Logs the outcome.
bool FetchProviderModels(std::string_view providerKey, std::string_view endpointUrl, std::string_view apiKey,
                         std::string& models, std::string& message);

// True when LM Studio's native listing names a loaded model.
bool GetLoadedLmStudioModel(std::string_view baseUrl, std::string& model, std::string& message);

// The base (blank: the LM Studio default) without trailing "/" and without a
// final "/v1" (any case), + "/api/v0/models".
std::string GetLmStudioNativeModelsUrl(std::string_view baseUrl);

// A text scan, not a parse: the "id" of the first entry whose "state" reads
// loosely as LOADED.
bool FindLoadedLmStudioModel(std::string_view jsonText, std::string& model);

// The characters between the first two double quotes after the first ":"
// that follows the quoted name (searched from `start`); empty when any
// search fails. No unescaping: a value that is not a string yields the next
// quoted text.
std::string FindJsonStringField(std::string_view text, std::size_t start, std::string_view name);

// The position of the last "{" at or before min(position, length); 0 when none.
std::size_t FindOpenBraceBefore(std::string_view text, std::size_t position);

// True when the listing worked; the message names the endpoint and the count.
bool RunEndpointSelfTest(std::string_view providerKey, std::string_view endpointUrl, std::string_view apiKey,
                         std::string& message);

// True when a line of the list equals the trimmed, non-empty item loosely
// (NormalizeMatchKey on both sides).
bool ListContainsLine(std::string_view list, std::string_view item);

// The program's folder + "/Config/LMStudio-Models.txt".
std::string GetLmStudioModelsCachePath();

}  // namespace mardotel::providers
