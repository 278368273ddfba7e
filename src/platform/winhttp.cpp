#include "platform/winhttp.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/utf.h"
#include "platform/clock.h"
#include "platform/durable_batch.h"
#include "platform/wildcard.h"

namespace mardotel::platform::winhttp {

enum class Kind { Session, Connection, Request };

struct Handle {
    Kind kind = Kind::Session;
    std::uint64_t number = 0;

    // Settings every kind carries; a child copies its parent's when made.
    std::string agent;
    int access = kAccessNoProxy;
    std::string proxy;
    std::string bypass;
    int resolveMs = 0;
    int connectMs = 60000;
    int sendMs = 30000;
    int receiveMs = 30000;
    int totalMs = 0;  // the request's whole time, from its send on; 0: none

    // Connection and request.
    std::string host;
    std::uint16_t port = 0;

    // Request.
    std::string verb;
    std::string path;
    bool secure = false;
    bool noRedirect = false;
    bool ignoreCertErrors = false;
    bool allowOldTls = false;
    // The caller's header lines, in the transfer library's own list, and
    // which of the headers the library would otherwise add itself they name.
    curl_slist* headerList = nullptr;
    bool namesAccept = false;
    bool namesContentType = false;
    bool namesExpect = false;

    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    char curlError[CURL_ERROR_SIZE] = {};

    std::string body;            // the body given to SendRequest
    std::uint64_t total = 0;     // whole body length
    std::uint64_t uploaded = 0;  // body bytes taken by the transfer
    std::string pendingUpload;   // bytes of WriteData not yet taken
    bool uploadPaused = false;
    bool bodyInline = false;     // the body goes out with the request head

    bool started = false;
    bool done = false;
    CURLcode result = CURLE_OK;
    bool timedOut = false;
    std::uint64_t lastProgress = 0;
    std::uint64_t deadline = 0;  // monotonic ms by which the transfer ends; 0: none
    bool connected = false;

    // Response head of the current hop, replaced at each status line: the
    // status line and the header lines, each ending with CR LF.
    std::string head;
    std::uint32_t status = 0;
    bool hasLocation = false;
    bool headersComplete = false;

