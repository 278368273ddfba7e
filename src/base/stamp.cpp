/*
 * Formats the six fields into a fixed buffer and copies exactly the n bytes snprintf wrote; six
 * ints and separators fit in 96.
 */
#include "base/stamp.h"

#include <cstdio>

namespace mardotel::base {

std::string FormatStamp(int month, int day, int year, int hour, int minute, int second) {
    char buf[96];  // room for six full-width ints
    const int n = std::snprintf(buf, sizeof buf, "%02d-%02d-%04d %02d:%02d:%02d", month, day, year, hour, minute, second);
    return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace mardotel::base
