// The HTTP client's per-thread state: settings (time-outs, proxy, default user
// agent, flags and bearer token, verbose switch), the last response (raw
// body, its UTF-16 reading, Content-Type, status) and the last error (code,
// one error line, a log of error lines). Everything here belongs to the
// calling thread: two threads never see each other's values and no lock is
// taken. None of these operations fails.
//
// Texts: "narrow" texts are byte strings in the system code page (UTF-8 in
// this build); "wide" texts are UTF-16.
#pragma once

#include <cstdint>
#include <string>

namespace mardotel::http {

// Library defaults of the four time-outs, in milliseconds.
inline constexpr std::int32_t kDefaultResolveTimeout = 5000;
inline constexpr std::int32_t kDefaultConnectTimeout = 10000;
inline constexpr std::int32_t kDefaultSendTimeout = 15000;
inline constexpr std::int32_t kDefaultReceiveTimeout = 720000;

// The largest reply body a request keeps in memory, unless the thread sets
// its own: a larger reply ends the request with kErrorReplyTooLarge, so that
// no server can make the program take all its memory. Downloads to a file
// are not bounded by it.
inline constexpr std::uint64_t kDefaultMaxReplyBytes = 64ull << 20;
// The error number of a reply above the bound (outside the system API's
// range, which has none for it).
inline constexpr std::int32_t kErrorReplyTooLarge = 12290;

void HTP_Initialize();
void HTP_EnsureInitialized();

// The calling thread's reply bound in bytes; 0 restores the default.
void HTP_SetMaxReplyBytes(std::uint64_t bytes);
std::uint64_t HTP_GetMaxReplyBytes();

// The calling thread's deadline, a time of the monotonic clock
// (platform::MonotonicMilliseconds) by which every request it starts must
// end; 0 sets none. Each request is given what is left of it as its whole
// time, on top of the time-outs below; a request started after it fails at
// once with 12002.
void HTP_SetDeadline(std::uint64_t monotonicMs);
std::uint64_t HTP_GetDeadline();

// Setters: -1 stores 0 (no limit), another value of 0 or less the default.
std::int32_t HTP_GetResolveTimeout();
std::int32_t HTP_GetConnectTimeout();
std::int32_t HTP_GetSendTimeout();
std::int32_t HTP_GetReceiveTimeout();
void HTP_SetResolveTimeout(std::int32_t ms);
void HTP_SetConnectTimeout(std::int32_t ms);
void HTP_SetSendTimeout(std::int32_t ms);
void HTP_SetReceiveTimeout(std::int32_t ms);
void HTP_SetTimeouts(std::int32_t resolveMs, std::int32_t connectMs, std::int32_t sendMs, std::int32_t receiveMs);
void HTP_SetAllTimeouts(std::int32_t ms);

void HTP_SetProxyEnabled(std::uint8_t on);
void HTP_SetProxy(const std::string& server, const std::string& bypass);
std::u16string HTP_GetProxyServer();
std::u16string HTP_GetProxyBypass();

void HTP_SetUserAgentIndex(std::int32_t index);
std::int32_t HTP_GetUserAgentIndex();
std::u16string HTP_GetUserAgent(std::int32_t index);

void HTP_SetDefaultFlags(std::uint32_t flags);
std::uint32_t HTP_GetDefaultFlags();
void HTP_SetDefaultToken(const std::string& token);
std::string HTP_GetDefaultToken();
void HTP_SetVerbose(std::int32_t on);
std::uint8_t HTP_GetVerbose();
void HTP_SetSpareSwitch(std::uint8_t on);
std::uint8_t HTP_GetSpareSwitch();

std::u16string HTP_GetWResult();
std::string HTP_GetRawResult();

// Records an error: code 0 only empties the error line. Otherwise the line is
// "[MM-DD-YYYY HH:MM:SS] " + context, " (URL: " + first 80 characters of the
// detail + ")" when there is a detail, " (Type: " + type + ")" when there is a
// type, then ": Error (" + code + "): " + HTP_ErrorText(code) trimmed; a code
// of 0 or more has one blank in front. The line is appended to the log with
// CR LF; a log past 16384 characters keeps its last 8192. A bearer token in
// the detail or type is never written.
void HTP_SetError(const std::string& context, std::int32_t code, const std::string& detail, const std::string& type);
// Empties the error line, sets the error code and the last status to 0; the
// log is emptied too when `logSwitch` is exactly 1.
void HTP_ClearError(std::uint8_t logSwitch);
std::int32_t HTP_GetLastError();
std::string HTP_GetLastErrorText();  // "No errors recorded." when empty
std::string HTP_GetErrorLog();
std::int32_t HTP_GetLastStatus();

std::string HTP_ErrorText(std::int32_t code);

}  // namespace mardotel::http
