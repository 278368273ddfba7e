/*
 * Reads and writes the plain-text formats of the settings, state and result files. Key lines are
 * found by an upper-cased "KEY=" probe over lines split by ForEachKeyLine, either per call
 * (GetCfgValue) or once through CfgLines' index. Free texts are escaped for "|" rows, and "<<"
 * blocks and Markdown sections are cut out of longer texts. CfgLine and CfgTextBuilder write the
 * same shapes back, folding line breaks in raw values so that each value stays on its own line.
 */
#include "workspace/cfg_format.h"

#include <array>

#include "base/text.h"
#include "workspace/text_util.h"

namespace mardotel::workspace {

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// Calls visit(line) for each line of a key-line text, as GetCfgValue reads
// them, until visit gives true.
template <class Visit>
void ForEachKeyLine(std::string_view text, Visit&& visit) {
    // Reused from line to line, so a line handed to visit may view this buffer: visit must copy
    // what it keeps before the next line is read, as both callers below do.
    std::string joined;  // a line with CRs in it, without them
    size_t start = 0;
    // "<=" rather than "<": an empty text, or one ending in LF, still yields a last, empty line.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (line.find('\r') != std::string_view::npos) {
            joined.clear();
            for (char c : line)
                if (c != '\r') joined += c;
            line = joined;
        }
        // A true from visit ends the walk, so the first matching line wins.
        if (visit(base::TrimBlanks(line))) return;
        start = end + 1;
    }
}

// True when the line begins with the upper-cased probe, without regard to case.
bool StartsWithProbe(std::string_view line, std::string_view upperProbe) {
    if (line.size() < upperProbe.size()) return false;
    for (size_t i = 0; i < upperProbe.size(); ++i) {
        char c = line[i];
        // Only the line side is upper-cased, so the probe must already be upper case; '=' and
        // other non-letters compare as they are.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != upperProbe[i]) return false;
    }
    return true;
}

std::string FoldLineBreaks(std::string_view value) {
    std::string out(value);
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

}  // namespace

std::string GetCfgValue(std::string_view text, std::string_view key, std::string_view defaultValue) {
    // For key "Name" the probe is "NAME=", which matches the lines "name=x" and "NAME=x" but not
    // "Names=x".
    const std::string probe = UpperAscii(key) + "=";
    std::string value(defaultValue);
    ForEachKeyLine(text, [&](std::string_view line) {
        if (!StartsWithProbe(line, probe)) return false;
        value = std::string(line.substr(probe.size()));
        return true;
    });
    return value;
}

CfgLines::CfgLines(std::string_view text) {
    ForEachKeyLine(text, [&](std::string_view line) {
        const size_t eq = line.find('=');
        // try_emplace leaves an existing entry alone, so a repeated key keeps the index of its
        // first line, matching GetCfgValue's first-match rule; lines without '=' are kept but not
        // indexed.
        if (eq != std::string_view::npos) firstLineOfKey_.try_emplace(UpperAscii(line.substr(0, eq)), lines_.size());
        lines_.emplace_back(line);
        return false;
    });
}

std::string CfgLines::Get(std::string_view key, std::string_view defaultValue) const {
    // A line matches "key=" exactly when the text before its first '=' is the
    // key, unless the key itself holds a '=': then the lines are walked.
    if (key.find('=') == std::string_view::npos) {
        const auto it = firstLineOfKey_.find(UpperAscii(key));
        if (it == firstLineOfKey_.end()) return std::string(defaultValue);
        // The index key has the same length as `key`, because ASCII upper-casing keeps lengths, so
        // key.size() + 1 skips the key and its '='.
        return lines_[it->second].substr(key.size() + 1);
    }
    // For key "A=B" the probe "A=B=" cannot be found in the index, whose keys stop at the first
    // '=', so every line is tried in order.
    const std::string probe = UpperAscii(key) + "=";
    for (const std::string& line : lines_)
        if (StartsWithProbe(line, probe)) return line.substr(probe.size());
    return std::string(defaultValue);
}

// Unlike GetCfgValue, blanks around the key and the '=' are ignored, the whole key must match
// rather than a prefix, and the value is trimmed. Key "Name" on the line "  name = x " gives "x".
std::string GetLooseCfgValue(std::string_view text, std::string_view key, std::string_view defaultValue) {
    const std::string probe = UpperAscii(Trim(key));
    std::string value = Trim(defaultValue);
    ForEachLine(text, [&](std::string_view raw) {
        const std::string_view line = base::TrimBlanks(raw);
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) return false;
        if (UpperAscii(base::TrimBlanks(line.substr(0, eq))) != probe) return false;
        value = Trim(line.substr(eq + 1));
        return true;
    });
    return value;
}

