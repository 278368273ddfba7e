// A number read from a text, held in an int: values beyond the int range
// stop at its ends instead of wrapping.
#pragma once

#include <algorithm>
#include <climits>

namespace mardotel::workspace::detail {

inline int ClampToInt(long long value) { return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX)); }

}  // namespace mardotel::workspace::detail
