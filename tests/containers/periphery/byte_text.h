// Builders for the byte texts that the containers' text forms are made of.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace mardotel::containers::testing {

// 32-bit signed little-endian numbers, back to back.
inline std::string Le32(std::initializer_list<std::int64_t> values) {
    std::string out;
    for (std::int64_t v : values) {
        auto u = static_cast<std::uint32_t>(v);
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((u >> (8 * k)) & 0xff));
    }
    return out;
}

inline std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

}  // namespace mardotel::containers::testing
