// Trimming as the JSON library does it: blanks (U+0020) only; tabs and other
// spaces stay. The routine is the shared one of base/text.h.
#pragma once

#include "base/text.h"

namespace mardotel::json::detail {

using base::TrimBlanks;

}  // namespace mardotel::json::detail
