// The JSON library converts between UTF-8 and UTF-16 with the system's one
// conversion core (see base/utf.h for its rules at malformed input); the
// names are brought in here so the library's code reads them as its own.
#pragma once

#include "base/utf.h"

namespace mardotel::json::detail {

using base::Utf16ToUtf8;
using base::Utf8ToUtf16;
using base::Utf8ToUtf16Into;
using base::Utf8ToUtf16Raw;

}  // namespace mardotel::json::detail
