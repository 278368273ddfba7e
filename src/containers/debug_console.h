// DebugPrint: shows message lines on the debug console (standard error here).
// One caller at a time; never raises a library error.
#pragma once

#include <string_view>

namespace mardotel::containers {

// Shows `message` as one line when `filter` is empty or occurs in it (both
// compared in small letters). The console opens on first shown message; the
// message "$CON:CLOSE" closes it. A line is cut to 4095 bytes with its line end.
void DebugPrint(std::string_view message, std::string_view filter);

}  // namespace mardotel::containers
