// The system's message texts for the few error numbers the libraries can show.
// Each text keeps the trailing CR LF the system puts after its messages.
// Thread-safe, stateless.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mardotel::platform {

// Error number for an input or output failure that no other number describes.
inline constexpr std::int32_t kErrorIoDevice = 1117;

// The message for `code`, or nothing when the system has no text for it.
std::optional<std::string> SystemErrorMessage(std::int32_t code);

}  // namespace mardotel::platform
