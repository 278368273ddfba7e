// The parser's entry for UTF-8 input (JSON_ParseA and friends): the same
// result, error state and handle as W_JSON_ParseString on the converted text,
// but the bytes are converted straight into the region of the store's text
// arena that the parse then reads (no wide copy of the whole input is made),
// and a text the conversion finds free of U+0000 and U+00A0 skips the scan
// for them. Uses the store without a lock, as every parse does (store.h).
#pragma once

#include <string_view>

#include "json/store.h"

namespace mardotel::json::detail {

JsonDocHandle ParseUtf8(std::string_view bytes);

}  // namespace mardotel::json::detail
