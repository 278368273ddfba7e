/*
 * WithoutEscapeCodes copies bytes while skipping each ESC sequence by its kind.
 * LastMeaningfulLines splits the text at LF, uses Meaningful to count the non-blank, non-rule
 * lines after the opening ones, and, when there are too many, keeps the opening lines, a count
 * line and the last meaningful lines.
 */
#include "base/terminal_text.h"

#include <vector>

namespace mardotel::base {

std::string WithoutEscapeCodes(std::string_view text) {
    constexpr char kEsc = '\x1b';
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != kEsc) {
            out += text[i++];
            continue;
        }
        // A lone ESC as the final byte is dropped.
        if (i + 1 >= text.size()) break;
        const char kind = text[i + 1];
        // Both bytes are skipped for every kind, so an ESC followed by any byte other than '[' or
        // ']' is a two-byte sequence.
        i += 2;
        if (kind == '[') {
            // Parameters and intermediates, then one final byte in @..~.
            while (i < text.size() && !(text[i] >= '@' && text[i] <= '~')) ++i;
            // The final byte goes too; an unfinished sequence swallows the rest of the text.
            if (i < text.size()) ++i;
        } else if (kind == ']') {
            while (i < text.size() && text[i] != '\a' && !(text[i] == kEsc && i + 1 < text.size() && text[i + 1] == '\\'))
                ++i;
            if (i < text.size()) i += text[i] == '\a' ? 1 : 2;
        }
    }
    return out;
}

namespace {

bool Meaningful(std::string_view line) {
    // A CR is ignored by both tests, so CR LF lines are judged like LF ones.
    bool rule = true, blank = true;
    for (char c : line) {
        if (c != ' ' && c != '\t' && c != '\r') blank = false;
        if (c != '-' && c != '=' && c != ' ' && c != '\r') rule = false;
    }
    return !blank && !rule;
}

}  // namespace

std::string LastMeaningfulLines(std::string_view text, std::size_t opening, std::size_t last) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::vector<std::size_t> kept;  // the meaningful lines after the opening ones
    for (std::size_t i = opening; i < lines.size(); ++i)
        if (Meaningful(lines[i])) kept.push_back(i);
    // Cutting happens only when at least two meaningful lines would be hidden: with last = 3, five
    // kept lines hide kept[0] and kept[1].
    if (kept.size() <= last + 1) return std::string(text);
    std::string out;
    for (std::size_t i = 0; i < opening && i < lines.size(); ++i) out.append(lines[i]).append("\n");
    const std::size_t first = kept[kept.size() - last];
    // N counts every line between the opening ones and the first line shown, blank and rule lines
    // included.
    out += "[... " + std::to_string(first - std::min(opening, lines.size())) + " lines not shown ...]\n";
    for (std::size_t k = kept.size() - last; k < kept.size(); ++k) out.append(lines[kept[k]]).append("\n");
    // Each line was given an LF above; the last one is removed when the input had none at its end.
    if (!text.empty() && text.back() != '\n') out.pop_back();
    return out;
}

}  // namespace mardotel::base
