// Simple (one unit to one unit) upper-case mapping of UTF-16 code units.
#pragma once

namespace mardotel::containers::detail {

// 65536 entries: the upper-case form of each code unit (itself when none).
const char16_t* UpperCaseTable();

inline char16_t UpperUnit(char16_t u) { return UpperCaseTable()[u]; }

}  // namespace mardotel::containers::detail
