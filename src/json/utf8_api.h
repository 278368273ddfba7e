// The UTF-8 face of the getters and setters by path: paths and texts come in
// as UTF-8 and results go out as UTF-8 (through the HTTP client's
// conversions). Each passes on the result and error state of the wide
// operation it calls; the store rules of store.h apply.
#pragma once

#include <cstdint>
#include <string>

#include "json/store.h"

namespace mardotel::json {

std::string JSON_GetStringA(JsonDocHandle handle, const std::string& path);    // "" on failure
std::string JSON_GetNumberA(JsonDocHandle handle, const std::string& path);    // "0" on failure
std::int32_t JSON_GetBooleanA(JsonDocHandle handle, const std::string& path);  // 1 or 0
std::int32_t JSON_GetTypeA(JsonDocHandle handle, const std::string& path);     // type code or 0
std::int32_t JSON_SetStringA(JsonDocHandle handle, const std::string& path, const std::string& value);
std::int32_t JSON_SetNumberTextA(JsonDocHandle handle, const std::string& path, const std::string& number);
std::int32_t JSON_SetBooleanA(JsonDocHandle handle, const std::string& path, std::int32_t flag);
// Parses `json`, reads the value text at `path` and frees the document; ""
// on any failure.
std::string JSON_GetValueFromTextA(const std::string& json, const std::string& path);

}  // namespace mardotel::json
