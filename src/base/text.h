// Small byte and UTF-16 text routines every library shares: trimming,
// ASCII-only case mapping and CR removal. "Blanks" are code 32 only; tabs and
// other spaces stay unless a routine says otherwise. The trimming routines
// return a view into their argument, so keep the argument alive while the
// view is used. Pure functions: thread-safe, never fail.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace mardotel::base {

namespace detail {

// `set` is one character or a string of them.
template <class Char, class Set>
constexpr std::basic_string_view<Char> TrimAny(std::basic_string_view<Char> text, Set set) {
    const std::size_t b = text.find_first_not_of(set);
    if (b == text.npos) return {};
    return text.substr(b, text.find_last_not_of(set) - b + 1);
}

}  // namespace detail

// Inline: the JSON parser trims every member key it reads.
constexpr std::string_view TrimBlanks(std::string_view text) { return detail::TrimAny(text, ' '); }
constexpr std::u16string_view TrimBlanks(std::u16string_view text) { return detail::TrimAny(text, u' '); }
// True when the text holds nothing but blanks (an empty text too).
constexpr bool IsBlank(std::string_view text) { return TrimBlanks(text).empty(); }
// Blanks and tabs (code 9), as header fields and proxy lists are trimmed.
constexpr std::string_view TrimBlanksAndTabs(std::string_view text) { return detail::TrimAny(text, " \t"); }

// The lines joined by CR LF, with none after the last.
template <class Lines>
std::string JoinLines(const Lines& lines) {
    std::string text;
    bool first = true;
    for (std::string_view line : lines) {
        if (!first) text += "\r\n";
        text += line;
        first = false;
    }
    return text;
}
inline std::string JoinLines(std::initializer_list<std::string_view> lines) {
    return JoinLines<std::initializer_list<std::string_view>>(lines);
}

// Only A-Z and a-z change; every other byte or unit stays as it is.
std::string UpperAscii(std::string_view text);
std::string LowerAscii(std::string_view text);
std::u16string UpperAscii(std::u16string_view text);
std::u16string LowerAscii(std::u16string_view text);
constexpr char LowerAsciiChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// Every CR (code 13) removed, wherever it stands; LF stays.
std::string RemoveCr(std::string_view text);

}  // namespace mardotel::base