namespace {

// The bytes a field escapes or drops: \\, |, CR and LF.
constexpr auto kFieldSpecial = [] {
    // A lookup table built at compile time, so each byte costs one index instead of four
    // comparisons.
    std::array<bool, 256> table{};
    for (unsigned char c : {'\\', '|', '\r', '\n'}) table[c] = true;
    return table;
}();

}  // namespace

// Example: "a|b" CR LF "c" becomes a\pb\nc. The run "a" is copied before "\p", "b" before the
// dropped CR, and nothing before "\n".
void AppendEscapedFieldText(std::string& out, std::string_view text) {
    // Runs of plain bytes are copied whole: lists of many rows are built here.
    size_t plain = 0;  // the start of the run not yet copied
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!kFieldSpecial[static_cast<unsigned char>(c)]) continue;
        out.append(text, plain, i - plain);
        plain = i + 1;
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '|': out += "\\p"; break;
            case '\n': out += "\\n"; break;
            default: break;  // CR is dropped
        }
    }
    out.append(text, plain, text.size() - plain);
}

std::string EscapeFieldText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    AppendEscapedFieldText(out, text);
    return out;
}

std::string UnescapeFieldText(std::string_view escaped) {
    std::string out;
    out.reserve(escaped.size());
    for (size_t i = 0; i < escaped.size(); ++i) {
        char c = escaped[i];
        if (c == '\\' && i + 1 < escaped.size()) {
            char next = escaped[i + 1];
            if (next == '\\') { out += '\\'; ++i; continue; }
            if (next == 'p') { out += '|'; ++i; continue; }
            // "\n" becomes CR LF, so an escaped LF-only text comes back with CR LF line ends. An
            // unknown escape and a lone backslash at the end are copied as they stand.
            if (next == 'n') { out += "\r\n"; ++i; continue; }
        }
        out += c;
    }
    return out;
}