    std::string received;
    std::size_t receivedPos = 0;
    bool receivePaused = false;
    bool receiveSized = false;  // room for the announced body was made
};

namespace {

using base::LowerAscii;
using base::TrimBlanksAndTabs;
// Header names, hosts and paths are ASCII on the wire; anything else is
// passed as UTF-8.
using base::Utf16ToUtf8;

thread_local std::int32_t t_lastError = 0;
std::atomic<std::uint64_t> g_nextNumber{1};
std::mutex g_caMutex;
std::string g_caPath;
std::once_flag g_curlInit;

constexpr std::size_t kReceiveBufferLimit = 256 * 1024;
// A body given whole and below this size is handed to the transfer library
// as it stands, which writes it together with the request head: the peer gets
// the whole request in one piece instead of a head and a second segment it
// must wait for. (The library only joins bodies below 64 KiB.)
constexpr std::uint64_t kInlineBodyLimit = 64 * 1024;

bool FailWithLastError(std::int32_t code) {
    t_lastError = code;
    return false;
}

std::u16string Widen(std::string_view text) {
    // Response header bytes: ASCII in practice; other bytes are taken as
    // Latin-1, which is how the API presents raw header bytes.
    std::u16string out;
    out.reserve(text.size());
    for (unsigned char c : text) out.push_back(c);
    return out;
}

bool IsRequest(const Handle* h) { return h && h->kind == Kind::Request; }

// The system API escapes the unsafe characters of a request's path and query
// (blanks, control characters, bytes outside ASCII) before sending; the
// transfer library refuses such a URL instead, so they are escaped here.
std::string EscapeUnsafe(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (unsigned char c : path) {
        if (c <= 0x20 || c >= 0x7F) {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

Handle* NewHandle(Kind kind, const Handle* parent) {
    auto* h = new Handle;
    if (parent) {
        h->agent = parent->agent;
        h->access = parent->access;
        h->proxy = parent->proxy;
        h->bypass = parent->bypass;
        h->resolveMs = parent->resolveMs;
        h->connectMs = parent->connectMs;
        h->sendMs = parent->sendMs;
        h->receiveMs = parent->receiveMs;
        h->totalMs = parent->totalMs;
        h->host = parent->host;
        h->port = parent->port;
    }
    h->kind = kind;
    h->number = g_nextNumber.fetch_add(1);
    return h;
}

// The bypass list holds entries separated by ';', ',' or blanks (tabs around
// an entry are trimmed too); "<local>" stands for every host name without a
// dot. In an entry only '*' is a wildcard.
bool BypassesProxy(const std::string& bypassList, const std::string& host, std::uint16_t port) {
    const std::string h = LowerAscii(host);
    std::string entry;
    auto test = [&](const std::string& raw) {
        const std::string e = LowerAscii(TrimBlanksAndTabs(raw));
        if (e.empty()) return false;
        if (e == "<local>") return h.find('.') == std::string::npos && h.find(':') == std::string::npos;
        if (WildcardMatch(e, h, false, /*questionMarkIsWild=*/false)) return true;
        return WildcardMatch(e, h + ":" + std::to_string(port), false, /*questionMarkIsWild=*/false);
    };
    for (char c : bypassList) {
        if (c == ';' || c == ',' || c == ' ') {
            if (test(entry)) return true;
            entry.clear();
        } else {
            entry.push_back(c);
        }
    }
    return test(entry);
}

// A proxy list may name one proxy for all, or "http=a:1;https=b:2".
std::string ProxyFor(const std::string& list, bool secure) {
    if (list.find('=') == std::string::npos) return std::string(TrimBlanksAndTabs(list));
    std::string entry;
    std::string fallback;
    std::vector<std::string> entries;
    for (char c : list) {
        if (c == ';' || c == ' ') {
            entries.push_back(entry);
            entry.clear();
        } else {
            entry.push_back(c);
        }
    }
    entries.push_back(entry);
    for (const auto& e : entries) {
        const auto eq = e.find('=');
        if (eq == std::string::npos) {
            if (!e.empty()) fallback = e;
            continue;
        }
        if (LowerAscii(e.substr(0, eq)) == (secure ? "https" : "http")) return e.substr(eq + 1);
    }
    return fallback;
}

std::int32_t MapCurlError(Handle* r) {
    if (r->timedOut) return kErrorTimeout;
    switch (r->result) {
        case CURLE_OK:
            return 0;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return kErrorNameNotResolved;
        case CURLE_COULDNT_CONNECT:
            return kErrorCannotConnect;
        case CURLE_OPERATION_TIMEDOUT:
            return kErrorTimeout;
        case CURLE_URL_MALFORMAT:
            return kErrorInvalidUrl;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return kErrorUnrecognizedScheme;
        case CURLE_TOO_MANY_REDIRECTS:
            return kErrorRedirectFailed;
        case CURLE_PEER_FAILED_VERIFICATION: {
            long verify = 0;
            curl_easy_getinfo(r->easy, CURLINFO_SSL_VERIFYRESULT, &verify);
            // 9, 10: not yet valid / expired; 62: name mismatch found by the
            // chain check. The library's own host-name check reports through
            // its message only.
            if (verify == 9 || verify == 10) return kErrorCertDateInvalid;
            if (verify == 62 || std::strstr(r->curlError, "host name") != nullptr) return kErrorCertNameInvalid;
            return kErrorSecureFailure;
        }
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_USE_SSL_FAILED:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
            return kErrorSecureFailure;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
            return kErrorConnectionError;
        case CURLE_GOT_NOTHING:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
            return kErrorInvalidServerResponse;
        case CURLE_OUT_OF_MEMORY:
            return 8;
        default:
            return kErrorInternal;
    }
}

bool StartsWithNoCase(std::string_view text, std::string_view lowerPrefix) {
    if (text.size() < lowerPrefix.size()) return false;
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i)
        if (base::LowerAsciiChar(text[i]) != lowerPrefix[i]) return false;
    return true;
}

// The code of a status line "HTTP/1.1 200 OK"; 0 when it holds none.
std::uint32_t StatusFromLine(std::string_view line) {
    std::size_t at = line.find(' ');
    if (at == std::string_view::npos) return 0;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    std::uint64_t code = 0;
    for (; at < line.size() && line[at] >= '0' && line[at] <= '9' && code <= UINT32_MAX; ++at)
        code = code * 10 + static_cast<std::uint64_t>(line[at] - '0');
    return code > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(code);
}

size_t HeaderCallback(char* data, size_t size, size_t count, void* user) {
    auto* r = static_cast<Handle*>(user);
    const std::size_t n = size * count;
    r->lastProgress = MonotonicMilliseconds();
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.substr(0, 5) == "HTTP/") {
        r->head.assign(line).append("\r\n");
        r->hasLocation = false;
        r->headersComplete = false;
        r->status = StatusFromLine(line);
        return n;
    }
    if (line.empty()) {
        const bool informational = r->status >= 100 && r->status < 200;
        const bool followed = !r->noRedirect && r->hasLocation &&
                              (r->status == 301 || r->status == 302 || r->status == 303 || r->status == 307 ||
                               r->status == 308);
        if (!informational && !followed) r->headersComplete = true;
        return n;
    }
    if (StartsWithNoCase(line, "location:")) r->hasLocation = true;
    r->head.append(line).append("\r\n");
    return n;
}

size_t WriteCallback(char* data, size_t size, size_t count, void* user) {
    auto* r = static_cast<Handle*>(user);
    const std::size_t n = size * count;
    if (r->received.size() - r->receivedPos >= kReceiveBufferLimit) {
        // The reader is behind: hold the transfer until it catches up, so a
        // large body is never gathered whole here.
        r->receivePaused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // Bytes already read are dropped once all are read, or once they are many:
    // dropping them at every piece would move the unread rest each time.
    if (r->receivedPos > 0 && (r->receivedPos == r->received.size() || r->receivedPos >= kReceiveBufferLimit)) {
        r->received.erase(0, r->receivedPos);
        r->receivedPos = 0;
    }
    if (!r->receiveSized) {
        // Room for the announced body (up to the buffer's bound) at once,
        // instead of growing through copies.
        r->receiveSized = true;
        curl_off_t length = -1;
        curl_easy_getinfo(r->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length > 0) r->received.reserve(std::min<std::size_t>(static_cast<std::size_t>(length), kReceiveBufferLimit + n));
    }
    r->received.append(data, n);
    r->lastProgress = MonotonicMilliseconds();
    return n;
}

size_t ReadCallback(char* buffer, size_t size, size_t count, void* user) {
    auto* r = static_cast<Handle*>(user);
    const std::size_t room = size * count;
    std::size_t n = 0;
    if (r->uploaded < r->body.size()) {
        n = std::min<std::size_t>(room, r->body.size() - static_cast<std::size_t>(r->uploaded));
        std::memcpy(buffer, r->body.data() + r->uploaded, n);
    } else if (!r->pendingUpload.empty()) {
        n = std::min(room, r->pendingUpload.size());
        std::memcpy(buffer, r->pendingUpload.data(), n);
        r->pendingUpload.erase(0, n);
    } else if (r->uploaded < r->total) {
        r->uploadPaused = true;
        return CURL_READFUNC_PAUSE;
    }
    r->uploaded += n;
    if (n > 0) r->lastProgress = MonotonicMilliseconds();
    return n;
}

int SeekCallback(void* user, curl_off_t offset, int origin) {
    auto* r = static_cast<Handle*>(user);
    // A redirect that keeps the body sends it again: possible only while the
    // whole body is still held here.
    if (origin != SEEK_SET || offset != 0 || r->total > r->body.size()) return CURL_SEEKFUNC_CANTSEEK;
    r->uploaded = 0;
    return CURL_SEEKFUNC_OK;
}

bool EqualsNoCase(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() && StartsWithNoCase(text, lower);
}

// Multi handles outlive their requests: making one opens a wake-up socket pair
// and ending it closes the pair again, a cost every request would pay. An idle
// one holds no transfer, connection or setting of a past request (connections
// are never kept and names are not cached), so any request may take it.
constexpr std::size_t kIdleMultiLimit = 8;
std::mutex g_multiMutex;
std::vector<CURLM*>& IdleMultis() {
    // Never destroyed: requests may still end on other threads while the
    // process exits.
    static auto* idle = new std::vector<CURLM*>();
    return *idle;
}

CURLM* TakeMulti() {
    {
        std::lock_guard<std::mutex> lock(g_multiMutex);
        auto& idle = IdleMultis();
        if (!idle.empty()) {
            CURLM* m = idle.back();
            idle.pop_back();
            return m;
        }
    }
    return curl_multi_init();
}

void ReturnMulti(CURLM* m) {
    {
        std::lock_guard<std::mutex> lock(g_multiMutex);
        auto& idle = IdleMultis();
        if (idle.size() < kIdleMultiLimit) {
            idle.push_back(m);
            return;
        }
    }
    curl_multi_cleanup(m);
}

bool StartTransfer(Handle* r) {
    std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    r->easy = curl_easy_init();
    r->multi = TakeMulti();
    if (!r->easy || !r->multi) return FailWithLastError(8);
    CURL* e = r->easy;

    std::string hostPart = r->host;
    if (hostPart.find(':') != std::string::npos && hostPart.front() != '[') hostPart = "[" + hostPart + "]";
    const std::uint16_t port = r->port != 0 ? r->port : (r->secure ? 443 : 80);
    const std::string url = std::string(r->secure ? "https://" : "http://") + hostPart + ":" + std::to_string(port) +
                            (r->path.empty() ? "/" : r->path);

    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, r->curlError);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, r->secure ? "https" : "http,https");
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(e, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, r->agent.c_str());
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, r->noRedirect ? 0L : 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // The body comes as sent, with only the chunked framing taken off: the
    // transfer library would also expand a "Transfer-Encoding: gzip" reply
    // nobody asked for, turning a small reply into gigabytes (and the system
    // API this layer stands in for expands no such thing either).
    curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);

