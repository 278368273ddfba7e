/*
 * Gives the JSON getters and setters a UTF-8 face: each call converts its UTF-8 path and texts to
 * UTF-16 with the HTTP client's helpers, calls the wide operation on the same handle, and converts
 * text results back to UTF-8; integer results and codes pass through unchanged.
 */
#include "json/utf8_api.h"

#include "json/detail/http_bridge.h"
#include "json/encoding.h"
#include "json/getters.h"
#include "json/setters.h"

namespace mardotel::json {

namespace {
std::u16string In(const std::string& utf8) { return detail::HtpUtf8ToWide(utf8); }
std::string Out(const std::u16string& wide) { return detail::HtpWideToUtf8(wide); }
}  // namespace

std::string JSON_GetStringA(JsonDocHandle handle, const std::string& path) {
    return Out(W_JSON_GetStringByPath(handle, In(path)));
}

std::string JSON_GetNumberA(JsonDocHandle handle, const std::string& path) {
    return Out(W_JSON_GetNumberByPath(handle, In(path)));
}

std::int32_t JSON_GetBooleanA(JsonDocHandle handle, const std::string& path) {
    return W_JSON_GetBooleanByPath(handle, In(path));
}

std::int32_t JSON_GetTypeA(JsonDocHandle handle, const std::string& path) {
    return W_JSON_GetTypeByPath(handle, In(path));
}

std::int32_t JSON_SetStringA(JsonDocHandle handle, const std::string& path, const std::string& value) {
    return W_JSON_SetStringByPath(handle, In(path), In(value));
}

std::int32_t JSON_SetNumberTextA(JsonDocHandle handle, const std::string& path, const std::string& number) {
    // A number goes in as its text and is stored through the general setter with the number type.
    return W_JSON_SetValueByPath(handle, In(path), In(number), kJsonNumber);
}

std::int32_t JSON_SetBooleanA(JsonDocHandle handle, const std::string& path, std::int32_t flag) {
    return W_JSON_SetBooleanByPath(handle, In(path), flag);
}

std::string JSON_GetValueFromTextA(const std::string& json, const std::string& path) {
    JsonDocHandle doc = JSON_ParseA(json);
    // A zero handle means the parse failed; nothing was created, so nothing is freed.
    if (doc == 0) return {};
    std::string result;
    std::u16string value = W_JSON_GetValueAsString(doc, In(path));
    // An empty wide value skips the conversion and gives "".
    if (!value.empty()) result = Out(value);
    W_JSON_FreeHandle(doc);
    return result;
}

}  // namespace mardotel::json
