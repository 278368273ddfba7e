/*
 * Fetches and reads OpenAI-style /models listings. LoadEndpointModelIds and the two server
 * self-tests share one flow. They normalize the base URL and fetch the body, treat a blank body as
 * a failed request described by EmptyReplyText, and otherwise parse it inside a ListingStore and
 * read its "data" array. The offline self-test uses the same store guard on a fixed text.
 * AIU_ListModelsJSON instead builds its own GET from the client settings and returns the decoded
 * body as text without parsing it.
 */
#include "model_clients/model_listing.h"

#include "http/headers.h"
#include "http/request.h"
#include "http/simple_get.h"
#include "http/text_ops.h"
#include "http/thread_state.h"
#include "json/encoding.h"
#include "json/getters.h"
#include "json/store.h"
#include "json/utf8_api.h"
#include "model_clients/detail/endpoint_text.h"
#include "model_clients/results.h"
#include "model_clients/settings.h"

namespace mardotel::model_clients {
namespace {

using detail::TrimSpaces;
using json::JsonDocHandle;

// The largest number of body bytes quoted in a self-test failure text.
constexpr std::size_t kHeadBytes = 240;
// The context name under which AIU_ListModelsJSON records its errors.
constexpr const char* kListContext = "AIU_ListModelsJSON";

// Resets the store for one listing and shuts it down when the listing ends,
// on every path.
class ListingStore {
public:
    // Resetting the store here drops every document held anywhere, which is why callers may hold
    // no JSON handle across a listing.
    ListingStore() { json::W_JSON_ResetStore(); }
    // The parsed document is freed before the shutdown, so the store closes with nothing left
    // open.
    ~ListingStore() {
        if (doc_ != 0) json::W_JSON_FreeHandle(doc_);
        json::W_JSON_ShutdownStore();
    }
    ListingStore(const ListingStore&) = delete;
    ListingStore& operator=(const ListingStore&) = delete;