    // Name resolution and connecting share one limit (the transfer library
    // has no separate resolve limit): their sum, or the connect limit alone
    // when resolving has none. A connect limit of 0 means none at all.
    long connectLimit = INT_MAX;
    if (r->connectMs > 0) connectLimit = static_cast<long>(r->connectMs) + std::max(r->resolveMs, 0);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, std::min<long>(connectLimit, INT_MAX));

    // Proxy: none at all unless a named proxy is set and the host is not on
    // the bypass list; the environment's proxy variables never apply.
    std::string proxy;
    if (r->access == kAccessNamedProxy && !BypassesProxy(r->bypass, r->host, port)) proxy = ProxyFor(r->proxy, r->secure);
    curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(e, CURLOPT_NOPROXY, "");

    if (r->secure) {
        {
            std::lock_guard<std::mutex> lock(g_caMutex);
            if (!g_caPath.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, g_caPath.c_str());
        }
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, r->ignoreCertErrors ? 0L : 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, r->ignoreCertErrors ? 0L : 2L);
        curl_easy_setopt(e, CURLOPT_SSLVERSION,
                         static_cast<long>(r->allowOldTls ? CURL_SSLVERSION_TLSv1_0 : CURL_SSLVERSION_TLSv1_2));
        if (r->ignoreCertErrors)
            std::fprintf(stderr, "[HTTP] warning: certificate checks are switched off for %s\n", r->host.c_str());
    }

    // Only the headers the caller added, plus Host, User-Agent and the body's
    // length: the library's own Accept, Content-Type and Expect are removed.
    if (!r->namesAccept) r->headerList = curl_slist_append(r->headerList, "Accept:");
    if (!r->namesContentType) r->headerList = curl_slist_append(r->headerList, "Content-Type:");
    if (!r->namesExpect) r->headerList = curl_slist_append(r->headerList, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, r->headerList);

    const bool hasBody = r->total > 0 || r->verb == "POST" || r->verb == "PUT" || r->verb == "PATCH";
    if (r->verb == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (hasBody) {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        // A caller's Expect header asks to hold the body back until the peer
        // answers, so such a body keeps the separate write.
        r->bodyInline = r->total > 0 && r->total == r->body.size() && r->total < kInlineBodyLimit &&
                        !r->namesExpect;
        if (r->bodyInline) {
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, r->body.data());
        } else {
            curl_easy_setopt(e, CURLOPT_READFUNCTION, ReadCallback);
            curl_easy_setopt(e, CURLOPT_READDATA, r);
            curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, SeekCallback);
            curl_easy_setopt(e, CURLOPT_SEEKDATA, r);
        }
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r->total));
        // POST keeps the redirect rules for POST; any other verb is named.
        if (r->verb != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r->verb.c_str());
    } else {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        if (r->verb != "GET") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r->verb.c_str());
    }
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, HeaderCallback);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, r);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, WriteCallback);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, r);

    if (curl_multi_add_handle(r->multi, e) != CURLM_OK) return FailWithLastError(kErrorInternal);
    r->started = true;
    r->lastProgress = MonotonicMilliseconds();
    if (r->totalMs > 0) r->deadline = r->lastProgress + static_cast<std::uint64_t>(r->totalMs);
    return true;
}

