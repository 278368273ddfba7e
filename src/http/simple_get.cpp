/*
 * Thin helpers over HTP_Execute and HTP_Simple: a GET that returns the body, normalisation of a
 * base URL, and a GET of its models listing with the headers that HTP_BuildJsonHeaders builds.
 */
#include "http/simple_get.h"

#include "base/text.h"
#include "http/detail/state.h"
#include "http/headers.h"
#include "http/request.h"
#include "http/text_convert.h"
#include "http/thread_state.h"

namespace mardotel::http {

std::string HTP_SimpleGet(const std::string& url) {
    // With a non-blank default token, the request goes through HTP_Simple with a bearer header and
    // the decoded text comes back as UTF-8; otherwise the raw body is returned as received.
    const std::string token(base::TrimBlanks(HTP_GetDefaultToken()));
    if (!token.empty()) {
        std::int32_t status = 0;
        std::u16string text;
        HTP_Simple("GET", url, status, text, {}, token);
        return Utf16ToUtf8(text);
    }
    std::string raw;
    HTP_Execute("GET", url, {}, 0, -1, HtpHeaderList(1), raw);
    return raw;
}

std::string NormalizeEndpointBaseUrl(const std::string& baseUrl) {
    std::string url(base::TrimBlanks(baseUrl));
    if (url.empty()) return kDefaultEndpointBaseUrl;
    // Only one pair of surrounding quotation marks is removed, after trimming, so blanks inside
    // the quotes stay. Every trailing '/' is then dropped, so "h/v1//" gives "h/v1".
    if (url.size() >= 2 && url.front() == '"' && url.back() == '"') url = url.substr(1, url.size() - 2);
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

std::string FetchEndpointModels(const std::string& baseUrl, const std::string& apiKey) {
    HtpHeaderList headers;
    HTP_BuildJsonHeaders(headers, apiKey, "application/json");
    std::string raw;
    HTP_Execute("GET", NormalizeEndpointBaseUrl(baseUrl) + "/models", {}, 0, -1, headers, raw);
    return raw;
}

std::string HTP_GetVersion() { return "DIZ_EZID_IDE 0.1.0"; }

}  // namespace mardotel::http
