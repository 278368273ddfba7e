// Reading one value straight from a JSON text: each call parses the text
// into a temporary document, reads by path and frees the document, so no
// document survives it. Failure results are "", "0" or -1; a failed parse
// leaves the parser's code. Several operations also store their result as
// the thread's last message (noted below). Callers reading several values
// from one text should parse once and use getters.h instead.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mardotel::json {

// Last message: stored.
std::u16string JSON_TextGetString(std::u16string_view json, std::u16string_view path);
// Last message: stored.
std::u16string JSON_TextGetNumber(std::u16string_view json, std::u16string_view path);
std::int32_t JSON_TextGetBoolean(std::u16string_view json, std::u16string_view path);
std::int32_t JSON_TextGetArrayLength(std::u16string_view json, std::u16string_view path);
// Reads arrayPath[position].field (".field" left out when field is empty).
// Last message: stored.
std::u16string JSON_TextGetArrayItemString(std::u16string_view json, std::u16string_view arrayPath,
                                           std::int32_t position, std::u16string_view field);
// Every element's string (or its member `field`); -1 and an empty list when
// any element yields none. items[0] holds element 0.
std::int32_t W_JSON_ExtractArrayAllStrings(std::u16string_view json, std::u16string_view arrayPath,
                                           std::u16string_view field, std::vector<std::u16string>& items);
// An object or array element as compact JSON. Last message: stored.
std::u16string W_JSON_ExtractArrayObject(std::u16string_view json, std::u16string_view arrayPath,
                                         std::int32_t position);

}  // namespace mardotel::json
