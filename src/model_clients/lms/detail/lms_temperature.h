// The temperature as the local model server's bodies carry it: 0 or less
// is 0.7, anything else rounded to at most three decimals (the "0.0##"
// pattern, always with a "." whatever the locale).
#pragma once

#include <charconv>

namespace mardotel::model_clients::detail {

inline double ShownTemperature(float temperature) {
    if (temperature <= 0) return 0.7;
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(temperature), std::chars_format::fixed, 3);
    if (ec != std::errc()) return static_cast<double>(temperature);
    double shown = 0;
    std::from_chars(buffer, end, shown);
    return shown;
}

}  // namespace mardotel::model_clients::detail
