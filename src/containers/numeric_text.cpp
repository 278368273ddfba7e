/*
 * Normalises a text and tests it as a plain decimal number, writing the normal form back to the
 * caller even when the test fails.
 */
#include "containers/numeric_text.h"

#include "base/text.h"

namespace mardotel::containers {

std::int32_t IsNumericText(std::string& text) {
    std::string t(base::TrimBlanks(text));
    std::size_t sign = t.find_first_of("+-");
    if (sign != std::string::npos) {
        // Only blanks right after the first '+' or '-' are dropped, so "- 12" becomes "-12", while
        // "1 2" keeps its blank and then fails the character test.
        std::size_t rest = t.find_first_not_of(' ', sign + 1);
        t = t.substr(0, sign + 1) + (rest == std::string::npos ? std::string() : t.substr(rest));
    }
    text = t;  // callers use the normal form afterwards

    if (t.empty()) return 0;
    if (t.find_first_not_of(".-+0123456789") != std::string::npos) return 0;
    for (char s : {'+', '-'}) {
        std::size_t p = t.find(s);
        if (p != std::string::npos && (p != 0 || t.find(s, 1) != std::string::npos)) return 0;
    }
    std::size_t dot = t.find('.');
    if (dot != std::string::npos && t.find('.', dot + 1) != std::string::npos) return 0;
    if (t.back() == '.') return 0;
    return 1;
}

}  // namespace mardotel::containers
