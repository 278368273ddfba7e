// The configurable endpoint's profile: one process-wide record of the
// provider label, model (or tool-helper selector), base URL, bearer key,
// time-out, default token limit and extra request headers, plus the last
// error line. Text fields have fixed widths and keep one character less than
// their width; longer values are cut.
//
// Before its first reset the record is all zero (disabled, empty texts, zero
// numbers); nothing resets it implicitly. The record has no lock: callers run
// one endpoint call at a time. Getters copy; nothing here raises.
#pragma once

#include <cstdint>
#include <string>

namespace mardotel::model_clients {

inline constexpr std::int32_t kEndpointDefaultTimeoutMs = 720000;
inline constexpr std::int32_t kEndpointDefaultMaxTokens = 2048;
inline constexpr const char* kEndpointDefaultModel = "qwen/qwen3-coder-30b";
inline constexpr const char* kEndpointDefaultBaseUrl = "http://127.0.0.1:1234/v1";

// All fields to their defaults and the last error emptied; both return 1.
std::int32_t ResetEndpointProfile();
std::int32_t InitEndpointProfile();

std::string GetEndpointLastError();
void ClearEndpointLastError();
// "EndpointOption: " + message, cut to 511 characters.
void SetEndpointLastError(const std::string& message);

// Any non-zero flag stores 1.
std::int32_t GetEndpointEnabled();
std::int32_t SetEndpointEnabled(std::int32_t flag);

// These four setters refuse a blank value ("empty value is not allowed",
// result 0, old value kept); otherwise they store it untrimmed and return 1.
std::string GetEndpointProfileName();
std::int32_t SetEndpointProfileName(const std::string& name);
std::string GetEndpointProvider();
std::int32_t SetEndpointProvider(const std::string& provider);
std::string GetEndpointModel();
std::int32_t SetEndpointModel(const std::string& model);
std::string GetEndpointBaseUrl();
std::int32_t SetEndpointBaseUrl(const std::string& baseUrl);

// A value of 0 or less stores the default.
std::int32_t GetEndpointTimeoutMs();
std::int32_t SetEndpointTimeoutMs(std::int32_t ms);
std::int32_t GetEndpointProfileMaxTokens();
std::int32_t SetEndpointMaxTokens(std::int32_t n);

// Name=value pairs joined by "*"; stored unchanged, empty allowed.
std::string GetEndpointExtraHeaders();
std::int32_t SetEndpointExtraHeaders(const std::string& text);

std::string GetEndpointApiKey();
std::int32_t SetEndpointApiKey(const std::string& key);
std::int32_t HasEndpointApiKey();  // 1 when the trimmed key is not empty
std::int32_t ClearEndpointApiKey();

// 1 when provider, model and base URL are not blank (the last error is then
// emptied); else "provider/model/base-url is not configured" and 0.
std::int32_t ValidateEndpointProfile();

}  // namespace mardotel::model_clients
