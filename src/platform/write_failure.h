// Why a write failed, for the messages of callers that only get false back.
//
// The atomic write (WriteFileAtomic and its kin in fs.h) replaces only a
// regular file: a target that exists as anything else (a folder, device,
// FIFO, socket, or a symbolic link, whatever it points at) is refused and
// left as it is. A link is neither replaced nor written through, so that a
// planted link can send no write elsewhere.
//
// Per thread; set by every atomic write, read by the caller right after it.
#pragma once

#include <string>

namespace mardotel::platform {

// Why the calling thread's last atomic write failed, naming its path:
// "<path> is not a regular file." for a target refused as above, else
// "<path>: " and the system's text for the error ("No space left on
// device."). Empty after a write that succeeded.
std::string LastWriteFailure();

}  // namespace mardotel::platform
