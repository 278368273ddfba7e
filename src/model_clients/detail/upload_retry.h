// The client's multipart uploads (speech-to-text, image edits) try a second
// time only when the first attempt got no HTTP answer at all; an answer of
// any status is final.
#pragma once

#include <cstdint>
#include <string>

#include "http/headers.h"
#include "http/multipart.h"
#include "http/thread_state.h"
#include "platform/clock.h"

namespace mardotel::model_clients::detail {

inline constexpr unsigned kUploadRetryPauseMs = 250;

// POSTs the file and fields; the status of the answer (0 when neither
// attempt got one) and its body in `reply`.
inline std::int32_t UploadWithOneRetry(const std::string& url, const std::string& filePath,
                                       const std::string& fileField, const http::HtpFormFieldList& fields,
                                       const http::HtpHeaderList& headers, std::string& reply) {
    std::int32_t status = 0;
    for (int attempt = 0; attempt < 2 && status == 0; ++attempt) {
        if (attempt > 0) platform::SleepMilliseconds(kUploadRetryPauseMs);
        reply.clear();
        status = http::HTP_UploadMultipartForm("POST", url, filePath, fileField, fields, reply, &headers, 0,
                                               http::HTP_GetUserAgentIndex());
    }
    return status;
}

}  // namespace mardotel::model_clients::detail
