/*
 * Runs one HTTP or HTTPS request through the platform's WinHTTP wrapper as a fixed chain of steps:
 * parse the URL, open and configure a session, connect, open the request, set timeouts, options
 * and headers, send, then wait for the response. HTP_Request passes each step through a small
 * runner that skips all later steps once one has failed and keeps the failing step's name. Each
 * step records its own error in the thread's error state before it returns 0. After the chain, the
 * status and Content-Type are queried, and unless the request is HEAD the body is read in pieces
 * up to the thread's reply limit. HTP_Execute and HTP_Simple apply the thread's defaults and keep
 * the answer in the thread state, and all three handles are closed before HTP_Request returns.
 */
#include "http/request.h"

#include <algorithm>
#include <climits>

#include "base/text.h"
#include "http/detail/headers_detail.h"
#include "http/detail/request_steps.h"
#include "http/detail/state.h"
#include "http/detail/text_ops_detail.h"
#include "http/text_convert.h"
#include "http/text_ops.h"
#include "http/thread_state.h"
#include "platform/clock.h"

namespace mardotel::http {

namespace wh = platform::winhttp;
using detail::State;
using detail::Trace;
using base::TrimBlanks;

namespace {

// INT_ParseURL refuses a URL of this many bytes or more. The unit limits below instead cut the
// UTF-16 host, path, user agent and header line to size.
constexpr std::size_t kUrlLimit = 8192;
constexpr std::size_t kHostUnits = 1023;
constexpr std::size_t kPathUnits = 7167;
constexpr std::size_t kAgentUnits = 1023;
constexpr std::size_t kHeaderLineUnits = 8447;
// No single ReadData call asks for more than this many bytes, however much QueryDataAvailable
// reports.
constexpr std::uint32_t kReadPiece = 65536;

std::string Narrow(const std::u16string& text) { return Utf16ToUtf8(text); }

std::string FirstChars(std::string_view text, std::size_t count) { return std::string(text.substr(0, count)); }

}  // namespace

// Names a request handle by its number, for steps that have no URL or header text to show in the
// error detail.
std::string INT_HandleDetail(WinHttpHandle request) { return "hRequest=" + std::to_string(wh::HandleNumber(request)); }

// Closes the handles innermost first and then nulls all three references, so a second call, or a
// call after a partial setup, closes nothing twice.
void INT_CloseHandles(WinHttpHandle& request, WinHttpHandle& connection, WinHttpHandle& session) {
    if (request) wh::CloseHandle(request);
    if (connection) wh::CloseHandle(connection);
    if (session) wh::CloseHandle(session);
    request = connection = session = nullptr;
}

// Fills parts with scheme 1 for http or 2 for https, the host, the port and the path, and returns
// 1; otherwise it records an error and returns 0. Parts is reset first, but a later failure may
// leave the scheme already set. Text without "://" is handed to WinHttpCrackUrl, and text with it
// is split here by hand.
int INT_ParseURL(const std::string& url, HtpUrlParts& parts) {
    static const char* const kContext = "INT_ParseURL";
    parts = HtpUrlParts();
    if (TrimBlanks(url).empty()) {
        HTP_SetError(kContext, 12005, "URL is empty", "");
        return 0;
    }
    // A URL that is too long is refused rather than cut.
    if (url.size() >= kUrlLimit) {
        HTP_SetError(kContext, 122, "URL too long", "");
        return 0;
    }
    const auto sep = url.find("://");
    if (sep == std::string::npos) {
        int scheme = 0;
        std::u16string host, path, extra;
        std::uint16_t port = 0;
        if (!wh::CrackUrl(Utf8ToUtf16(url), scheme, host, port, path, extra)) {
            HTP_SetError("WinHttpCrackUrl", wh::LastError(), url, "");
            return 0;
        }
        // Only the two scheme numbers that the hand-split branch also uses are accepted; any other
        // number is refused and appears in the message.
        if (scheme != 1 && scheme != 2) {
            HTP_SetError(kContext, 12006, "Unsupported scheme parsed by WinHttpCrackUrl: " + std::string(" ") + std::to_string(scheme), "");
            return 0;
        }
        parts.scheme = scheme;
        parts.host = host.substr(0, kHostUnits);
        parts.port = port;
        // The cracked path and the extra part are joined first and then cut to kPathUnits UTF-16
        // units.
        parts.path = (path + extra).substr(0, kPathUnits);
        return 1;
    }
    const std::string scheme = base::LowerAscii(url.substr(0, sep));
    if (scheme == "http") {
        parts.scheme = 1;
    } else if (scheme == "https") {
        parts.scheme = 2;
    } else {
        HTP_SetError(kContext, 12006, "Unsupported scheme: " + scheme, "");
        return 0;
    }
    const std::string rest = url.substr(sep + 3);
    // The host part ends at the first '/' or, failing that, at the first '?'. For example
    // "h:81?q=1" gives hostPort "h:81" and path "/?q=1", and a bare "h" gives path "/".
    const auto slash = rest.find('/');
    const auto query = rest.find('?');
    std::string hostPort, path;
    if (slash != std::string::npos) {
        hostPort = rest.substr(0, slash);
        path = rest.substr(slash);
    } else if (query != std::string::npos) {
        hostPort = rest.substr(0, query);
        path = "/" + rest.substr(query);
    } else {
        hostPort = rest;
        path = "/";
    }
    std::string host = hostPort;
    std::string portText;
    bool hasPort = false;
    if (!hostPort.empty() && hostPort.front() == '[') {
        // An IPv6 literal: the port follows the closing bracket.
        const auto close = hostPort.find(']');
        if (close == std::string::npos) {
            HTP_SetError(kContext, 12005, url, "");
            return 0;
        }
        // The brackets stay in the host. Text after ']' that does not start with ':' is ignored,
        // so "[::1]x" gives host "[::1]" and the default port.
        host = hostPort.substr(0, close + 1);
        if (close + 1 < hostPort.size() && hostPort[close + 1] == ':') {
            hasPort = true;
            portText = hostPort.substr(close + 2);
        }
    } else if (const auto colon = hostPort.find(':'); colon != std::string::npos) {
        host = hostPort.substr(0, colon);
        hasPort = true;
        portText = hostPort.substr(colon + 1);
    }
    if (hasPort) {
        // The leading number of the text; a port that does not fit is refused
        // rather than cut to 16 bits.
        std::uint32_t value = 0;
        // Digits are read up to the first non-digit, so "8080abc" gives 8080, and an empty or
        // non-numeric port text gives port 0. "70000" passes 65535 at its fifth digit and is
        // refused.
        for (char c : portText) {
            if (c < '0' || c > '9') break;
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
            if (value > 65535) {
                HTP_SetError(kContext, 12005, "Invalid port: " + portText, "");
                return 0;
            }
        }
        parts.port = static_cast<std::uint16_t>(value);
    } else {
        // With no port given, the default is 443 for https and 80 for http.
        parts.port = parts.scheme == 2 ? 443 : 80;
    }
    // Host and path are converted from UTF-8 and cut to their unit limits only after the split.
    parts.host = Utf8ToUtf16(host).substr(0, kHostUnits);
    parts.path = Utf8ToUtf16(path).substr(0, kPathUnits);
    return 1;
}

// Opens the session with the agent string for the index, cut to kAgentUnits. It uses the named
// proxy and bypass list from the thread's settings when the proxy is on, and no proxy otherwise.
int INT_InitializeSession(std::int32_t userAgentIndex, WinHttpHandle& session) {
    const auto& settings = State().settings;
    const std::u16string agent = HTP_GetUserAgent(userAgentIndex).substr(0, kAgentUnits);
    if (settings.proxyEnabled) {
        // NUL units at either end of the bypass list are stripped before it is passed on.
        std::u16string bypass = settings.proxyBypass;
        while (!bypass.empty() && bypass.back() == u'\0') bypass.pop_back();
        while (!bypass.empty() && bypass.front() == u'\0') bypass.erase(0, 1);
        session = wh::Open(agent, wh::kAccessNamedProxy, settings.proxyServer, bypass);
    } else {
        session = wh::Open(agent, wh::kAccessNoProxy, u"", u"");
    }
    if (!session) {
        HTP_SetError("WinHttpOpen", wh::LastError(), "", "");
        return 0;
    }
    return 1;
}

// Sets the resolve and connect timeouts only when the thread's values are positive; zero or
// negative values leave the session's own values in place. The first option that fails ends the
// step.
int INT_ConfigureSession(WinHttpHandle session) {
    const auto& settings = State().settings;
    if (settings.resolveTimeout > 0 &&
        !wh::SetOption(session, wh::kOptionResolveTimeout, static_cast<std::uint32_t>(settings.resolveTimeout))) {
        HTP_SetError("WinHttpSetOption (Resolve Timeout)", wh::LastError(), "", "");
        return 0;
    }
    if (settings.connectTimeout > 0 &&
        !wh::SetOption(session, wh::kOptionConnectTimeout, static_cast<std::uint32_t>(settings.connectTimeout))) {
        HTP_SetError("WinHttpSetOption (Connect Timeout)", wh::LastError(), "", "");
        return 0;
    }
    return 1;
}

int INT_ConnectToServer(WinHttpHandle session, const HtpUrlParts& parts, WinHttpHandle& connection) {
    connection = wh::Connect(session, parts.host, parts.port);
    if (!connection) {
        // The error detail is the host converted to UTF-8.
        HTP_SetError("WinHttpConnect", wh::LastError(), Narrow(parts.host), "");
        return 0;
    }
    return 1;
}

// The verb is normalised by a round trip through its code, or forced to HEAD by kFlagHead. An
// empty path becomes "/", and whether the scheme is https is passed as the last argument.
int INT_CreateRequest(WinHttpHandle connection, const std::string& verb, const HtpUrlParts& parts, std::uint32_t flags,
                      WinHttpHandle& request) {
    const std::u16string verbText = (flags & kFlagHead) ? u"HEAD" : INT_VerbCodeToName(INT_VerbNameToCode(verb));
    const std::u16string path = parts.path.empty() ? u"/" : parts.path;
    request = wh::OpenRequest(connection, verbText, path, parts.scheme == 2);
    if (!request) {
        HTP_SetError("WinHttpOpenRequest", wh::LastError(), Narrow(path), Narrow(verbText));
        return 0;
    }
    // Every request of the thread, whichever way it is sent, ends by the
    // thread's deadline.
    const std::uint64_t deadline = State().settings.deadline;
    // A deadline of 0 means there is none, and the request keeps only its timeouts.
    if (deadline == 0) return 1;
    const std::uint64_t now = platform::MonotonicMilliseconds();
    // If the deadline has already passed, the step fails with the timeout error before anything is
    // sent.
    if (now >= deadline) {
        HTP_SetError("WinHttpOpenRequest (Deadline)", wh::kErrorTimeout, Narrow(path), Narrow(verbText));
        return 0;
    }
    // The remaining milliseconds are capped at INT_MAX to fit the int argument. For example, a
    // deadline of 10000 and a clock reading of 9250 give a total timeout of 750.
    const auto left = static_cast<int>(std::min<std::uint64_t>(deadline - now, INT_MAX));
    if (!wh::SetTotalTimeout(request, left)) {
        HTP_SetError("WinHttpSetTotalTimeout", wh::LastError(), Narrow(path), Narrow(verbText));
        return 0;
    }
    return 1;
}

// Applies all four timeouts in one call. Once the thread's state is initialised its values are
// used as they stand, so a zero there is passed through; only an uninitialised state has its zeros
// replaced by the defaults.
int INT_SetRequestTimeouts(WinHttpHandle request) {
    const auto& s = State();
    std::int32_t resolve = s.settings.resolveTimeout, connect = s.settings.connectTimeout;
    std::int32_t send = s.settings.sendTimeout, receive = s.settings.receiveTimeout;
    if (s.initialised == 0) {
        // A thread that never initialised its state still waits within bounds.
        if (resolve == 0) resolve = kDefaultResolveTimeout;
        if (connect == 0) connect = kDefaultConnectTimeout;
        if (send == 0) send = kDefaultSendTimeout;
        if (receive == 0) receive = kDefaultReceiveTimeout;
    }
    if (s.verbose)
        Trace("[HTP] SetTimeouts resolve=" + std::to_string(resolve) + ", connect=" + std::to_string(connect) +
              ", send=" + std::to_string(send) + ", receive=" + std::to_string(receive));
    if (!wh::SetTimeouts(request, resolve, connect, send, receive)) {
        HTP_SetError("WinHttpSetTimeouts", wh::LastError(), INT_HandleDetail(request), "");
        return 0;
    }
    return 1;
}

// Disables redirects when asked. The certificate and TLS options are applied only for scheme 2, so
// for plain http those flags are ignored without error.
int INT_SetRequestOptions(WinHttpHandle request, const HtpUrlParts& parts, std::uint32_t flags) {
    if ((flags & kFlagNoRedirect) && !wh::SetOption(request, wh::kOptionDisableFeature, wh::kDisableRedirects)) {
        HTP_SetError("WinHttpSetOption (NoRedirect)", wh::LastError(), "", "");
        return 0;
    }
    if (parts.scheme != 2) return 1;
    if ((flags & kFlagIgnoreCertErrors) &&
        !wh::SetOption(request, wh::kOptionSecurityFlags, wh::kSecurityIgnoreCertErrors)) {
        HTP_SetError("WinHttpSetOption (NoSSLCheck)", wh::LastError(), "", "");
        return 0;
    }
    if ((flags & kFlagAllowOldTls) && !wh::SetOption(request, wh::kOptionSecureProtocols, wh::kProtocolsTls10To12)) {
        HTP_SetError("WinHttpSetOption (WeakSSL)", wh::LastError(), "", "");
        return 0;
    }
    return 1;
}

// Adds each header as a single "Name: Value" line and skips records with an empty name. The first
// header that is refused ends the step with 0, and the headers added before it stay on the
// request.
int INT_AddRequestHeaders(WinHttpHandle request, const HtpHeaderList& headers) {
    for (const auto& record : headers) {
        if (record.name.empty()) continue;
        // A record holds at most its field widths, however it was filled.
        const std::u16string_view name = base::TrimBlanks(std::u16string_view(record.name).substr(0, kHeaderNameUnits));
        const std::u16string_view value =
            base::TrimBlanks(std::u16string_view(record.value).substr(0, kHeaderValueUnits));
        std::u16string line;
        line.reserve(name.size() + 2 + value.size());
        line.append(name).append(u": ").append(value);
        // Name and value are trimmed after they are cut to their field widths, and the joined line
        // is cut once more, which can shorten the value.
        if (line.size() > kHeaderLineUnits) line.resize(kHeaderLineUnits);
        if (!wh::AddRequestHeader(request, line)) {
            // The detail names the header but never shows its value: it may
            // be a bearer token or an API key.
            HTP_SetError("WinHttpAddRequestHeaders", wh::LastError(), Utf16ToUtf8(name) + ": [value withheld]", "");
            return 0;
        }
    }
    return 1;
}

// The body is passed both as the optional data and as the total length, so it all goes out in this
// one call; an empty view sends no body.
int INT_SendRequest(WinHttpHandle request, std::string_view body) {
    if (!wh::SendRequest(request, body.data(), body.size(), body.size())) {
        HTP_SetError("WinHttpSendRequest", wh::LastError(), "", "");
        return 0;
    }
    return 1;
}

// Waits for the response. On failure it builds a detail with the error number, the status if one
// can be read, and up to 4096 units of the raw headers, then records that under this step's
// context.
int INT_FinalizeSentRequest(WinHttpHandle request) {
    static const char* const kContext = "WinHttpReceiveResponse (Finalizing Send)";
    if (wh::ReceiveResponse(request)) return 1;
    // The error is saved first because the header queries below replace the last error.
    const std::int32_t error = wh::LastError();
    std::string detailText = std::string(kContext) + ": Error (" + std::to_string(error) + ")";
    std::uint32_t status = 0;
    if (wh::QueryStatusCode(request, status)) detailText += ", HTTP Status: " + std::to_string(status);
    std::u16string raw;
    if (wh::QueryRawHeaders(request, raw)) {
        detailText += "\r\n  Raw Response Headers:\r\n" + Narrow(raw.substr(0, 4096));
    } else {
        detailText += "\r\n  (Could not retrieve raw response headers. QueryHeaders Error: " +
                      std::to_string(wh::LastError()) + ")";
    }
    HTP_SetError(kContext, error, detailText, "");
    return 0;
}

// Returns the status, or 0 with the error recorded, so a caller can tell a failure from a status
// of 0 only by the thread's error code.
std::int32_t INT_QueryStatusCode(WinHttpHandle request) {
    std::uint32_t status = 0;
    if (!wh::QueryStatusCode(request, status)) {
        HTP_SetError("WinHttpQueryHeadersNum (Status Code)", wh::LastError(), INT_HandleDetail(request), "");
        return 0;
    }
    return static_cast<std::int32_t>(status);
}

// Returns the header's value, or an empty string. The name is cut to 255 units, and a header that
// is simply absent records no error, so an empty result alone does not show a failure.
std::u16string INT_QueryHeader(WinHttpHandle request, const std::u16string& name) {
    std::u16string value;
    if (wh::QueryHeader(request, name.substr(0, 255), value)) return value;
    const std::int32_t error = wh::LastError();
    if (error != wh::kErrorHeaderNotFound)
        HTP_SetError("WinHttpQueryHeadersStr (Size Custom)", error, Narrow(name), "");
    return {};
}

// Compares the Content-Type charset with both the UTF-8 and UTF8 spellings, ignoring case; any
// other charset gives false.
bool INT_ResponseIsUtf8(WinHttpHandle request) {
    const std::u16string charset = base::UpperAscii(INT_CharsetFromContentType(INT_QueryHeader(request, u"Content-Type")));
    return charset == u"UTF-8" || charset == u"UTF8";
}

namespace {

// The body length the response announces, bounded so that a false header
// cannot make room for more than a plausible reply; 0 when none is given.
std::size_t AnnouncedLength(WinHttpHandle request) {
    constexpr std::size_t kRoomLimit = 64u << 20;
    std::u16string text;
    if (!wh::QueryHeader(request, u"Content-Length", text)) return 0;
    std::size_t length = 0;
    for (char16_t c : text) {
        // Any non-digit, blanks included, makes the header count as absent.
        if (c < u'0' || c > u'9') return 0;
        length = length * 10 + static_cast<std::size_t>(c - u'0');
        // Once the running value passes 64 MiB the cap is returned, so a header with many digits
        // cannot overflow.
        if (length > kRoomLimit) return kRoomLimit;
    }
    return length;
}

}  // namespace

// Appends pieces until QueryDataAvailable reports 0 or ReadData reads 0, and then returns 1. Bytes
// is cleared first. A failed read keeps what arrived before it, while going over
// HTP_GetMaxReplyBytes empties bytes.
int INT_ReadResponseBody(WinHttpHandle request, std::string& bytes) {
    bytes.clear();
    bool sized = false;
    const std::uint64_t bound = HTP_GetMaxReplyBytes();
    for (;;) {
        std::uint32_t available = 0;
        if (!wh::QueryDataAvailable(request, available)) {
            HTP_SetError("WinHttpQueryDataAvailable", wh::LastError(), INT_HandleDetail(request), "");
            return 0;
        }
        if (available == 0) return 1;
        // Each piece is read straight onto the end of the body.
        const std::size_t at = bytes.size();
        // The check is made before reading and uses the whole amount reported available. For
        // example, with a bound of 1000, 900 bytes held and 200 available, the body is dropped.
        if (at + static_cast<std::uint64_t>(available) > bound) {
            // What came so far is of no use to anyone and may be large.
            std::string().swap(bytes);
            HTP_SetError("WinHttpReadData", kErrorReplyTooLarge, INT_HandleDetail(request), "");
            return 0;
        }
        // `available` counts all that has arrived: room for it at once. A body
        // that comes in more pieces gets room for all it announces.
        if (bytes.capacity() < at + available) {
            // Capacity at least doubles, so growth stays amortised. For example, capacity 100, 80
            // bytes held and 50 available give room max(130, 200) = 200.
            std::size_t room = std::max(at + available, 2 * bytes.capacity());
            // The Content-Length is consulted only on the second piece and only once, so a body
            // that arrives whole never queries it. The announced size is clamped to the reply
            // bound.
            if (at > 0 && !sized) {
                sized = true;
                room = std::max(room, static_cast<std::size_t>(std::min<std::uint64_t>(AnnouncedLength(request), bound)));
            }
            bytes.reserve(room);
        }
        // The string is grown to the piece size so that ReadData writes into its own storage, then
        // cut back to what was actually read; a failed read drops the whole piece.
        bytes.resize(at + std::min(available, kReadPiece));
        std::uint32_t read = 0;
        const bool ok = wh::ReadData(request, bytes.data() + at, static_cast<std::uint32_t>(bytes.size() - at), read);
        bytes.resize(at + (ok ? read : 0));
        if (!ok) {
            HTP_SetError("WinHttpReadData", wh::LastError(), INT_HandleDetail(request), "");
            return 0;
        }
        if (read == 0) return 1;
    }
}

// Returns the status for an answer in 200..299 whose body was read whole, and 0 otherwise. The
// outputs and the thread's error are cleared first, so any error seen later belongs to this call.
std::int32_t HTP_Request(const std::string& verb, const std::string& url, std::string_view body, std::uint32_t flags,
                         std::int32_t userAgentIndex, const HtpHeaderList& headers, std::string& rawBody,
                         std::string& contentType) {
    auto& state = State();
    rawBody.clear();
    contentType.clear();
    HTP_ClearError(0);
    if (TrimBlanks(url).empty()) {
        HTP_SetError("HTP_Request", 12005, "URL is empty", verb);
        return 0;
    }
    const std::string verbUpper = base::UpperAscii(TrimBlanks(verb));
    const std::int32_t verbCode = INT_VerbNameToCode(verbUpper);
    if (verbCode == -1) {
        HTP_SetError("HTP_Request", 12006, "Invalid Request Type", verb);
        return 0;
    }
    // The trace shows at most 220 characters of the trimmed URL.
    if (state.verbose) Trace("[HTP] -> " + verbUpper + " " + FirstChars(TrimBlanks(url), 220));
    // Verb codes 0, 4 and 5 send no body; code 5 is also treated as HEAD below.
    if (verbCode == 0 || verbCode == 4 || verbCode == 5) body = {};
    if (userAgentIndex == -1) userAgentIndex = state.defaultUserAgent;

    WinHttpHandle session = nullptr, connection = nullptr, request = nullptr;
    HtpUrlParts parts;
    std::string failedStep;
    // A step runs only while no earlier step has failed. Once one returns 0, every later step is
    // skipped and failedStep keeps the first failing name.
    auto step = [&](const char* name, auto&& run) {
        if (!failedStep.empty()) return;
        if (!run()) failedStep = name;
    };
    step("INT_ParseURL", [&] { return INT_ParseURL(url, parts); });
    step("INT_InitializeSession", [&] { return INT_InitializeSession(userAgentIndex, session); });
    step("INT_ConfigureSession", [&] { return INT_ConfigureSession(session); });
    step("INT_ConnectToServer", [&] { return INT_ConnectToServer(session, parts, connection); });
    step("INT_CreateRequest", [&] { return INT_CreateRequest(connection, verbUpper, parts, flags, request); });
    step("INT_SetRequestTimeouts", [&] { return INT_SetRequestTimeouts(request); });
    step("INT_SetRequestOptions", [&] { return INT_SetRequestOptions(request, parts, flags); });
    step("INT_AddRequestHeaders", [&] { return INT_AddRequestHeaders(request, headers); });
    step("INT_SendRequest", [&] { return INT_SendRequest(request, body); });
    step("INT_FinalizeSentRequest", [&] { return INT_FinalizeSentRequest(request); });

    std::int32_t status = 0;
    if (failedStep.empty()) {
        status = INT_QueryStatusCode(request);
        state.lastStatus = status;
        // A status of 0 with no error recorded still counts, and Content-Type is read for it. A
        // status of 0 with an error marks the status query as the failed step.
        if (status != 0 || HTP_GetLastError() == 0) {
            contentType = Narrow(INT_QueryHeader(request, u"Content-Type"));
        }
        if (status == 0 && HTP_GetLastError() != 0) failedStep = "INT_QueryStatusCode";
    }
    // Whether HEAD comes from the verb code or from the flag, no body is read and rawBody stays
    // empty.
    const bool head = verbCode == 5 || (flags & kFlagHead);
    bool bodyComplete = true;
    if (failedStep.empty() && !head) bodyComplete = INT_ReadResponseBody(request, rawBody) == 1;

    std::int32_t result = 0;
    if (!failedStep.empty()) {
        if (state.verbose)
            Trace("[HTP] !! step failed: " + failedStep + " err=" + std::to_string(HTP_GetLastError()) +
                  " msg=" + FirstChars(HTP_GetLastErrorText(), 220));
    } else if (status >= 200 && status <= 299) {
        // A body that broke off is a failed read, not a success.
        if (bodyComplete) {
            // An error with code 12019 left from an earlier step is cleared, so it does not stand
            // beside a successful result.
            if (HTP_GetLastError() == 12019) {
                HTP_ClearError(0);
                state.lastStatus = status;  // clearing the error must not lose the status just read
            }
            result = status;
        }
    } else {
        // For any other status, up to 240 bytes of the body are flattened for the message. Each
        // CRLF pair, or lone CR or LF, becomes one space, so "a\r\nb\nc" becomes "a b c".
        std::string excerpt = rawBody.substr(0, 240);
        std::string flat;
        for (std::size_t i = 0; i < excerpt.size(); ++i) {
            if (excerpt[i] == '\r' && i + 1 < excerpt.size() && excerpt[i + 1] == '\n') {
                flat.push_back(' ');
                ++i;
            } else if (excerpt[i] == '\r' || excerpt[i] == '\n') {
                flat.push_back(' ');
            } else {
                flat.push_back(excerpt[i]);
            }
        }
        // The status error is recorded only when no error is set, or when the set error equals the
        // status. An error from the body read or a header query therefore keeps its own message.
        if (HTP_GetLastError() == 0 || HTP_GetLastError() == status) {
            std::string type = verb + " HTTP Status Error: " + std::to_string(status);
            if (!TrimBlanks(flat).empty()) type += " | Body: " + flat;
            HTP_SetError("HTP_Request", status, url, type);
        }
    }
    if (state.verbose)
        Trace("[HTP] <- rawStatus=" + std::to_string(state.lastStatus) + " return=" + std::to_string(result) +
              " bodyLen=" + std::to_string(rawBody.size()));
    // The handles are closed here on every path, failures included, because the runner never
    // returns early.
    INT_CloseHandles(request, connection, session);
    return result;
}

namespace {

// Both routes send the same request; the verbose one differs only in the
// trace lines HTP_Request writes while the switch is on.
std::int32_t ExecuteAndKeep(const std::string& verb, const std::string& url, std::string_view body,
                         std::uint32_t flags, std::int32_t userAgentIndex, const HtpHeaderList& headers,
                         std::string& rawBody) {
    auto& state = State();
    std::string contentType;
    const std::int32_t result = HTP_Request(verb, url, body, flags, userAgentIndex, headers, rawBody, contentType);
    // The thread keeps copies of the raw body and its Content-Type. The decoded text is cleared
    // and marked pending rather than decoded here.
    state.lastRawBody = rawBody;
    state.lastBodyText.clear();
    state.lastBodyTextPending = true;
    state.lastContentType = contentType;
    return result;
}

}  // namespace

std::int32_t INT_ExecuteVerbose(const std::string& verb, const std::string& url, std::string_view body,
                                std::uint32_t flags, std::int32_t userAgentIndex, const HtpHeaderList& headers,
                                std::string& rawBody) {
    return ExecuteAndKeep(verb, url, body, flags, userAgentIndex, headers, rawBody);
}

// Flags 0 cannot be asked for explicitly, because it always means the thread's default flags. The
// verbose switch only chooses which of two equal routes is taken.
std::int32_t HTP_Execute(const std::string& verb, const std::string& url, std::string_view body, std::uint32_t flags,
                         std::int32_t userAgentIndex, const HtpHeaderList& headers, std::string& rawBody) {
    auto& state = State();
    if (flags == 0) flags = state.defaultFlags;
    if (userAgentIndex == -1) userAgentIndex = state.defaultUserAgent;
    if (state.verbose) return INT_ExecuteVerbose(verb, url, body, flags, userAgentIndex, headers, rawBody);
    return ExecuteAndKeep(verb, url, body, flags, userAgentIndex, headers, rawBody);
}

// Sends a JSON Content-Type and, when a token is known, a bearer Authorization header. Status is
// HTP_Execute's result, so it is 0 for any answer outside 200..299, yet the kept body is still
// decoded into text.
void HTP_Simple(const std::string& verb, const std::string& url, std::int32_t& status, std::u16string& text,
                std::string_view body, const std::string& token) {
    status = 0;
    text.clear();
    HTP_ClearError(0);
    const std::string useToken = token.empty() ? HTP_GetDefaultToken() : token;
    HtpHeaderList headers;
    headers.emplace_back(u"Content-Type", u"application/json; charset=utf-8");
    if (!useToken.empty()) headers.emplace_back(u"Authorization", Utf8ToUtf16("Bearer " + useToken));
    std::string raw;
    status = HTP_Execute(verb, url, body, 0, -1, headers, raw);
    // Decoding reads the thread's kept body, which holds the same bytes as raw after HTP_Execute.
    const std::string& rawBody = State().lastRawBody;
    if (!rawBody.empty()) {
        text = HTP_DecodeBody(rawBody, State().lastContentType);
        // When decoding fails, an error message goes into text instead of leaving it empty.
        if (text.empty() && HTP_GetLastError() != 0)
            text = Utf8ToUtf16("[HTP_Simple] Decode Error: " + HTP_GetLastErrorText());
    }
}

// Decodes a body by the request's Content-Type. A failure comes back as a quoted error text, while
// an empty body gives empty text with no error recorded.
std::u16string HTP_HandleContentTypeConversion(platform::winhttp::Handle* request, const std::string& bytes) {
    if (!request) {
        HTP_SetError("HTP_HandleContentTypeConversion", 6, "Invalid request handle provided.", "");
        return u"\"Error: Invalid request handle.\"";
    }
    if (bytes.empty()) return {};
    const std::u16string type = INT_QueryHeader(request, u"Content-Type");
    // Only an empty type with an error other than 0 or 12150 stops here; in every other case the
    // body is decoded with whatever type was found.
    if (type.empty() && HTP_GetLastError() != 12150 && HTP_GetLastError() != 0)
        return Utf8ToUtf16("\"Error: Could not retrieve Content-Type header. " + HTP_GetLastErrorText() + "\"");
    const std::u16string text = HTP_DecodeBody(bytes, Narrow(type));
    if (text.empty() && HTP_GetLastError() != 0)
        return Utf8ToUtf16("\"Error: Decoding failed. " + HTP_GetLastErrorText() + "\"");
    return text;
}

// A lighter parse that returns host, port and path as UTF-8. The scheme is matched ignoring case,
// the path is "/" when there is none, and false is returned with an error when the host is empty
// or the port is 0.
bool INT_Htp_ParseUrlSimple(const std::string& url, std::string& host, std::uint16_t& port, std::string& path) {
    host.clear();
    path.clear();
    port = 0;
    const std::string upper = base::UpperAscii(url);
    std::string rest;
    if (upper.rfind("HTTP://", 0) == 0) {
        port = 80;
        rest = url.substr(7);
    } else if (upper.rfind("HTTPS://", 0) == 0) {
        port = 443;
        rest = url.substr(8);
    } else {
        HTP_SetError("INT_Htp_ParseUrlSimple", 12006, "Invalid or unsupported URL scheme.", "");
        return false;
    }
    const auto slash = rest.find('/');
    host = rest.substr(0, slash);
    path = slash == std::string::npos ? "/" : rest.substr(slash);
    if (const auto colon = host.find(':'); colon != std::string::npos) {
        std::uint32_t value = 0;
        for (char c : host.substr(colon + 1)) {
            // Digits stop at the first non-digit or once the value has passed 65535, which then
            // gives port 0 and a refused URL. For example ":99999" fails, and an empty port text
            // after ':' fails too.
            if (c < '0' || c > '9' || value > 65535) break;
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
        }
        port = value > 65535 ? 0 : static_cast<std::uint16_t>(value);
        host = host.substr(0, colon);
    }
    if (host.empty() || port == 0) {
        HTP_SetError("INT_Htp_ParseUrlSimple", 12005, "Failed to extract valid host and port from URL.", "");
        return false;
    }
    return true;
}

// Returns everything before the first '?', or the whole URL when there is no '?'.
std::string INT_StripQuery(const std::string& url) { return url.substr(0, url.find('?')); }

}  // namespace mardotel::http