// Fields count from 1: in "a|b|c", field 2 is "b" and field 3 runs to the end. A field past the
// last one, or a number of 0 or below, gives the same empty text as an empty field.
std::string GetPipeField(std::string_view row, int fieldNumber) {
    if (fieldNumber <= 0) return {};
    size_t start = 0;
    for (int field = 1;; ++field) {
        size_t end = row.find('|', start);
        if (field == fieldNumber)
            return std::string(row.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return {};
        start = end + 1;
    }
}

std::string ReadCfgBlock(std::string_view text, std::string_view blockName) {
    // CR is removed first, so every later search and offset works on LF-only text and the value's
    // lines come back joined by LF.
    const std::string s = base::RemoveCr(text);
    const std::string header = "<<" + std::string(blockName);
    // A header opens a line (blanks before it allowed): a value that merely
    // mentions "<<Name" mid-line, such as a summary, is not the block.
    size_t at = s.find(header);
    while (at != std::string::npos) {
        size_t lineStart = at;
        while (lineStart > 0 && (s[lineStart - 1] == ' ' || s[lineStart - 1] == '\t')) --lineStart;
        // Only blanks or tabs may stand between the header and the line start; anything else sends
        // the search on to the next occurrence.
        if (lineStart == 0 || s[lineStart - 1] == '\n') break;
        at = s.find(header, at + 1);
    }
    if (at == std::string::npos) return {};
    size_t headerEnd = s.find('\n', at);
    // A header on the last line, with no line after it, counts as a missing block.
    if (headerEnd == std::string::npos) return {};
    size_t valueStart = headerEnd + 1;
    // A block closed on the line right after its header is empty.
    if (StartsWith(std::string_view(s).substr(valueStart), ">>")) return {};
    // The value ends before the LF that precedes the first later line starting with ">>".
    size_t lineStart = valueStart;
    for (;;) {
        size_t lf = s.find('\n', lineStart);
        if (lf == std::string::npos) return s.substr(valueStart);
        // Only a ">>" at the very start of a line ends the block. For "<<N\nx\ny\n>>" the value is
        // "x\ny"; without any closing line the value runs to the end of the text.
        if (StartsWith(std::string_view(s).substr(lf + 1), ">>")) return s.substr(valueStart, lf - valueStart);
        lineStart = lf + 1;
    }
}

// Example: "a" CR LF CR LF "b|c" becomes "a    b/c" after the first pass, then "a b/c" once runs
// of spaces are merged and the ends trimmed.
std::string FlattenToSingleLine(std::string_view text) {
    std::string s(text);
    for (char& c : s) {
        if (c == '\r' || c == '\n') c = ' ';
        else if (c == '|') c = '/';
    }
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (!(c == ' ' && !out.empty() && out.back() == ' ')) out += c;
    return Trim(out);
}

// Counts spaces only; a tab ends the count.
int CountLeadingSpaces(std::string_view line) {
    int n = 0;
    while (static_cast<size_t>(n) < line.size() && line[static_cast<size_t>(n)] == ' ') ++n;
    return n;
}

std::string GetListItemText(std::string_view line) {
    size_t b = 0;
    while (b < line.size() && line[b] == ' ') ++b;
    std::string_view l = line.substr(b);
    if (l.empty()) return {};
    if (StartsWith(l, "- ") || StartsWith(l, "* ") || StartsWith(l, "+ ")) return Trim(l.substr(2));
    size_t d = 0;
    while (d < l.size() && l[d] >= '0' && l[d] <= '9') ++d;
    // Numbered items need digits followed by '.' or ')': "12) x" gives "x", while "12" alone or
    // "-x" is not an item and gives the empty text.
    if (d > 0 && d < l.size() && (l[d] == '.' || l[d] == ')')) return Trim(l.substr(d + 1));
    return {};
}

// Collects the lines under the first heading whose normalized title equals the wanted one, up to
// the next heading of any level. Lines are kept untrimmed and joined by CR LF.
std::string ExtractMarkdownSection(std::string_view text, std::string_view headingTitle) {
    const std::string wanted = NormalizeMatchKey(headingTitle);
    bool open = false;
    bool any = false;
    std::string out;
    ForEachLine(text, [&](std::string_view line) {
        const std::string_view trimmed = base::TrimBlanks(line);
        if (!trimmed.empty() && trimmed[0] == '#') {
            // Any later heading, of whatever level, closes the open section and ends the walk.
            if (open) return true;
            const size_t h = trimmed.find_first_not_of('#');
            const std::string_view title = h == std::string_view::npos ? std::string_view() : trimmed.substr(h);
            if (NormalizeMatchKey(title) == wanted) open = true;
            return false;
        }
        if (!open) return false;
        if (!any) {
            // Only truly empty lines are skipped here; a line holding just blanks opens the
            // section's text.
            if (line.empty()) return false;  // empty lines before the first non-empty line vanish
            // Room for the rest of the text at once: a long section grows
            // without copying itself again and again (untouched room costs
            // no memory, and the result is cut to size below).
            out.reserve(text.size());
            out = line;
            any = true;
        } else {
            out += "\r\n";
            out += line;
        }
        return false;
    });
    // Trimmed in place: a long section is not copied once more.
    while (!out.empty() && (out.back() == '\r' || out.back() == '\n')) out.pop_back();
    // Memory is given back only when the spare room is large, more than twice the size plus 4096
    // bytes.
    if (out.capacity() > 2 * out.size() + 4096) out.shrink_to_fit();
    return out;
}

// Only the value is folded; a key is written as given.
std::string CfgLine(std::string_view key, std::string_view value) {
    std::string out(key);
    out += '=';
    out += FoldLineBreaks(value);
    return out;
}

std::string CfgLine(std::string_view key, long long value) { return CfgLine(key, std::to_string(value)); }

CfgTextBuilder& CfgTextBuilder::Section(std::string_view name) {
    text_ += '[';
    text_ += FoldLineBreaks(name);
    text_ += "]\r\n";
    return *this;
}

CfgTextBuilder& CfgTextBuilder::Raw(std::string_view key, std::string_view value) {
    text_ += CfgLine(key, value);
    text_ += "\r\n";
    return *this;
}

CfgTextBuilder& CfgTextBuilder::Int(std::string_view key, long long value) { return Raw(key, std::to_string(value)); }

CfgTextBuilder& CfgTextBuilder::Flag(std::string_view key, bool value) { return Raw(key, value ? "1" : "0"); }

CfgTextBuilder& CfgTextBuilder::Escaped(std::string_view key, std::string_view freeText) {
    return Raw(key, EscapeFieldText(freeText));
}

// An empty value is written as the header, an empty line and ">>", which ReadCfgBlock reads back
// as the empty text.
CfgTextBuilder& CfgTextBuilder::Block(std::string_view name, std::string_view value) {
    text_ += "<<";
    text_ += FoldLineBreaks(name);
    text_ += "\r\n";
    std::string v = base::RemoveCr(value);
    for (char c : v) {
        if (c == '\n') text_ += "\r\n";
        else text_ += c;
    }
    text_ += "\r\n>>\r\n";
    return *this;
}

std::string CfgTextBuilder::Text(bool finalLineBreak) const {
    if (finalLineBreak || text_.size() < 2) return text_;
    // Drops the two bytes of the last CR LF; a text shorter than two bytes is returned whole.
    return text_.substr(0, text_.size() - 2);
}

}  // namespace mardotel::workspace
