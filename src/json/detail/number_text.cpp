/*
 * Turns doubles into decimal texts with a full stop as the point. ToDecimal has snprintf round the
 * value to a set count of significant digits and splits the result into sign, digit string and
 * power of ten. The two public functions then lay those digits out as plain or exponent text, and
 * the fraction form also rounds its fraction by hand, carrying through Increment.
 */
#include "json/detail/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace mardotel::json::detail {

namespace {

struct Decimal {
    bool negative = false;
    std::string digits;  // significant digits, first non-zero
    int exponent = 0;    // power of ten of the first digit
};

// The value rounded to `significant` digits (printf rounds exactly, half to
// even on the binary value, which is what a decimal conversion gives).
Decimal ToDecimal(double value, int significant) {
    char buf[64];
    // Precision `significant - 1` after the point gives `significant` digits: 1234.5 at 15 prints
    // "1.23450000000000e+03", so digits "123450000000000" and exponent 3.
    std::snprintf(buf, sizeof buf, "%.*e", significant - 1, value);
    Decimal d;
    const char* p = buf;
    if (*p == '-') {
        d.negative = true;
        ++p;
    }
    // The point is skipped, so only the digits before 'e' are gathered.
    for (; *p != 'e' && *p != '\0'; ++p)
        if (*p >= '0' && *p <= '9') d.digits += *p;
    if (*p == 'e') d.exponent = std::atoi(p + 1);
    return d;
}

void DropTrailingZeros(std::string& digits, std::size_t keep) {
    while (digits.size() > keep && digits.back() == '0') digits.pop_back();
}

// Adds one to a string of decimal digits; true when it carried out of it.
bool Increment(std::string& digits) {
    // `i-- > 0` walks from the last digit to the first without wrapping below zero.
    for (std::size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return false;
        }
        digits[i] = '0';
    }
    return true;
}

}  // namespace

std::string GeneralNumberText(double value) {
    // Negative zero also compares equal here, so it is written "0" with no sign.
    if (value == 0) return "0";
    Decimal d = ToDecimal(value, 15);
    DropTrailingZeros(d.digits, 1);
    const std::string sign = d.negative ? "-" : "";
    const int nd = static_cast<int>(d.digits.size());
    auto exponentForm = [&](char expSign, int power) {
        std::string out = sign + d.digits.substr(0, 1);
        if (nd > 1) out += "." + d.digits.substr(1);
        return out + "E" + expSign + std::to_string(power);
    };
    // An exponent of 15 or more means at least 16 whole digits.
    if (d.exponent >= 15) return exponentForm('+', d.exponent);
    if (d.exponent >= 0) {
        const int intDigits = d.exponent + 1;
        // Whole value padded with zeros: 1500 gives digits "15", exponent 3, four whole digits, so
        // "15" + "00".
        if (nd <= intDigits) return sign + d.digits + std::string(static_cast<std::size_t>(intDigits - nd), '0');
        return sign + d.digits.substr(0, static_cast<std::size_t>(intDigits)) + "." +
               d.digits.substr(static_cast<std::size_t>(intDigits));
    }
    const int zeros = -d.exponent - 1;
    // 0.007 gives digits "7", exponent -3, two zeros, so "0.007"; more than 15 fraction digits
    // goes to exponent form.
    if (zeros + nd <= 15) return sign + "0." + std::string(static_cast<std::size_t>(zeros), '0') + d.digits;
    return exponentForm('-', -d.exponent);
}

std::string FractionNumberText(double value) {
    Decimal d = ToDecimal(value, 18);
    std::string intPart;
    std::string frac;
    if (d.exponent >= 0) {
        const auto intDigits = static_cast<std::size_t>(d.exponent) + 1;
        if (intDigits >= d.digits.size()) {
            intPart = d.digits + std::string(intDigits - d.digits.size(), '0');
        } else {
            intPart = d.digits.substr(0, intDigits);
            frac = d.digits.substr(intDigits);
        }
    } else {
        intPart = "0";
        frac = std::string(static_cast<std::size_t>(-d.exponent - 1), '0') + d.digits;
    }
    if (frac.size() > 16) {
        const std::string rest = frac.substr(16);
        frac.resize(16);
        bool up = rest[0] > '5';
        if (rest[0] == '5') {
            const bool beyondHalf = rest.find_first_not_of('0', 1) != std::string::npos;
            // Exactly half (a 5 followed only by zeros) rounds to an even last digit.
            up = beyondHalf || ((frac.back() - '0') % 2 == 1);
        }
        // A fraction of all nines wraps to zeros and carries into the whole part, which gains a
        // leading 1 when it too carries out.
        if (up && Increment(frac) && Increment(intPart)) intPart.insert(intPart.begin(), '1');
    }
    DropTrailingZeros(frac, 0);
    return (d.negative ? "-" : "") + intPart + "." + frac;
}

}  // namespace mardotel::json::detail
