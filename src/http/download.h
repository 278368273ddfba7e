// Download to file: sends one request and streams a successful answer's body
// into a file piece by piece, never holding it whole. An answer outside
// 200..299 is not written; its body is quoted in the error line instead.
// In replace mode the new body goes to a temporary file that replaces the old
// one only when the download succeeded, so a failed download leaves the old
// file as it was. The thread's earlier error is not cleared first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "http/headers.h"

namespace mardotel::http {

inline constexpr std::int32_t kSaveModeAppend = 1;  // any other value replaces

// The status whenever one was received (also outside 200..299, then nothing
// is written); 0 after any other failure or when the file could not be written.
std::int32_t HTP_RequestAndSaveToFile(const std::string& verb, const std::string& url, const std::string& outputPath,
                                      std::string_view body, const HtpHeaderList* headers, std::uint32_t flags,
                                      std::int32_t userAgentIndex, std::int32_t saveMode);

}  // namespace mardotel::http
