// Readers shared by the reply analysers: the word count of a content and the
// token counts of a reply's "usage" object.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "json/error_state.h"
#include "json/getters.h"
#include "model_clients/detail/json_paths.h"

namespace mardotel::model_clients::detail {

// Blank-separated fields: the blanks plus one; an empty text counts 0.
inline std::int32_t WordCount(const std::u16string& text) {
    if (text.empty()) return 0;
    std::int32_t blanks = 0;
    for (char16_t c : text) blanks += c == u' ';
    return blanks + 1;
}

// A usage member: 0 when absent, -1 when present but unreadable (null, an
// object), else the number rounded.
inline std::int32_t TokenCount(json::JsonDocHandle doc, const char16_t* path) {
    const std::string text = Narrow(json::W_JSON_GetNumberByPath(doc, path));
    const std::int32_t code = json::W_JSON_GetLastErrorCode();
    if (code == json::kJsonNotFound) return 0;
    if (code != 0) return -1;
    return static_cast<std::int32_t>(std::lround(std::strtod(text.c_str(), nullptr)));
}

}  // namespace mardotel::model_clients::detail
