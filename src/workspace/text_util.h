// Small text routines shared by every subsystem: the time stamp, the loose
// match key, line walking and replacing. Texts are byte strings (UTF-8 here);
// "trim" removes blanks (code 32) only; upper-casing is ASCII-only; positions
// are 1-based. Stateless, thread-safe, never fail.
#pragma once

#include <string>
#include <string_view>

#include "base/text.h"

namespace mardotel::workspace {

// Local time as "MM-DD-YYYY HH:MM:SS".
std::string GetTimestamp();
// A stamp made fit for a folder name: ".", ":", "-" and "/" removed, blanks
// turned into "_" (MMDDYYYY_HHMMSS for a GetTimestamp text).
std::string CompactStamp(std::string_view stamp);

inline std::string Trim(std::string_view text) { return std::string(base::TrimBlanks(text)); }
using base::IsBlank;
using base::UpperAscii;

std::string QuoteText(std::string_view text);
std::string YesNoText(long long flag);
std::string ChooseText(long long flag, std::string_view first, std::string_view second);
std::string ReplaceText(std::string_view text, std::string_view search, std::string_view replacement);
std::string TrimTrailingNewlines(std::string_view text);
std::string RemoveLineBreaks(std::string_view text);
std::string NormalizeMatchKey(std::string_view text);
int CountLines(std::string_view text);
std::string GetLineAt(std::string_view text, int lineNumber);

// Calls visit(line) for each line of the text as CountLines and GetLineAt
// number them (CR dropped, split at LF, a final LF begins no further line),
// in one pass, until visit gives true. Walking every line of a text with
// GetLineAt reads the text again for each line; this reads it once.
template <class Visit>
void ForEachLine(std::string_view text, Visit&& visit);

// How many times a whole text has been walked by CountLines, GetLineAt and
// ForEachLine in this process (tests show that a reader walks a text once).
unsigned long long TextScanCount();

// The leading number of a text, as settings and tables are read: blanks
// skipped, an optional sign, digits and an optional fraction; rounded half
// to even; 0 when there is no number. Clamped to the range of long long.
long long LeadingNumber(std::string_view text);

namespace detail {
void CountTextScan();
}

template <class Visit>
void ForEachLine(std::string_view text, Visit&& visit) {
    detail::CountTextScan();
    std::string withoutCr;  // a line with CRs in it, without them
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.find('\r') != std::string_view::npos) {
            withoutCr = base::RemoveCr(line);
            line = withoutCr;
            // A text of CRs alone ends no line: as CountLines counts it.
            if (line.empty() && start >= text.size()) return;
        }
        if (visit(line)) return;
    }
}

}  // namespace mardotel::workspace
