// Where the default endpoints of the model client point: HTTPS on the OpenAI
// service's API host, with each request kind's own path appended.
#pragma once

#include <string>

namespace mardotel::model_clients::detail {

inline constexpr const char* kServiceBaseUrl = "https://api.openai.com";

// The scheme and host in force: kServiceBaseUrl unless a test moved it.
std::string ServiceBaseUrl();
// Tests only: points every default endpoint at another base URL (for
// example a loopback port where nothing listens); empty restores the
// service's. Takes effect at the next defaults fill.
void OverrideServiceBaseUrlForTests(const std::string& base);

}  // namespace mardotel::model_clients::detail
