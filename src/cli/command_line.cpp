/*
 * Reads options in two ways. CommandLineCursor walks the process's argument vector, one argument
 * per token. NextCommandLineToken and ReadMultiWordValue re-split a joined line text, using a
 * 1-based position that the caller carries between calls. Both multi-word readers take the first
 * token whatever it looks like, then stop before a token starting with '-' or '/'.
 */
#include "cli/command_line.h"

#include <utility>

#include "platform/environment.h"
#include "workspace/text_util.h"

namespace mardotel::cli {

CommandLineCursor::CommandLineCursor() : CommandLineCursor(platform::CommandLineArgs()) {}

CommandLineCursor::CommandLineCursor(std::vector<std::string> args) : args_(std::move(args)) {}

std::string CommandLineCursor::NextToken() {
    // An empty result is also what a real empty argument gives, so only AtEnd tells the two apart.
    if (AtEnd()) return {};
    return args_[next_++];
}

std::string CommandLineCursor::ReadMultiWordValue() {
    std::string value = NextToken();
    while (!AtEnd()) {
        const std::string& word = args_[next_];
        // The stopping word is not consumed, so the caller reads it next as an option. For
        // example, "Chapter" "Review" "--batch-recursive" gives "Chapter Review".
        if (word.empty() || word[0] == '-' || word[0] == '/') break;
        if (!value.empty()) value += ' ';
        value += word;
        ++next_;
    }
    return value;
}

std::string GetCommandLineText() {
    std::string line;
    for (const std::string& arg : platform::CommandLineArgs()) {
        if (!line.empty()) line += ' ';
        bool quote = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
        if (quote) line += '"';
        line += arg;
        if (quote) line += '"';
    }
    return workspace::Trim(line);
}

std::string NextCommandLineToken(std::string_view line, int& position) {
    // For example, in a "b c" d, position 1 gives "a"; the next call finds the quote at index 2
    // and the close at 6, returns "b c" and leaves position at 8.
    if (position < 1) position = 1;
    size_t i = static_cast<size_t>(position - 1);
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) {
        // At the end of the line the position rests one past the last character.
        position = static_cast<int>(line.size()) + 1;
        return {};
    }
    std::string token;
    if (line[i] == '"') {
        size_t close = line.find('"', i + 1);
        // An unclosed quote takes the rest of the line as one token.
        if (close == std::string_view::npos) {
            token = std::string(line.substr(i + 1));
            i = line.size();
        } else {
            token = std::string(line.substr(i + 1, close - i - 1));
            i = close + 1;
        }
    } else {
        size_t end = line.find_first_of(" \t", i);
        if (end == std::string_view::npos) end = line.size();
        token = std::string(line.substr(i, end - i));
        i = end;
    }
    position = static_cast<int>(i) + 1;
    return token;
}

std::string ReadMultiWordValue(std::string_view line, int& position) {
    std::string value = NextCommandLineToken(line, position);
    for (;;) {
        int remembered = position;
        std::string token = NextCommandLineToken(line, position);
        // This also stops at a quoted empty token, and the position is not restored for it.
        if (token.empty()) break;
        if (token[0] == '-' || token[0] == '/') {
            position = remembered;
            break;
        }
        if (!value.empty()) value += ' ';
        value += token;
    }
    return value;
}

std::string NormalizeOptionName(std::string_view token) {
    std::string t = workspace::Trim(token);
    // Strips any mix of leading dashes and slashes, so "--stage" and "/stage" give the same key.
    size_t b = t.find_first_not_of("-/");
    return workspace::NormalizeMatchKey(b == std::string::npos ? std::string() : t.substr(b));
}

}  // namespace mardotel::cli
