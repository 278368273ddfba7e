// The single steps of a request, shared by request execution, uploads and
// downloads. Each returns 1 on success and 0 after recording its failure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "http/headers.h"
#include "platform/winhttp.h"

namespace mardotel::http {

using WinHttpHandle = platform::winhttp::Handle*;

struct HtpUrlParts {
    std::int32_t scheme = 0;  // 1 = http, 2 = https
    std::u16string host;      // at most 1023 units; an IPv6 literal keeps its brackets
    std::uint16_t port = 0;
    std::u16string path;      // at most 7167 units, begins with "/"
};

int INT_ParseURL(const std::string& url, HtpUrlParts& parts);
int INT_InitializeSession(std::int32_t userAgentIndex, WinHttpHandle& session);
int INT_ConfigureSession(WinHttpHandle session);
int INT_ConnectToServer(WinHttpHandle session, const HtpUrlParts& parts, WinHttpHandle& connection);
int INT_CreateRequest(WinHttpHandle connection, const std::string& verb, const HtpUrlParts& parts, std::uint32_t flags,
                      WinHttpHandle& request);
int INT_SetRequestTimeouts(WinHttpHandle request);
int INT_SetRequestOptions(WinHttpHandle request, const HtpUrlParts& parts, std::uint32_t flags);
int INT_AddRequestHeaders(WinHttpHandle request, const HtpHeaderList& headers);
int INT_SendRequest(WinHttpHandle request, std::string_view body);
int INT_FinalizeSentRequest(WinHttpHandle request);
std::int32_t INT_QueryStatusCode(WinHttpHandle request);
std::u16string INT_QueryHeader(WinHttpHandle request, const std::u16string& name);
bool INT_ResponseIsUtf8(WinHttpHandle request);
int INT_ReadResponseBody(WinHttpHandle request, std::string& bytes);

bool INT_Htp_ParseUrlSimple(const std::string& url, std::string& host, std::uint16_t& port, std::string& path);
std::string INT_StripQuery(const std::string& url);

// HTP_Execute's form for a thread in verbose mode: the same request, kept as
// the thread's last result.
std::int32_t INT_ExecuteVerbose(const std::string& verb, const std::string& url, std::string_view body,
                                std::uint32_t flags, std::int32_t userAgentIndex, const HtpHeaderList& headers,
                                std::string& rawBody);

// The body of an answered request decoded by the charset of its Content-Type
// header; a missing handle, an unreadable header or a failed decoding gives
// a quoted "Error: ..." text instead, the failure in the thread's state.
std::u16string HTP_HandleContentTypeConversion(WinHttpHandle request, const std::string& bytes);

// "hRequest=" and the handle's number, for error details.
std::string INT_HandleDetail(WinHttpHandle request);
// Closes what is open and sets the handles to none.
void INT_CloseHandles(WinHttpHandle& request, WinHttpHandle& connection, WinHttpHandle& session);

}  // namespace mardotel::http