void Resume(Handle* r) {
    if (!r->uploadPaused && !r->receivePaused) return;
    const bool upload = r->uploadPaused && (!r->pendingUpload.empty() || r->uploaded >= r->total);
    const bool receive = r->receivePaused && r->received.size() - r->receivedPos < kReceiveBufferLimit;
    if (!upload && !receive) return;
    if (upload) r->uploadPaused = false;
    if (receive) r->receivePaused = false;
    int bits = 0;
    if (r->uploadPaused) bits |= CURLPAUSE_SEND;
    if (r->receivePaused) bits |= CURLPAUSE_RECV;
    curl_easy_pause(r->easy, bits);
}

// Ends the transfer as timed out.
bool StopTimedOut(Handle* r) {
    r->timedOut = true;
    r->done = true;
    curl_multi_remove_handle(r->multi, r->easy);
    return false;
}

// Runs the transfer until `ready` holds or it ends. `idleMs` bounds the time
// without progress once the connection stands (0 = no bound); the request's
// deadline bounds it whatever the peer sends, connecting included.
template <typename Ready>
bool Pump(Handle* r, const Ready& ready, int idleMs) {
    for (;;) {
        Resume(r);
        int running = 0;
        curl_multi_perform(r->multi, &running);
        if (r->bodyInline) {
            // No read callback counts an inline body: the library's count of
            // body bytes written does.
            curl_off_t sent = 0;
            curl_easy_getinfo(r->easy, CURLINFO_SIZE_UPLOAD_T, &sent);
            if (sent > 0 && static_cast<std::uint64_t>(sent) > r->uploaded) {
                r->uploaded = std::min<std::uint64_t>(static_cast<std::uint64_t>(sent), r->total);
                r->lastProgress = MonotonicMilliseconds();
            }
        }
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(r->multi, &left)) {
            if (msg->msg == CURLMSG_DONE) {
                r->done = true;
                r->result = msg->data.result;
            }
        }
        if (ready()) return true;
        if (r->done) return false;
        const std::uint64_t now = MonotonicMilliseconds();
        if (!r->connected) {
            curl_off_t pre = 0;
            curl_easy_getinfo(r->easy, CURLINFO_PRETRANSFER_TIME_T, &pre);
            if (pre > 0 || r->uploaded > 0 || !r->head.empty()) {
                r->connected = true;
                r->lastProgress = now;
            }
        }
        long waitMs = 50;
        if (r->deadline != 0) {
            if (now >= r->deadline) return StopTimedOut(r);
            waitMs = std::min<long>(waitMs, static_cast<long>(r->deadline - now));
        }
        if (r->connected && idleMs > 0) {
            const std::uint64_t idle = now - std::min(now, r->lastProgress);
            if (idle >= static_cast<std::uint64_t>(idleMs)) return StopTimedOut(r);
            waitMs = std::min<long>(waitMs, static_cast<long>(static_cast<std::uint64_t>(idleMs) - idle));
        }
        curl_multi_poll(r->multi, nullptr, 0, static_cast<int>(std::max<long>(waitMs, 1)), nullptr);
    }
}

