// The parser's entry for UTF-8 input (JSON_ParseA and friends): the same
// result, error state, node IDs and free list as W_JSON_ParseString on the
// converted text. A text without U+0000 and U+00A0 (nearly every one) is
// parsed from its bytes, and only the texts the document keeps (keys,
// strings, numbers) are converted into the store's text arena; error
// messages still count positions in UTF-16 units. Any other text is
// converted whole into a region of the arena first and parsed from there.
// Uses the store without a lock, as every parse does (store.h).
#pragma once

#include <string_view>

#include "json/store.h"

namespace mardotel::json::detail {

JsonDocHandle ParseUtf8(std::string_view bytes);

}  // namespace mardotel::json::detail
