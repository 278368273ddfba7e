// Multipart/form-data uploads of one file with optional text fields, in two
// routes: the in-memory route builds the whole body and sends it in one call;
// the streamed route sends the headers first and then writes the body in
// pieces of at most 65536 bytes of the file. Both use their own handles and
// apply only the thread's resolve and connect time-outs (the platform's
// defaults bound sending and receiving). Failures are recorded in the
// thread's HTTP error state; nothing raises.
//
// Field names and the file name are written inside quotes in the
// Content-Disposition lines; a quotation mark, CR or LF in them is
// percent-encoded (%22, %0D, %0A) so that a name can never end the line.
#pragma once

#include <cstdint>
#include <string>

#include "http/headers.h"

namespace mardotel::http {

// "----WebKitFormBoundary" and 16 random letters and digits.
std::string MakeMultipartBoundary();

// The status of the answer whatever its value (0 when none was obtained);
// `response` receives the answer's body.
std::int32_t HTP_UploadMultipartForm(const std::string& verb, const std::string& url, const std::string& filePath,
                                     const std::string& fileFieldName, const HtpFormFieldList& fields,
                                     std::string& response, const HtpHeaderList* headers, std::uint32_t flags,
                                     std::int32_t userAgentIndex);

// The streamed route: the status when it lies in 200..299, else 0.
std::int32_t HTP_UploadFile(const std::string& verb, const std::string& url, const std::string& filePath,
                            const HtpFormFieldList& fields, const HtpHeaderList* headers, std::uint32_t flags,
                            std::int32_t userAgentIndex, std::string& response);

std::int32_t HTP_BuildMultipartBody_Full(const std::string& boundary, const std::string& filePath,
                                         const HtpFormFieldList& fields, std::string& body,
                                         const std::string& fileFieldName, const std::string& contentType);
std::int32_t HTP_BuildMultipartBody_Streamed(const std::string& boundary, const std::string& filePath,
                                             const HtpFormFieldList& fields, std::string& preamble,
                                             std::string& fileHeader, const std::string& fileFieldName,
                                             const std::string& contentType);

}  // namespace mardotel::http