bool FailFromTransfer(Handle* r, std::int32_t whenClean) {
    const std::int32_t code = MapCurlError(r);
    return FailWithLastError(code != 0 ? code : whenClean);
}

}  // namespace

std::int32_t LastError() { return t_lastError; }

Handle* Open(const std::u16string& agent, int accessType, const std::u16string& proxy, const std::u16string& bypass) {
    if (accessType != kAccessNoProxy && accessType != kAccessNamedProxy) {
        FailWithLastError(kErrorInvalidParameter);
        return nullptr;
    }
    Handle* h = NewHandle(Kind::Session, nullptr);
    h->agent = Utf16ToUtf8(agent);
    h->access = accessType;
    h->proxy = Utf16ToUtf8(proxy);
    h->bypass = Utf16ToUtf8(bypass);
    return h;
}

Handle* Connect(Handle* session, const std::u16string& host, std::uint16_t port) {
    if (!session || session->kind != Kind::Session) {
        FailWithLastError(kErrorInvalidHandle);
        return nullptr;
    }
    if (host.empty()) {
        FailWithLastError(kErrorInvalidParameter);
        return nullptr;
    }
    Handle* h = NewHandle(Kind::Connection, session);
    h->host = Utf16ToUtf8(host);
    if (h->host.size() > 2 && h->host.front() == '[' && h->host.back() == ']') h->host = h->host.substr(1, h->host.size() - 2);
    h->port = port;
    return h;
}

Handle* OpenRequest(Handle* connection, const std::u16string& verb, const std::u16string& path, bool secure) {
    if (!connection || connection->kind != Kind::Connection) {
        FailWithLastError(kErrorInvalidHandle);
        return nullptr;
    }
    Handle* h = NewHandle(Kind::Request, connection);
    h->verb = verb.empty() ? "GET" : Utf16ToUtf8(verb);
    h->path = path.empty() ? "/" : EscapeUnsafe(Utf16ToUtf8(path));
    h->secure = secure;
    return h;
}

