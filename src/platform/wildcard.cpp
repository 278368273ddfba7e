#include "platform/wildcard.h"

#include <cstddef>

#include "base/text.h"

namespace mardotel::platform {

bool WildcardMatch(std::string_view pattern, std::string_view name, bool ignoreAsciiCase, bool questionMarkIsWild) {
    auto same = [ignoreAsciiCase](char a, char b) {
        return ignoreAsciiCase ? base::LowerAsciiChar(a) == base::LowerAsciiChar(b) : a == b;
    };
    std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        // A '*' in the pattern is always a wildcard, even against a '*' in the
        // name: taking it literally would drop the chance to backtrack.
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   ((questionMarkIsWild && pattern[p] == '?') || same(pattern[p], name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            // Let the last '*' take one more character and try again.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace mardotel::platform
