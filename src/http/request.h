// Request execution: one HTTP or HTTPS request per call, each with its own
// session, connection and request handles, closed before the call returns
// (no connection reuse, no retry, no cache). Runs synchronously on the
// calling thread with that thread's settings (thread_state.h); every failure
// is recorded in the thread's error state by the step that met it, and the
// first failure ends the request.
//
// An answer outside 200..299 gives the result 0, but its body and
// Content-Type are still returned and the real status stays readable through
// HTP_GetLastStatus.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "http/headers.h"

namespace mardotel::http {

// HtpRequestFlags
inline constexpr std::uint32_t kFlagHead = 2;            // send HEAD whatever the verb
inline constexpr std::uint32_t kFlagNoRedirect = 4;      // do not follow redirects
inline constexpr std::uint32_t kFlagIgnoreCertErrors = 8;  // https: accept any certificate (writes a warning)
inline constexpr std::uint32_t kFlagAllowOldTls = 16;    // https: allow TLS 1.0 and 1.1
inline constexpr std::uint32_t kFlagVerbose = 32;        // read by no step

// The body is sent for POST, PUT and PATCH only (an empty body sends none).
std::int32_t HTP_Request(const std::string& verb, const std::string& url, std::string_view body, std::uint32_t flags,
                         std::int32_t userAgentIndex, const HtpHeaderList& headers, std::string& rawBody,
                         std::string& contentType);

// HTP_Request with the thread's defaults (flags 0 -> default flags, index -1
// -> default agent); keeps the answer as the thread's last result.
std::int32_t HTP_Execute(const std::string& verb, const std::string& url, std::string_view body, std::uint32_t flags,
                         std::int32_t userAgentIndex, const HtpHeaderList& headers, std::string& rawBody);

// A JSON request with an optional bearer token (the thread's default token
// when empty); `text` receives the body decoded by its charset.
void HTP_Simple(const std::string& verb, const std::string& url, std::int32_t& status, std::u16string& text,
                std::string_view body, const std::string& token);

}  // namespace mardotel::http
