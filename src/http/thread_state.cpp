/*
 * Holds the HTTP client's state for each thread: timeouts, deadline, reply limit, proxy,
 * user-agent choice, default flags and token, the last reply body and the error record. State()
 * gives each thread its own HtpThreadState, so every setter here affects only the calling thread.
 * HTP_Initialize fills defaults and resets the record once per thread. HTP_SetError builds a
 * timestamped line with secrets redacted, keeps it as the last error and appends it to a bounded
 * log, taking the message from HTP_ErrorText.
 */
#include "http/thread_state.h"

#include <cstdio>

#include "base/text.h"
#include "containers/debug_console.h"
#include "http/detail/state.h"
#include "http/text_convert.h"
#include "platform/clock.h"
#include "platform/system_messages.h"

namespace mardotel::http {

using detail::State;

namespace detail {

// Created on a thread's first call and kept until the thread ends; nothing is shared across
// threads.
HtpThreadState& State() {
    thread_local HtpThreadState state;
    return state;
}

void Trace(const std::string& line) { containers::DebugPrint(line, ""); }

}  // namespace detail

namespace {

constexpr std::size_t kProxyFieldUnits = 255;
constexpr std::size_t kDetailChars = 80;
constexpr std::size_t kLogLimit = 16384;
constexpr std::size_t kLogKeep = 8192;

// -1 stores 0, any other value up to 0 stores the default, and a positive value is kept. Example:
// -1 gives 0; 0 or -5 give the fallback; 3000 gives 3000.
std::int32_t TimeoutValue(std::int32_t ms, std::int32_t fallback) {
    if (ms == -1) return 0;
    if (ms <= 0) return fallback;
    return ms;
}

// The first `count` characters of a UTF-8 text (never splitting a character).
std::string Head(const std::string& text, std::size_t count) {
    // The lead byte gives the step: below 0x80 one byte, 110xxxxx two, 1110xxxx three, 11110xxx
    // four, and anything else one. The step is clamped to the text's end. Example: "äb" with count
    // 1 returns the two bytes of "ä".
    std::size_t pos = 0, chars = 0;
    while (pos < text.size() && chars < count) {
        const unsigned char c = static_cast<unsigned char>(text[pos]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        pos = std::min(text.size(), pos + len);
        ++chars;
    }
    return text.substr(0, pos);
}

// Secrets never reach an error line: whatever follows "Bearer " up to the next
// blank, quote or line break is replaced.
std::string RedactSecrets(std::string text) {
    static const std::string kMarker = "bearer ";
    std::size_t from = 0;
    for (;;) {
        // Lowercased again on each pass because the previous replacement changed the text; the
        // match ignores case, so "Bearer " and "BEARER " both count.
        const std::string lower = base::LowerAscii(text);
        const auto at = lower.find(kMarker, from);
        if (at == std::string::npos) return text;
        std::size_t start = at + kMarker.size();
        std::size_t end = start;
        while (end < text.size() && text[end] != ' ' && text[end] != '"' && text[end] != '\r' && text[end] != '\n' &&
               text[end] != ')')
            ++end;
        if (end > start) text.replace(start, end - start, "[redacted]");
        // 10 is the length of "[redacted]", so the next search starts after the inserted marker.
        from = start + 10;
    }
}

// Indexed by HTP_GetUserAgent. Entries 0, 8 and 9 are null, and indices 20 to 30 lie past the end;
// all of these give kOwnAgent.
const char16_t* const kBrowserAgents[] = {
    nullptr,
    u"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36",
    u"Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:120.0) Gecko/20100101 Firefox/120.0",
    u"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36",
    u"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36",
    u"Mozilla/5.0 (iPhone; CPU iPhone OS 16_0 like Mac OS X) AppleWebKit/605.1.15",
    u"Mozilla/5.0 (iPad; CPU OS 16_0 like Mac OS X) AppleWebKit/605.1.15",
    u"Mozilla/5.0 (Android 13; Mobile; rv:120.0) Gecko/120.0 Firefox/120.0",
    nullptr,
    nullptr,
    u"curl/8.0.1",
    u"Wget/1.21.3",
    u"PostmanRuntime/7.35.0",
    u"python-requests/2.31.0",
    u"Node.js/20.0.0",
    u"Java/17.0.0",
    u"Go-http-client/1.1",
    u"Rust/1.70.0",
    u"HTTPie/3.2.0",
    u"Insomnia/2023.5",
};
constexpr const char16_t* kOwnAgent = u"RED_Iza/2.0 (Windows; en-US)";

}  // namespace

// Runs once per thread. Timeouts set before this call survive: defaults are written only while
// connectTimeout is 0, and receiveTimeout only while it is 0 too. The error record, the reply
// body, the token and the switches are reset, and verbose is turned on.
void HTP_Initialize() {
    auto& s = State();
    if (s.initialised != 0) return;
    if (s.settings.connectTimeout == 0) {
        s.settings.resolveTimeout = kDefaultResolveTimeout;
        s.settings.connectTimeout = kDefaultConnectTimeout;
        s.settings.sendTimeout = kDefaultSendTimeout;
        if (s.settings.receiveTimeout == 0) s.settings.receiveTimeout = kDefaultReceiveTimeout;
        s.settings.proxyEnabled = 0;
        s.settings.proxyServer.clear();
        s.settings.proxyBypass = u"<local>";
    }
    s.errorLog.clear();
    s.lastErrorCode = 0;
    s.lastErrorLine.clear();
    s.lastStatus = 0;
    s.verbose = 1;
    s.defaultUserAgent = 0;
    s.spareSwitch = 0;
    s.defaultToken.clear();
    s.lastBodyText.clear();
    s.lastBodyTextPending = false;
    s.lastRawBody.clear();
    s.defaultFlags = 0;
    s.initialised = 1;
}

void HTP_EnsureInitialized() {
    if (State().initialised == 0) HTP_Initialize();
}

std::int32_t HTP_GetResolveTimeout() { return State().settings.resolveTimeout; }
std::int32_t HTP_GetConnectTimeout() { return State().settings.connectTimeout; }
std::int32_t HTP_GetSendTimeout() { return State().settings.sendTimeout; }
std::int32_t HTP_GetReceiveTimeout() { return State().settings.receiveTimeout; }
void HTP_SetResolveTimeout(std::int32_t ms) { State().settings.resolveTimeout = TimeoutValue(ms, kDefaultResolveTimeout); }
void HTP_SetConnectTimeout(std::int32_t ms) { State().settings.connectTimeout = TimeoutValue(ms, kDefaultConnectTimeout); }
void HTP_SetSendTimeout(std::int32_t ms) { State().settings.sendTimeout = TimeoutValue(ms, kDefaultSendTimeout); }
void HTP_SetReceiveTimeout(std::int32_t ms) { State().settings.receiveTimeout = TimeoutValue(ms, kDefaultReceiveTimeout); }

void HTP_SetTimeouts(std::int32_t resolveMs, std::int32_t connectMs, std::int32_t sendMs, std::int32_t receiveMs) {
    HTP_SetResolveTimeout(resolveMs);
    HTP_SetConnectTimeout(connectMs);
    HTP_SetSendTimeout(sendMs);
    HTP_SetReceiveTimeout(receiveMs);
}

void HTP_SetAllTimeouts(std::int32_t ms) { HTP_SetTimeouts(ms, ms, ms, ms); }

void HTP_SetDeadline(std::uint64_t monotonicMs) { State().settings.deadline = monotonicMs; }
std::uint64_t HTP_GetDeadline() { return State().settings.deadline; }

void HTP_SetMaxReplyBytes(std::uint64_t bytes) { State().settings.maxReplyBytes = bytes; }

// A stored 0 means no explicit limit, so the default is reported.
std::uint64_t HTP_GetMaxReplyBytes() {
    const std::uint64_t bytes = State().settings.maxReplyBytes;
    return bytes == 0 ? kDefaultMaxReplyBytes : bytes;
}

// 0 when the option query fails.
std::int32_t INT_QueryReceiveTimeout(platform::winhttp::Handle* handle) {
    std::uint32_t value = 0;
    if (!platform::winhttp::QueryOption(handle, platform::winhttp::kOptionReceiveTimeout, value)) return 0;
    return static_cast<std::int32_t>(value);
}

void HTP_SetProxyEnabled(std::uint8_t on) { State().settings.proxyEnabled = on != 0 ? 1 : 0; }

// Both fields are trimmed, converted to UTF-16 and cut to kProxyFieldUnits units, and setting them
// turns the proxy on.
void HTP_SetProxy(const std::string& server, const std::string& bypass) {
    auto& s = State().settings;
    s.proxyServer = Utf8ToUtf16(base::TrimBlanks(server)).substr(0, kProxyFieldUnits);
    s.proxyBypass = Utf8ToUtf16(base::TrimBlanks(bypass)).substr(0, kProxyFieldUnits);
    s.proxyEnabled = 1;
}

namespace {
// Strips every unit at or below 32, spaces and control characters alike, from both ends.
std::u16string TrimControls(const std::u16string& text) {
    std::size_t b = 0, e = text.size();
    while (b < e && text[b] <= 32) ++b;
    while (e > b && text[e - 1] <= 32) --e;
    return text.substr(b, e - b);
}
}  // namespace

std::u16string HTP_GetProxyServer() { return TrimControls(State().settings.proxyServer); }
std::u16string HTP_GetProxyBypass() { return TrimControls(State().settings.proxyBypass); }

// Indices outside 0 to 30 store 0.
void HTP_SetUserAgentIndex(std::int32_t index) { State().defaultUserAgent = (index < 0 || index > 30) ? 0 : index; }
std::int32_t HTP_GetUserAgentIndex() { return State().defaultUserAgent; }

std::u16string HTP_GetUserAgent(std::int32_t index) {
    if (index < 0 || index > 30) index = 0;
    if (index < static_cast<std::int32_t>(std::size(kBrowserAgents)) && kBrowserAgents[index]) return kBrowserAgents[index];
    return kOwnAgent;
}

void HTP_SetDefaultFlags(std::uint32_t flags) { State().defaultFlags = flags; }
std::uint32_t HTP_GetDefaultFlags() { return State().defaultFlags; }
void HTP_SetDefaultToken(const std::string& token) { State().defaultToken = base::TrimBlanks(token); }
std::string HTP_GetDefaultToken() { return State().defaultToken; }
void HTP_SetVerbose(std::int32_t on) { State().verbose = on != 0 ? 1 : 0; }
std::uint8_t HTP_GetVerbose() { return State().verbose; }
void HTP_SetSpareSwitch(std::uint8_t on) { State().spareSwitch = on != 0 ? 1 : 0; }
std::uint8_t HTP_GetSpareSwitch() { return State().spareSwitch; }

// The UTF-16 form of the raw body is built on the first call after a reply marks it pending, then
// reused.
std::u16string HTP_GetWResult() {
    auto& s = State();
    if (s.lastBodyTextPending) {
        s.lastBodyText = Utf8ToUtf16(s.lastRawBody);
        s.lastBodyTextPending = false;
    }
    return s.lastBodyText;
}
std::string HTP_GetRawResult() { return State().lastRawBody; }

// Code 0 only clears the last line and leaves the log alone. Any other code builds a line such as
// "[stamp] ctx (URL: detail) (Type: type): Error ( 404): HTTP status code 404". Detail is cut to
// kDetailChars characters before redaction. Non-negative codes get a space after "(" so they line
// up with a minus sign.
void HTP_SetError(const std::string& context, std::int32_t code, const std::string& detail, const std::string& type) {
    auto& s = State();
    s.lastErrorCode = code;
    if (code == 0) {
        s.lastErrorLine.clear();
        return;
    }
    std::string line = "[" + platform::NowLocalStamp() + "] " + context;
    if (!detail.empty()) line += " (URL: " + RedactSecrets(Head(detail, kDetailChars)) + ")";
    if (!type.empty()) line += " (Type: " + RedactSecrets(type) + ")";
    line += ": Error (";
    if (code >= 0) line += " ";
    line += std::to_string(code) + "): ";
    std::string text = HTP_ErrorText(code);
    // Blanks only: a system message keeps its trailing line break.
    line += base::TrimBlanks(text);
    s.lastErrorLine = line;
    s.errorLog += line + "\r\n";
    // Once the log passes kLogLimit bytes, only its last kLogKeep bytes are kept.
    if (s.errorLog.size() > kLogLimit) s.errorLog.erase(0, s.errorLog.size() - kLogKeep);
}

// A logSwitch of exactly 1 also empties the log; other values keep it.
void HTP_ClearError(std::uint8_t logSwitch) {
    auto& s = State();
    s.lastErrorLine.clear();
    s.lastErrorCode = 0;
    s.lastStatus = 0;
    if (logSwitch == 1) s.errorLog.clear();
}

std::int32_t HTP_GetLastError() { return State().lastErrorCode; }

std::string HTP_GetLastErrorText() {
    const auto& line = State().lastErrorLine;
    return line.empty() ? std::string("No errors recorded.") : line;
}

std::string HTP_GetErrorLog() { return State().errorLog; }
std::int32_t HTP_GetLastStatus() { return State().lastStatus; }

std::string HTP_ErrorText(std::int32_t code) {
    // Codes 100 to 599 are always read as HTTP status codes, so a system error in that range never
    // reaches the system message lookup below.
    if (code >= 100 && code <= 599) return "HTTP status code " + std::to_string(code);
    switch (code) {
        case 12002: return "Request timed out";
        case 12029: return "Cannot connect to server";
        case 12007: return "Server name could not be resolved";
        case 12030: return "Connection aborted";
        case 12031: return "Connection reset";
        case 12005: return "Invalid URL format";
        case 12037: return "SSL certificate date invalid";
        case 12038: return "SSL certificate common name mismatch";
        case 12057: return "SSL certificate revocation check failed";
        case 12170: return "SSL certificate revoked";
        case 12179: return "SSL certificate uses weak signature";
        case 12157: return "Security channel error";
        case 12164: return "Server unreachable";
        case 12015: return "Login failed";
        case 12172: return "WinHTTP not initialized";
        case 12166: return "Proxy server unreachable";
        case 12169: return "Redirect requires protocol change";
        case 12163: return "Internet connection unavailable";
        case 12019: return "Incorrect handle state";
        case 12018: return "Incorrect handle type";
        case 12017: return "Operation cancelled";
        case 12032: return "Request must be resent";
        case 12175: return "Secure connection failed";
        case 12012: return "WinHTTP is shutting down";
        case 12006: return "URL scheme not recognized";
        case 122: return "Insufficient buffer";
        case 12150: return "Header not found";
        case kErrorReplyTooLarge:
            return "Reply larger than the limit of " + std::to_string(HTP_GetMaxReplyBytes()) + " bytes";
        case 0: return "OK";
        default: break;
    }
    // Codes not listed above use the platform's message for the code, if it has one.
    if (auto text = platform::SystemErrorMessage(code)) return *text;
    char hex[16];
    // The code is printed as 32-bit unsigned hex, so -1 shows as FFFFFFFF.
    std::snprintf(hex, sizeof hex, "%X", static_cast<std::uint32_t>(code));
    return "Unknown error: " + std::to_string(code) + " (Hex: " + hex + ")";
}

// Trims and uppercases, then maps GET to HEAD onto 0 to 5; any other name, OPTIONS included, gives
// -1.
std::int32_t INT_VerbNameToCode(const std::string& verb) {
    const std::string v = base::UpperAscii(base::TrimBlanks(verb));
    if (v == "GET") return 0;
    if (v == "POST") return 1;
    if (v == "PUT") return 2;
    if (v == "PATCH") return 3;
    if (v == "DELETE") return 4;
    if (v == "HEAD") return 5;
    return -1;
}

// Any code other than 1 to 5, -1 included, gives GET.
std::u16string INT_VerbCodeToName(std::int32_t code) {
    switch (code) {
        case 1: return u"POST";
        case 2: return u"PUT";
        case 3: return u"PATCH";
        case 4: return u"DELETE";
        case 5: return u"HEAD";
        default: return u"GET";
    }
}

std::string INT_TraceStub(const std::string&, const std::string&, std::int64_t) { return {}; }

}  // namespace mardotel::http
