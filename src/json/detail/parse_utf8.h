// The parser's entry for UTF-8 input (JSON_ParseA and friends): the same
// result, error state and handle as W_JSON_ParseString on the converted text,
// but the wide text goes into a buffer the calling thread keeps from one
// parse to the next, so a large input costs no fresh allocation each time.
#pragma once

#include <string_view>

#include "json/store.h"

namespace mardotel::json::detail {

JsonDocHandle ParseUtf8(std::string_view bytes);

}  // namespace mardotel::json::detail
