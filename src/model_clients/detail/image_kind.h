// The two image model families the image requests tell apart: GPT image
// models and the DALL-E models (every other name).
#pragma once

#include <string>

#include "model_clients/detail/endpoint_text.h"

namespace mardotel::model_clients::detail {

// A name whose first nine characters, lower-cased, read "gpt-image".
inline bool IsGptImageModel(const std::string& model) { return TrimLower(model).rfind("gpt-image", 0) == 0; }

// The quality a GPT image model takes: DALL-E's "standard" and "hd" mapped,
// anything unknown "high". `quality` is lower-cased.
inline std::string GptImageQuality(const std::string& quality) {
    const std::string q = quality == "standard" ? "medium" : quality == "hd" ? "high" : quality;
    return q == "low" || q == "medium" || q == "high" || q == "auto" ? q : "high";
}

// The compression is sent only with the formats that use it.
inline bool FormatTakesCompression(const std::string& format) { return format == "jpeg" || format == "webp"; }

}  // namespace mardotel::model_clients::detail
