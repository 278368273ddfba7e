// A small HTTP layer shaped like the system HTTP API the HTTP client was
// designed against: a session (agent, proxy), a connection (host, port) and a
// request (verb, path) are separate handles; a request is sent, its response
// awaited, its status and headers queried and its body read in pieces, each as
// its own blocking call. It runs on libcurl with one fresh transfer per
// request and no connection reuse. The engines that drive transfers are kept
// once idle (a few, process-wide, each holding a socket pair) for the next
// request; none keeps a connection or a resolved name between requests.
//
// Every call returns false (or nullptr) on failure and leaves the error number
// in the calling thread's LastError(), using the system HTTP API's numbers
// (12002 time-out, 12007 name not resolved, 12029 cannot connect, 12030 / 12152
// connection closed or answer unusable, 12175 / 12037 / 12038 certificate
// problems, 12150 header missing, 87 bad argument, 6 bad handle ...).
//
// Time-outs: the resolve plus the connect time-out bound name resolution and
// connecting (with the TLS handshake); the send and receive time-outs are idle
// limits (no progress for that long). The total time-out (SetTotalTimeout)
// bounds the whole request from its send on, connecting, every byte of the
// response and every interim answer included, so that no peer can hold a
// request past it by sending a little now and then. 0 means no limit. New
// sessions start with the API's defaults: resolve unlimited, connect 60 s,
// send 30 s, receive 30 s, total none.
//
// Handles belong to one thread at a time; different handles may be used on
// different threads at once.
#pragma once

#include <cstdint>
#include <string>

namespace mardotel::platform::winhttp {

inline constexpr std::int32_t kErrorInvalidHandle = 6;
inline constexpr std::int32_t kErrorInvalidParameter = 87;
inline constexpr std::int32_t kErrorTimeout = 12002;
inline constexpr std::int32_t kErrorInternal = 12004;
inline constexpr std::int32_t kErrorInvalidUrl = 12005;
inline constexpr std::int32_t kErrorUnrecognizedScheme = 12006;
inline constexpr std::int32_t kErrorNameNotResolved = 12007;
inline constexpr std::int32_t kErrorIncorrectHandleState = 12019;
inline constexpr std::int32_t kErrorCannotConnect = 12029;
inline constexpr std::int32_t kErrorConnectionError = 12030;
inline constexpr std::int32_t kErrorCertDateInvalid = 12037;
inline constexpr std::int32_t kErrorCertNameInvalid = 12038;
inline constexpr std::int32_t kErrorHeaderNotFound = 12150;
inline constexpr std::int32_t kErrorInvalidServerResponse = 12152;
inline constexpr std::int32_t kErrorRedirectFailed = 12156;
inline constexpr std::int32_t kErrorSecureFailure = 12175;

inline constexpr int kAccessNoProxy = 1;
inline constexpr int kAccessNamedProxy = 3;

// Option numbers.
inline constexpr int kOptionResolveTimeout = 2;
inline constexpr int kOptionConnectTimeout = 3;
inline constexpr int kOptionReceiveTimeout = 6;
inline constexpr int kOptionSecurityFlags = 31;   // value 0x3300: ignore certificate errors
inline constexpr int kOptionDisableFeature = 63;  // value 2: do not follow redirects
inline constexpr int kOptionSecureProtocols = 84; // 0xA80: allow TLS 1.0 and 1.1 as well

inline constexpr std::uint32_t kSecurityIgnoreCertErrors = 0x3300;
inline constexpr std::uint32_t kDisableRedirects = 2;
inline constexpr std::uint32_t kProtocolsTls10To12 = 0xA80;

struct Handle;

std::int32_t LastError();

Handle* Open(const std::u16string& agent, int accessType, const std::u16string& proxy, const std::u16string& bypass);
Handle* Connect(Handle* session, const std::u16string& host, std::uint16_t port);
Handle* OpenRequest(Handle* connection, const std::u16string& verb, const std::u16string& path, bool secure);
bool CloseHandle(Handle* handle);

bool SetOption(Handle* handle, int option, std::uint32_t value);
bool QueryOption(Handle* handle, int option, std::uint32_t& value);
bool SetTimeouts(Handle* request, int resolveMs, int connectMs, int sendMs, int receiveMs);

// The whole request's limit in milliseconds (0: none), counted from
// SendRequest; a request that reaches it ends with 12002 in whatever call is
// waiting then. Set on a session or connection, the requests made from it
// take it. Refused (12019) on a request already sent.
bool SetTotalTimeout(Handle* handle, int totalMs);

// One "Name: value" line; a line holding CR or LF, or without a name, is
// refused with 87.
bool AddRequestHeader(Handle* request, const std::u16string& line);

// Connects and sends the request with `length` bytes of body. When
// `totalLength` is larger than `length`, the rest follows through WriteData.
bool SendRequest(Handle* request, const void* body, std::size_t length, std::uint64_t totalLength);
bool WriteData(Handle* request, const void* data, std::size_t length, std::size_t& written);
bool ReceiveResponse(Handle* request);

bool QueryStatusCode(Handle* request, std::uint32_t& status);
bool QueryHeader(Handle* request, const std::u16string& name, std::u16string& value);
// The status line and header lines of the response, each ending with CR LF,
// and an empty line after them.
bool QueryRawHeaders(Handle* request, std::u16string& headers);
bool QueryDataAvailable(Handle* request, std::uint32_t& available);
bool ReadData(Handle* request, void* buffer, std::uint32_t size, std::uint32_t& read);

// Splits "scheme://host[:port]/path?extra"; scheme 1 = http, 2 = https,
// 0 = another scheme. Fails with 12005 for a text without "://".
bool CrackUrl(const std::u16string& url, int& scheme, std::u16string& host, std::uint16_t& port, std::u16string& path,
              std::u16string& extra);

// A number that names the handle in messages (never reused in a process).
std::uint64_t HandleNumber(const Handle* handle);

// A file of trusted certificate authorities used in addition to nothing else:
// when set, TLS peers are verified against it instead of the system store.
// Empty restores the system store. Process-wide.
void SetCaBundlePath(const std::string& path);
std::string CaBundlePath();

}  // namespace mardotel::platform::winhttp
