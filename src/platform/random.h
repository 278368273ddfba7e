// Random values from the system's random source, for identifiers and
// multipart boundaries (not for secrets that need a key-derivation step).
// Thread-safe; never fails (falls back to a seeded generator if the system
// source cannot be read).
#pragma once

#include <cstdint>
#include <string>

namespace mardotel::platform {

void RandomBytes(void* out, std::size_t count);

// A uniformly drawn number in 0..bound-1 (bound > 0).
std::uint32_t RandomBelow(std::uint32_t bound);

// A new random (version 4) GUID as 38 characters: "{XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX}"
// with upper-case hexadecimal digits.
std::string NewGuidText();

}  // namespace mardotel::platform
