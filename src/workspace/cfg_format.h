// The line formats of every settings, state and result file: key lines
// (Key=Value), escaped free texts, "|" table rows, "<<" blocks and Markdown
// sections. Readers never fail (a missing key or block gives the default or an
// empty text). Every key line the system writes goes through CfgLine or
// CfgTextBuilder, which fold CR and LF inside a raw value into blanks so that
// no value can plant a second key line. Stateless and thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mardotel::workspace {

// The value after "key=" on the first line that starts so, the key matched
// without regard to case; `defaultValue` when no line does. Lines end at LF; a
// CR anywhere is dropped (a lone CR joins two lines, it does not break them);
// each line is trimmed of blanks before the match, so the value keeps blanks
// after '=' but not at its end.
std::string GetCfgValue(std::string_view text, std::string_view key, std::string_view defaultValue);
std::string GetLooseCfgValue(std::string_view text, std::string_view key, std::string_view defaultValue);
std::string EscapeFieldText(std::string_view text);
// EscapeFieldText's result appended to `out`, for rows built in one text.
void AppendEscapedFieldText(std::string& out, std::string_view text);
std::string UnescapeFieldText(std::string_view escaped);
std::string GetPipeField(std::string_view row, int fieldNumber);
// The value of the first "<<name" block whose header opens a line (blanks
// before it allowed; a longer name that begins with `name` counts), up to the
// next line beginning with ">>", lines joined by LF; empty when missing.
std::string ReadCfgBlock(std::string_view text, std::string_view blockName);
std::string FlattenToSingleLine(std::string_view text);
int CountLeadingSpaces(std::string_view line);
std::string GetListItemText(std::string_view line);
std::string ExtractMarkdownSection(std::string_view text, std::string_view headingTitle);

// A key-line text read once for many look-ups: Get gives what GetCfgValue
// gives for the same text, without walking the text again for each key.
class CfgLines {
public:
    explicit CfgLines(std::string_view text);
    std::string Get(std::string_view key, std::string_view defaultValue) const;

private:
    std::vector<std::string> lines_;  // trimmed, CR dropped
    // The upper-cased text before the first '=' of a line, to the first line
    // that has it.
    std::unordered_map<std::string, size_t> firstLineOfKey_;
};

// "Key=Value" without a line end; CR and LF in the value become blanks.
std::string CfgLine(std::string_view key, std::string_view value);
std::string CfgLine(std::string_view key, long long value);

// Builds a key-line file: an optional section line, then key lines, each
// ended by CR LF. Text() leaves the last line end off for the files whose
// format has none.
class CfgTextBuilder {
public:
    CfgTextBuilder& Section(std::string_view name);            // "[name]"
    CfgTextBuilder& Raw(std::string_view key, std::string_view value);
    CfgTextBuilder& Int(std::string_view key, long long value);
    CfgTextBuilder& Flag(std::string_view key, bool value);    // 1 or 0
    CfgTextBuilder& Escaped(std::string_view key, std::string_view freeText);
    // A "<<" block: "<<name", the value's lines (CR LF), ">>".
    CfgTextBuilder& Block(std::string_view name, std::string_view value);

    // The whole text; every line ends with CR LF unless `finalLineBreak` is false.
    std::string Text(bool finalLineBreak = true) const;

private:
    std::string text_;
};

}  // namespace mardotel::workspace
