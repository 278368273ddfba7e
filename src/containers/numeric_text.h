// The plain-decimal-number test shared by the libraries.
#pragma once

#include <cstdint>
#include <string>

namespace mardotel::containers {

// Normalises `text` in place (trimmed; blanks after the first sign removed)
// and returns 1 when it is a plain decimal number (digits, at most one '.'
// not at the end, a sign only in front), else 0.
std::int32_t IsNumericText(std::string& text);

}  // namespace mardotel::containers
