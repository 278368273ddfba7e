/*
 * Case mapping for bytes and UTF-16 units shares one template that adds a fixed delta to each unit
 * inside a letter range; RemoveCr copies every unit except CR.
 */
#include "base/text.h"

namespace mardotel::base {

namespace {

template <class Char>
std::basic_string<Char> ShiftAsciiLetters(std::basic_string_view<Char> text, Char first, Char last, int delta) {
    std::basic_string<Char> out(text);
    for (Char& c : out)
        if (c >= first && c <= last) c = static_cast<Char>(c + delta);
    return out;
}

// The delta is -32, so 'a' + kToUpper gives 'A'.
constexpr int kToUpper = 'A' - 'a';
constexpr int kToLower = 'a' - 'A';

}  // namespace

std::string UpperAscii(std::string_view text) { return ShiftAsciiLetters(text, 'a', 'z', kToUpper); }
std::string LowerAscii(std::string_view text) { return ShiftAsciiLetters(text, 'A', 'Z', kToLower); }
std::u16string UpperAscii(std::u16string_view text) { return ShiftAsciiLetters(text, u'a', u'z', kToUpper); }
std::u16string LowerAscii(std::u16string_view text) { return ShiftAsciiLetters(text, u'A', u'Z', kToLower); }

std::string RemoveCr(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

}  // namespace mardotel::base
