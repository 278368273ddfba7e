#include "platform/wildcard.h"

#include <cstddef>

namespace mardotel::platform {

namespace {
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name, bool ignoreAsciiCase) {
    auto same = [ignoreAsciiCase](char a, char b) {
        return ignoreAsciiCase ? LowerAscii(a) == LowerAscii(b) : a == b;
    };
    std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || same(pattern[p], name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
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