bool CloseHandle(Handle* handle) {
    if (!handle) return FailWithLastError(kErrorInvalidHandle);
    // A multi handle goes back for the next request only once it surely
    // holds no transfer.
    bool multiIdle = true;
    if (handle->multi && handle->easy) multiIdle = curl_multi_remove_handle(handle->multi, handle->easy) == CURLM_OK;
    if (handle->easy) curl_easy_cleanup(handle->easy);
    if (handle->multi) {
        if (multiIdle)
            ReturnMulti(handle->multi);
        else
            curl_multi_cleanup(handle->multi);
    }
    if (handle->headerList) curl_slist_free_all(handle->headerList);
    delete handle;
    return true;
}

bool SetOption(Handle* h, int option, std::uint32_t value) {
    if (!h) return FailWithLastError(kErrorInvalidHandle);
    const int ms = value > static_cast<std::uint32_t>(INT_MAX) ? 0 : static_cast<int>(value);
    switch (option) {
        case kOptionResolveTimeout: h->resolveMs = ms; return true;
        case kOptionConnectTimeout: h->connectMs = ms; return true;
        case kOptionReceiveTimeout: h->receiveMs = ms; return true;
        default: break;
    }
    if (!IsRequest(h)) return FailWithLastError(kErrorInvalidParameter);
    if (h->started) return FailWithLastError(kErrorIncorrectHandleState);
    switch (option) {
        case kOptionSecurityFlags: h->ignoreCertErrors = (value & kSecurityIgnoreCertErrors) != 0; return true;
        case kOptionDisableFeature: if (value & kDisableRedirects) h->noRedirect = true; return true;
        case kOptionSecureProtocols: h->allowOldTls = (value & 0x280) != 0; return true;
        default: return FailWithLastError(kErrorInvalidParameter);
    }
}

bool QueryOption(Handle* h, int option, std::uint32_t& value) {
    value = 0;
    if (!h) return FailWithLastError(kErrorInvalidHandle);
    switch (option) {
        case kOptionResolveTimeout: value = static_cast<std::uint32_t>(h->resolveMs); return true;
        case kOptionConnectTimeout: value = static_cast<std::uint32_t>(h->connectMs); return true;
        case kOptionReceiveTimeout: value = static_cast<std::uint32_t>(h->receiveMs); return true;
        default: return FailWithLastError(kErrorInvalidParameter);
    }
}

bool SetTimeouts(Handle* h, int resolveMs, int connectMs, int sendMs, int receiveMs) {
    if (!h) return FailWithLastError(kErrorInvalidHandle);
    if (resolveMs < -1 || connectMs < -1 || sendMs < -1 || receiveMs < -1) return FailWithLastError(kErrorInvalidParameter);
    h->resolveMs = std::max(resolveMs, 0);
    h->connectMs = std::max(connectMs, 0);
    h->sendMs = std::max(sendMs, 0);
    h->receiveMs = std::max(receiveMs, 0);
    return true;
}

bool SetTotalTimeout(Handle* h, int totalMs) {
    if (!h) return FailWithLastError(kErrorInvalidHandle);
    if (totalMs < 0) return FailWithLastError(kErrorInvalidParameter);
    if (IsRequest(h) && h->started) return FailWithLastError(kErrorIncorrectHandleState);
    h->totalMs = totalMs;
    return true;
}

bool AddRequestHeader(Handle* h, const std::u16string& line) {
    if (!IsRequest(h)) return FailWithLastError(kErrorInvalidHandle);
    if (h->started) return FailWithLastError(kErrorIncorrectHandleState);
    // UTF-8 holds a CR or LF byte only where the line holds that character.
    const std::string text = Utf16ToUtf8(line);
    if (text.find('\r') != std::string::npos || text.find('\n') != std::string::npos)
        return FailWithLastError(kErrorInvalidParameter);
    const auto colon = text.find(':');
    if (colon == std::string::npos) return FailWithLastError(kErrorInvalidParameter);
    const std::string_view name = TrimBlanksAndTabs(std::string_view(text).substr(0, colon));
    if (name.empty() || name.find(' ') != std::string_view::npos) return FailWithLastError(kErrorInvalidParameter);
    const std::string_view value = TrimBlanksAndTabs(std::string_view(text).substr(colon + 1));
    // The wire form is "Name: value", or "Name:" for an empty value; a line
    // already in that form goes as it stands.
    const bool wireForm = name.size() == colon && (value.empty() ? text.size() == colon + 1
                                                                 : text.size() == colon + 2 + value.size() &&
                                                                       text[colon + 1] == ' ' && text[colon + 2] == value[0]);
    std::string wire;
    if (!wireForm) {
        wire.reserve(name.size() + 2 + value.size());
        wire.append(name).push_back(':');
        if (!value.empty()) wire.append(" ").append(value);
    }
    curl_slist* list = curl_slist_append(h->headerList, wireForm ? text.c_str() : wire.c_str());
    if (!list) return FailWithLastError(8);
    h->headerList = list;
    h->namesAccept = h->namesAccept || EqualsNoCase(name, "accept");
    h->namesContentType = h->namesContentType || EqualsNoCase(name, "content-type");
    h->namesExpect = h->namesExpect || EqualsNoCase(name, "expect");
    return true;
}

