// The local model server client's core settings: initialisation (base URL,
// the calling thread's HTTP state, error and slot texts, and the settings'
// defaults on the first call only) and the request settings for retries,
// time-to-live and on-demand loading. Setters clamp out-of-range values
// instead of refusing them. The state is process-wide and unguarded apart
// from its locks (detail/lms_client_state.h); callers run one server call at
// a time and never initialise while another thread holds the cloud lock.
#pragma once

#include <cstdint>
#include <string>

namespace mardotel::model_clients {

inline constexpr const char* kLmsDefaultBaseUrl = "http://127.0.0.1:1234/v1";

// The trimmed base URL, or the default for a blank one, stored as it is.
void LMS_Initialize(const std::string& baseUrl);
// 0..86400 seconds; "ttl" is sent only above 0.
void LMS_SetTTL(std::int32_t seconds);
// Attempts 1..10, flag 0/1, delay 50..5000 ms (below 50 takes 350).
void LMS_SetRetryPolicy(std::int32_t attempts, std::int32_t flag, std::int32_t delayMs);
// Wait 1000..120000 ms and poll 100..5000 ms; 0 or less keeps the old value.
void LMS_SetAutoLoad(std::int32_t enabled, std::int32_t loadWaitMs, std::int32_t pollIntervalMs);
std::int32_t LMS_GetAutoLoad();

}  // namespace mardotel::model_clients
