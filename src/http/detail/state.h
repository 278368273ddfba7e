// Internal access to the calling thread's HTTP state and the helpers that the
// request, upload and download code share.
#pragma once

#include <cstdint>
#include <string>

#include "platform/winhttp.h"

namespace mardotel::http::detail {

struct HtpStateSettings {
    std::int32_t resolveTimeout = 0;
    std::int32_t connectTimeout = 0;
    std::int32_t sendTimeout = 0;
    std::int32_t receiveTimeout = 0;
    std::uint8_t proxyEnabled = 0;
    std::u16string proxyServer;  // holds 255 units
    std::u16string proxyBypass;  // holds 255 units
    std::uint64_t maxReplyBytes = 0;  // 0: kDefaultMaxReplyBytes
    std::uint64_t deadline = 0;       // monotonic ms; 0: none
};

struct HtpThreadState {
    HtpStateSettings settings;
    // The last body as text is made from the raw bytes when first asked
    // for: most callers read the bytes or decode them by their charset.
    std::u16string lastBodyText;
    bool lastBodyTextPending = false;
    std::string lastRawBody;
    std::string errorLog;
    std::int32_t lastErrorCode = 0;
    std::string lastErrorLine;
    std::int32_t lastStatus = 0;
    std::uint8_t verbose = 0;
    std::string lastContentType;
    std::int32_t defaultUserAgent = 0;
    std::uint8_t spareSwitch = 0;
    std::uint32_t defaultFlags = 0;
    std::string defaultToken;
    std::int32_t initialised = 0;
};

HtpThreadState& State();

// Writes one trace line to the debug console.
void Trace(const std::string& line);

}  // namespace mardotel::http

namespace mardotel::http {

std::int32_t INT_QueryReceiveTimeout(platform::winhttp::Handle* handle);
std::int32_t INT_VerbNameToCode(const std::string& verb);
std::u16string INT_VerbCodeToName(std::int32_t code);
std::string INT_TraceStub(const std::string& text, const std::string& label, std::int64_t number);

}  // namespace mardotel::http