    // The handle is kept so the destructor can free it; a failed parse stores 0, and then nothing
    // is freed.
    JsonDocHandle Parse(const std::string& body) { return doc_ = json::JSON_ParseA(body); }

private:
    JsonDocHandle doc_ = 0;
};

// This is a byte cut, so a reply of 1000 bytes shows only its first 240 bytes.
std::string Head(const std::string& body) { return body.substr(0, kHeadBytes); }

// An empty reply stands for a refused connection, a time-out, a closed socket
// and a real empty body alike: the thread's last request says which.
std::string EmptyReplyText() {
    // The status, error number and error line are read from the thread's last request, so this
    // must run before any other request is made on the same thread.
    std::string text = "Endpoint returned an empty /models response. http=" + std::to_string(http::HTP_GetLastStatus()) +
                       " err=" + std::to_string(http::HTP_GetLastError());
    const std::string line = http::HTP_GetLastErrorText();
    if (!TrimSpaces(line).empty()) text += " msg=" + line;
    return text;
}

}  // namespace

std::int32_t LoadEndpointModelIds(const std::string& baseUrl, const std::string& apiKey, std::string& ids,
                                  std::string& status) {
    // Both outputs start empty, so a failure leaves no ids from an earlier call.
    ids.clear();
    status.clear();
    const std::string base = http::NormalizeEndpointBaseUrl(baseUrl);
    const std::string body = http::FetchEndpointModels(base, apiKey);
    // The store was never reset on this path but is still shut down, so the store is closed after
    // every path of this function.
    if (TrimSpaces(body).empty()) {
        json::W_JSON_ShutdownStore();
        status = EmptyReplyText();
        return 0;
    }
    ListingStore store;
    const JsonDocHandle doc = store.Parse(body);
    if (doc == 0) {
        // The parser's error text may quote the body, so the trimmed key is masked out of it
        // before it becomes the status.
        status = detail::MaskSecret("Endpoint /models response is not valid JSON: " + json::JSON_GetLastErrorA(),
                                    TrimSpaces(apiKey));
        return 0;
    }
    // A negative length means the "data" member is missing or is not an array; an empty array
    // gives 0 and ends as "no usable ids".
    const std::int32_t count = json::W_JSON_ArrayGetLength(doc, u"data");
    if (count < 0) {
        status = "Endpoint /models response does not contain a valid data array.";
        return 0;
    }
    std::int32_t loaded = 0;
    for (std::int32_t j = 0; j < count; ++j) {
        // Entries without an id or with a blank one are skipped, so for example ids " a ", "" and
        // "b" give "a\r\nb" with a count of 2.
        const std::string id = TrimSpaces(json::JSON_GetStringA(doc, "data[" + std::to_string(j) + "].id"));
        if (id.empty()) continue;
        if (!ids.empty()) ids += "\r\n";
        ids += id;
        ++loaded;
    }
    if (loaded == 0) {
        status = "Endpoint did not return any usable model IDs.";
        return 0;
    }
    // The reported count is the number of ids kept, not the length of the array.
    status = "Loaded " + std::to_string(loaded) + " models from " + base;
    return 1;
}

std::int32_t RunOpenAICompatibleSelfTest(const std::string& baseUrl, std::string& message) {
    message.clear();
    const std::string base = http::NormalizeEndpointBaseUrl(baseUrl);
    // No key is sent, so this test only passes against a server that lists its models without
    // authentication.
    const std::string body = http::FetchEndpointModels(base, "");
    if (TrimSpaces(body).empty()) {
        json::W_JSON_ShutdownStore();
        message = EmptyReplyText();
        return 0;
    }
    ListingStore store;
    const JsonDocHandle doc = store.Parse(body);
    // The body length and head are taken before any check so both failure texts can quote them.
    const std::string size = std::to_string(body.size());
    if (doc == 0) {
        message = "Endpoint /models response is not valid JSON: " + json::JSON_GetLastErrorA() + " | len=" + size +
                  " | head=" + Head(body);
        return 0;
    }
    const std::int32_t count = json::W_JSON_ArrayGetLength(doc, u"data");
    if (count < 0) {
        message =
            "Endpoint /models response does not contain a valid data array. len=" + size + " | head=" + Head(body);
        return 0;
    }
    // An empty "data" array still passes, and the count reported is the array length, blank ids
    // included.
    message = "OpenAI-compatible endpoint self-test passed against " + base + " (" + std::to_string(count) +
              " models reported).";
    return 1;
}

std::int32_t RunLmStudioSelfTest(const std::string& baseUrl, std::string& message) {
    std::string url = TrimSpaces(baseUrl);
    // A blank URL falls back to the default local endpoint before normalizing.
    if (url.empty()) url = http::kDefaultEndpointBaseUrl;
    // On success the inner text is replaced with this test's own; on failure the inner text is
    // kept.
    if (RunOpenAICompatibleSelfTest(url, message) != 0) {
        message = "LM Studio self-test passed against " + http::NormalizeEndpointBaseUrl(url);
        return 1;
    }
    if (message.empty()) message = "LM Studio endpoint test failed.";
    return 0;
}

std::int32_t RunOfflineJsonSelfTest(std::string& message) {
    message.clear();
    ListingStore store;
    // A fixed literal parsed without any network; the check reads back one member and compares it
    // with the same literal value.
    const JsonDocHandle doc = store.Parse(R"({"name":"Rodidov_IRUZUR","mode":"offline","ok":true})");
    if (doc == 0) {
        message = "JSON_ParseA failed: " + json::JSON_GetLastErrorA();
        return 0;
    }
    const std::string name = json::JSON_GetStringA(doc, "name");
    if (name != "Rodidov_IRUZUR") {
        message = "JSON_GetStringA failed, expected Rodidov_IRUZUR, got [" + name + "]";
        return 0;
    }
    message = "Offline JSON self-test passed.";
    return 1;
}

std::u16string AIU_ListModelsJSON() {
    // The error state is cleared and the settings defaults are filled before the key and endpoint
    // are read.
    AIU_ClearError(0);
    AIU_EnsureDefaults();
    const std::string key = TrimSpaces(AIU_GetAPI_Key());
    if (key.empty()) {
        AIU_SetError(kListContext, "API key not set.", kAiuNoApiKey);
        return {};
    }
    std::string url = TrimSpaces(AIU_GetChatEndpoint());  // never blank after the defaults fill
    const std::size_t chat = detail::LowerAscii(url).find("/chat/completions");
    if (chat != std::string::npos)
        url.erase(chat);
    else if (!url.empty() && url.back() == '/')
        url.pop_back();
    url += "/models";

    http::HtpHeaderList headers;
    http::HTP_BuildJsonHeaders(headers, key, "application/json; charset=utf-8");
    std::string raw;
    // A GET with no body, the configured user agent and JSON headers that carry the key; the reply
    // body lands in raw.
    const std::int32_t status =
        http::HTP_Execute("GET", url, {}, 0, http::HTP_GetUserAgentIndex(), headers, raw);
    // Any status outside 200 to 299 fails, including redirects, and the last error text of the
    // request is added to the message.
    if (status < 200 || status > 299) {
        AIU_SetError(kListContext, "HTTP request failed. " + http::HTP_GetLastErrorText(), kAiuHttpFailed);
        return {};
    }
    std::u16string text = http::HTP_DecodeBody(raw, "application/json");
    // A failed decode records the error and still returns the empty text, so callers should check
    // for an empty result.
    if (text.empty()) AIU_SetError(kListContext, "Decode failed.", kAiuDecodeFailed);
    return text;
}

}  // namespace mardotel::model_clients
