// Little-endian 32-bit integers inside the containers' byte text forms.
#pragma once

#include <cstdint>
#include <string>

namespace mardotel::containers::detail {

inline void PutInt32(std::string& out, std::int32_t v) {
    auto u = static_cast<std::uint32_t>(v);
    const char bytes[4] = {static_cast<char>(u & 0xff), static_cast<char>((u >> 8) & 0xff),
                           static_cast<char>((u >> 16) & 0xff), static_cast<char>((u >> 24) & 0xff)};
    out.append(bytes, 4);
}

// Reads the 4 bytes at `p`; the caller has checked that they exist.
inline std::int32_t GetInt32(const char* p) {
    auto b = [p](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])); };
    return static_cast<std::int32_t>(b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24));
}

}  // namespace mardotel::containers::detail
