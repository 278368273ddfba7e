// Whether standard error is a terminal, and whole lines written to it. Long
// work prints its progress only to a terminal, so that scripts reading the
// program's output get the same bytes whether or not a person watches.
// Thread-safe (each line is one write); write errors are ignored.
#pragma once

#include <string_view>

namespace mardotel::platform {

bool IsStandardErrorTerminal();

// Writes `line` and a LF to standard error in one write.
void WriteStandardErrorLine(std::string_view line);

}  // namespace mardotel::platform
