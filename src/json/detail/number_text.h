// Number texts written by the number setters and appends. Both forms use a
// full stop as the point whatever the locale; both are pure functions.
#pragma once

#include <string>

namespace mardotel::json::detail {

// General form: 15 significant digits; whole values with up to 15 digits and
// fractions needing up to 15 fraction digits written out ("4096", "12.5",
// "0.7"), anything else in exponent form ("1E+15", "1.5E-20").
std::string GeneralNumberText(double value);

// Fraction form for values with a fraction: 18 significant digits, the
// fraction rounded (half to even) at its 16th digit and trailing zeros
// dropped ("1234.56" gives "1234.55999999999995"). A fraction that rounds
// away entirely leaves a text ending in the point ("0.").
std::string FractionNumberText(double value);

}  // namespace mardotel::json::detail
