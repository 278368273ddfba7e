/*
 * Builds the chat-completions body for the local server and posts it to the base URL's
 * "/chat/completions", widening the calling thread's HTTP time-outs for the call and putting them
 * back afterwards. LMS_BuildChatRequestJSON makes a JSON store document, fills it, serialises it
 * and frees it. LMS_PostChatCompletions hands that text to detail::PostLmsJson, which brackets
 * HTP_Simple between LMS_PushHttpTimeouts and LMS_PopHttpTimeouts. The ttl, base URL and bearer
 * key are read from the process-wide client state without a lock.
 */
#include "model_clients/lms/lms_chat_request.h"

#include "http/request.h"
#include "http/text_ops.h"
#include "http/thread_state.h"
#include "json/convenience.h"
#include "json/editing.h"
#include "json/encoding.h"
#include "json/serializer.h"
#include "json/setters.h"
#include "model_clients/detail/endpoint_text.h"
#include "model_clients/lms/detail/lms_chat_post.h"
#include "model_clients/lms/detail/lms_client_state.h"
#include "model_clients/lms/detail/lms_temperature.h"

namespace mardotel::model_clients {

std::u16string LMS_BuildChatRequestJSON(const std::string& modelUtf8, const std::u16string& messagesJson,
                                        float temperature, std::int32_t maxTokens, const std::u16string& toolsJson) {
    const json::JsonDocHandle doc = json::W_JSON_NewObjectDocument();
    // Without a document there is nothing to fill, so the result is the same empty string that
    // unparsable messages give.
    if (doc == 0) return {};
    json::W_JSON_ObjectSetNumberByPath(doc, u"temperature", detail::ShownTemperature(temperature));
    // A limit of 0 or less is replaced: -5 becomes 100, while 512 goes through unchanged.
    json::W_JSON_SetIntegerByPath(doc, u"max_tokens", maxTokens > 0 ? maxTokens : 100);
    json::W_JSON_SetStringByPath(doc, u"model", http::HTP_Utf8ToWide(modelUtf8));
    json::W_JSON_SetBooleanByPath(doc, u"stream", 0);
    // The messages go in as raw JSON, not as a string. A non-zero result means they did not parse,
    // so the document is freed before the empty return and nothing is left in the store.
    if (json::W_JSON_SetRawJsonByPath(doc, u"messages", messagesJson) != 0) {
        json::W_JSON_FreeDocument(doc);
        return {};
    }
    // Blank tools text adds neither tools nor tool_choice, so a plain chat body carries no tool
    // keys.
    if (!detail::TrimSpaces16(toolsJson).empty()) {
        if (json::W_JSON_SetRawJsonByPath(doc, u"tools", toolsJson) == 0)
            json::W_JSON_SetStringByPath(doc, u"tool_choice", u"auto");
        else
            json::W_JSON_ObjectRemoveKey(doc, u"tools");  // the failed insert left a null behind
    }
    // A ttl of 0, the default, leaves the key out of the body altogether.
    const std::int32_t ttl = detail::LmsState().ttlSeconds;
    if (ttl > 0) json::W_JSON_SetIntegerByPath(doc, u"ttl", ttl);
    // The text is taken before the document is freed; the returned body is all that remains.
    std::u16string body = json::W_JSON_ToString(doc, 0, 0);
    json::W_JSON_FreeDocument(doc);
    return body;
}

bool detail::PostLmsJson(const std::string& url, const std::u16string& body, std::int32_t& status,
                         std::u16string& reply) {
    std::int32_t resolve = 0, connect = 0, send = 0, receive = 0;
    // The time-outs are saved and widened before the call and restored right after it, whatever
    // the status.
    LMS_PushHttpTimeouts(resolve, connect, send, receive);
    // The JSON library's conversion has no size cap: a body with a 12 MiB
    // image runs past the HTTP layer's, which would send an empty body.
    http::HTP_Simple("POST", url, status, reply, json::WideToUtf8(body), LmsState().bearerKey);
    LMS_PopHttpTimeouts(resolve, connect, send, receive);
    // Only a 2xx status counts as success; 404 or 0 gives false.
    return status >= 200 && status <= 299;
}

std::int32_t LMS_PostChatCompletions(const std::u16string& body, std::int32_t& status, std::u16string& reply) {
    // The boolean becomes 1 or 0, and status and reply are filled either way.
    return detail::PostLmsJson(detail::LmsState().baseUrl + "/chat/completions", body, status, reply) ? 1 : 0;
}

void LMS_PushHttpTimeouts(std::int32_t& resolveMs, std::int32_t& connectMs, std::int32_t& sendMs,
                          std::int32_t& receiveMs) {
    // The resolve time-out is only read here, so that it can be written back; it is not changed.
    resolveMs = http::HTP_GetResolveTimeout();
    connectMs = http::HTP_GetConnectTimeout();
    sendMs = http::HTP_GetSendTimeout();
    receiveMs = http::HTP_GetReceiveTimeout();
    http::HTP_SetConnectTimeout(30000);
    http::HTP_SetSendTimeout(120000);
    // -1 is passed as the receive time-out, the header's "none", so a slow generation is waited
    // for.
    http::HTP_SetReceiveTimeout(-1);
}

void LMS_PopHttpTimeouts(std::int32_t resolveMs, std::int32_t connectMs, std::int32_t sendMs, std::int32_t receiveMs) {
    http::HTP_SetResolveTimeout(resolveMs);
    http::HTP_SetConnectTimeout(connectMs);
    http::HTP_SetSendTimeout(sendMs);
    http::HTP_SetReceiveTimeout(receiveMs);
}

}  // namespace mardotel::model_clients
