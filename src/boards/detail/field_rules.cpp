/*
 * Implements the shared field rules: clamping a leading number into int range, checking a single
 * path component, and writing and reading identifiers made of a letter and six digits.
 */
#include "boards/detail/field_rules.h"

#include <limits>

#include "workspace/text_util.h"

namespace mardotel::boards::detail {

int ReadInt32(std::string_view text) {
    long long v = workspace::LeadingNumber(text);
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

bool IsSafePathName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char ch : name) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 32 || c == 127 || ch == '/' || ch == '\\') return false;
    }
    return true;
}

std::string MakeSixDigitId(char prefix, long long largest) {
    // At the largest long long the value is kept rather than overflowing. E.g. 41 gives
    // "00000042", whose last six digits make "P000042"; 1234567 gives "P234568".
    long long next = largest < std::numeric_limits<long long>::max() ? largest + 1 : largest;
    std::string digits = "000000" + std::to_string(next);
    return std::string(1, prefix) + digits.substr(digits.size() - 6);
}

long long IdNumberAfterPrefix(std::string_view trimmedId, char prefix) {
    if (trimmedId.empty()) return -1;
    char first = trimmedId[0];
    // Only a-z is folded, so `prefix` must be an upper-case letter to ever match.
    char upper = (first >= 'a' && first <= 'z') ? static_cast<char>(first - 32) : first;
    if (upper != prefix) return -1;
    return workspace::LeadingNumber(trimmedId.substr(1));
}

}  // namespace mardotel::boards::detail