bool SendRequest(Handle* r, const void* body, std::size_t length, std::uint64_t totalLength) {
    if (!IsRequest(r)) return FailWithLastError(kErrorInvalidHandle);
    if (r->started) return FailWithLastError(kErrorIncorrectHandleState);
    if (length > 0 && !body) return FailWithLastError(kErrorInvalidParameter);
    FlushDurableBatch();  // nothing the step wrote waits on disk while the peer answers
    r->body.assign(static_cast<const char*>(body ? body : ""), length);
    r->total = std::max<std::uint64_t>(totalLength, length);
    if (!StartTransfer(r)) return false;
    // Sent once the connection stands and the body given here has been taken
    // (the rest, if any, follows through WriteData).
    const bool ok = Pump(
        r,
        [r] {
            if (r->headersComplete) return true;
            return r->connected && r->uploaded >= r->body.size();
        },
        r->sendMs);
    if (ok) return true;
    if (r->done && !r->timedOut && r->result == CURLE_OK) return true;  // answered and finished already
    if (r->done && !r->timedOut && r->uploaded >= r->body.size()) {
        // A peer that closes right after reading the request can end the
        // transfer before this step saw the connection stand; the request went
        // out, so the failure belongs to waiting for the response.
        curl_off_t pre = 0;
        curl_easy_getinfo(r->easy, CURLINFO_PRETRANSFER_TIME_T, &pre);
        if (r->result == CURLE_GOT_NOTHING || pre > 0) return true;
    }
    return FailFromTransfer(r, kErrorConnectionError);
}

bool WriteData(Handle* r, const void* data, std::size_t length, std::size_t& written) {
    written = 0;
    if (!IsRequest(r)) return FailWithLastError(kErrorInvalidHandle);
    if (!r->started || r->done) return FailWithLastError(r->done ? kErrorConnectionError : kErrorIncorrectHandleState);
    if (r->uploaded + r->pendingUpload.size() + length > r->total) return FailWithLastError(kErrorInvalidParameter);
    if (length > 0 && !data) return FailWithLastError(kErrorInvalidParameter);
    const std::uint64_t before = r->uploaded;
    r->pendingUpload.append(static_cast<const char*>(data), length);
    const bool ok = Pump(r, [r] { return r->pendingUpload.empty(); }, r->sendMs);
    written = static_cast<std::size_t>(r->uploaded - before);
    if (ok) return true;
    return FailFromTransfer(r, kErrorConnectionError);
}

bool ReceiveResponse(Handle* r) {
    if (!IsRequest(r)) return FailWithLastError(kErrorInvalidHandle);
    if (!r->started) return FailWithLastError(kErrorIncorrectHandleState);
    if (r->headersComplete) return true;
    if (r->uploaded < r->total) return FailWithLastError(kErrorIncorrectHandleState);  // body not complete
    if (Pump(r, [r] { return r->headersComplete; }, r->receiveMs)) return true;
    return FailFromTransfer(r, kErrorInvalidServerResponse);
}

bool QueryStatusCode(Handle* r, std::uint32_t& status) {
    status = 0;
    if (!IsRequest(r)) return FailWithLastError(kErrorInvalidHandle);
    if (!r->headersComplete) return FailWithLastError(kErrorIncorrectHandleState);
    status = r->status;
    return true;
}

bool QueryHeader(Handle* r, const std::u16string& name, std::u16string& value) {
    value.clear();
    if (!IsRequest(r)) return FailWithLastError(kErrorInvalidHandle);
    if (!r->headersComplete) return FailWithLastError(kErrorIncorrectHandleState);
    // Header names are ASCII in practice: lowered as they are copied, without
    // a detour through UTF-8.
    std::string wanted;
    wanted.reserve(name.size());
    for (char16_t c : name) {
        if (c >= 0x80) {
            wanted = LowerAscii(Utf16ToUtf8(name));
            break;
        }
        wanted.push_back(base::LowerAsciiChar(static_cast<char>(c)));
    }
    const std::string_view head(r->head);
    // The status line comes first and is never a header.
    for (std::size_t at = head.find("\r\n"); at != std::string_view::npos;) {
        const std::size_t start = at + 2;
        at = head.find("\r\n", start);
        if (at == std::string_view::npos) break;
        const std::string_view line = head.substr(start, at - start);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (EqualsNoCase(TrimBlanksAndTabs(line.substr(0, colon)), wanted)) {
            value = Widen(TrimBlanksAndTabs(line.substr(colon + 1)));
            return true;
        }
    }
    return FailWithLastError(kErrorHeaderNotFound);
}

