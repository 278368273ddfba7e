// Paths and texts for the JSON library, which takes UTF-16.
#pragma once

#include <string>
#include <string_view>

#include "json/encoding.h"

namespace mardotel::model_clients::detail {

// ASCII paths such as "choices[0].message.content".
inline std::u16string Path(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

inline std::u16string Wide(std::string_view utf8) { return json::Utf8ToWide(utf8); }
inline std::string Narrow(std::u16string_view text) { return json::WideToUtf8(text); }

}  // namespace mardotel::model_clients::detail
