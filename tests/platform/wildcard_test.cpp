/*
 * Checks WildcardMatch over a table of cases. In each, '*' spans any run of characters, including
 * an empty one, and '?' takes exactly one character unless questionMarkIsWild is false.
 */
#include "platform/wildcard.h"

#include <gtest/gtest.h>

namespace mardotel::platform {
namespace {

TEST(WildcardMatch, StarQuestionMarkAndCase) {
    struct Case {
        const char* pattern;
        const char* name;
        bool ignoreCase;
        bool questionMarkIsWild;
        bool match;
    };
    // With that flag off, '?' is literal, so "a?c" matches only "a?c" and not "abc". Case is
    // folded only when ignoreCase is set.
    const Case cases[] = {
        {"", "", false, true, true},
        {"*", "", false, true, true},
        {"?", "", false, true, false},
        {"*.txt", "notes.txt", false, true, true},
        {"*.txt", "notes.TXT", false, true, false},
        {"*.txt", "notes.TXT", true, true, true},
        {"a*b*c", "aXbYbZc", false, true, true},
        {"a*b*c", "aXbYbZ", false, true, false},
        {"a?c", "abc", false, true, true},
        {"a?c", "abc", false, false, false},
        {"a?c", "a?c", false, false, true},
        // A '*' in the name does not stop the pattern's '*' from spanning it.
        {"*a", "*ba", false, true, true},
        {"x*", "x*", false, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WildcardMatch(c.pattern, c.name, c.ignoreCase, c.questionMarkIsWild), c.match)
            << c.pattern << " / " << c.name;
    }
}

}  // namespace
}  // namespace mardotel::platform