bool QueryRawHeaders(Handle* r, std::u16string& headers) {
    headers.clear();
    if (!IsRequest(r)) return FailWithLastError(kErrorInvalidHandle);
    if (!r->headersComplete) return FailWithLastError(kErrorIncorrectHandleState);
    headers.reserve(r->head.size() + 2);
    for (unsigned char c : r->head) headers.push_back(c);
    headers.append(u"\r\n");
    return true;
}

bool QueryDataAvailable(Handle* r, std::uint32_t& available) {
    available = 0;
    if (!IsRequest(r)) return FailWithLastError(kErrorInvalidHandle);
    if (!r->headersComplete) return FailWithLastError(kErrorIncorrectHandleState);
    auto pending = [r] { return r->received.size() - r->receivedPos; };
    if (pending() == 0 && !r->done) Pump(r, [&] { return pending() > 0; }, r->receiveMs);
    if (pending() > 0) {
        available = static_cast<std::uint32_t>(std::min<std::size_t>(pending(), UINT32_MAX));
        return true;
    }
    // Nothing left: the end of the body, or a transfer that broke off.
    if (r->timedOut || r->result != CURLE_OK) return FailFromTransfer(r, kErrorConnectionError);
    return true;
}

bool ReadData(Handle* r, void* buffer, std::uint32_t size, std::uint32_t& read) {
    read = 0;
    if (!IsRequest(r)) return FailWithLastError(kErrorInvalidHandle);
    if (size > 0 && !buffer) return FailWithLastError(kErrorInvalidParameter);
    std::uint32_t available = 0;
    if (!QueryDataAvailable(r, available)) return false;
    read = std::min(size, available);
    std::memcpy(buffer, r->received.data() + r->receivedPos, read);
    r->receivedPos += read;
    return true;
}

bool CrackUrl(const std::u16string& url, int& scheme, std::u16string& host, std::uint16_t& port, std::u16string& path,
              std::u16string& extra) {
    scheme = 0;
    host.clear();
    path.clear();
    extra.clear();
    port = 0;
    const auto sep = url.find(u"://");
    if (sep == std::u16string::npos || sep == 0) return FailWithLastError(kErrorInvalidUrl);
    const std::u16string name = LowerAscii(std::u16string_view(url).substr(0, sep));
    scheme = name == u"http" ? 1 : name == u"https" ? 2 : 0;
    const std::u16string rest = url.substr(sep + 3);
    const auto end = rest.find_first_of(u"/?#");
    const std::u16string authority = rest.substr(0, end);
    std::u16string tail = end == std::u16string::npos ? std::u16string() : rest.substr(end);
    std::u16string portText;
    if (!authority.empty() && authority.front() == u'[') {
        const auto close = authority.find(u']');
        if (close == std::u16string::npos) return FailWithLastError(kErrorInvalidUrl);
        host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != u':') return FailWithLastError(kErrorInvalidUrl);
            portText = authority.substr(close + 2);
        }
    } else {
        const auto colon = authority.find(u':');
        host = authority.substr(0, colon);
        if (colon != std::u16string::npos) portText = authority.substr(colon + 1);
    }
    if (host.empty()) return FailWithLastError(kErrorInvalidUrl);
    if (!portText.empty()) {
        unsigned long value = 0;
        for (char16_t c : portText) {
            if (c < u'0' || c > u'9') return FailWithLastError(kErrorInvalidUrl);
            value = value * 10 + (c - u'0');
            if (value > 65535) return FailWithLastError(kErrorInvalidUrl);
        }
        port = static_cast<std::uint16_t>(value);
    } else {
        port = scheme == 2 ? 443 : 80;
    }
    const auto extraAt = tail.find_first_of(u"?#");
    path = tail.substr(0, extraAt);
    if (extraAt != std::u16string::npos) extra = tail.substr(extraAt);
    return true;
}

std::uint64_t HandleNumber(const Handle* handle) { return handle ? handle->number : 0; }

void SetCaBundlePath(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_caMutex);
    g_caPath = path;
}

std::string CaBundlePath() {
    std::lock_guard<std::mutex> lock(g_caMutex);
    return g_caPath;
}

}  // namespace mardotel::platform::winhttp
