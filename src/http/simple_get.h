// A plain GET that returns the answer's body, the normalisation of an
// endpoint's base URL and the fetch of an OpenAI-compatible model listing.
// Failures are those of the request and stay in the thread's HTTP error state.
#pragma once

#include <string>

namespace mardotel::http {

inline constexpr const char* kDefaultEndpointBaseUrl = "http://127.0.0.1:1234/v1";

// The body of the answer to a GET of the URL, also for a status outside
// 200..299 (empty when nothing was received).
std::string HTP_SimpleGet(const std::string& url);

// Trimmed, surrounding quotation marks removed, trailing "/" removed; an
// empty text gives the default base URL.
std::string NormalizeEndpointBaseUrl(const std::string& baseUrl);

// The raw body of a GET of the normalised base URL + "/models".
std::string FetchEndpointModels(const std::string& baseUrl, const std::string& apiKey);

std::string HTP_GetVersion();

}  // namespace mardotel::http
