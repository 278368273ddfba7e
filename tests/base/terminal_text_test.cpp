/*
 * Checks the two cleaners of terminal output. One drops ANSI escape sequences (CSI codes, OSC
 * titles ended by BEL or ESC backslash, two-byte forms, and sequences cut off at the end) and
 * keeps UTF-8 text and line breaks. The other shortens a long log to its opening lines, a count of
 * hidden lines and its last meaningful lines.
 */
#include "base/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace mardotel::base {
namespace {

TEST(TerminalText, EscapeCodesGoTextStays) {
    const struct {
        const char* what;
        std::string in, out;
    } cases[] = {
        {"colours", "\x1b[91mred\x1b[0m plain \x1b[1;32mgreen\x1b[m", "red plain green"},
        {"cursor and erase", "a\x1b[2K\x1b[1Gb", "ab"},
        {"a title ended by BEL", "\x1b]0;opencode\abody", "body"},
        {"a title ended by ESC backslash", "\x1b]2;t\x1b\\body", "body"},
        {"a two-byte sequence", "x\x1b" "7y", "xy"},
        {"cut off at the end", "text\x1b[3", "text"},
        {"a lone ESC at the end", "text\x1b", "text"},
        {"no escape, UTF-8 kept", "Größe — ok\n", "Größe — ok\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(WithoutEscapeCodes(c.in), c.out) << c.what;
}

TEST(TerminalText, LongTextsKeepTheirOpeningAndTheirLastMeaningfulLines) {
    std::string log = "Execution stage failed.\n";
    for (int i = 1; i <= 40; ++i) log += "line " + std::to_string(i) + "\n\n--------\n";
    const std::string shown = LastMeaningfulLines(log, 1, 3);
    EXPECT_EQ(shown, "Execution stage failed.\n[... 111 lines not shown ...]\nline 38\nline 39\nline 40\n");

    // Short texts stay whole, blank lines and rules included; the last line
    // keeps or lacks its line break as it came.
    for (const std::string text : {"a\n\nb\n----\nc\n", "a\nb\nc\nd\ne", ""})
        EXPECT_EQ(LastMeaningfulLines(text, 1, 3), text);
    EXPECT_EQ(LastMeaningfulLines("a\nb\nc\nd\ne\nf", 1, 3), "a\n[... 2 lines not shown ...]\nd\ne\nf");
}

}  // namespace
}  // namespace mardotel::base
