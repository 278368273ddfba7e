// Steps of the multipart uploads, shared with tests.
#pragma once

#include <cstdint>
#include <string>

#include "http/detail/request_steps.h"
#include "http/headers.h"
#include "platform/file_stream.h"

namespace mardotel::http {

// The file's content arrives in bytes.
int INT_ReadWholeFile(const std::string& path, std::string& bytes);
// The three handles are out-parameters; INT_CloseHandles in the request steps closes what was
// opened.
int INT_Upload_OpenRequest(const std::string& url, const std::string& verb, std::uint32_t flags,
                           std::int32_t userAgentIndex, const HtpHeaderList& headers, WinHttpHandle& session,
                           WinHttpHandle& connection, WinHttpHandle& request);
int INT_Upload_SendAndReceive(WinHttpHandle request, const std::string& body, std::string& response);
int HTP_StreamMultipartUpload(WinHttpHandle request, const std::string& boundary, const std::string& preamble,
                              const std::string& fileHeader, const std::string& filePath);
// Opens the file into the caller's stream, from which INT_Upload_WriteFileChunks later reads.
int INT_OpenUploadFile(const std::string& path, platform::FileReadStream& file);
// Sends the headers, declaring a body of `totalLength` bytes that follows in writes.
int INT_Upload_StartChunkedSend(WinHttpHandle request, std::uint64_t totalLength);
// The writes that follow INT_Upload_StartChunkedSend must add up to the totalLength it declared.
int INT_Upload_WriteTextParts(WinHttpHandle request, const std::string& preamble, const std::string& fileHeader);
int INT_Upload_WriteFileChunks(WinHttpHandle request, platform::FileReadStream& file);
int INT_Upload_WriteCrlf(WinHttpHandle request);
// The boundary must be the one whose parts were written before.
int INT_Upload_WriteClosingBoundary(WinHttpHandle request, const std::string& boundary);

}  // namespace mardotel::http
