// Small rules shared by the board and library files: 32-bit numbers read from
// texts, identifiers that become file or folder names, "letter + six digits"
// identifier generation and the walk over list rows. Stateless.
#pragma once

#include <string>
#include <string_view>

#include "workspace/text_util.h"

namespace mardotel::boards::detail {

// The leading number of a text rounded and clamped to the 32-bit range.
int ReadInt32(std::string_view text);

// True when the (already trimmed) identifier can name a file or folder inside
// its parent folder: not empty, not "." or "..", no separator, no control byte.
bool IsSafePathName(std::string_view name);

// "<prefix>" + the six rightmost digits of "000000" + (largest + 1).
std::string MakeSixDigitId(char prefix, long long largest);

// The number after the first character of an identifier that begins with
// `prefix` (either case), or -1 when it does not begin with it.
long long IdNumberAfterPrefix(std::string_view trimmedId, char prefix);

// Calls fn(line) for every line of a list text that is not empty once its
// line breaks are removed (and trimmed), in file order.
template <typename Fn>
void ForEachRow(std::string_view text, Fn fn) {
    const int lines = workspace::CountLines(text);
    for (int i = 1; i <= lines; ++i) {
        const std::string line = workspace::RemoveLineBreaks(workspace::GetLineAt(text, i));
        if (!line.empty()) fn(line);
    }
}

}  // namespace mardotel::boards::detail
