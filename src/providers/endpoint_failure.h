// The failure text of an endpoint call that the server turned down with an
// HTTP error status: the server's own message first (so that a field which
// cuts the text keeps it), then the model client's reason without its time
// stamp and context tag ("The server said: model not loaded (HTTP Request
// Failed with status:  500)"). Reads the calling thread's last HTTP reply.
#pragma once

#include <string>

namespace mardotel::providers {

// The server's message, one line of at most this many bytes (cut on a
// character, "..." added).
inline constexpr std::size_t kServerMessageBytes = 400;

// `clientLine` (the model client's error line) with the server's message of
// the thread's last reply put first; unchanged when that reply had a success
// status, none at all, or no message in its body.
std::string WithServerMessage(const std::string& clientLine);

}  // namespace mardotel::providers
