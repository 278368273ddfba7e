// Text that came from another program, made fit for this program's terminal:
// its escape sequences (colours, cursor moves, titles) removed, and a long
// text cut to its opening line and its last meaningful lines, where a
// command-line tool puts its cause. Pure; thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mardotel::base {

// Removes ESC sequences: CSI ("ESC [" ... final byte), OSC ("ESC ]" ... BEL
// or "ESC \"), and two-byte ones; a lone ESC at the end goes too.
std::string WithoutEscapeCodes(std::string_view text);

// LF-separated `text` whole when it has at most `opening` + `last` + 1
// meaningful lines (not blank, not a rule of '-' or '='); otherwise its first
// `opening` lines, a line "[... N lines not shown ...]" and its last `last`
// meaningful lines. Ends with LF when the text did.
std::string LastMeaningfulLines(std::string_view text, std::size_t opening, std::size_t last);

}  // namespace mardotel::base
